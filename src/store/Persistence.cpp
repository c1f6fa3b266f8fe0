// The Store's start-up: restore of the settings, the session and every cache,
// the writers of the agent caches and the session, the move of secrets that an
// older version left in the settings, and the queued start of the connection work.
#include "store/Store.h"

#include "api/SecretStore.h"
#include "models/BuildConfig.h"
#include "models/IDCodec.h"
#include "models/StoredMaps.h"
#include "store/InstallationId.h"
#include "store/ListCache.h"
#include "util/Colors.h"
#include "util/Defaults.h"

#include <QCoreApplication>
#include <QDataStream>
#include <QDateTime>
#include <QDebug>
#include <QFile>
#include <QSettings>

namespace {

// These names serve as secret store keys, and the token and server token names also mark plaintext
// copies in the settings, so renaming one affects both places.
const QString kToken = QStringLiteral("token");
const QString kServerTokens = QStringLiteral("serverTokens");
const QString kFleetTokens = QStringLiteral("fleetTokens");
const QString kFleetProjects = QStringLiteral("fleetProjects");

Defaults &defaults()
{
    return Defaults::standard();
}

// Gives nothing when the key is missing or holds another type, but passes a saved empty string
// through. Callers for which empty means unset must check that themselves, as the guest URL
// restore does.
std::optional<QString> textValue(const QString &key)
{
    const QVariant v = defaults().value(key);
    if (v.typeId() != QMetaType::QString)
        return std::nullopt;
    return v.toString();
}

// A raw value that E does not know, for instance one saved by a build with more choices, ends in
// the fallback instead of an error.
template <class E> E enumOr(const QString &key, E fallback)
{
    return E::fromRawValue(defaults().string(key)).value_or(fallback);
}

// Restores one map keyed by a 64-bit id through its setter; nothing when it does not decode.
template <class V> void restoreIdMap(Store *store, const QString &key, void (StoreState::*setter)(QHash<qint64, V>))
{
    if (auto map = StoredMaps::decodeIdMap<V>(defaults().data(key)))
        (store->*setter)(std::move(*map));
}

// The counterpart of restoreIdMap for maps held as a QMap. The value type follows from the setter
// passed in; data that does not decode leaves the setter uncalled, so the store keeps its current
// map.
template <class V>
void restoreServerMap(Store *store, const QString &key, void (StoreState::*setter)(QMap<qint64, V>))
{
    if (auto map = StoredMaps::decodeServerMap<V>(defaults().data(key)))
        (store->*setter)(std::move(*map));
}

// The bytes a map is stored as; none when it cannot be encoded. Pure: it runs on a
// worker when a scheduled sync encodes it.
template <class V> std::optional<QByteArray> encodedIdMap(const QHash<qint64, V> &map)
{
    const QJsonArray json = StoredMaps::idMapJson(map);
    if (!StoredMaps::isEncodable(json))
        return std::nullopt;
    return StoredMaps::compact(json);
}

// The persisted maps change often (several times per event in a burst): each
// is encoded once when the settings are next read or synced, from its value then
// (the map is shared with the store, not copied).
template <class Get> void deferIdMap(Store *store, const QString &key, Get get)
{
    defaults().deferEncoding(key, store, [get]() -> Defaults::Encoding {
        // Two stages: the outer lambda reads the store and takes a snapshot, the inner one touches
        // nothing but that snapshot and so can run on another thread. A later change in the store
        // detaches from the shared data and leaves the snapshot as it was.
        return [map = get()] { return encodedIdMap(map); };
    });
}

// Accepts whole-number types whose value fits a qint64, so that toLongLong on an accepted value is
// exact. Strings, doubles and booleans are refused even where Qt could convert them.
bool isInteger(const QVariant &v)
{
    switch (v.typeId()) {
    case QMetaType::LongLong:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::Short:
    case QMetaType::UShort:
        return true;
    case QMetaType::ULongLong:
    case QMetaType::ULong:
        // Unsigned 64-bit values need a range check: 9223372036854775807 passes,
        // 9223372036854775808 does not, as it would not survive the conversion to qint64.
        return v.toULongLong() <= quint64(std::numeric_limits<qint64>::max());
    default:
        return false;
    }
}

// Upper-case project UUID -> site token.
QMap<QString, QString> fleetTokenMap(const QList<FleetProject> &projects)
{
    // Projects without a token are left out, so a fleet with no tokens gives an empty map.
    // loadFleet looks tokens up with the same uuidText key, so both sides must keep using it.
    QMap<QString, QString> out;
    for (const auto &p : projects)
        if (p.token)
            out.insert(Json::uuidText(p.id), *p.token);
    return out;
}

// QJsonObject keeps its keys sorted, so equal token maps give equal text. writeFleetProjects
// relies on this when it compares the text with the cached secret, and on an empty map giving
// "{}".
QString fleetTokensJson(const QMap<QString, QString> &tokens)
{
    QJsonObject o;
    for (auto it = tokens.begin(); it != tokens.end(); ++it)
        o.insert(it.key(), it.value());
    return QString::fromUtf8(StoredMaps::compact(o));
}

} // namespace

// --- construction and start ------------------------------------------------------------------

Store::Store(std::shared_ptr<SecretStore> secrets, QObject *parent)
    : StoreState(parent), m_secrets(std::move(secrets))
{
    if (!m_secrets)
        m_secrets = SecretStore::shared();
    m_signInNotRemembered = !m_secrets->isPersistent();
    connectComputedSignals();
    restoreSettingsAndSession();
    // The connection work starts from the event loop, after the constructor has returned.
    QMetaObject::invokeMethod(this, &Store::start, Qt::QueuedConnection);
}

Store::~Store()
{
    // Must run while the store is still whole: the deferred writers registered by the save methods
    // read their maps through this object. The wait then lets list cache writes already under way
    // finish before the store goes.
    defaults().writeDeferred(this);
    ListCache::waitForWrites();
}

void Store::restoreSettingsAndSession()
{
    // Stays up for the whole restore, including the loads that go through ordinary setters. This
    // method has no early return; one added later would have to lower the flag too.
    m_restoring = true;

    // The look and the language, through the initial-value path (no writers).
    initDesign(enumOr(QStringLiteral("design"), AppDesign(AppDesign::Classic)));
    initAccent(enumOr(QStringLiteral("accent"), AppAccent(AppAccent::Blue)));
    // Derived from the accent, so it has to come after initAccent; the same holds for Loc and
    // initLanguage below.
    setCurrentAccentColor(accentColor(accent()));
    initLanguage(enumOr(QStringLiteral("appLanguage"), AppLanguage(AppLanguage::system)));
    Loc::setCurrent(language());
    initTranscriptionEngine(enumOr(QStringLiteral("transcriptionEngine"), TranscriptionEngine(TranscriptionEngine::apple)));
    initClaudeCodeEnabled(true);

    // The session token: the secret store's, else a plaintext one an older
    // version left in the settings (moved into the secret store below).
    std::optional<QString> token = m_secrets->cached(kToken);
    // Read even when the secret store has a token, because a leftover plaintext copy must then be
    // removed further down. The secret store's token wins if both exist.
    const std::optional<QString> plainToken = textValue(kToken);
    if (!token && plainToken) {
        token = plainToken;
        m_plainTokenPending = true;
    }
    // Pending only if the secret store has no server tokens and the settings do. secretConfirmed
    // later uses this flag to decide whether the settings' copy can be dropped.
    m_plainServerTokensPending =
        !m_secrets->cached(kServerTokens) && !defaults().data(kServerTokens).isEmpty();

    // Base URL of the primary server.
    if (const auto saved = textValue(QStringLiteral("primaryBaseURL"))) {
        initServerURLString(*saved);
    } else if (token) {
        initServerURLString(Config::defaultServer());
        defaults().setValue(QStringLiteral("primaryBaseURL"), serverURLString());
    } else {
        initServerURLString(QString());
    }
    // Applied after the primary address, so a non-empty guest address is the one in force for the
    // rest of the restore, including the list cache lookup.
    if (const auto guest = textValue(QStringLiteral("guestServerURL")); guest && !guest->isEmpty())
        setServerURLString(*guest);

    // With a plaintext token the session is usable at once, while the write below moves it. The
    // settings' copy stays until secretConfirmed runs, so a keyring failure does not lose the
    // sign-in. The pending flag has to be set before that write, since the confirmation checks it.
    setToken(token);
    if (m_plainTokenPending)
        writeSecret(kToken, *plainToken);
    else if (plainToken)
        defaults().remove(kToken);  // the keyring already holds the token

    // The user must be restored before restoreListCache, which looks up its rows by the user's id
    // and does nothing without one.
    const QByteArray meData = defaults().data(QStringLiteral("me"));
    if (!meData.isEmpty())
        setMe(StoredMaps::decodeOr<User>(meData));

    loadWorkDocs();
    loadWorkTasks();
    loadNotifPrefs();
    loadCCPermissions();
    loadCCEfforts();
    loadCCModelChoice();
    loadCCModels();
    loadServerClaudeEmail();
    loadServerClaudeUsage();
    loadServerPlatform();
    loadServerOS();
    loadCCReportedEfforts();
    loadCCWorkdirs();
    loadCCChromeUsed();
    loadCCScreenshotUsed();
    loadCCSeenHighWater();
    loadCCProcessedIds();
    loadCCChrome();
    loadPendingPrefSync();
    loadSeenDeploy();
    loadNotifiedDeploy();
    loadGlobalDeploy();
    loadDeployByChat();
    loadCCContext();
    loadCCContextFloor();
    loadUserActivity();
    loadCachedUsage();
    loadFleet();
    loadExtraServers();

    if (const auto muted = StoredMaps::decodeSet<qint64>(defaults().data(QStringLiteral("mutedChats"))))
        setMutedChats(*muted);

    // Comes after the token, the server address and the user, all of which it needs.
    restoreListCache();

    m_restoring = false;
}

void Store::start()
{
    QPointer<Store> self = this;
    if (token()) {
        // The start's one bootstrap is the first socket's resynchronisation, read once the
        // server has registered the socket (nothing sent before that is missed). Without a
        // socket, or when it fails, it is read over REST alone.
        connectWS();
        // Exactly one of the two paths is chosen: with a socket the flag leaves the bootstrap to
        // it, without one the resynchronisation is queued here. Doing both would read the same
        // state twice.
        if (ws()) {
            startSyncPending = true;
        } else {
            QMetaObject::invokeMethod(this, [self] {
                if (self)
                    self->runResync();
            }, Qt::QueuedConnection);
        }
        registerForPush();
        // Queued, so start returns before the address checks begin; the chain then runs on its
        // own, beside the socket or the resynchronisation.
        QMetaObject::invokeMethod(this, [self] {
            if (self)
                self->runReachabilityChain();
        }, Qt::QueuedConnection);
        startHostStatusPolling();
    }
    // Independent of the primary session: extra servers are connected even when there is no token
    // for the primary one.
    if (!extraServers().isEmpty()) {
        QMetaObject::invokeMethod(this, [self] {
            if (self)
                self->runExtraServers();
        }, Qt::QueuedConnection);
    }
}

QCoro::Task<> Store::runResync()
{
    QPointer<Store> self = this;
    co_await resync();
}

// Runs three steps strictly in turn, each awaiting the one before, so the key upgrade and the
// account step work with the address already selected. The store can be destroyed during any
// await, hence the check of self before the next member call; a new step needs the same check.
QCoro::Task<> Store::runReachabilityChain()
{
    QPointer<Store> self = this;
    co_await selectReachableBase();
    if (!self)
        co_return;
    co_await upgradeKeyAuth();
    if (!self)
        co_return;
    co_await realignTailnetAccount();
}

QCoro::Task<> Store::runExtraServers()
{
    QPointer<Store> self = this;
    co_await connectExtraServers(false);
    if (!self)
        co_return;
    // Reached only once the connection attempt has ended and if the store still exists, so polling
    // does not overlap with the first connect.
    startExtraPolling();
}

// --- the conversation list cache ---------------------------------------------------------

void Store::restoreListCache()
{
    // The cache belongs to one user on one server, so both the session and the user are required.
    // Rows already in the store are kept rather than overwritten with cached ones.
    if (!token() || !me() || !chats().isEmpty())
        return;
    auto rows = ListCache::read(serverURLString(), me()->id);
    if (!rows)
        return;
    m_cachedLastIds.clear();
    // Records the last message id each cached row was saved with, 0 for a chat without one: chat 7
    // ending in message 120 gives 7 -> 120, an empty chat 8 gives 8 -> 0. This has to happen
    // before the rows are moved into the store below.
    for (const auto &chat : rows->chats)
        m_cachedLastIds.insert(chat.id, chat.lastMessage ? chat.lastMessage->id : 0);
    setUsers(std::move(rows->users));
    setChats(ChatList(std::move(rows->chats)));
}

void Store::saveListCache()
{
    // Without a session or a user there is no key to save under; the address and user id used here
    // must match those restoreListCache reads with.
    if (!token() || !me())
        return;
    // Shared copies: the rows are picked and written on the cache's writer thread.
    ListCache::write(serverURLString(), me()->id, chats(), users());
}

// Works on its argument and the global settings, not on members of the store. The secret store is
// taken by value so that the coroutine keeps it alive across its awaits.
QCoro::Task<> Store::loadSecrets(std::shared_ptr<SecretStore> secrets)
{
    bool refused = false;
    for (const QString &key : {kToken, kServerTokens, kFleetTokens}) {
        const auto result = co_await secrets->read(key);
        // Only a read error counts as a refusal; a key that is simply not there does not trigger
        // the warning. One error is enough, and the remaining keys are still read.
        refused = refused || result.status == SecretStore::ReadStatus::Error;
    }
    if (refused)
        qWarning("[Velloran] The keyring refused to give the saved secrets; extra servers will sign in again");

    // The account site's token: the keyring's, else a plaintext one left in the
    // settings, moved into the keyring; it leaves the settings only once the
    // keyring confirmed it. Without a keyring it is used for this run only. A
    // read error counts as signed out and deletes nothing.
    const QString cloudKey = QStringLiteral("cloudAccountToken");
    const auto cloud = co_await secrets->read(cloudKey);
    Defaults &d = Defaults::standard();
    const bool plain = d.contains(cloudKey);
    if (cloud.status == SecretStore::ReadStatus::Found) {
        // The plaintext copy is redundant only if the secret store outlasts this run. With a store
        // that is not persistent, removing it would lose the token at exit.
        if (plain && secrets->isPersistent())
            d.remove(cloudKey);
    } else if (cloud.status == SecretStore::ReadStatus::NotFound && plain) {
        // The removal waits for a successful write. If the write fails, the token stays in the
        // settings and the move is tried again the next time this runs.
        if (co_await secrets->write(cloudKey, d.string(cloudKey)))
            Defaults::standard().remove(cloudKey);
    }
}

QString Store::deviceId()
{
    return installationId();
}

// Returns the new path if the file was moved aside, and an empty string in every other case: no
// file, a file that cannot be opened, a readable one, or a failed rename. An empty result
// therefore does not prove that the settings are good.
QString Store::setAsideUnreadableSettings(const QString &path)
{
    QFile file(path);
    if (!file.exists() || !file.open(QIODevice::ReadOnly))
        return {};
    QDataStream in(&file);
    // The version fixes how the bytes are decoded. It has to agree with the one the settings are
    // written with, or a good file would be taken for an unreadable one.
    in.setVersion(QDataStream::Qt_6_4);
    QSettings::SettingsMap map;
    in >> map;
    // Both conditions matter: bytes left over after a complete map also count as damage. A file of
    // zero bytes fails as well, because the map's size cannot be read.
    const bool readable = in.status() == QDataStream::Ok && file.atEnd();
    // Closed before the rename, since some platforms refuse to rename a file that is open.
    file.close();
    if (readable)
        return {};
    // The UTC time keeps earlier copies apart: 31 January 2025, 08:05:09 gives the ending
    // ".unreadable-20250131080509". QFile::rename does not overwrite, so a second move within the
    // same second fails and takes the warning path below.
    const QString aside =
        path + QStringLiteral(".unreadable-") + QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMddHHmmss"));
    if (!QFile::rename(path, aside)) {
        qWarning("[Velloran] The settings file cannot be read and cannot be moved aside; starting fresh");
        return {};
    }
    qWarning("[Velloran] The settings file cannot be read; it was moved aside and the app starts fresh");
    return aside;
}

// --- the restore family -------------------------------------------------------------------

void Store::loadWorkDocs()
{
    if (const auto list = WorkDoc::decodeList(defaults().data(WorkItems::docsKey)))
        setWorkDocs(*list);
}

void Store::loadWorkTasks()
{
    if (const auto list = WorkTask::decodeList(defaults().data(WorkItems::tasksKey)))
        setWorkTasks(*list);
}

void Store::loadNotifPrefs()
{
    if (const auto prefs = StoredMaps::decodeOr<NotifPrefs>(defaults().data(QStringLiteral("notifPrefs"))))
        setNotifPrefs(*prefs);
}

// In this family the setter determines the value type to decode. The key must be the one the
// matching save method uses, and it is not always the method's name: loadCCChromeUsed reads
// "ccChromeUsedChats".
void Store::loadCCPermissions() { restoreIdMap(this, QStringLiteral("ccPermissions"), &StoreState::setCcPermissions); }
void Store::loadCCEfforts() { restoreIdMap(this, QStringLiteral("ccEfforts"), &StoreState::setCcEfforts); }
void Store::loadCCModelChoice() { restoreIdMap(this, QStringLiteral("ccModelChoice"), &StoreState::setCcModelChoice); }
void Store::loadCCModels() { restoreIdMap(this, QStringLiteral("ccModels"), &StoreState::setCcModels); }
void Store::loadServerClaudeEmail() { restoreServerMap(this, QStringLiteral("serverClaudeEmail"), &StoreState::setServerClaudeEmail); }
void Store::loadServerClaudeUsage() { restoreServerMap(this, QStringLiteral("serverClaudeUsage"), &StoreState::setServerClaudeUsage); }
void Store::loadServerPlatform() { restoreServerMap(this, QStringLiteral("serverPlatform"), &StoreState::setServerPlatform); }
void Store::loadServerOS() { restoreServerMap(this, QStringLiteral("serverOSByServer"), &StoreState::setServerOS); }
void Store::loadCCReportedEfforts() { restoreIdMap(this, QStringLiteral("ccReportedEfforts"), &StoreState::setCcReportedEfforts); }
void Store::loadCCWorkdirs() { restoreIdMap(this, QStringLiteral("ccWorkdirs"), &StoreState::setCcWorkdirs); }
void Store::loadCCChromeUsed() { restoreIdMap(this, QStringLiteral("ccChromeUsedChats"), &StoreState::setCcChromeUsedChats); }
void Store::loadCCScreenshotUsed() { restoreIdMap(this, QStringLiteral("ccScreenshotUsedChats"), &StoreState::setCcScreenshotUsedChats); }
void Store::loadCCSeenHighWater() { restoreIdMap(this, QStringLiteral("ccSeenHighWater"), &StoreState::setCcSeenHighWater); }
void Store::loadCCProcessedIds() { restoreIdMap(this, QStringLiteral("ccProcessedIds"), &StoreState::setCcProcessedIds); }
void Store::loadCCChrome() { restoreIdMap(this, QStringLiteral("ccChrome"), &StoreState::setCcChrome); }
void Store::loadSeenDeploy() { restoreIdMap(this, QStringLiteral("ccSeenDeploy"), &StoreState::setSeenDeploy); }
void Store::loadNotifiedDeploy() { restoreIdMap(this, QStringLiteral("ccNotifiedDeploy"), &StoreState::setNotifiedDeploy); }
void Store::loadDeployByChat() { restoreIdMap(this, QStringLiteral("ccDeployByChat"), &StoreState::setDeployByChat); }
void Store::loadCCContext() { restoreIdMap(this, QStringLiteral("ccContextStats"), &StoreState::setCcContextStats); }
void Store::loadCCContextFloor() { restoreIdMap(this, QStringLiteral("ccContextFloor"), &StoreState::setCcContextFloor); }
void Store::loadUserActivity() { restoreIdMap(this, QStringLiteral("userActivity"), &StoreState::setUserActivity); }

// Stored as a plain list of integers, not as JSON like the maps. The restore is all or nothing: a
// list holding 5 and a text entry restores neither. Duplicates collapse in the set.
void Store::loadPendingPrefSync()
{
    const QVariant v = defaults().value(QStringLiteral("ccPendingPrefSync"));
    if (v.typeId() != QMetaType::QVariantList)
        return;
    QSet<qint64> ids;
    for (const QVariant &e : v.toList()) {
        if (!isInteger(e))
            return;
        ids.insert(e.toLongLong());
    }
    setPendingPrefSync(ids);
}

void Store::loadGlobalDeploy()
{
    setLastGlobalDeployId(defaults().integer(QStringLiteral("ccGlobalDeployId")));
    if (const auto target = StoredMaps::decodeOr<DeployTarget>(defaults().data(QStringLiteral("ccGlobalDeploy"))))
        setLastGlobalDeploy(target);
}

// The usage and the host name are restored independently, so either can be present without the
// other.
void Store::loadCachedUsage()
{
    if (const auto usage = StoredMaps::decodeOr<ClaudeUsage>(defaults().data(QStringLiteral("claudeUsageCache"))))
        setClaudeUsage(usage);
    if (const auto name = textValue(QStringLiteral("claudeHostName")))
        setClaudeHostName(name);
}

void Store::loadFleet()
{
    if (auto projects = StoredMaps::decodeOr<QList<FleetProject>>(defaults().data(kFleetProjects))) {
        // Site tokens live in the secret store; a token still in the settings is
        // an older version's, used now and moved once the keyring confirms.
        const auto secretTokens = StoredMaps::decodeOr<QMap<QString, QString>>(secretValue(kFleetTokens).value_or(QByteArray()));
        // By reference, because tokens are filled into the list that is handed to the store
        // afterwards. A token from the secret store replaces the settings' one, and that project
        // is not marked pending, so the next settings write drops its plaintext copy.
        for (auto &p : *projects) {
            const QString key = Json::uuidText(p.id);
            if (secretTokens && secretTokens->contains(key))
                p.token = secretTokens->value(key);
            else if (p.token)
                m_plainFleetTokensPending.insert(p.id, *p.token);
        }
        setFleetProjects(*projects);
    }
    // The purge below runs once per settings file. The flag is set after the list has been
    // changed, so a run that ends in between repeats it, which does no harm because removing the
    // same tokens twice changes nothing.
    if (defaults().boolean(QStringLiteral("fleetSeedsPurged")))
        return;
    mutateFleetProjects([](QList<FleetProject> &list) {
        const QSet<QString> &burned = FleetProject::burnedSeedTokens();
        list.removeIf([&](const FleetProject &p) { return p.token && burned.contains(*p.token); });
    });
    defaults().setValue(QStringLiteral("fleetSeedsPurged"), true);
}

// --- writers ------------------------------------------------------------------------------------

void Store::writeFleetProjects()
{
    // Plaintext tokens are dropped from the settings' copy unless still waiting for the keyring.
    for (auto it = m_plainFleetTokensPending.begin(); it != m_plainFleetTokensPending.end();) {
        // An entry stays pending only while its project exists and still has that very token. If
        // the pending token is "a" and the project now has "b", the entry goes: "a" is obsolete
        // and "b" is handed to the secret store below.
        const auto p = std::find_if(fleetProjects().begin(), fleetProjects().end(),
                                    [&](const FleetProject &f) { return f.id == it.key(); });
        if (p == fleetProjects().end() || p->token != it.value())
            it = m_plainFleetTokensPending.erase(it);
        else
            ++it;
    }
    // Has to follow the pruning above, as the pending entries decide which tokens are written in
    // plaintext.
    writeFleetProjectsToSettings();

    const QString tokens = fleetTokensJson(fleetTokenMap(fleetProjects()));
    // Without a cached value, "{}" needs no write. With one, "{}" differs from it once the last
    // token is gone and is written, so that old tokens do not linger in the secret store.
    const auto cached = m_secrets->cached(kFleetTokens);
    // Nothing to store when the secret store already holds these tokens (or there are none).
    if (cached ? *cached == tokens : tokens == QLatin1String("{}"))
        return;
    writeSecret(kFleetTokens, tokens);
}

void Store::writeFleetProjectsToSettings()
{
    QJsonArray list;
    for (const auto &p : fleetProjects()) {
        const auto pending = m_plainFleetTokensPending.constFind(p.id);
        list.append(pending != m_plainFleetTokensPending.cend() ? p.toJson() : p.toJsonWithoutToken());
    }
    defaults().setValue(kFleetProjects, StoredMaps::compact(list));
}

void Store::persistMe()
{
    // An absent token removes the stored secret, so this method serves signing out as well as
    // signing in.
    writeSecret(kToken, token());
    if (!me()) {
        defaults().remove(QStringLiteral("me"));
        return;
    }
    // If the user cannot be encoded, the copy saved earlier stays in the settings.
    const QJsonObject json = me()->toJson();
    if (StoredMaps::isEncodable(json))
        defaults().setValue(QStringLiteral("me"), StoredMaps::compact(json));
}

void Store::persistNotifPrefs()
{
    defaults().setValue(QStringLiteral("notifPrefs"), StoredMaps::compact(notifPrefs().toJson()));
}

// These methods only register a getter; the map is read later through the captured store. Passing
// the store as the owner is what lets the destructor write everything still waiting while those
// getters are valid. Each key must equal the one its load method reads.
void Store::saveUserActivity() { deferIdMap(this, QStringLiteral("userActivity"), [this] { return userActivity(); }); }
void Store::saveCCPermissions() { deferIdMap(this, QStringLiteral("ccPermissions"), [this] { return ccPermissions(); }); }
void Store::saveCCEfforts() { deferIdMap(this, QStringLiteral("ccEfforts"), [this] { return ccEfforts(); }); }
void Store::saveCCModelChoice() { deferIdMap(this, QStringLiteral("ccModelChoice"), [this] { return ccModelChoice(); }); }
void Store::saveCCChrome() { deferIdMap(this, QStringLiteral("ccChrome"), [this] { return ccChrome(); }); }
void Store::saveCCContext() { deferIdMap(this, QStringLiteral("ccContextStats"), [this] { return ccContextStats(); }); }
void Store::saveCCContextFloor() { deferIdMap(this, QStringLiteral("ccContextFloor"), [this] { return ccContextFloor(); }); }
void Store::saveCCModels() { deferIdMap(this, QStringLiteral("ccModels"), [this] { return ccModels(); }); }
void Store::saveCCWorkdirs() { deferIdMap(this, QStringLiteral("ccWorkdirs"), [this] { return ccWorkdirs(); }); }
void Store::saveCCReportedEfforts() { deferIdMap(this, QStringLiteral("ccReportedEfforts"), [this] { return ccReportedEfforts(); }); }
void Store::saveCCChromeUsed() { deferIdMap(this, QStringLiteral("ccChromeUsedChats"), [this] { return ccChromeUsedChats(); }); }
void Store::saveCCScreenshotUsed() { deferIdMap(this, QStringLiteral("ccScreenshotUsedChats"), [this] { return ccScreenshotUsedChats(); }); }
void Store::saveCCSeenHighWater() { deferIdMap(this, QStringLiteral("ccSeenHighWater"), [this] { return ccSeenHighWater(); }); }
void Store::saveCCProcessedIds() { deferIdMap(this, QStringLiteral("ccProcessedIds"), [this] { return ccProcessedIds(); }); }
void Store::saveSeenDeploy() { deferIdMap(this, QStringLiteral("ccSeenDeploy"), [this] { return seenDeploy(); }); }
void Store::saveDeployByChat() { deferIdMap(this, QStringLiteral("ccDeployByChat"), [this] { return deployByChat(); }); }
void Store::saveNotifiedDeploy() { deferIdMap(this, QStringLiteral("ccNotifiedDeploy"), [this] { return notifiedDeploy(); }); }

void Store::savePendingPrefSync()
{
    defaults().deferValue(QStringLiteral("ccPendingPrefSync"), this, [this] { writePendingPrefSync(); });
}

void Store::writePendingPrefSync()
{
    // The set has no fixed order, so neither has the stored list; loading puts it back into a set.
    // Each id is stored as a 64-bit integer, a type that isInteger accepts on the way back.
    QVariantList ids;
    ids.reserve(pendingPrefSync().size());
    for (const qint64 id : pendingPrefSync())
        ids.append(QVariant(id));
    defaults().setValue(QStringLiteral("ccPendingPrefSync"), ids);
}

void Store::saveGlobalDeploy()
{
    defaults().setValue(QStringLiteral("ccGlobalDeployId"), lastGlobalDeployId());
    if (lastGlobalDeploy())
        defaults().setValue(QStringLiteral("ccGlobalDeploy"), StoredMaps::compact(lastGlobalDeploy()->toJson()));
}

void Store::clearSessionKeys()
{
    writeSecret(kToken, std::nullopt);
    if (defaults().contains(kToken))
        defaults().remove(kToken);  // a plaintext token must not sign the next start back in
    // With the flag down, a confirmation still on its way from an earlier write finds nothing to
    // do in secretConfirmed. The server tokens below are handled the same way.
    m_plainTokenPending = false;
    for (const char *key : {"me", "guestServerURL", "claudeUsageCache", "serverClaudeEmail", "serverClaudeUsage",
                            "extraServers"})
        defaults().remove(QString::fromLatin1(key));
    writeSecret(kServerTokens, std::nullopt);
    if (defaults().contains(kServerTokens))
        defaults().remove(kServerTokens);
    m_plainServerTokensPending = false;
    defaults().remove(QStringLiteral("ccWorkdirs"));
    defaults().remove(QStringLiteral("primaryBaseURL"));
}

// The larger of the saved mark and the ids in use: a mark of 5 with servers 2 and 7 gives 7. Once
// the mark has been raised to 7, the result stays at least 7 even after server 7 is removed.
qint64 Store::extraServerHighWater() const
{
    qint64 high = defaults().integer(QStringLiteral("extraServerHighWater"));
    for (const auto &s : extraServers())
        high = std::max(high, s.serverId);
    return high;
}

void Store::raiseExtraServerHighWater(qint64 serverId)
{
    // The mark only moves up: with 5 saved, raising to 4 writes nothing and raising to 8 stores 8.
    if (serverId > defaults().integer(QStringLiteral("extraServerHighWater")))
        defaults().setValue(QStringLiteral("extraServerHighWater"), serverId);
}

// --- secrets ---------------------------------------------------------------------------------

std::optional<QByteArray> Store::secretValue(const QString &key) const
{
    // Answers from the secret store's in-memory values without waiting for the keyring, so nothing
    // here means not cached, not necessarily absent from the keyring.
    if (const auto v = m_secrets->cached(key))
        return v->toUtf8();
    return std::nullopt;
}

// No value means remove the key. The coroutine lambda takes all it needs as parameters, because
// those are copied into its frame; captures would be gone with the lambda once this method returns
// at the first suspension. The shared pointer lets the write finish even if the store is destroyed
// meanwhile.
void Store::writeSecret(const QString &key, const std::optional<QString> &value)
{
    // The secret store keeps the value in memory at once; the keyring's answer
    // arrives later and decides whether a plaintext copy may leave the settings.
    auto run = [](std::shared_ptr<SecretStore> secrets, QPointer<Store> self, QString key,
                  std::optional<QString> value) -> QCoro::Task<> {
        const bool confirmed = value ? co_await secrets->write(key, *value) : co_await secrets->remove(key);
        if (self && confirmed && value)
            self->secretConfirmed(key);
    };
    run(m_secrets, QPointer<Store>(this), key, value);
}

// Runs after each confirmed write, not only after a move, so the pending state decides whether
// there is a plaintext copy to drop. Removals do not lead here.
void Store::secretConfirmed(const QString &key)
{
    if (key == kToken && m_plainTokenPending) {
        m_plainTokenPending = false;
        defaults().remove(kToken);
    } else if (key == kServerTokens && m_plainServerTokensPending) {
        m_plainServerTokensPending = false;
        defaults().remove(kServerTokens);
    } else if (key == kFleetTokens && !m_plainFleetTokensPending.isEmpty()) {
        // Cleared before the settings are rewritten, since writeFleetProjectsToSettings keeps the
        // plaintext token of every project still pending.
        m_plainFleetTokensPending.clear();
        writeFleetProjectsToSettings();
    }
}
