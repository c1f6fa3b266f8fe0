/*
 * Runs the local server: it accepts connections, answers HTTP requests through two routers,
 * upgrades WebSockets and owns the state that the modules share. A request enters at
 * handleRequest(), which chooses between control route, upgrade, scripted fault and plain run();
 * answer() then logs and sends an ordinary reply. The shared operations change the state and push
 * events through the hub, and changed() schedules the write to the data file. start() prepares
 * storage and TLS before it listens, while reset() goes back to a fresh state without closing the
 * listener.
 */
#include "core/Service.h"

#include <utility>

#include "agent/AgentTurns.h"
#include "agent/ControlChannel.h"
#include "agent/HostCommands.h"
#include "control/ControlRoutes.h"
#include "modules/Auth.h"
#include "modules/Conversations.h"
#include "modules/CloudSite.h"
#include "modules/HealthSite.h"
#include "modules/UpdateFeed.h"
#include "modules/Media.h"
#include "modules/ProfileHost.h"
#include "modules/ServerInfo.h"
#include "seed/DemoSeed.h"
#include "state/Persistence.h"

#include <QDir>
#include <QRegularExpression>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUuid>
#include <cstdio>

namespace localserver {

Service::Service(LocalServer *f, const LocalServer::Options &options)
    : facade(f), opt(options), hub(*this), m_listener([this](qintptr fd) { onConnection(fd); })
{
    applyIdBases();
    m_saveTimer.setSingleShot(true);
    m_saveTimer.setInterval(500);
    connect(&m_saveTimer, &QTimer::timeout, this, [this] { save(); });
    modules.push_back(std::make_unique<Auth>(*this));
    modules.push_back(std::make_unique<Conversations>(*this));
    modules.push_back(std::make_unique<Media>(*this));
    modules.push_back(std::make_unique<ServerInfo>(*this));
    modules.push_back(std::make_unique<ProfileHost>(*this));
    modules.push_back(std::make_unique<ControlChannel>(*this));
    modules.push_back(std::make_unique<AgentTurns>(*this));
    modules.push_back(std::make_unique<HostCommands>(*this));
    modules.push_back(std::make_unique<ControlRoutes>(*this));
    modules.push_back(std::make_unique<HealthSite>(*this));
    modules.push_back(std::make_unique<CloudSite>(*this));
    modules.push_back(std::make_unique<UpdateFeed>(*this));
    // Routes are installed only after all modules exist, so install() may look up another module.
    // The order above is also the order in which routes are added, and the router takes the first
    // match, so moving a module can change which of two overlapping patterns answers.
    for (auto &m : modules)
        m->install();
}

Service::~Service()
{
    // A pending save is written now, because the timer that would trigger it is destroyed with the
    // service.
    if (m_saveTimer.isActive())
        save();
    m_listener.close();
    hub.disconnectAll();
    // Connections go first, while the state, the hub and the modules they report to still exist.
    const QObjectList kids = children();
    // The loop walks a copy, since deleting a child takes it out of children().
    for (QObject *c : kids)
        if (qobject_cast<HttpConnection *>(c) || qobject_cast<WebSocketConnection *>(c))
            delete c;
}

void Service::applyIdBases()
{
    // The counters live in the state, so reset() has to apply these bases again after replacing
    // it.
    state.nextUser = opt.firstUserId;
    state.nextChat = opt.firstChatId;
    state.nextMessage = opt.firstMessageId;
}

HttpLimits Service::httpLimits() const
{
    HttpLimits l;
    l.maxHeaderBytes = opt.maxHeaderBytes;
    l.maxBodyBytes = opt.maxBodyBytes;
    l.headerTimeoutMs = opt.headerTimeoutMs;
    l.idleTimeoutMs = opt.idleTimeoutMs;
    return l;
}

// Returns an empty string on success and an error text otherwise. Everything that can fail comes
// before the demo data is seeded, so a failed listen leaves the state without it.
QString Service::start(const QString &host, quint16 port)
{
    const QHostAddress address = loopbackAddress(host);
    if (address.isNull())
        return loopbackRefusal(host, port);
    m_host = address.protocol() == QAbstractSocket::IPv6Protocol ? QStringLiteral("[::1]") : address.toString();
    if (!opt.dataFile.isEmpty()) {
        const QString err = load();
        if (!err.isEmpty())
            return err;
    } else {
        static QTemporaryDir mediaRoot;
        // The temporary root is static and so shared by all services in the process; the UUID
        // gives each start without a data file its own folder below it.
        mediaDir = mediaRoot.path() + QLatin1Char('/') + QUuid::createUuid().toString(QUuid::WithoutBraces);
        QDir().mkpath(mediaDir);
        if (opt.demo && !demoSeeded)
            seedWhenListening = true;
    }
    for (const QString &url : opt.linked)
        if (!state.linkedServers.contains(url))
            state.linkedServers << url;
    if (opt.tls) {
        // Certificate files win over a key slot. Without files, a slot already in use is kept on a
        // later start, and opt.tlsKey counts only while there is none.
        const QString err = !opt.certFile.isEmpty() ? tls.useFiles(opt.certFile, opt.keyFile)
                                                    : tls.use(tls.slot().isEmpty() ? opt.tlsKey : tls.slot(),
                                                              opt.tlsTestCa);
        if (!err.isEmpty())
            return err;
    }
    if (!m_listener.listen(address, port)) {
        if (m_listener.serverError() == QAbstractSocket::AddressInUseError)
            return QStringLiteral("%1:%2 is already in use").arg(host).arg(port);
        return QStringLiteral("cannot listen on %1:%2: %3").arg(host).arg(port).arg(m_listener.errorString());
    }
    // exchange() clears the flag as it reads it, so the seeding runs once for this request to
    // seed; demoSeeded then keeps a second start() from asking again.
    if (std::exchange(seedWhenListening, false))
        seedDemo();
    if (!opt.dataFile.isEmpty())
        changed();
    return {};
}

void Service::stop()
{
    m_listener.close();
    if (!opt.dataFile.isEmpty())
        save();
}

QUrl Service::baseUrl(bool https) const
{
    return QUrl(QStringLiteral("%1://%2:%3/").arg(https ? QStringLiteral("https") : QStringLiteral("http"), m_host)
                    .arg(port()));
}

void Service::later(int ms, std::function<void()> fn, bool realTime)
{
    // The callback remembers the generation it was scheduled in. reset() raises m_generation, so a
    // callback from before it still fires but does nothing: scheduled at 3, it finds 4 and skips
    // fn. Without this, old work would act on the new state. The delay goes through scaled()
    // unless realTime is set.
    const quint64 gen = m_generation;
    QTimer::singleShot(realTime ? ms : scaled(ms), &m_laterContext, [this, gen, fn = std::move(fn)] {
        if (gen == m_generation)
            fn();
    });
}

qint64 Service::authenticate(const HttpRequest &req) const
{
    QByteArray auth = req.header("Authorization");
    QString token;
    // The scheme is matched with exact case and one space, seven characters in all. Any other
    // header leaves the token empty, which ends in 401 just as an unknown token does.
    if (auth.startsWith("Bearer "))
        token = QString::fromLatin1(auth.mid(7).trimmed());
    const qint64 id = token.isEmpty() ? 0 : tokenUser(token);
    // A token can outlast its user, so the user must still be found in the state too.
    if (!id || !state.user(id))
        throw HttpError(401, QStringLiteral("missing or invalid token"));
    return id;
}

// ---- shared operations ------------------------------------------------------

Chat &Service::memberChat(qint64 chatId, qint64 userId)
{
    Chat *c = state.chat(chatId);
    if (!c)
        throw HttpError(404, QStringLiteral("no such conversation"));
    if (!c->members.contains(userId))
        throw HttpError(403, QStringLiteral("not a member of this conversation"));
    return *c;
}

void Service::sendToChat(const Chat &c, const QJsonObject &event, WebSocketConnection *except)
{
    hub.send(c.members, event, except);
}

Message &Service::storeMessage(qint64 chatId, qint64 senderId, const QString &text, const QJsonObject &extra)
{
    // The order matters: the message is in the state before members hear of it, and they hear of
    // it before the modules react, so an answer that a module stores at once reaches clients after
    // the message that caused it.
    Message &m = state.addMessage(chatId, senderId, text, extra, now());
    const qint64 id = m.id;
    if (const Chat *c = state.chat(chatId))
        sendToChat(*c, QJsonObject{{QStringLiteral("type"), QStringLiteral("message")},
                                   {QStringLiteral("message"), state.messageJson(m)}});
    changed();
    emit facade->messageStored(chatId, id);
    // Modules may change the state while they react, so they get a copy, and the return looks the
    // message up again by id instead of relying on m. A module must not delete the message inside
    // messageStored(), because that lookup is dereferenced.
    const Message copy = m;
    for (auto &mod : modules)
        mod->messageStored(copy);
    return *state.message(id);
}

void Service::deleteMessage(qint64 messageId)
{
    Message *m = state.message(messageId);
    if (!m)
        return;
    // The chat id is read first, since m no longer points at a message once removeMessage() has
    // run.
    const qint64 chatId = m->chatId;
    state.removeMessage(messageId);
    if (const Chat *c = state.chat(chatId))
        sendToChat(*c, QJsonObject{{QStringLiteral("type"), QStringLiteral("messageDeleted")},
                                   {QStringLiteral("chatId"), chatId},
                                   {QStringLiteral("messageId"), messageId}});
    changed();
}

void Service::messageChanged(const Message &m, const char *type)
{
    if (const Chat *c = state.chat(m.chatId))
        sendToChat(*c, QJsonObject{{QStringLiteral("type"), QLatin1String(type)},
                                   {QStringLiteral("message"), state.messageJson(m)}});
    changed();
}

void Service::chatChanged(const Chat &c, const char *type)
{
    // chatJson() takes the member it is built for, so each member gets an event of their own
    // rather than one shared by the chat.
    for (qint64 member : c.members)
        hub.send({member}, QJsonObject{{QStringLiteral("type"), QLatin1String(type)},
                                       {QStringLiteral("chat"), state.chatJson(c, member)}});
    changed();
}

void Service::userChanged(const User &u, const char *type)
{
    hub.sendAll(QJsonObject{{QStringLiteral("type"), QLatin1String(type)}, {QStringLiteral("user"), state.userJson(u)}});
    changed();
}

bool Service::setUserFields(qint64 userId, const QJsonObject &fields, const QString &event)
{
    User *u = state.user(userId);
    // Both checks come before the first write, so false means that nothing was changed. An empty
    // event is valid and means a silent change: it is saved but not announced.
    if (!u || !(event.isEmpty() || event == QLatin1String("userJoined") || event == QLatin1String("userUpdated")))
        return false;
    static const QStringList kProfile{QStringLiteral("address"),    QStringLiteral("lat"),
                                      QStringLiteral("lon"),        QStringLiteral("competence"),
                                      QStringLiteral("experience"), QStringLiteral("email"),
                                      QStringLiteral("phone")};
    for (auto it = fields.begin(); it != fields.end(); ++it) {
        const QString &key = it.key();
        const QJsonValue v = it.value();
        // Profile keys take any JSON value, and null removes the key. Keys that are neither in
        // this list nor handled below are skipped without an error, and the result is still true.
        if (kProfile.contains(key)) {
            if (v.isNull())
                u->profile.remove(key);
            else
                u->profile.insert(key, v);
        } else if (key == QLatin1String("lastSeen")) {
            // Null and values that are not whole numbers both end as 0.
            u->lastSeen = v.isNull() ? 0 : v.toInteger();
        } else if (key == QLatin1String("lastDevice")) {
            u->lastDevice = v.toString();
        } else if (key == QLatin1String("lastClient")) {
            u->lastClient = v.toString();
        }
    }
    if (event.isEmpty())
        changed();
    else
        userChanged(*u, event == QLatin1String("userJoined") ? "userJoined" : "userUpdated");
    return true;
}

void Service::setBuild(qint64 chatId, const QString &st, int percent, const QString &label)
{
    QJsonObject b{{QStringLiteral("state"), st}};
    // A negative percent and an empty label mean "not given" and are left out of the object. A
    // call with state "running", percent 40 and no label stores {"state": "running", "percent":
    // 40}; the event adds only "type" and "chatId".
    if (percent >= 0)
        b.insert(QStringLiteral("percent"), percent);
    if (!label.isEmpty())
        b.insert(QStringLiteral("label"), label);
    // Finished builds are dropped from the state, but the event below is still sent, so connected
    // clients learn of the end.
    if (st == QLatin1String("done") || st == QLatin1String("idle"))
        state.builds.remove(chatId);
    else
        state.builds.insert(chatId, b);
    QJsonObject ev = b;
    ev.insert(QStringLiteral("type"), QStringLiteral("buildStatus"));
    ev.insert(QStringLiteral("chatId"), chatId);
    if (const Chat *c = state.chat(chatId))
        sendToChat(*c, ev);
    changed();
}

void Service::setClaudeStatus(qint64 chatId, const QJsonObject &status)
{
    // An idle status is removed from the state yet still sent in full, while an empty one is sent
    // as an event without "status". Unlike setBuild(), this schedules no save.
    if (status.isEmpty() || status.value(QStringLiteral("state")).toString() == QLatin1String("idle"))
        state.claudeStatus.remove(chatId);
    else
        state.claudeStatus.insert(chatId, status);
    QJsonObject ev{{QStringLiteral("type"), QStringLiteral("claudeStatus")}, {QStringLiteral("chatId"), chatId}};
    if (!status.isEmpty())
        ev.insert(QStringLiteral("status"), status);
    if (const Chat *c = state.chat(chatId))
        sendToChat(*c, ev);
}

// ---- connections and requests ----------------------------------------------------

void Service::onConnection(qintptr fd)
{
    const int id = m_nextConnection++;
    if (m_connections >= opt.maxConnections) {
        // The descriptor is already accepted, so a socket has to adopt it in order to close it.
        // abort() drops it without a reply, and m_connections stays as it was because the
        // connection never counted.
        QTcpSocket s;
        s.setSocketDescriptor(fd);
        s.abort();
        logConnectionEvent(id, false, QStringLiteral("rejected"), QStringLiteral("too many connections"));
        return;
    }
    ++m_connections;
    auto *c = new HttpConnection(fd, this, id, this);
    connect(c, &HttpConnection::closed, this, [this] { --m_connections; });
    logConnectionEvent(id, false, QStringLiteral("connect"), {});
}

void Service::appendLog(LocalServer::LogEntry e)
{
    // seq goes on rising when old entries fall off the front and when clearLogs() empties the
    // list, so a reader can tell new entries from ones it has seen.
    e.seq = ++m_seq;
    e.atMs = now();
    m_log.push_back(e);
    while (m_log.size() > 10000)
        m_log.pop_front();
    emit facade->requestLogged(m_log.back());
}

void Service::logFrame(const LocalServer::FrameEntry &e)
{
    m_frames.push_back(e);
    while (m_frames.size() > 10000)
        m_frames.pop_front();
    emit facade->frameLogged(e);
}

void Service::clearLogs()
{
    m_log.clear();
    m_frames.clear();
}

void Service::logConnectionEvent(int connection, bool isTls, const QString &event, const QString &note)
{
    LocalServer::LogEntry e;
    e.event = event;
    e.tls = isTls;
    e.connection = connection;
    e.note = note;
    appendLog(e);
}

static LocalServer::LogEntry requestEntry(const HttpRequest &req)
{
    LocalServer::LogEntry e;
    e.event = QStringLiteral("request");
    e.tls = req.tls;
    e.connection = req.connection;
    e.method = req.method;
    e.target = req.target;
    e.path = req.path;
    e.headers = req.headers;
    // The log keeps at most 1 MiB of a body and the true size beside it: a 3 MiB upload is logged
    // with 1048576 bytes of body and a bodyLength of 3145728.
    e.body = req.body.left(1024 * 1024);
    e.bodyLength = req.body.size();
    return e;
}

void Service::logEarlyReply(HttpConnection *, const HttpRequest &partial, int status)
{
    LocalServer::LogEntry e = requestEntry(partial);
    e.status = status;
    appendLog(e);
}

static QByteArray maskedTarget(QByteArray target)
{
    const qsizetype q = target.indexOf('?');
    if (q < 0)
        return target;
    // Only the token's value is replaced, for the stderr line: "/ws?token=abc&app=x" becomes
    // "/ws?token=***&app=x".
    QList<QByteArray> items = target.mid(q + 1).split('&');
    for (QByteArray &item : items)
        if (item.startsWith("token="))
            item = "token=***";
    return target.left(q + 1) + items.join('&');
}

std::optional<HttpResponse> Service::controlRefusal(const HttpRequest &req)
{
    // The control routes change everything and log every token, so only a program
    // on this machine may use them, never a web page: a browser names the page's
    // origin ("Origin") on its cross-site requests, sends the name it resolved
    // ("Host", another name after DNS rebinding), and can post a body only as a
    // form or text without asking first.
    if (!req.header("Origin").isEmpty())
        return HttpResponse::error(403, QStringLiteral("control routes refuse cross-origin requests"));
    static const QRegularExpression kLoopback(
        QRegularExpression::anchoredPattern(
            QStringLiteral("(localhost|127\\.[0-9]+\\.[0-9]+\\.[0-9]+|\\[::1\\])(:[0-9]+)?")),
        QRegularExpression::CaseInsensitiveOption);
    const QByteArray host = req.header("Host");
    int hosts = 0;
    for (const auto &[k, v] : req.headers)
        hosts += k.compare("Host", Qt::CaseInsensitive) == 0;
    // Two Host headers: a proxy in front may have read the other one.
    if (hosts > 1)
        return HttpResponse::error(400, QStringLiteral("control routes take one Host header"));
    if (hosts == 1 && !kLoopback.match(QString::fromLatin1(host)).hasMatch())
        return HttpResponse::error(403, QStringLiteral("control routes answer loopback names only"));
    // Parameters are cut off and case is ignored, so "Application/JSON; charset=utf-8" passes. A
    // request with Transfer-Encoding counts as having a body even when that body turned out empty.
    const QByteArray type = req.header("Content-Type").split(';').value(0).trimmed().toLower();
    const bool body = !req.body.isEmpty() || !req.header("Transfer-Encoding").isEmpty();
    if (body && type != "application/json")
        return HttpResponse::error(415, QStringLiteral("control routes take application/json"));
    return std::nullopt;
}

HttpResponse Service::run(const HttpRequest &req, bool control)
{
    // "__control/" is ten characters long, so "__control/faults" is matched as "faults"; the bare
    // "__control" becomes an empty path.
    const QString path = control ? req.path.mid(10) : req.path;
    const Router::Match m = (control ? controlRouter : router).match(req.method, path);
    if (!m.handler) {
        // A path known under other methods gives 405 and lists them in Allow; only a path that no
        // pattern matches gives 404.
        if (!m.allowed.isEmpty())
            return HttpResponse::error(405, QStringLiteral("method not allowed"))
                .with("Allow", m.allowed.join(QStringLiteral(", ")).toLatin1());
        return HttpResponse::error(404, QStringLiteral("not found"));
    }
    Ctx ctx{*this, req, m.params};
    try {
        // Handlers report failure by throwing. HttpError keeps its status and extra headers, and
        // other standard exceptions become a 500, so one failing handler does not take the server
        // down.
        return (*m.handler)(ctx);
    } catch (const HttpError &e) {
        HttpResponse r = HttpResponse::error(e.status, e.text);
        r.headers += e.headers;
        return r;
    } catch (const std::exception &e) {
        return HttpResponse::error(500, QStringLiteral("internal error: ") + QString::fromUtf8(e.what()));
    }
}

void Service::answer(HttpConnection *c, const HttpRequest &req, const HttpResponse &r, const QString &fault,
                     bool truncate, QElapsedTimer timer, bool close)
{
    LocalServer::LogEntry e = requestEntry(req);
    e.status = r.status;
    e.fault = fault;
    e.tookMs = timer.elapsed();
    appendLog(e);
    if (opt.logToStderr)
        std::fprintf(stderr, "%s %s %d %lldms\n", req.method.constData(), maskedTarget(req.target).constData(),
                     r.status, qint64(timer.elapsed()));
    // c is null when the client went away during a delay. The request has been logged by then, and
    // only the sending is skipped.
    if (!c)
        return;
    if (truncate)
        c->respondTruncated(r);
    else
        c->respond(r, close);
}

void Service::handleRequest(HttpConnection *c, const HttpRequest &req)
{
    QElapsedTimer timer;
    timer.start();
    QPointer<HttpConnection> conn(c);
    const bool control = req.path.startsWith(QLatin1String("__control/")) || req.path == QLatin1String("__control");
    if (control) {
        // With control switched off, these paths get the same 404 as an unknown path.
        HttpResponse r = HttpResponse::error(404, QStringLiteral("not found"));
        if (opt.control) {
            const auto refusal = controlRefusal(req);
            r = refusal ? *refusal : run(req, true);
        }
        answer(c, req, r, {}, false, timer);
        return;
    }
    // Upgrades leave here, before the fault rules, so faults do not touch them; refuseStatus and
    // upgradeDelayMs script them instead. A plain GET of "ws" without an Upgrade header goes on to
    // normal routing.
    if (req.path == QLatin1String("ws") && req.method == "GET" && !req.header("Upgrade").isEmpty()) {
        upgrade(c, req);
        return;
    }
    // Scripted faults: the first matching rule.
    for (qsizetype i = 0; i < m_faults.size(); ++i) {
        // This is a copy, because the rule may be removed just below while the delayed callbacks
        // still need its values.
        LocalServer::Fault f = m_faults[i];
        if ((f.method != "*" && f.method != req.method) || !pathMatches(f.path, req.path))
            continue;
        // Zero times means the rule stays for good. With times 2, the first request leaves 1 and
        // the second removes the rule. The use is counted on arrival, before any delay, so a
        // request coming in meanwhile already sees the lower count.
        if (f.times > 0 && --m_faults[i].times == 0)
            m_faults.removeAt(i);
        QStringList what;
        if (f.status)
            what << QStringLiteral("reply %1").arg(f.status);
        if (f.delayMs)
            what << QStringLiteral("delay %1 ms").arg(f.delayMs);
        if (f.drop)
            what << QStringLiteral("drop");
        if (f.hang)
            what << QStringLiteral("hang");
        if (f.truncate)
            what << QStringLiteral("truncate");
        if (f.endless)
            what << QStringLiteral("endless %1").arg(f.endless);
        if (f.after)
            what << QStringLiteral("after");
        const QString label = what.join(QLatin1Char(' '));
        // Finishes a faulted request. A scripted status replaces the whole reply, then the first
        // of drop, hang and endless decides the ending; these three log for themselves because
        // they bypass answer(). conn is a QPointer, since the client may be gone once a delay is
        // over.
        auto finish = [this, conn, req, f, label, timer](HttpResponse r) {
            if (f.status) {
                r = HttpResponse();
                r.status = f.status;
                r.body = f.body;
                r.headers = f.headers;
                bool hasType = false;
                for (const auto &[k, v] : f.headers)
                    hasType = hasType || k.compare("Content-Type", Qt::CaseInsensitive) == 0;
                if (!hasType)
                    r.headers.append(qMakePair(QByteArray(QByteArray("Content-Type")), QByteArray(QByteArray("application/json; charset=utf-8"))));
            }
            if (f.drop) {
                LocalServer::LogEntry e = requestEntry(req);
                e.fault = label;
                appendLog(e);
                if (conn)
                    conn->drop();
                return;
            }
            if (f.hang) {
                LocalServer::LogEntry e = requestEntry(req);
                e.fault = label;
                appendLog(e);
                if (conn)
                    conn->hang();
                return;
            }
            if (f.endless > 0) {
                LocalServer::LogEntry e = requestEntry(req);
                e.status = r.status;
                e.fault = label;
                appendLog(e);
                if (conn)
                    conn->respondEndless(r, f.endless);
                return;
            }
            answer(conn, req, r, label, f.truncate, timer);
        };
        if (f.after) {
            // An "after" fault lets the handler do its work at once and spoils only the reply.
            // With status 500, a message is really stored although the client is told it failed,
            // which is how a retry can be tested for duplicates.
            HttpResponse r = run(req, false);
            if (f.delayMs)
                QTimer::singleShot(f.delayMs, this, [finish, r] { finish(r); });
            else
                finish(r);
        } else {
            // A "before" fault delays the handler itself and skips it when a status, drop or hang
            // is set, so the state stays untouched. Both delays use plain timers: they are real
            // milliseconds, not scaled, and reset() does not cancel them.
            auto go = [this, finish, req, f] { finish(f.status || f.drop || f.hang ? HttpResponse() : run(req, false)); };
            if (f.delayMs)
                QTimer::singleShot(f.delayMs, this, go);
            else
                go();
        }
        return;
    }
    answer(c, req, run(req, false), {}, false, timer);
}

void Service::upgrade(HttpConnection *c, const HttpRequest &req)
{
    QElapsedTimer timer;
    timer.start();
    const QByteArray key = req.header("Sec-WebSocket-Key");
    // The key must decode to exactly 16 bytes, as the WebSocket handshake demands. Refusals in
    // this method pass close as true, so the connection is not kept for another request.
    const bool isUpgrade = req.header("Upgrade").toLower() == "websocket"
                           && req.header("Connection").toLower().contains("upgrade")
                           && QByteArray::fromBase64(key).size() == 16;
    if (!isUpgrade) {
        answer(c, req, HttpResponse::error(400, QStringLiteral("bad request")), {}, false, timer, true);
        return;
    }
    if (req.header("Sec-WebSocket-Version") != "13") {
        answer(c, req,
               HttpResponse::error(426, QStringLiteral("unsupported WebSocket version")).with("Sec-WebSocket-Version", "13"),
               {}, false, timer, true);
        return;
    }
    const qint64 userId = tokenUser(req.query(QStringLiteral("token")));
    if (!userId || !state.user(userId)) {
        answer(c, req, HttpResponse::error(401, QStringLiteral("missing or invalid token")), {}, false, timer, true);
        return;
    }
    // The scripted refusal comes after the token check, so a bad token still gives 401 while it is
    // set.
    if (refuseStatus) {
        HttpResponse r;
        r.status = refuseStatus;
        r.body = refuseBody;
        r.headers.append(qMakePair(QByteArray(QByteArray("Content-Type")), QByteArray(QByteArray("application/json; charset=utf-8"))));
        answer(c, req, r, QStringLiteral("refuse upgrade"), false, timer, true);
        return;
    }
    if (upgradeDelayMs > 0) {
        // The socket is answered and registered later; the request stays on its connection.
        QPointer<HttpConnection> conn(c);
        QTimer::singleShot(upgradeDelayMs, this, [this, conn, req] {
            if (conn)
                acceptUpgrade(conn, req);
        });
        return;
    }
    acceptUpgrade(c, req);
}

void Service::acceptUpgrade(HttpConnection *c, const HttpRequest &req)
{
    QElapsedTimer timer;
    timer.start();
    const QByteArray key = req.header("Sec-WebSocket-Key");
    // The token is checked again because upgradeDelayMs may have passed since upgrade() looked,
    // and the user or token may be gone by now. This has to come before takeSocket(), while c can
    // still send the 401.
    const qint64 userId = tokenUser(req.query(QStringLiteral("token")));
    if (!userId || !state.user(userId)) {
        answer(c, req, HttpResponse::error(401, QStringLiteral("missing or invalid token")), {}, false, timer, true);
        return;
    }
    LocalServer::LogEntry e = requestEntry(req);
    e.status = 101;
    appendLog(e);
    if (opt.logToStderr)
        std::fprintf(stderr, "GET %s 101 %lldms\n", maskedTarget(req.target).constData(), qint64(timer.elapsed()));
    QByteArray leftover;
    QSslSocket *sock = c->takeSocket(&leftover);
    // The 101 reply is written before the socket joins the hub, since no frame may go out ahead of
    // it.
    sock->write("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                "Sec-WebSocket-Accept: "
                + wsAcceptKey(key) + "\r\n\r\n");
    WsLimits limits{opt.maxFrameBytes, opt.maxBacklogBytes};
    auto *ws = new WebSocketConnection(sock, leftover, m_nextSocket++, limits, this);
    // An open WebSocket counts toward the limit that onConnection() checks until it closes.
    ++m_connections;
    connect(ws, &WebSocketConnection::closed, this, [this] { --m_connections; });
    connect(ws, &WebSocketConnection::textReceived, this,
            [this, ws, userId](const QByteArray &text) { handleFrame(ws, userId, text); });
    User *u = state.user(userId);
    u->lastDevice = req.query(QStringLiteral("device"));
    u->lastClient = req.query(QStringLiteral("app"));
    // Registration comes last, when the signals are connected and the user's device and client are
    // up to date.
    hub.add(ws, userId, u->lastDevice, u->lastClient);
}

void Service::handleFrame(WebSocketConnection *ws, qint64 userId, const QByteArray &text)
{
    // A frame that cannot be used is logged with the reason and dropped; the client gets no error
    // and the socket stays open.
    auto ignored = [&](const QString &why) {
        LocalServer::FrameEntry e;
        e.socket = ws->id();
        e.userId = userId;
        e.dir = QStringLiteral("in");
        e.opcode = 1;
        e.payload = text;
        e.note = QStringLiteral("ignored: ") + why;
        logFrame(e);
    };
    const QJsonDocument doc = QJsonDocument::fromJson(text);
    if (!doc.isObject()) {
        ignored(QStringLiteral("not a JSON object"));
        return;
    }
    const QJsonObject o = doc.object();
    const QString type = o.value(QStringLiteral("type")).toString();
    auto *conv = module<Conversations>();
    // Empty when "chatId" is absent or not a whole number. It is read before the type is known, so
    // each branch that needs it checks it.
    const auto chatId = JsonBody::wholeNumber(o.value(QStringLiteral("chatId")));
    if (type == QLatin1String("active")) {
        if (!o.value(QStringLiteral("active")).isBool())
            ignored(QStringLiteral("\"active\" must be a boolean"));
        return;
    }
    if (type == QLatin1String("typing")) {
        if (!chatId) {
            ignored(QStringLiteral("\"chatId\" must be an integer"));
            return;
        }
        const Chat *c = state.chat(*chatId);
        if (!c || !c->members.contains(userId)) {
            ignored(QStringLiteral("not a member"));
            return;
        }
        conv->typing(*c, userId, QString(), ws);
        return;
    }
    if (type == QLatin1String("read")) {
        const auto messageId = JsonBody::wholeNumber(o.value(QStringLiteral("messageId")));
        if (!chatId || !messageId) {
            ignored(QStringLiteral("\"chatId\" and \"messageId\" must be integers"));
            return;
        }
        Chat *c = state.chat(*chatId);
        if (!c || !c->members.contains(userId)) {
            ignored(QStringLiteral("not a member"));
            return;
        }
        conv->markRead(*c, userId, *messageId, ws);
        return;
    }
    ignored(QStringLiteral("unknown type"));
}

// ---- persistence -------------------------------------------------------------

void Service::changed()
{
    // Each change restarts the 500 ms wait, so a burst of changes is written once, after the last:
    // changes at 0, 200 and 400 ms lead to one save at about 900 ms. Without a data file nothing
    // is scheduled.
    if (!opt.dataFile.isEmpty())
        m_saveTimer.start();
}

bool Service::save()
{
    // A direct save covers whatever was pending, so the timer need not fire again.
    m_saveTimer.stop();
    return Persistence::save(*this, &m_canSave, &m_saveFailed);
}

QString Service::load() { return Persistence::load(*this, &m_canSave); }

void Service::reset()
{
    // The generation rises first, so callbacks still waiting in later() are void before the state
    // is replaced. Sockets are dropped next, because their users belong to the old state. Modules
    // reset after the new state is in place, and seeding comes after them so that they do not wipe
    // it. The request and frame logs are kept.
    ++m_generation;
    hub.disconnectAll();
    state = ServerState();
    applyIdBases();
    m_faults.clear();
    refuseStatus = 0;
    upgradeDelayMs = 0;
    transcription = {};
    for (auto &m : modules)
        m->reset();
    demoSeeded = false;
    if (opt.demo)
        seedDemo();
    changed();
}

void Service::seedDemo()
{
    // The base seed runs before the modules' parts, so those can build on the data it created.
    DemoSeed(*this).run();
    for (auto &m : modules)
        m->seedDemo();
    demoSeeded = true;
}

} // namespace localserver
