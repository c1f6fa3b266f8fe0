/*
 * Forwards the public test API to one Service object, which holds the options, the state, the TLS
 * identity and the socket hub. Setup calls change the state in place and then announce it through
 * userChanged() or chatChanged() with an event name, or call changed() when there is no event to
 * name. Features such as media, agent turns, runner control and the health, cloud and update sites
 * live in modules that are fetched by type through d->module<T>(). Ids go in and JSON comes out,
 * with 0, an empty string or an empty object standing for a failed lookup.
 */
#include "LocalServer.h"

#include "agent/AgentTurns.h"
#include "agent/ControlChannel.h"
#include "agent/HostCommands.h"
#include "core/Service.h"
#include "modules/UpdateFeed.h"
#include "modules/CloudSite.h"
#include "modules/HealthSite.h"
#include "modules/Media.h"
#include "modules/ProfileHost.h"

#include <QRegularExpression>
#include <QTcpServer>

using namespace localserver;

// Scans in stored order and returns the first match, ignoring case as HTTP header names do; read
// headers directly to see repeats. An absent header gives an empty array, so isEmpty() alone
// cannot tell it from a header sent with an empty value.
QByteArray LocalServer::LogEntry::header(const QByteArray &name) const
{
    for (const auto &[k, v] : headers)
        if (k.compare(name, Qt::CaseInsensitive) == 0)
            return v;
    return {};
}

LocalServer::LocalServer(QObject *parent) : LocalServer(Options(), parent) {}

// Service receives this before d is assigned, so its constructor must not call back into
// LocalServer methods: they would dereference a null d.
LocalServer::LocalServer(const Options &options, QObject *parent)
    : QObject(parent), d(std::make_unique<Service>(this, options))
{
}

// Stopping here, and not in the destruction of d, lets anything that stop() triggers still find a
// whole LocalServer with d set. The destructor also has to be defined in this file, because the
// header only forward-declares Service and unique_ptr needs the full type to delete it.
LocalServer::~LocalServer()
{
    if (d)
        d->stop();
}

const LocalServer::Options &LocalServer::options() const { return d->opt; }
Service &LocalServer::service() { return *d; }

QString LocalServer::start(const QString &host, quint16 port) { return d->start(host, port); }

// Wraps start(), which reports by error text, into a bool: an empty text means success, and the
// text is kept in lastError for errorString().
bool LocalServer::listen(const QHostAddress &address, quint16 port)
{
    d->lastError = d->start(address.protocol() == QAbstractSocket::IPv6Protocol ? QStringLiteral("[%1]").arg(address.toString())
                                                                               : address.toString(),
                            port);
    return d->lastError.isEmpty();
}

void LocalServer::stop() { d->stop(); }
quint16 LocalServer::port() const { return d->port(); }
QString LocalServer::errorString() const { return d->lastError; }
QUrl LocalServer::baseUrl(bool tls) const { return d->baseUrl(tls); }

QUrl LocalServer::wsUrl(const QString &token, bool tls) const
{
    QUrl u = d->baseUrl(tls);
    u.setScheme(tls ? QStringLiteral("wss") : QStringLiteral("ws"));
    u.setPath(QStringLiteral("/ws"));
    u.setQuery(QStringLiteral("token=") + token + QStringLiteral("&device=Test&app=test"));
    return u;
}

LocalServer::RefusedPort::RefusedPort() : m_socket(std::make_unique<QTcpSocket>())
{
    // Bound without address sharing, so not even a server asking to reuse the address
    // can bind it; never listening, so a connection gets a reset.
    if (!m_socket->bind(QHostAddress::LocalHost, 0, QAbstractSocket::DontShareAddress))
        qWarning("[localserver] no port to hold refused: %s", qPrintable(m_socket->errorString()));
}

LocalServer::RefusedPort::~RefusedPort() = default;

// The socket is in BoundState only if the constructor's bind worked, so the state check is what
// turns a failed bind into 0.
quint16 LocalServer::RefusedPort::port() const
{
    return m_socket->state() == QAbstractSocket::BoundState ? m_socket->localPort() : 0;
}

QString LocalServer::RefusedPort::url() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(port());
}

// Only the fingerprint depends on Options::tls; the key bytes and certificate below are read from
// the identity without that check.
QString LocalServer::fingerprint() const { return d->opt.tls ? d->tls.fingerprint() : QString(); }
QByteArray LocalServer::publicKeyBytes() const { return d->tls.publicKeyBytes(); }
QSslCertificate LocalServer::certificate() const { return d->tls.certificate(); }
QSslCertificate LocalServer::testCaCertificate() const { return TlsIdentity::testCaCertificate(); }
QString LocalServer::tlsKeySlot() const { return d->tls.slot(); }

QString LocalServer::setTlsKey(const QString &slot, bool testCa)
{
    const QString err = d->tls.use(slot, testCa);
    d->changed();
    return err;
}

qint64 LocalServer::clockMs() const { return d->now(); }
void LocalServer::advanceClock(qint64 ms) { d->advanceClock(ms); }

qint64 LocalServer::addUser(const QString &name, bool bot)
{
    const qint64 id = d->state.addUser(name, bot, d->now());
    // The id was created one line earlier, so the lookup is dereferenced without a null check.
    d->userChanged(*d->state.user(id), "userJoined");
    return id;
}

// 0 can mean "unknown" because ids count from Options::firstUserId, which is 1 by default; a test
// that sets its own range must keep it above 0.
qint64 LocalServer::userId(const QString &name) const
{
    const User *u = d->state.userByName(name);
    return u ? u->id : 0;
}

QString LocalServer::tokenFor(qint64 id)
{
    d->changed();
    return d->state.user(id) ? d->state.newToken(id) : QString();
}

// agentPost() falls back to this user when a chat's session has no bot. The id is stored
// unchecked, so pass one that addUser() returned.
void LocalServer::setAgentUser(qint64 id) { d->state.agentId = id; }

// Looks for an existing chat first, so a second call for the same pair returns the same id and
// sends no second "chatCreated".
qint64 LocalServer::createDirect(qint64 a, qint64 b)
{
    if (Chat *c = d->state.directBetween(a, b))
        return c->id;
    // A chat with oneself gets one member, not the same id twice: createDirect(5, 5) stores {5}.
    Chat &c = d->state.addChat(QStringLiteral("direct"), {}, a == b ? QList<qint64>{a} : QList<qint64>{a, b}, d->now());
    d->chatChanged(c, "chatCreated");
    return c.id;
}

// The owner comes first and duplicates are dropped, so owner 1 with members {2, 1, 2} gives {1,
// 2}, where 1 is "Owner" and 2 is "User".
qint64 LocalServer::createGroup(const QString &title, qint64 owner, const QList<qint64> &members)
{
    QList<qint64> all{owner};
    for (qint64 m : members)
        if (!all.contains(m))
            all << m;
    Chat &c = d->state.addChat(QStringLiteral("group"), title, all, d->now());
    // Roles are filled in before chatChanged() so that the announced chat already has them.
    for (qint64 m : all)
        c.roles.insert(m, m == owner ? QStringLiteral("Owner") : QStringLiteral("User"));
    d->chatChanged(c, "chatCreated");
    return c.id;
}

void LocalServer::setTovakAgent(qint64 chatId, bool on)
{
    if (Chat *c = d->state.chat(chatId)) {
        c->tovakAgent = on;
        d->chatChanged(*c, "chatUpdated");
    }
}

QJsonObject LocalServer::postMessage(qint64 chatId, qint64 senderId, const QString &text, const QJsonObject &extra)
{
    if (!d->state.chat(chatId) || !d->state.user(senderId))
        return {};
    return d->state.messageJson(d->storeMessage(chatId, senderId, text, extra));
}

QJsonObject LocalServer::user(qint64 id) const { return d->state.userJson(id); }

QJsonObject LocalServer::chat(qint64 chatId, qint64 viewer) const
{
    const Chat *c = d->state.chat(chatId);
    return c ? d->state.chatJson(*c, viewer) : QJsonObject();
}

// Follows the order of messageIds and relies on each of those ids having a record in messages,
// since it does not check as message() does. An unknown chat gives an empty array, the same as a
// chat without messages.
QJsonArray LocalServer::messages(qint64 chatId) const
{
    QJsonArray out;
    if (const Chat *c = d->state.chat(chatId))
        for (qint64 id : c->messageIds)
            out.append(d->state.messageJson(d->state.messages[id]));
    return out;
}

QJsonObject LocalServer::message(qint64 messageId) const
{
    const Message *m = d->state.message(messageId);
    return m ? d->state.messageJson(*m) : QJsonObject();
}

void LocalServer::setHostStatus(const QJsonObject &claudeHost)
{
    d->state.claudeHost = claudeHost;
    d->changed();
}

void LocalServer::setScreen(const Screen &screen) { d->module<ProfileHost>()->screen = screen; }

void LocalServer::setBuild(qint64 chatId, const QString &state, int percent, const QString &label)
{
    d->setBuild(chatId, state, percent, label);
}

void LocalServer::setClaudeStatus(qint64 chatId, const QJsonObject &status) { d->setClaudeStatus(chatId, status); }

// Speaks as the bot of the chat's session if there is one, else as the user from setAgentUser().
// An empty object means that the chat is unknown or that neither sender is set.
QJsonObject LocalServer::agentPost(qint64 chatId, const QString &text, const QJsonObject &meta)
{
    const Chat *c = d->state.chat(chatId);
    if (!c)
        return {};
    qint64 sender = d->module<ControlChannel>()->sessionBot(*c);
    if (!sender)
        sender = d->state.agentId;
    if (!sender)
        return {};
    QJsonObject extra;
    // The key is added only when there is something in it, so a plain reply carries no empty
    // "meta" in its extra fields.
    if (!meta.isEmpty())
        extra.insert(QStringLiteral("meta"), meta);
    return d->state.messageJson(d->storeMessage(chatId, sender, text, extra));
}

// Switches add up: a second one for the same op joins the first and does not replace it. Call
// clearRunnerSwitches() before setting a different behaviour.
void LocalServer::setRunnerSwitch(const RunnerSwitch &s) { d->module<ControlChannel>()->switches.append(s); }
void LocalServer::clearRunnerSwitches() { d->module<ControlChannel>()->clearSwitches(); }
void LocalServer::putHostFile(const QString &path, const QByteArray &bytes)
{
    d->module<HostCommands>()->putFile(path, bytes);
}

void LocalServer::holdTurns(qint64 chatId, bool held)
{
    d->module<AgentTurns>()->hold(chatId, held);
}

void LocalServer::startAgentTurn(qint64 chatId, const QString &prompt, const QString &form)
{
    d->module<AgentTurns>()->startTurn(chatId, 0, prompt, form);
}

void LocalServer::addFault(const Fault &fault) { d->addFault(fault); }
// The namespace is spelled out because inside this class plain UpdateFeed means the nested
// settings struct, not the module.
void LocalServer::setUpdateFeed(const UpdateFeed &feed) { d->module<localserver::UpdateFeed>()->feed = feed; }
void LocalServer::setUpdatesFolder(const QString &path) { d->module<localserver::UpdateFeed>()->updatesFolder = path; }
void LocalServer::clearFaults() { d->clearFaults(); }
int LocalServer::faultsLeft() const { return d->faultsLeft(); }
QList<LocalServer::LogEntry> LocalServer::requestLog() const { return d->log(); }
QList<LocalServer::FrameEntry> LocalServer::frameLog() const { return d->frames(); }
void LocalServer::clearLogs() { d->clearLogs(); }

int LocalServer::socketCount(qint64 userId) const { return d->hub.count(userId); }

// Translates between two separate enums. Answer is the fallback, so a mode added to the public
// enum would behave as Answer until it is also mapped here.
void LocalServer::setPongMode(PongMode mode, int delayMs)
{
    d->hub.setPongMode(mode == PongMode::Withhold ? WebSocketConnection::PongMode::Withhold
                       : mode == PongMode::Delay  ? WebSocketConnection::PongMode::Delay
                                                  : WebSocketConnection::PongMode::Answer,
                       delayMs);
}

void LocalServer::setTranscription(const Transcription &t) { d->transcription = t; }

void LocalServer::setRefuseUpgrades(int status, const QByteArray &body)
{
    d->refuseStatus = status;
    d->refuseBody = body;
}

void LocalServer::setUpgradeDelay(int ms) { d->upgradeDelayMs = ms; }

void LocalServer::setFreeze(bool frozen) { d->hub.setFrozen(frozen); }
void LocalServer::setEventsAsBinary(bool binary) { d->hub.setBinary(binary); }
void LocalServer::closeSockets(qint64 userId, int code, const QString &reason) { d->hub.closeAll(userId, code, reason); }
void LocalServer::dropSockets(qint64 userId) { d->hub.dropAll(userId); }
void LocalServer::pushRaw(const QByteArray &payload, int opcode, qint64 userId) { d->hub.sendRaw(userId, opcode, payload); }

void LocalServer::pushEvent(const QJsonObject &event, qint64 userId)
{
    // send() takes a list of user ids, so 0 has to be turned into a broadcast here; {0} would name
    // a user with id 0.
    if (userId)
        d->hub.send({userId}, event);
    else
        d->hub.sendAll(event);
}

bool LocalServer::save() { return d->save(); }
void LocalServer::reset() { d->reset(); }

QString LocalServer::addMedia(const QByteArray &bytes, const QString &ext)
{
    // Accepts "png" but not an empty extension, "tar.gz" or "../x".
    static const QRegularExpression kExt(QStringLiteral("^[A-Za-z0-9]{1,10}$"));
    if (!kExt.match(ext).hasMatch())
        return {};
    // store() reports refusal, such as a full media quota, by throwing HttpError. There is no
    // request to answer here, so the caller gets an empty path.
    try {
        return QStringLiteral("media/") + d->module<Media>()->store(bytes, ext);
    } catch (const HttpError &) {
        return {};
    }
}

namespace {

// Picks the extension from the leading bytes, the JPEG start marker or the eight-byte PNG
// signature, because avatar calls pass no file type. Neither signature holds a zero byte, so the C
// string literals are compared in full.
QString avatarExt(const QByteArray &bytes)
{
    if (bytes.startsWith("\xFF\xD8\xFF"))
        return QStringLiteral("jpg");
    if (bytes.startsWith("\x89PNG\r\n\x1A\n"))
        return QStringLiteral("png");
    return QStringLiteral("bin");
}

} // namespace

void LocalServer::setUserAvatar(qint64 userId, const QByteArray &bytes)
{
    User *u = d->state.user(userId);
    if (!u)
        return;
    try {
        // If store() throws, the assignment never happens, so the old file name, its time and the
        // connected clients are all left untouched.
        u->avatarFile = bytes.isEmpty() ? QString() : d->module<Media>()->store(bytes, avatarExt(bytes));
    } catch (const HttpError &) {
        return; // over the media quota: the avatar stays as it was
    }
    // The time must rise with each new picture, even when the clock has not moved: with avatarAt
    // and now() both at 5000, the next upload gets 5001. Otherwise two pictures could share one
    // time. Removal sets 0, which marks "no avatar".
    u->avatarAt = bytes.isEmpty() ? 0 : std::max(d->now(), u->avatarAt + 1);
    d->userChanged(*u, "userUpdated");
}

bool LocalServer::setUserFields(qint64 userId, const QJsonObject &fields, const QString &event)
{
    return d->setUserFields(userId, fields, event);
}

// Takes the same steps in the same order as setUserAvatar(), on the chat record, so a change to
// one usually belongs in the other.
void LocalServer::setChatAvatar(qint64 chatId, const QByteArray &bytes)
{
    Chat *c = d->state.chat(chatId);
    if (!c)
        return;
    try {
        c->avatarFile = bytes.isEmpty() ? QString() : d->module<Media>()->store(bytes, avatarExt(bytes));
    } catch (const HttpError &) {
        return; // over the media quota: the avatar stays as it was
    }
    c->avatarAt = bytes.isEmpty() ? 0 : std::max(d->now(), c->avatarAt + 1);
    d->chatChanged(*c, "chatUpdated");
}

QString LocalServer::startHealth(const QString &host, quint16 port) { return d->module<HealthSite>()->start(host, port); }
QUrl LocalServer::healthBaseUrl() const { return d->module<HealthSite>()->baseUrl(); }

void LocalServer::setSiteHealth(const QString &name, const QJsonObject &record)
{
    // The record is kept in the shared state, not in the HealthSite module, and a second call with
    // the same name replaces the first.
    d->state.siteHealth.insert(name, record);
    d->changed();
}

void LocalServer::addHealthFault(const Fault &fault) { d->module<HealthSite>()->addFault(fault); }
void LocalServer::clearHealthFaults() { d->module<HealthSite>()->clearFaults(); }
QList<LocalServer::LogEntry> LocalServer::healthRequestLog() const { return d->module<HealthSite>()->log(); }
void LocalServer::clearHealthLog() { d->module<HealthSite>()->clearLog(); }

QString LocalServer::startCloud(const QString &host, quint16 port) { return d->module<CloudSite>()->start(host, port); }
QUrl LocalServer::cloudBaseUrl() const { return d->module<CloudSite>()->baseUrl(); }
void LocalServer::setCloudAccount(const CloudAccount &account) { d->module<CloudSite>()->setAccount(account); }
void LocalServer::revokeCloudTokens(const QString &email) { d->module<CloudSite>()->revokeTokens(email); }
// Replaces the whole set, so a field left at its default undoes an earlier call: passing only
// omitName turns a previous omitEmail off again.
void LocalServer::setCloudSwitches(const CloudSwitches &switches) { d->module<CloudSite>()->switches = switches; }
void LocalServer::addCloudFault(const Fault &fault) { d->module<CloudSite>()->addFault(fault); }
void LocalServer::clearCloudFaults() { d->module<CloudSite>()->clearFaults(); }
QList<LocalServer::LogEntry> LocalServer::cloudRequestLog() const { return d->module<CloudSite>()->log(); }
void LocalServer::clearCloudLog() { d->module<CloudSite>()->clearLog(); }
QString LocalServer::cloudDemoPassword() const { return d->module<CloudSite>()->demoPassword(); }
