// The one state object of the app. Every screen reads it through its
// properties and changes it through its operations; all of it lives on the
// main thread.
//
// The stored properties, their setters, in-place changes and change signals
// come from the generated base class StoreState (properties.table). This class
// adds their observers (the writers that persist settings and caches), the
// computed properties, the start-up and restore, and the operations that later
// areas fill in: the connection work is declared here as virtual seams with
// empty bodies.
#pragma once

#include "store/ChatListModel.h"
#include "store/FirstLoads.h"
#include "store/StoreState.h"

#include "api/Api.h"
#include "api/AsyncMutex.h"

#include <QColor>
#include <QPointer>
#include <QStringList>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <chrono>
#include <memory>

class SecretStore;
class Notifier;      // realtime area
class BadgeSink;     // realtime area
class ChatListModel;
class Geocoder;      // messaging area
class CloudAccount;  // cloud sign-in area
namespace BootstrapRebuild {
struct Held;
struct Result;
} // namespace BootstrapRebuild

class Store : public StoreState {
    Q_OBJECT
    Q_PROPERTY(bool chatSettingsDocked READ chatSettingsDocked NOTIFY chatSettingsDockedChanged)
    Q_PROPERTY(QStringList selectableEngines READ selectableEngineNames NOTIFY selectableEnginesChanged)
    Q_PROPERTY(QString notificationStyle READ notificationStyleRaw NOTIFY notificationStyleChanged)
    Q_PROPERTY(QColor fleetOverallColor READ fleetOverallColorOrInvalid NOTIFY fleetOverallColorChanged)
    Q_PROPERTY(QColor monitorAlertColor READ monitorAlertColorOrInvalid NOTIFY monitorAlertColorChanged)
    Q_PROPERTY(int macLinkStatus READ macLinkStatusIndex NOTIFY macLinkStatusChanged)
    Q_PROPERTY(bool isGuest READ isGuest CONSTANT)
    Q_PROPERTY(bool signInNotRemembered READ signInNotRemembered CONSTANT)
    // The open modal for QML: "image", "newChat", "newAIChat" or "" (none), and
    // the image's address while it is "image".
    // The conversation list as a model for QML.
    Q_PROPERTY(ChatListModel *chatListModel READ chatListModel CONSTANT)
    Q_PROPERTY(QString modalKind READ modalKind NOTIFY modalChanged)
    Q_PROPERTY(QUrl modalImageUrl READ modalImageUrl NOTIFY modalChanged)

public:
    using CCContextStat = ::CCContextStat;
    using CCDeployRecord = ::CCDeployRecord;

    // Restores the state from the settings and the secret store's cache (which
    // main() has loaded) and queues the start-up work.
    explicit Store(std::shared_ptr<SecretStore> secrets, QObject *parent = nullptr);
    ~Store() override;

    // --- computed properties ----------------------------------------------------
    // The conversation settings are docked beside the open conversation.
    bool chatSettingsDocked() const;
    // apple, then the server's engines in their order.
    QList<TranscriptionEngine> selectableEngines() const;
    QStringList selectableEngineNames() const;
    NotificationStyle notificationStyle() const;
    QString notificationStyleRaw() const { return notificationStyle().rawValue(); }
    // None without watched websites, else red or green.
    std::optional<QColor> fleetOverallColor() const;
    std::optional<QColor> monitorAlertColor() const;
    QColor fleetOverallColorOrInvalid() const { return fleetOverallColor().value_or(QColor()); }
    QColor monitorAlertColorOrInvalid() const { return monitorAlertColor().value_or(QColor()); }
    MacLinkStatus macLinkStatus() const;
    int macLinkStatusIndex() const { return int(macLinkStatus().value); }
    bool isGuest() const { return false; }
    // No keyring answered: secrets are kept in memory for this run only.
    bool signInNotRemembered() const { return m_signInNotRemembered; }

    static QColor red();
    static QColor green();

    QString modalKind() const;
    QUrl modalImageUrl() const;
    // Opens the modal of `kind` ("image" with `url`, "newChat", "newAIChat"); an
    // unknown kind does nothing.
    Q_INVOKABLE void presentModal(const QString &kind, const QUrl &url = QUrl());
    Q_INVOKABLE void dismissModal();

    // The installation id ("deviceUUID"); made on first use, never by the constructor.
    static QString deviceId();

    // --- operations built here ------------------------------------------------------
    // Push registration: nothing on this platform.
    virtual void registerForPush();
    // The primary server's engine list from a bootstrap reply (none: ["whisper"]).
    void applyAvailableEngines(const std::optional<QStringList> &names);

    // Writes "token" (secret store) and "me" (settings).
    void persistMe();
    // Writes "notifPrefs".
    void persistNotifPrefs();
    // Writes "extraServers" (settings) and "serverTokens" (secret store).
    void persistExtraServers() override;

    void saveUserActivity();
    void saveCCPermissions();
    void saveCCEfforts();
    void saveCCModelChoice();
    void saveCCChrome();
    void saveCCContext();
    void saveCCContextFloor();
    void saveCCModels();
    void saveCCWorkdirs();
    void saveCCReportedEfforts();
    void saveCCChromeUsed();
    void saveCCScreenshotUsed();
    void saveCCSeenHighWater();
    void saveCCProcessedIds();
    void saveSeenDeploy();
    void saveDeployByChat();
    void saveNotifiedDeploy();
    void savePendingPrefSync();
    void writePendingPrefSync();
    void saveGlobalDeploy();

    // The removal step of logout: the session's keys and secrets, in a fixed order.
    void clearSessionKeys();

    // Extra-server numbers are never reused: the highest number ever given.
    qint64 extraServerHighWater() const;
    void raiseExtraServerHighWater(qint64 serverId);
    // Bumped by logout and server removal; long work re-checks them after each await.
    quint64 sessionCounter = 0;
    QHash<qint64, quint64> serverGeneration;

    // --- seams: built by the sign-in, realtime and extra-server areas ----------------
    virtual QCoro::Task<> resync();
    virtual void connectWS();
    virtual QCoro::Task<> selectReachableBase();
    virtual QCoro::Task<> upgradeKeyAuth();
    // The identity pin and the device key's registration; `relink` reopens the link when
    // either changes what it must use. A sign-in runs it before its socket opens.
    QCoro::Task<> keyAuth(bool relink);
    virtual QCoro::Task<> realignTailnetAccount();
    virtual void startHostStatusPolling();
    virtual QCoro::Task<> connectExtraServers(bool onlySocketless = false);
    virtual void startExtraPolling();
    virtual void sendActive(bool active);
    // A typed server address as a URL with scheme and host; none otherwise.
    static std::optional<QUrl> normalizedServerURL(const QString &text);

    // Fills the secret store's cache with the secrets the constructor reads
    // ("token", "serverTokens", "fleetTokens"); a keyring that refuses the reads
    // is reported once in the log. main() awaits it before creating the store.
    static QCoro::Task<> loadSecrets(std::shared_ptr<SecretStore> secrets);

    // A settings file that exists but cannot be read is moved aside (with one
    // warning) so that the app starts fresh instead of overwriting it. Call before
    // the settings are first opened. Returns the new path of the moved file, or empty.
    static QString setAsideUnreadableSettings(const QString &path);

    const std::shared_ptr<SecretStore> &secrets() const { return m_secrets; }

    // --- sign-in, routing and server upkeep (sign-in area) ----------------------------
    // The client of one server and the id as that server knows it.
    struct Route {
        Api api;
        qint64 real = 0;
        qint64 server = 0;
    };
    struct RoutedChat {
        Api api;
        qint64 chatId = 0;
    };
    // The primary server's client, made anew from the base text, token and pins.
    std::optional<Api> api() const;
    std::optional<Api> apiFor(qint64 server) const;
    std::optional<Route> route(qint64 id) const;
    std::optional<RoutedChat> routed(qint64 chatId) const;
    // Folds a record of extra server `server` into global ids (server 0: unchanged).
    void remap(ChatSummary &chat, qint64 server) const;
    void remap(Message &message, qint64 server) const;
    void remap(User &user, qint64 server) const;
    qint64 mapUserId(qint64 id, qint64 server) const;
    static bool pinnable(const QUrl &url);
    // A media path made absolute against a server base (one "/" between them).
    static QString absolutizeMediaPath(const QString &path, const QString &base);
    std::optional<QUrl> avatarURL(qint64 userId) const;
    std::optional<QUrl> chatAvatarURL(const ChatSummary &chat) const;
    void uploadGroupAvatar(qint64 chatId, QByteArray jpeg);
    QCoro::Task<> uploadGroupAvatarTask(qint64 chatId, QByteArray jpeg);
    // Merges one summary (global ids) into `chats`, keeping it sorted by activity.
    void upsertChat(ChatSummary chat);
    void seedReads(const ChatSummary &chat);
    void seedReads(const ChatList &chats);
    // The rebuild step of the resynchronisation, whole in one go (public for the benchmark).
    std::optional<qint64> applyBootstrap(BootstrapResponse reply, const Api &c);
    // The primary server's conversation list as the last bootstrap left it, kept in
    // the cache folder for this account and server: drawn at a signed-in start
    // before the server answers, replaced whole by the next bootstrap.
    void saveListCache();
    void restoreListCache();
    // True while a resynchronisation's conversations still have their last messages
    // read (previews, agent marks, activity) over the next turns; the conversation
    // list holds its rows until then, so it shows the whole result at once.
    bool chatsSettling() const { return !m_settlingChats.isEmpty(); }
Q_SIGNALS:
    // The conversations of the last resynchronisation are read whole (or given up).
    void chatsSettled();
public:
    // The conversation list as a model; it follows `chats` row by row.
    ChatListModel *chatListModel();

    // Sign-in.
    QCoro::Task<> login(QString username, std::optional<QString> server = std::nullopt);
    QCoro::Task<> adoptLogin(LoginResponse reply);
    QCoro::Task<bool> tailnetAutoLogin();
    void clearAllDeliveredNotifications();
    QCoro::Task<> loginGuest(QString name, QString code);
    QCoro::Task<> joinByCode(QString code);
    QCoro::Task<> addConversationByCode(QString code);

    // Invites and the join link.
    QString shareableInvite(const QString &code, qint64 chatId) const;
    QCoro::Task<std::optional<QString>> inviteCode(qint64 chatId);
    QCoro::Task<std::optional<QString>> rotateInvite(qint64 chatId);
    QCoro::Task<> revokeInvite(qint64 chatId);
    std::optional<QString> inviteLink(qint64 chatId) const;
    QCoro::Task<> loginWithInvite(QString name, QString code);
    void openInviteLink(const QUrl &url);
    struct PendingJoin {
        QString address;
        enum Kind { AddServer, SignOutAndJoin, Join } kind = Join;
        bool operator==(const PendingJoin &) const = default;
    };
    const std::optional<PendingJoin> &pendingJoin() const { return m_pendingJoin; }
    void confirmPendingJoin();
    void declinePendingJoin();
Q_SIGNALS:
    void pendingJoinChanged();

public:

    // Host status, usage and rescue.
    QCoro::Task<> refreshClaudeUsage();
    using StoreState::claudeUsage;
    std::optional<ClaudeUsage> claudeUsage(qint64 server) const;
    QCoro::Task<bool> restartMac();
    QCoro::Task<bool> relaunchMac();
    QCoro::Task<bool> rollbackMac(int steps);

    // Preferences and logout.
    void setNotifPrefs(const NotifPrefs &prefs);
    QCoro::Task<> sendPushToken(QString token);
    void logout();

    // Watched websites.
    void addFleetProject(FleetProject project);
    void removeFleetProject(const QUuid &id);
    QCoro::Task<> refreshFleetProject(QUuid id);
    QCoro::Task<> refreshFleet();
    void syncFleetSites(qint64 server, const QList<FleetSiteDTO> &sites);
    void purgeFleetSites(qint64 server);
    void setFleetFailure(const QUuid &id, const QString &message);
    static QString humanizeNetworkError(const NetReply &reply);

    // Extra servers.
    QCoro::Task<> connectServer(ServerProfile profile);
    // Folds extra server `server`'s bootstrap into the store in one uninterrupted run.
    void mergeExtraBootstrap(qint64 server, BootstrapResponse reply);
    // Identity, operating system and pin of an extra server, and the one-time
    // registration of this device's key there.
    QCoro::Task<> upgradeKeyAuthExtra(ServerProfile profile);
    void connectExtraWSIfNeeded(qint64 server);
    // Forgets an extra server: socket, token, conversations, histories, profile and
    // announced sites; the primary server is asked to drop its link in the background.
    void removeServer(const ServerProfile &profile);
    void closeExtraWS(qint64 server);
    void sanitizeLastMessages(QList<ChatSummary> &chats) const;
    QCoro::Task<> connectLinkedServers(QStringList urls);
    QCoro::Task<> connectDiscoveredServers(QStringList urls);
    QCoro::Task<> addGuestServerByCode(QUrl base, QString rawCode);
    QCoro::Task<> addServerByName(QUrl base, QString name, bool background = false);
    // A record for a typed address, connected; false when the address is unusable.
    QCoro::Task<bool> addServer(QString name, QString url);
    // Pairs this device by a pairing code or payload, then adds and connects the server.
    QCoro::Task<bool> addServerPaired(QString input, QString urlField, QString name);
    QCoro::Task<> refreshExtraChat(qint64 chatId);
    QCoro::Task<> sweepExtraTyping();

    // --- needed from the realtime area (bodies there) ---------------------------------
    void cacheVisiblePreview(const std::optional<Message> &m);
    void cacheVisiblePreview(const Message &m);
    bool isBotUser(qint64 userId) const;
    void bumpUserActivity(qint64 chatId, std::optional<qint64> to);
    // When the conversation's last message is from a bot or a control message newer
    // than its activity, and not looked at before, its newest page is fetched once and
    // its last human message raises the activity.
    void resolveBuriedUserActivity(const ChatSummary &chat);
    void captureCCMarkers(const Message &m);
    // The group roles of the primary and every extra server, folded into global ids; a
    // server that does not answer keeps its former entries.
    QCoro::Task<> loadGroupRoles();
    QCoro::Task<> prefetchHistories();
    QCoro::Task<> captureServerOS();
    void syncBuilds(const std::optional<QMap<QString, BuildStatus>> &builds, qint64 server);
    void refreshBadge();
    void handleEvent(const QString &text, qint64 server);
    void upsertMessage(const Message &m);
    void removeAllDeliveredNotifications();
    void setBadgeCount(qint64 n);
    QCoro::Task<bool> requestNotificationAuthorization();

    // --- realtime link, events, read state, notices and builds (realtime area) --------
    // The store posts desktop notifications and sets the launcher badge through
    // these; without them nothing is shown.
    Store(std::shared_ptr<SecretStore> secrets, std::shared_ptr<Notifier> notifier,
          std::shared_ptr<BadgeSink> badge, QObject *parent = nullptr);
    void setNotifier(std::shared_ptr<Notifier> notifier) { m_notifier = std::move(notifier); }
    // The maker's account (cloud sign-in area); without one, syncCloudServers does nothing.
    void setCloudAccount(std::shared_ptr<CloudAccount> account) { m_cloud = std::move(account); }
    const std::shared_ptr<CloudAccount> &cloudAccount() const { return m_cloud; }
    // Connects the servers the signed-in account lists: with no session, the first
    // one signs the store in under loginName; returns how many were connected.
    QCoro::Task<int> syncCloudServers(QString loginName);
    void setBadgeSink(std::shared_ptr<BadgeSink> badge) { m_badge = std::move(badge); }
    const std::shared_ptr<Notifier> &notifier() const { return m_notifier; }

    // Link: opens the missing sockets and starts the build poll (app activation).
    void ensureConnected();
    // Sends one JSON frame on the confirmed primary socket; false when it was dropped.
    bool sendWS(const QJsonObject &payload);
    void handleEvent(const QString &text) { handleEvent(text, 0); }
    void upsertUser(const User &user);

    // Read state and typing.
    void sendTyping(qint64 chatId);
    void markRead(qint64 chatId);
    void clearNotifications(qint64 chatId);
    std::optional<qint64> firstUnreadId(qint64 chatId) const;
    qint64 unreadChatCount() const;
    QStringList typingNames(qint64 chatId) const;
    bool isReadByOthers(const Message &message) const;
    struct ReadReceipt {
        User user;
        std::optional<QDateTime> at;
    };
    QList<ReadReceipt> readReceipts(const Message &message) const;

    // Notices.
    void showToast(const QString &text);
    void notifyUserJoined(const User &user);
    void showInAppBanner(const Message &message);
    void notifyIfNeeded(const Message &message);
    // The banner clear: drops `banner` after the delay unless another replaced it.
    void clearBannerLater(InAppBanner banner, int seconds);

    // Builds.
    void startBuildPolling();

    // Conversation history services the dispatcher needs (completed by the messaging area).
    //
    // A change to one conversation's loaded history, announced while `messagesChanged` is
    // emitted so that a timeline model follows it without comparing whole histories:
    // entries [pos, pos + count) of the history (store order) were inserted, changed or
    // removed; or they were replaced by `newCount` entries, the others staying as
    // they were; or the whole history was rewritten.
    struct HistoryEdit {
        enum Kind { Inserted, Changed, Removed, Replaced, Rewritten };
        Kind kind = Rewritten;
        qint64 chatId = 0;
        qsizetype pos = 0;
        qsizetype count = 0;
        qsizetype newCount = 0;
    };
    // The change being announced; null when any history may have changed.
    const HistoryEdit *historyEdit() const { return m_historyEdit ? &*m_historyEdit : nullptr; }
    // Puts an older page (oldest first) before the history, leaving out ids it holds.
    void mergeOlderPage(qint64 chatId, QList<Message> page);
    // Merges a newest page (one or more fetched pages, oldest first) of an extra server's
    // conversation: a complete fetch replaces the stored messages from its oldest id on,
    // an incomplete one (a gap too long to close) all stored messages; the unsent copies
    // stay last. Returns the oldest fetched positive id (or the largest id for none).
    qint64 mergeNewestPage(qint64 chatId, const QList<Message> &page, bool complete, bool more);
    void updateChatLast(const Message &message);
    void removeMessage(qint64 chatId, qint64 id);
    void refreshChatLastIfNeeded(const Message &message);
    void removeChat(qint64 chatId);
    bool isMuted(qint64 chatId) const { return mutedChats().contains(chatId); }
    virtual QCoro::Task<> openChat(qint64 chatId);

    // Agent state services the dispatcher needs (completed by the agent area).
    bool isAIChannel(const ChatSummary &chat) const;
    bool isSavedMessages(const ChatSummary &chat) const;
    void captureCCSeen(const Message &message);
    void captureCCProcessed(const Message &message);
    void applyClaudeStatus(qint64 chatId, const std::optional<CCLiveStatus> &status, qint64 server);
    QCoro::Task<> flushPendingPrefs();
    virtual void notifyDeployReadyIfNeeded(qint64 chatId);
    virtual void refreshGlobalDeploy();

    // --- agent control channel, preferences and model catalogue (agent area) ----------
    // The outcome of one preference push.
    enum class PrefPushResult { ok, unsupported, unreachable };
    Q_ENUM(PrefPushResult)
    // Posts one control request to the agent host and polls its carrier for the
    // reply with the same id. extra holds texts, integers and booleans; its
    // "chatId" picks the server and, on an extra server, the carrier. Absent when
    // there is no client, no carrier, or no reply in time.
    QCoro::Task<std::optional<QJsonObject>> ccRequest(QString op, QString path, QJsonObject extra = {},
                                                      std::optional<qint64> server = std::nullopt);
    // The primary server's carrier: the user's own one-member conversation (made when missing).
    QCoro::Task<std::optional<qint64>> ensureClaudeControlChat();
    // The raw id of the conversation that carries requests on extra server `server`.
    std::optional<qint64> controlCarrierRawChat(qint64 server) const;
    // A conversation whose members are all the user or bot users, at least one bot.
    bool isControlCarrierChat(const ChatSummary &chat) const;
    // Forgets the primary carrier when it is removed, and the owed pushes at logout.
    void forgetControlCarrier(qint64 removedChatId);
    void forgetPendingPrefSync();

    Q_INVOKABLE Config::CCPermission ccPermission(qint64 chatId) const;
    Q_INVOKABLE Config::CCEffort ccEffort(qint64 chatId) const;
    Q_INVOKABLE QString ccModelChoice(qint64 chatId) const;
    using StoreState::ccModelChoice;
    Q_INVOKABLE bool ccChromeEnabled(qint64 chatId) const;
    QCoro::Task<bool> updateCCPermission(qint64 chatId, Config::CCPermission permission);
    QCoro::Task<bool> updateCCEffort(qint64 chatId, Config::CCEffort effort);
    QCoro::Task<bool> updateCCModel(qint64 chatId, QString model);
    QCoro::Task<bool> updateCCChrome(qint64 chatId, bool enabled);
    QCoro::Task<PrefPushResult> ccSetPermission(qint64 chatId, Config::CCPermission permission);
    QCoro::Task<PrefPushResult> ccSetEffort(qint64 chatId, Config::CCEffort effort);
    QCoro::Task<PrefPushResult> ccSetModel(qint64 chatId, QString model);
    QCoro::Task<PrefPushResult> ccSetChrome(qint64 chatId, bool enabled);
    // The full replay of owed pushes (flushPendingPrefs runs it).
    QCoro::Task<> replayPendingPrefs();

    // Read-back, catalogue and badges.
    Q_INVOKABLE Config::CCEffort ccBadgeEffort(qint64 chatId) const;
    std::optional<QString> ccModel(qint64 chatId) const;
    Q_INVOKABLE QString ccBadgeModelId(qint64 chatId) const;
    QString defaultModelId() const;
    QString defaultModelName() const;
    QList<Config::CCModelInfo> modelPickerOptions(const QString &selected) const;
    QCoro::Task<> loadAvailableModels(qint64 chatId);
    QCoro::Task<> ccSyncPrefs(qint64 chatId);
    std::optional<QString> ccWorkdir(qint64 chatId) const;

private:
    // Runs `fn` on the history of `chatId` (created when missing) and announces the
    // HistoryEdit it returns with the change.
    template <class F> void editHistory(qint64 chatId, F &&fn)
    {
        mutateMessages([&](QHash<qint64, QList<Message>> &all) {
            HistoryEdit edit = fn(all[chatId]);
            edit.chatId = chatId;
            m_historyEdit = edit;
        });
        m_historyEdit.reset();
    }
    std::optional<HistoryEdit> m_historyEdit;
    // The deploy scan's memos: each loaded history's last deploy message (kept until the
    // history changes), and what each conversation's last message announced.
    struct HistoryDeploy {
        qint64 msgId = 0;
        DeployTarget target;
        qint64 senderId = 0;
    };
    mutable QHash<qint64, std::optional<HistoryDeploy>> m_historyDeploy;
    // The memo of one loaded history (made when missing); null when not loaded.
    const std::optional<HistoryDeploy> *historyDeploy(qint64 chatId) const;
    // Keeps the memo of a history in step with one edit of it.
    void followHistoryEdit(const HistoryEdit &edit);
    // The conversations whose history or summary changed since the last deploy scan.
    QSet<qint64> m_deployDirty;
    bool m_deployScanAll = true;
    bool m_deployWriting = false;
    // The unread total behind the badge, kept in step with the changes noted below.
    mutable std::optional<qint64> m_unreadCount;
    // Set by noteChatChange for the change of `chats` about to be announced.
    bool m_chatChangeNoted = false;
    // A change of `chats` about to be announced that moves one conversation from row
    // `from` to row `to` (or changes it in place, from == to), changing its unread count
    // by unreadDelta, and changes nothing else. Call inside mutateChats.
    void noteChatChange(qint64 chatId, qsizetype from, qsizetype to, qint64 unreadDelta = 0);
    struct LastMessageDeploy {
        qint64 msgId = 0;
        QString text;
        std::optional<DeployTarget> target;
    };
    QHash<qint64, LastMessageDeploy> m_lastMessageDeploy;

    QCoro::Task<PrefPushResult> pushPref(QString op, qint64 chatId, QJsonObject extra);
    void markPrefSync(qint64 chatId, bool synced);
    qint64 lastRealMsgId(qint64 chatId) const;
    // The sender of a control reply read from server `server` (raw id) may answer.
    bool mayAnswerControl(qint64 rawSender, qint64 server) const;

public:
    // --- end of the agent control block ------------------------------------------------

    // --- conversation kinds, presence and list rows (agent area) -------------------------
    static inline const QString claudeCodeUsername = QStringLiteral("Claude Code");
    std::optional<User> user(const QString &named) const;
    Q_INVOKABLE bool isOnline(qint64 userId) const;
    bool isConnected(const User &user) const;
    QString presenceText(const User &user) const;
    bool isClaudeSessionChat(const ChatSummary &chat) const;
    std::optional<qint64> claudeCodeUserId() const;
    bool isClaudeCodeChat(const ChatSummary &chat) const;
    QList<ChatSummary> chatsOnServers(const QList<qint64> &servers) const;
    std::optional<Message> latestVisibleMessage(qint64 chatId) const;
    // For QML: the text of latestVisibleMessage, empty when there is none.
    Q_INVOKABLE QString previewText(qint64 chatId) const;
private:
    struct LookBack {
        qint64 chatId = 0;
        quint64 session = 0;
        quint64 generation = 0;
    };
    QList<LookBack> m_lookBacks;
    bool m_lookingBack = false;
    // The rebuild; the last messages of the open conversation and of up to `captureNow`
    // others, as many as fit until `budget` from the rebuild's start is spent, are read in
    // it; the rest wait in m_settlingChats for settleChats.
    // `rebuilt` is the reply's users, list and read marks as worked out from the state
    // then held; the commit works them out again first when that state changed since.
    std::optional<qint64> commitBootstrap(BootstrapResponse reply, BootstrapRebuild::Result rebuilt, const Api &c,
                                          qsizetype captureNow, std::chrono::nanoseconds budget);
    // The state a bootstrap's rebuild starts from (shared copies).
    BootstrapRebuild::Held heldForRebuild() const;
    // Hands `value` to a worker that frees it.
    template <class T> static void dropInWorker(T &&value);
    // Reads the last messages of up to `count` waiting conversations, stopping once `budget`
    // is spent (at least one is read); chatsSettled after the last.
    void settleChats(qsizetype count, std::chrono::nanoseconds budget);
    void readLastMessage(qint64 chatId);
    QList<qint64> m_settlingChats;  // newest first
    QCoro::Task<> drainLookBacks();
    QCoro::Task<> lookBackTask(LookBack job);
public:
    qint64 userActivityAt(const ChatSummary &chat) const;
    // --- end of the conversation kinds block -----------------------------------------------

    // --- agent working status, marker capture and live status (agent area) ---------------
    // The whole capture of one message (every marker map, then the end of the
    // optimistic working mark); captureCCMarkers runs it.
    void captureAllCCMarkers(const Message &m);
    // The whole application of one live status; applyClaudeStatus runs it.
    void applyLiveStatus(qint64 chatId, const std::optional<CCLiveStatus> &status, qint64 server);
    std::optional<CCContextStat> ccContext(qint64 chatId) const;
    Q_INVOKABLE bool ccChromeUsed(qint64 chatId) const;
    Q_INVOKABLE bool ccScreenshotUsed(qint64 chatId) const;

    Q_INVOKABLE bool ccWorking(qint64 chatId) const;
    std::optional<qint64> ccProcessingMsgId(qint64 chatId) const;
    Q_INVOKABLE bool ccChromeActive(qint64 chatId) const;
    Q_INVOKABLE bool ccScreenshotActive(qint64 chatId) const;
    std::optional<qint64> ccSeenMsgId(qint64 chatId) const;
    // "processing", "done" or "pending" for one of the user's prompts.
    std::optional<QString> ccStatus(const Message &m) const;
    QList<Message> backloggedMessages(qint64 chatId) const;
    std::optional<QString> ccStatusText(qint64 chatId) const;
    std::optional<QString> ccStatusLine(qint64 chatId) const;
    // Marks the conversation as working until the working mark (Timing) after a
    // prompt sent at `sentAt`, and tells the views when it is set and when it runs out.
    void markOptimisticWorking(qint64 chatId, qint64 sentAt);
    // The readers above for QML: an empty text or 0 where they give nothing.
    Q_INVOKABLE QString ccStatusLineText(qint64 chatId) const;
    Q_INVOKABLE QString ccStatusOf(qint64 chatId, qint64 messageId) const;
    Q_INVOKABLE int backlogCount(qint64 chatId) const;
Q_SIGNALS:
    // The working state of one conversation may have changed with no change of its
    // messages: its optimistic mark was set, ended or ran out.
    void ccWorkingChanged(qint64 chatId);

private:
    bool optimisticWorking(qint64 chatId) const;
    void scheduleWorkingExpiry(qint64 chatId, qint64 deadline);
    std::optional<Message> currentWorkingBubble(qint64 chatId) const;
    void captureCCContext(const Message &m);
    void captureCCModel(const Message &m);
    void captureCCEffort(const Message &m);
    void captureCCChrome(const Message &m);
    void captureCCScreenshot(const Message &m);
    void captureCCAccount(const Message &m);
    // The summary of a conversation in `chats`, through a self-checking index.
    const ChatSummary *findChat(qint64 chatId) const;
    // Its row in `chats`, or -1.
    qsizetype chatRow(qint64 chatId) const;
    mutable QHash<qint64, qsizetype> m_chatIndex;
    // The ids of `chats` in their order, packed, for the index's misses: a scan of
    // these stays within a few cache lines where one over the summaries would not.
    // Kept in step with a noted move; any other change of `chats` drops it.
    mutable QList<qint64> m_chatIds;
    mutable bool m_chatIdsValid = false;
    // Per conversation with an optimistic working mark: the deadline it was set with
    // and the newest real message id the conversation held then. Only a message
    // above that id ends the mark; an older one read later (a history page, a late
    // bootstrap) answered an earlier prompt.
    struct WorkingMarkSince {
        qint64 deadline = 0;
        qint64 newestId = 0;
    };
    QHash<qint64, WorkingMarkSince> m_workingMarkSince;

public:
    // --- end of the agent working block ------------------------------------------------------

    // --- host facts, Claude machines and accounts (agent area) ----------------------------
    struct ClaudeClient {
        qint64 serverId = 0;
        QString name;
        std::optional<QString> subtitle;
        std::optional<QString> email;
        bool answering = false;
        std::optional<QString> platform;
        bool isMac() const { return platform ? *platform == QLatin1String("macos") : serverId == 0; }
    };
    struct ClaudeAccount {
        std::optional<QString> email;
        QList<ClaudeClient> clients;
        std::optional<ClaudeUsage> usage;
        QString id() const;
    };
    Q_INVOKABLE bool hostIsMac(qint64 server) const;
    Q_INVOKABLE bool chatHasMacTools(qint64 chatId) const;
    std::optional<QString> hostPlatform(qint64 server) const;
    std::optional<QString> serverOSPlatform(qint64 server) const;
    QList<ClaudeClient> claudeClients() const;
    QList<ClaudeAccount> claudeAccounts() const;
    bool hasMacRunner() const;
    std::optional<QString> chatAccountEmail(qint64 chatId) const;
    QList<ChatSummary> allSessionChats() const;
    QList<ChatSummary> chatsOnAccount(const ClaudeAccount &account) const;
    QStringList knownAccountEmails() const;
    Q_INVOKABLE bool chatClientAnswering(qint64 chatId) const;

private:
    QString laneZeroClientSubtitle() const;

public:
    // --- end of the host facts block ---------------------------------------------------------

    // --- deploy tracking (agent area) ----------------------------------------------------------
    struct LatestDeploy {
        qint64 msgId = 0;
        DeployTarget target;
    };
    std::optional<LatestDeploy> latestDeploy(qint64 chatId) const;
    std::optional<DeployTarget> activeDeploy(qint64 chatId) const;
    // For QML: {"kind", "url", "label"} of activeDeploy, empty when there is none.
    Q_INVOKABLE QVariantMap activeDeployTarget(qint64 chatId) const;
    Q_INVOKABLE bool hasActiveDeploy(qint64 chatId) const { return activeDeploy(chatId).has_value(); }
    Q_INVOKABLE void markDeploySeen(qint64 chatId);
    // The bodies of notifyDeployReadyIfNeeded and refreshGlobalDeploy.
    void announceDeployIfReady(qint64 chatId);
    void refreshDeploys();
    // --- end of the deploy block -------------------------------------------------------------

    // --- conversation history and messaging (messaging area) ---------------------------
    // Bumped by logout and server removal: a caller compares it around an await.
    quint64 currentSession() const { return sessionCounter; }
    // Whether a message can go out to the conversation now: its server has a client
    // and a user is signed in.
    bool canSendTo(qint64 chatId) const;
    // Sends a text under an unsent copy with a temporary id; the server's copy replaces it.
    // True once the server accepted it in the same session.
    QCoro::Task<bool> sendMessage(qint64 chatId, QString text, std::optional<Message> replyTo = std::nullopt,
                              bool priority = false);
    // Asks the agent host to stop the conversation's current turn; the reply is dropped.
    QCoro::Task<> ccStopSession(qint64 chatId);
    // The opening of a conversation: newest page (no holes), live status, activity,
    // deploy state and older pages until something visible is loaded.
    QCoro::Task<> openConversation(qint64 chatId);
    // One older page in front of the loaded history (one load at a time per conversation).
    QCoro::Task<> loadOlder(qint64 chatId);
    QCoro::Task<> loadOlderExtra(qint64 chatId);
    // The REST refresh of an extra server's conversation while its socket is down.
    QCoro::Task<> refreshExtraConversation(qint64 chatId);
    // Up to four refreshes after a send to an extra server whose socket is down.
    void burstRefreshExtra(qint64 chatId);
    int visibleMessageCount(qint64 chatId) const;
    std::optional<QUrl> mediaURL(const MediaInfo &media) const;
    std::optional<QUrl> absoluteURL(const std::optional<QString> &text) const;
    // The raw user id on `server` (the own account maps to serverMeId there).
    qint64 unmapUserId(qint64 userId, qint64 server) const;

    // Message actions; each routes by the message's conversation.
    // True once the server accepted the new text in the same session.
    QCoro::Task<bool> editMessage(Message message, QString text);
    QCoro::Task<> deleteMessage(Message message);
    QCoro::Task<> setPinned(Message message, bool pinned);
    QCoro::Task<bool> forward(Message message, qint64 toChatId);
    // Forwards into the direct conversation with `toUser` (made on the user's server when
    // missing); that conversation's id, or none.
    QCoro::Task<std::optional<qint64>> forward(Message message, User toUser);
    QCoro::Task<std::optional<UserClient>> userClient(qint64 userId);

    // Attachments: one as one message, several as one album.
    struct MediaUpload {
        QByteArray data;
        QString kind;
        QString ext;
        QString caption;
        std::optional<qint64> width;
        std::optional<qint64> height;
        std::optional<QString> name;
    };
    // True when the server stored the message.
    QCoro::Task<bool> sendMedia(qint64 chatId, QByteArray data, QString kind, QString ext, QString caption,
                                std::optional<qint64> width, std::optional<qint64> height);
    QCoro::Task<> sendMediaBatch(qint64 chatId, QList<MediaUpload> items);
    // A recorded voice message; the recording file is removed on every path.
    QCoro::Task<> sendVoiceMessage(qint64 chatId, QByteArray data, QUrl fileURL, std::optional<QString> transcript,
                                   TranscriptionEngine engine, bool priority = false);
    QCoro::Task<QString> transcribeAudio(QByteArray data);
    QCoro::Task<QMap<QString, bool>> transcriptionKeyStatus();
    QCoro::Task<QMap<QString, bool>> saveTranscriptionKeys(QString openai);

    // Own profile; each save's reply becomes `me`. The photo also goes to every extra server.
    QCoro::Task<> uploadAvatar(QByteArray jpeg);
    QCoro::Task<bool> updateAddress(QString address);
    QCoro::Task<> updateProfileInfo(QString competence, QString experience);
    QCoro::Task<> updateContact(QString email, QString phone);
    QCoro::Task<bool> updateUsername(QString username);
    // The geocoder that places a saved address (a NullGeocoder until one is set).
    void setGeocoder(std::shared_ptr<Geocoder> geocoder) { m_geocoder = std::move(geocoder); }

    // Conversations, groups and members.
    QCoro::Task<std::optional<ChatSummary>> startDirect(User user);
    QCoro::Task<std::optional<ChatSummary>> createGroup(QString title, QList<qint64> memberIds);
    QCoro::Task<> renameChat(qint64 chatId, QString title);
    QCoro::Task<> renameGroup(qint64 chatId, QString title);
    QCoro::Task<> setTovakAgent(qint64 chatId, bool on);
    QCoro::Task<> deleteChat(qint64 chatId);
    QCoro::Task<> addGroupMembers(qint64 chatId, QList<qint64> userIds);
    QCoro::Task<> removeChatMember(qint64 chatId, qint64 userId);
    GroupRole groupRole(qint64 chatId, qint64 userId) const;
    QCoro::Task<> setGroupRole(qint64 chatId, qint64 userId, GroupRole role);
    bool canManageGroup(qint64 chatId) const;
    void setMuted(qint64 chatId, bool muted);
    QCoro::Task<> openSavedMessages();
    QCoro::Task<> ensureAgentChat();
    QCoro::Task<> openAgentChat();

    // Local work items.
    void saveWorkDoc(const WorkDoc &doc);
    void deleteWorkDoc(const WorkDoc &doc);
    void addWorkTask(const QString &title);
    void toggleWorkTask(const WorkTask &task);
    void deleteWorkTask(const WorkTask &task);

private:
    // One media upload and its merge; the failure text, or none when it arrived.
    QCoro::Task<std::optional<QString>> postMedia(qint64 chatId, QByteArray data, QString kind, QString ext,
                                                  QString caption, std::optional<qint64> width,
                                                  std::optional<qint64> height);
    void mergeUploaded(Message message, qint64 server, bool bumpActivity);
    void adoptOwnUser(const User &user);
    std::shared_ptr<Geocoder> m_geocoder;
    QCoro::Task<> ensureVisibleLoaded(qint64 chatId);
    QCoro::Task<> burstTask(qint64 chatId);
    // The newest page and, when it does not reach `newestStored`, the pages before it
    // (at most 20 more); `complete` is false when the bound cut the walk short.
    struct NewestPages {
        QList<Message> messages;
        bool newestFull = false;
        bool complete = true;
    };
    QCoro::Task<NewestPages> fetchNewestPages(Api client, qint64 rawChat, qint64 server,
                                              std::optional<qint64> newestStoredRaw);
    void setLastErrorFrom(std::exception_ptr e);
    bool sameSession(quint64 session, qint64 server, quint64 generation) const;
    // First history pages on their way, with the message events kept for them.
    FirstLoads::Loads firstLoads;
    // Ends one first load; once its page is `stored`, applies the events kept meanwhile.
    void endFirstLoad(qint64 chatId, quint64 token, bool stored);
    // upsertMessage for an edit: a history that holds no server message yet (made by a
    // send) does not take an edited message it lacks, which is older than anything it
    // will hold.
    void mergeMessage(const Message &m, bool edit);
    // Sockets opened so far, per server (0: the primary). Events sent between two sockets
    // never arrive, so a page read before a new socket may lack messages that no later
    // event brings.
    QHash<qint64, quint64> linkGaps;
    // Held histories that may lack messages, edits or deletions made while their server's
    // link was down: they stay so until a re-read of their whole held range has been merged.
    QSet<qint64> staleHistories;
    // Per conversation, the latest retry of a failed re-read of its stale history; an
    // older retry still waiting sees a newer number and ends.
    QHash<qint64, quint64> rereadRetries;
    // Conversations being re-read, and the message ids removed by events meanwhile.
    QHash<qint64, std::pair<int, QSet<qint64>>> rereadRemovals;
    // A new socket of `server` (0: the primary): every held history of that server may
    // have missed messages.
    void noteLinkGap(qint64 server);
    // Set at a signed-in start whose bootstrap waits for the first socket's pong.
    bool startSyncPending = false;
    // The latest run of prefetchHistories; an older one still retrying ends.
    quint64 prefetchRun = 0;
    // One look-up or creation of the primary control carrier at a time: control
    // requests started together wait for the first one's conversation instead of
    // each asking the server for one.
    AsyncMutex controlCarrierLock;
    QCoro::Task<std::optional<qint64>> findOrMakeControlChat();
    // Watches a conversation's removals while its pages are read; the end gives the
    // ids removed meanwhile, which the older pages must not bring back.
    void beginRemovalWatch(qint64 chatId);
    QSet<qint64> endRemovalWatch(qint64 chatId);
    // Awaits one request; its failure becomes the last error. The reply (true for a request
    // without one) comes back only while the store and its session, and `server`'s generation
    // when one is named, are still the ones that asked; otherwise nothing, and `this` may be gone.
    template <class T>
    QCoro::Task<std::optional<std::conditional_t<std::is_void_v<T>, bool, T>>>
    whileCurrent(std::optional<qint64> server, QCoro::Task<T> call)
    {
        QPointer<Store> self = this;
        const quint64 session = sessionCounter;
        const quint64 gen = server ? serverGeneration.value(*server) : 0;
        const auto current = [&] {
            return self && self->sessionCounter == session && (!server || self->serverGeneration.value(*server) == gen);
        };
        std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> reply;
        try {
            if constexpr (std::is_void_v<T>) {
                co_await std::move(call);
                reply = true;
            } else {
                reply = co_await std::move(call);
            }
        } catch (...) {
            if (current())
                self->setLastErrorFrom(std::current_exception());
            co_return std::nullopt;
        }
        if (!current())
            co_return std::nullopt;
        co_return reply;
    }

public:
    // --- end of the messaging block ------------------------------------------------------

    // --- host commands (host commands area) ------------------------------------------------
    // Resets the conversation's context numbers and raises its floor to the newest
    // message here, then asks the host to clear the agent's context (optionally
    // seeded with a summary); the reply is dropped.
    QCoro::Task<> ccClearContext(qint64 chatId, std::optional<QString> seed);
    // Asks the host to deliver one queued prompt at once; the reply is dropped.
    QCoro::Task<> ccSendNow(qint64 chatId, qint64 msgId);

    // Folder tree of one host ("ls"); none without a reply.
    QCoro::Task<std::optional<CCListing>> ccListDirs(QString path, qint64 server = 0);
    // One directory of a conversation's project ("lsdir"; "" = its working folder).
    QCoro::Task<std::optional<CCDirListing>> ccListDir(qint64 chatId, QString path);
    // Asks the Mac to open its privacy settings; the reply is dropped.
    QCoro::Task<> ccOpenPrivacySettings();
    // The created folder's path, or none.
    QCoro::Task<std::optional<QString>> ccCreateFolder(QString parent, QString name, qint64 server = 0);
    // Starts an agent session in a folder; its id once the store holds it, or none.
    QCoro::Task<std::optional<qint64>> ccCreateSession(QString path, Config::CCPermission permission,
                                                       qint64 server = 0);

    // One chunk of a host text file.
    struct FileChunk {
        QString text;
        qint64 next = 0;
        bool eof = true;
        qint64 size = 0;
        std::optional<QString> err;
        bool operator==(const FileChunk &) const = default;
    };
    // Reads from the host of `chatId` (the Mac for none or a primary conversation).
    QCoro::Task<std::optional<FileChunk>> ccReadFileChunk(QString path, qint64 offset,
                                                          std::optional<qint64> chatId = std::nullopt);
    // Downloads a host file into a fresh folder of the private host-file folder;
    // the local file's URL, or none. (ccCopyHostFile without a listed size.)
    QCoro::Task<std::optional<QUrl>> ccDownloadFile(qint64 chatId, QString path, QString name);

    // A host file's private copy, or why there is none when the reason is one to
    // tell the user: the host sent more than the file's size (`limit` bytes), or
    // this computer has too little free space for it. Every other failure (no
    // reply, a host error, the network, another status) has no reason.
    struct HostFileCopy {
        enum class Refusal { None, TooLarge, NoSpace };
        std::optional<QUrl> file;
        Refusal refusal = Refusal::None;
        qint64 limit = 0;
        bool operator==(const HostFileCopy &) const = default;
    };
    // What a copy may take: at most `unlisted` bytes for a file whose listing gave
    // no size, and never the disk's last `keepFree` bytes (settings and the rest
    // of the app still need them). Tests lower them.
    struct HostFileLimits {
        qint64 unlisted = qint64(4) << 30;
        qint64 keepFree = qint64(64) << 20;
    };
    static HostFileLimits &hostFileLimits();
    // Downloads a host file as ccDownloadFile does, stopping at `listedSize` bytes
    // (the size its folder listing gave; 0: none given, the unlisted limit) and
    // before the disk's reserve. Free space is checked before anything is
    // written; a copy refused half way is deleted with its folder.
    QCoro::Task<HostFileCopy> ccCopyHostFile(qint64 chatId, QString path, QString name, qint64 listedSize);

    // Claude sign-in and accounts of a host (the Mac without a conversation).
    struct HostAuthStatus {
        bool loggedIn = false;
        QString email, plan, org;
        bool operator==(const HostAuthStatus &) const = default;
    };
    struct HostLoginStart {
        QString url;
        QString loginId;
        bool operator==(const HostLoginStart &) const = default;
    };
    struct HostLoginResult {
        bool ok = false;
        QString email;
        QString plan;
        std::optional<QString> err;
        bool operator==(const HostLoginResult &) const = default;
    };
    struct HostAccountEntry {
        QString email;
        bool isDefault = false;
        bool operator==(const HostAccountEntry &) const = default;
    };
    QCoro::Task<std::optional<HostAuthStatus>> ccAuthStatus(std::optional<qint64> chatId = std::nullopt);
    QCoro::Task<bool> ccAuthLogout(std::optional<qint64> chatId = std::nullopt);
    QCoro::Task<std::optional<HostLoginStart>> ccAuthLoginStart(std::optional<qint64> chatId = std::nullopt);
    QCoro::Task<HostLoginResult> ccAuthLoginSubmit(QString loginId, QString code,
                                                   std::optional<qint64> chatId = std::nullopt);
    QCoro::Task<QList<HostAccountEntry>> ccAccountList();
    QCoro::Task<std::optional<HostLoginStart>> ccAccountLoginStart();
    QCoro::Task<HostLoginResult> ccAccountLoginSubmit(QString loginId, QString code);
    // None when done, else a text for the user.
    QCoro::Task<std::optional<QString>> ccSetAccount(qint64 chatId, QString email);
    // Moves a conversation to another Claude account, carrying the credentials
    // between hosts when its host does not hold the account; none when done.
    QCoro::Task<std::optional<QString>> switchChatAccount(qint64 chatId, std::optional<QString> toEmail);
    // The move as the screens make it: switchChatAccount, then the hosts' status
    // read again until it names the new account (a few reports); a host that
    // answered but kept the conversation on another account is a failure too.
    QCoro::Task<std::optional<QString>> moveChatAccount(qint64 chatId, std::optional<QString> toEmail);
    // The first conversation of `server` that only the user and bot users share.
    std::optional<qint64> carrierChatOn(qint64 server) const;

private:
    friend class TstHostParsers;
    static QList<CCFolder> parseFolders(const QJsonValue &value);
    static QList<CCEntry> parseEntries(const QJsonValue &value, const QString &parent);
    static std::optional<HostLoginStart> readLoginStart(const std::optional<QJsonObject> &reply);
    QCoro::Task<std::optional<QString>> ccAccountExport(QString email, std::optional<qint64> viaChatId);
    QCoro::Task<bool> ccAccountImport(QString email, QString credentials, std::optional<qint64> chatId);
    QCoro::Task<std::optional<QString>> switchMacChat(qint64 chatId, QString target);
    QCoro::Task<std::optional<QString>> switchExtraChat(qint64 chatId, qint64 server, QString target);

public:
    // --- end of the host commands block --------------------------------------------------

    // --- project files (project files area) ------------------------------------------------
    // CLAUDE.md and the .env files of a conversation's working folder, read and
    // written in pieces; every request routes by the conversation.
    struct ProjectFileRead {
        QString text;
        // False when the read stopped at its request limit before the host's end.
        bool complete = true;
        bool operator==(const ProjectFileRead &) const = default;
    };
    // The whole file; "" for a missing one; none without a reply or on another host error.
    QCoro::Task<std::optional<ProjectFileRead>> ccReadClaudeMd(qint64 chatId);
    QCoro::Task<std::optional<ProjectFileRead>> ccReadEnvFile(qint64 chatId, QString name);
    // Replaces the file's content; true only when every piece was confirmed.
    QCoro::Task<bool> ccWriteClaudeMd(qint64 chatId, QString content);
    QCoro::Task<bool> ccWriteEnvFile(qint64 chatId, QString name, QString content);
    // The names of the folder's .env files in the host's order; none without a reply or on "err".
    QCoro::Task<std::optional<QStringList>> ccListEnvFiles(qint64 chatId);
    // The largest "content" of one write request, in UTF-8 bytes.
    static constexpr qsizetype projectFilePieceBytes = 28000;
    // The most requests one read sends.
    static constexpr int projectFileReadLimit = 500;

private:
    QCoro::Task<std::optional<ProjectFileRead>> readProjectFile(QString op, qint64 chatId, std::optional<QString> name);
    QCoro::Task<bool> writeProjectFile(QString op, qint64 chatId, std::optional<QString> name, QString content);

public:
    // --- end of the project files block ----------------------------------------------------

private:
    // One extra server's socket: its first pong, pings, frames, drop and back-off.
    QCoro::Task<> extraFirstPong(qint64 server, std::shared_ptr<WsLink> socket);
    QCoro::Task<> extraPingLoop(qint64 server, std::shared_ptr<WsLink> socket);
    QCoro::Task<> extraReceiveLoop(qint64 server, std::shared_ptr<WsLink> socket);
    void dropExtraWS(qint64 server, std::shared_ptr<WsLink> socket);
    void scheduleExtraReconnect(qint64 server);
    QCoro::Task<> firstPongTask(std::shared_ptr<WsLink> socket);
    QCoro::Task<> pingLoop(std::shared_ptr<WsLink> socket);
    QCoro::Task<> receiveLoop(std::shared_ptr<WsLink> socket);
    QCoro::Task<> reconnectWait(double seconds);
    QCoro::Task<> buildPollLoop();
    QCoro::Task<> typingExpiry(qint64 chatId, qint64 userId);
    QCoro::Task<> buildWatchdog(qint64 chatId, qint64 generation);
    QCoro::Task<> restReadReport(Api api, qint64 chatId, qint64 realChat, qint64 realMsg, qint64 mark);
    void scheduleReconnect();
    void applyEvent(WsEvent event, qint64 server);
    QString conversationTitle(const Message &message) const;
    bool isAgentMessage(const Message &message) const;
    std::shared_ptr<Notifier> m_notifier;
    std::shared_ptr<CloudAccount> m_cloud;
    std::shared_ptr<BadgeSink> m_badge;

public:

Q_SIGNALS:
    void chatSettingsDockedChanged();
    void selectableEnginesChanged();
    void notificationStyleChanged();
    void fleetOverallColorChanged();
    void monitorAlertColorChanged();
    void macLinkStatusChanged();

protected:
    // Observers of the stored properties.
    void observeSelectedChatId(const std::optional<qint64> &old) override;
    void observeAppActive(const bool &old) override;
    void writeMutedChats() override;
    void writeDesign() override;
    void writeAccent() override;
    void writeTranscriptionEngine() override;
    void writeClaudeCodeEnabled() override;
    void writeClaudeHostName() override;
    void writeClaudeUsage() override;
    void writeFleetProjects() override;
    void writeLanguage() override;
    void writeServerClaudeEmail() override;
    void writeServerPlatform() override;
    void writeServerOS() override;
    void writeServerClaudeUsage() override;
    void writeWorkDocs() override;
    void writeWorkTasks() override;

private:
    void connectComputedSignals();
    void restoreSettingsAndSession();
    void start();
    QCoro::Task<> runResync();
    QCoro::Task<> runReachabilityChain();
    QCoro::Task<> runExtraServers();

    // The restore family, in start-up order.
    void loadWorkDocs();
    void loadWorkTasks();
    void loadNotifPrefs();
    void loadCCPermissions();
    void loadCCEfforts();
    void loadCCModelChoice();
    void loadCCModels();
    void loadServerClaudeEmail();
    void loadServerClaudeUsage();
    void loadServerPlatform();
    void loadServerOS();
    void loadCCReportedEfforts();
    void loadCCWorkdirs();
    void loadCCChromeUsed();
    void loadCCScreenshotUsed();
    void loadCCSeenHighWater();
    void loadCCProcessedIds();
    void loadCCChrome();
    void loadPendingPrefSync();
    void loadSeenDeploy();
    void loadNotifiedDeploy();
    void loadGlobalDeploy();
    void loadDeployByChat();
    void loadCCContext();
    void loadCCContextFloor();
    void loadUserActivity();
    void loadCachedUsage();
    void loadFleet();
    void loadExtraServers();

    // Secrets.
    std::optional<QByteArray> secretValue(const QString &key) const;
    void writeSecret(const QString &key, const std::optional<QString> &value);
    void secretConfirmed(const QString &key);
    void writeFleetProjectsToSettings();

    // The last message id (0: none) of each conversation restored from the list
    // cache; a row still showing it holds nothing newer than the next bootstrap.
    QHash<qint64, qint64> m_cachedLastIds;

    // --- sign-in area state ---
    std::optional<PendingJoin> m_pendingJoin;
    ChatListModel *m_chatListModel = nullptr;
    QHash<QUuid, int> m_fleetFailCount;
    bool m_prefsUploading = false;
    bool m_prefsDirty = false;
    QCoro::Task<> uploadNotifPrefs();
    QCoro::Task<> hostPollLoop(TaskHandle handle);
    QCoro::Task<> hostPollOnce();
    QCoro::Task<> extraPollLoop(TaskHandle handle);
    // Reads a held history's whole range again (see StoreSignIn.cpp); true when the
    // re-read was merged. `report`: a failure becomes the last error.
    QCoro::Task<bool> rereadHistory(Api api, qint64 chatId, quint64 session, bool report);
    // Re-reads a stale history again after a failed attempt, with growing waits, until it
    // is read, dropped or no longer stale.
    QCoro::Task<> retryReread(qint64 chatId, quint64 session);
    // Reads a stale held history of any server again, retrying on failure; nothing
    // when it is not held or not stale.
    QCoro::Task<> repairStaleHistory(qint64 chatId, quint64 session);
    QCoro::Task<> fleetSitesTask(Api api, quint64 session);
    // Records the platform a host reports for `server`; an unchanged one writes nothing.
    void notePlatform(qint64 server, const std::optional<QString> &platform);
    QCoro::Task<bool> rescue(int which, int steps);
    std::shared_ptr<SecretStore> m_secrets;
    // Set while the constructor restores: write-backs of secrets follow what was found.
    bool m_restoring = false;
    bool m_serverTokensRestored = false;
    bool m_signInNotRemembered = false;
    // Plaintext found in the settings and not yet confirmed by the keyring.
    bool m_plainTokenPending = false;
    bool m_plainServerTokensPending = false;
    QHash<QUuid, QString> m_plainFleetTokensPending;
};
