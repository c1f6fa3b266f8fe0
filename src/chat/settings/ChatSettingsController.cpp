/*
 * Backs the settings sheet of one conversation: it reads the store, derives the texts, flags and
 * section list the sheet shows, and hands the user's choices back to the store. Set-up needs both
 * a conversation id and component completion, in either order; it takes a copy of the record and
 * joins the store's signals. From then on factsChanged and prefsChanged announce values computed
 * on read, while stateChanged announces what is kept here, such as drafts, flags and the invite
 * code. appeared starts the work that waits for the sheet to be on screen. Slow work runs in
 * coroutines nobody awaits, so they check guarded pointers after a wait before they touch the
 * sheet again.
 */
#include "ChatSettingsController.h"

#include "StoreForeign.h"
#include "EnvFilesModel.h"
#include "chat/ChatBars.h"
#include "chat/TimelineModel.h"
#include "HostAddress.h"
#include "MembersModel.h"
#include "models/IDCodec.h"
#include "platform/HostResolver.h"
#include "platform/ShareService.h"
#include "store/InviteRevoke.h"
#include "store/Store.h"
#include "util/ImageShared.h"
#include "util/QrCode.h"
#include "util/Localization.h"

#include <QCoro/QCoroSignal>

#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QDir>
#include <QFile>
#include <QFutureWatcher>
#include <QRegularExpression>
#include <QtConcurrent/QtConcurrentRun>

#include <cmath>

namespace {

// The literals are looked up under the context ChatSettingsSheet, not under this class's name; a
// text missing from that context comes back untranslated.
QString sheetText(const char *text) { return QCoreApplication::translate("ChatSettingsSheet", text); }

// The whole address is compared without regard to case, so two spellings of one account count as
// the same in usageLine and accountMenuItems.
bool sameEmail(const QString &a, const QString &b) { return a.compare(b, Qt::CaseInsensitive) == 0; }

} // namespace

ChatSettingsController::ChatSettingsController(QObject *parent)
    : QObject(parent), m_store(StoreForeign::instance())
{
    // The desktop's share control may answer after the sheet is made.
    connect(ShareService::changes(), &ShareServiceChanges::availabilityChanged, this,
            &ChatSettingsController::inviteQrShareableChanged);
}

ChatSettingsController::~ChatSettingsController() = default;

// --- pure helpers -------------------------------------------------------------------

QString ChatSettingsController::displayWorkdir(const QString &path, const QString &home)
{
    // The home itself and paths below it are tested apart, so a folder that merely begins alike is
    // left alone: with home "/home/me", "/home/me/app" gives "~/app" but "/home/meadow" stays. An
    // empty home has to be skipped, since "" plus "/" would match every absolute path.
    if (!home.isEmpty()) {
        if (path == home)
            return QStringLiteral("~");
        if (path.startsWith(home + QLatin1Char('/')))
            return QLatin1Char('~') + path.mid(home.size());
    }
    // The folder may belong to a Mac other than this machine, whose home is unknown here, so any
    // "/Users/name" prefix is shortened too: "/Users/me/dev" gives "~/dev". The expression is
    // static so that it is built once.
    static const QRegularExpression macUser(QStringLiteral("^/Users/[^/]+"));
    const QRegularExpressionMatch m = macUser.match(path);
    if (m.hasMatch())
        return QLatin1Char('~') + path.mid(m.capturedLength());
    return path;
}

// Utilization is taken as a percentage already and is not scaled: 42.5 and 7 give "5h 43% · 7d
// 7%". A window without a finite number is left out together with its separator, and with neither
// window the line is empty.
QString ChatSettingsController::formatUsageLine(const std::optional<ClaudeUsage> &usage)
{
    if (!usage)
        return {};
    QStringList parts;
    const auto add = [&](const char *label, const std::optional<ClaudeUsageWindow> &window) {
        if (!window || !window->utilization || !std::isfinite(*window->utilization))
            return;
        // std::round halves away from zero; huge values print in full.
        parts << QString::fromLatin1(label) + QString::number(std::round(*window->utilization), 'f', 0)
                + QLatin1Char('%');
    };
    add("5h ", usage->fiveHour);
    add("7d ", usage->sevenDay);
    return parts.join(QStringLiteral(" \u00B7 "));
}

// --- the kept record and the store's ------------------------------------------------

void ChatSettingsController::setChatIdVariant(const QVariant &id)
{
    // One controller serves one conversation.
    const qint64 value = id.toLongLong();
    // A variant that is not a number converts to 0, so 0 stands for "no conversation". The first
    // other id sticks and later ones are ignored.
    if (m_chatId || !value)
        return;
    m_chatId = value;
    // When completion came first it found no id and stopped early, so the set-up is run from here.
    if (m_complete)
        componentComplete();
}

void ChatSettingsController::componentComplete()
{
    // Set before the id is tested, so that an id arriving later knows it has to call back in. The
    // rest must run once only: a second pass would double the connections and make another members
    // model.
    m_complete = true;
    Store *s = m_store;
    if (!s || !m_chatId)
        return;
    // The copy is what currentChat falls back on when the store no longer lists the conversation.
    // One not listed yet gets a record holding nothing but its id.
    if (const ChatSummary *c = findChatIn(*s, m_chatId))
        m_chat = *c;
    else
        m_chat.id = m_chatId;
    // The kind and the title are worked out from the kept record here, and storeChanged does not
    // work them out again. m_keptTitle is what saveName compares the draft with.
    m_isSession = s->isClaudeSessionChat(m_chat);
    m_isSaved = s->isSavedMessages(m_chat);
    m_keptTitle = m_chat.displayTitle(myId());
    // The starting count, so that the first store signal is not mistaken for people joining or
    // leaving.
    m_lastMemberCount = int(m_chat.members.size());
    m_members = new MembersModel(s, m_chat, this);

    // A braced list in a for loop needs elements of one type, so a signal with other parameters
    // has to be connected separately. languageChanged is in both lists because facts and
    // preferences both hold translated text.
    for (auto signal : {&StoreState::chatsChanged, &StoreState::meChanged, &StoreState::usersChanged,
                        &StoreState::botIdsChanged, &StoreState::extraBotIdsChanged, &StoreState::agentIdChanged,
                        &StoreState::extraServersChanged, &StoreState::serverURLStringChanged,
                        &StoreState::wsConnectedChanged, &StoreState::extraWSConnectedChanged,
                        &StoreState::claudeHostOnlineChanged, &StoreState::claudeHostNameChanged,
                        &StoreState::claudeUsageChanged, &StoreState::serverClaudeUsageChanged,
                        &StoreState::serverClaudeEmailChanged, &StoreState::serverPlatformChanged,
                        &StoreState::serverOSChanged, &StoreState::serverAnsweringChanged,
                        &StoreState::macNamedAccountsChanged, &StoreState::macChatAccountsChanged,
                        &StoreState::serverNamedAccountsChanged, &StoreState::serverChatAccountsChanged,
                        &StoreState::ccWorkdirsChanged, &StoreState::groupRolesChanged,
                        &StoreState::languageChanged})
        connect(s, signal, this, &ChatSettingsController::storeChanged);
    for (auto signal : {&StoreState::ccPermissionsChanged, &StoreState::ccEffortsChanged,
                        &StoreState::ccModelChoiceChanged, &StoreState::availableModelsChanged,
                        &StoreState::ccModelsChanged, &StoreState::ccChromeChanged,
                        &StoreState::ccOptimisticModelChanged, &StoreState::ccOptimisticEffortChanged,
                        &StoreState::ccReportedEffortsChanged, &StoreState::languageChanged})
        connect(s, signal, this, &ChatSettingsController::prefsChanged);
    // Sent last, when the record, the flags and the members model are in place, so a handler that
    // reads back at once sees complete values.
    Q_EMIT chatIdChanged();
    Q_EMIT factsChanged();
    Q_EMIT prefsChanged();
}

ChatSummary ChatSettingsController::currentChat() const
{
    // The live record wins, so callers follow changes in the store; the kept copy serves once the
    // conversation has gone from it, for instance after a deletion.
    if (m_store)
        if (const ChatSummary *c = findChatIn(*m_store, m_chatId))
            return *c;
    return m_chat;
}

std::optional<qint64> ChatSettingsController::myId() const
{
    if (m_store && m_store->me())
        return m_store->me()->id;
    return std::nullopt;
}

void ChatSettingsController::storeChanged()
{
    // A change of the member count latches the participants once two people were in.
    const int members = int(currentChat().members.size());
    // Only a change counts here; people who were in from the start are latched by appeared. The
    // latch is never released.
    if (members != m_lastMemberCount) {
        m_lastMemberCount = members;
        if (humanCount() >= 2 && !m_participantsLatched) {
            m_participantsLatched = true;
            Q_EMIT stateChanged();
        }
    }
    Q_EMIT factsChanged();
    // Before the first appearance no address is looked up; appeared does the first lookup itself.
    if (m_appearedOnce)
        lookUpHostIfChanged();
}

// --- state --------------------------------------------------------------------------

void ChatSettingsController::setFlag(bool &field, bool on)
{
    if (field == on)
        return;
    field = on;
    Q_EMIT stateChanged();
}

void ChatSettingsController::setNameDraft(const QString &text)
{
    if (text == m_nameDraft)
        return;
    m_nameDraft = text;
    Q_EMIT stateChanged();
}

void ChatSettingsController::setEditingEnvFile(const QVariant &file)
{
    if (file == m_editingEnvFile)
        return;
    m_editingEnvFile = file;
    Q_EMIT stateChanged();
}

void ChatSettingsController::setNewEnvName(const QString &name)
{
    if (name == m_newEnvName)
        return;
    m_newEnvName = name;
    Q_EMIT stateChanged();
}

void ChatSettingsController::setInviteCode(const QVariant &code)
{
    // QML's null and undefined arrive as a null or invalid variant, and both clear the code. The
    // copied and busy marks stay as they are, unlike in setInviteState.
    std::optional<QString> next;
    if (code.isValid() && !code.isNull())
        next = code.toString();
    if (next == m_inviteCode)
        return;
    m_inviteCode = next;
    Q_EMIT stateChanged();
}

// --- derived facts ------------------------------------------------------------------

QString ChatSettingsController::title() const
{
    return m_isSession ? sheetText("Project info") : sheetText("Conversation info");
}

// Uses the copy taken at set-up, whereas the avatar and the member list follow the store.
QString ChatSettingsController::displayTitle() const { return m_chat.displayTitle(myId()); }

QUrl ChatSettingsController::avatarUrl() const
{
    if (!m_store)
        return {};
    return m_store->chatAvatarURL(currentChat()).value_or(QUrl());
}

QStringList ChatSettingsController::sections() const
{
    // For example, a session that is neither a group nor the saved messages, with one person, on
    // the main server and already shown once, gives photoName, claude, project, envFiles, hosting,
    // invite, leaveDelete.
    QStringList out{QStringLiteral("photoName")};
    if (m_isSession) {
        out << QStringLiteral("claude") << QStringLiteral("project");
        // The .env list's model is made when the sheet first comes on screen.
        if (m_appearedOnce)
            out << QStringLiteral("envFiles");
    }
    out << QStringLiteral("hosting");
    if (isGroup())
        out << QStringLiteral("agentSwitch") << QStringLiteral("members");
    else {
        // Two people bring the section up; after that the latch holds it while one is left, so it
        // does not vanish under the user when the other person is removed. Without the latch a
        // lone person never sees it.
        const int humans = humanCount();
        if (humans >= 2 || (m_participantsLatched && humans >= 1))
            out << QStringLiteral("participants");
    }
    if (!m_isSaved)
        out << QStringLiteral("invite");
    if (hasChatServer())
        out << QStringLiteral("server");
    out << QStringLiteral("leaveDelete");
    return out;
}

int ChatSettingsController::humanCount() const
{
    if (!m_store)
        return 0;
    int n = 0;
    // The user's own account is counted, bots are not. currentChat returns a temporary, and naming
    // its member directly in the loop keeps the whole record alive until the loop ends; a
    // reference obtained through a further call might dangle.
    for (const User &m : currentChat().members)
        n += !m_store->isBotUser(m.id);
    return n;
}

bool ChatSettingsController::sharedWithOthers() const
{
    if (!m_store)
        return false;
    const std::optional<qint64> me = myId();
    // While the own id is unknown, any person counts as someone else, so the answer leans towards
    // "shared".
    for (const User &m : currentChat().members)
        if (!m_store->isBotUser(m.id) && (!me || m.id != *me))
            return true;
    return false;
}

// The server is encoded in the conversation id. 0 is treated throughout as the main server, which
// has no entry among the extra ones.
qint64 ChatSettingsController::chatServerId() const { return IDCodec::serverId(m_chatId); }

bool ChatSettingsController::hasChatServer() const
{
    const qint64 s = chatServerId();
    if (!m_store || s == 0)
        return false;
    for (const ServerProfile &p : m_store->extraServers())
        if (p.serverId == s)
            return true;
    return false;
}

QString ChatSettingsController::usageLine() const
{
    if (!m_store)
        return {};
    // The account's own usage comes first and the server's is the fallback. An account that is
    // found but has no usage gives an empty line, not the server's figures, which could belong to
    // another account.
    const std::optional<QString> email = m_store->chatAccountEmail(m_chatId);
    if (email)
        for (const Store::ClaudeAccount &a : m_store->claudeAccounts())
            if (a.email && sameEmail(*a.email, *email))
                return formatUsageLine(a.usage);
    return formatUsageLine(m_store->claudeUsage(chatServerId()));
}

QString ChatSettingsController::workdirText() const
{
    const std::optional<QString> dir = m_store ? m_store->ccWorkdir(m_chatId) : std::nullopt;
    return dir ? displayWorkdir(*dir, QDir::homePath()) : QString();
}

QString ChatSettingsController::chatServerHost() const
{
    if (!m_store)
        return {};
    // Starts from the main server's address, which also stays in use when an extra server's id is
    // not in the list.
    QString url = m_store->serverURLString();
    const qint64 s = chatServerId();
    if (s != 0)
        for (const ServerProfile &p : m_store->extraServers())
            if (p.serverId == s) {
                url = p.url;
                break;
            }
    // Only the host is wanted, but an address that cannot be normalized is returned as it was
    // saved, so the sheet still has something to show.
    const std::optional<QUrl> normal = Store::normalizedServerURL(url);
    if (normal && !normal->host().isEmpty())
        return normal->host();
    return url;
}

QString ChatSettingsController::connectionKind() const
{
    // Until the lookup has answered, the address is passed as an empty string and the host name
    // alone has to decide.
    return HostAddress::classifyConnection(chatServerHost(), m_hostIP.value_or(QString()));
}

bool ChatSettingsController::serverOnline() const
{
    if (!m_store)
        return false;
    const qint64 s = chatServerId();
    // An extra server with no entry in the map counts as offline.
    return s == 0 ? m_store->wsConnected() : m_store->extraWSConnected().value(s, false);
}

QString ChatSettingsController::machineTitle() const
{
    if (!m_store)
        return {};
    if (chatServerId() != 0)
        return L(QStringLiteral("Claude client"));
    return m_store->claudeHostName().value_or(L(QStringLiteral("Mac client")));
}

QString ChatSettingsController::machineIcon() const
{
    return m_store && m_store->hostIsMac(chatServerId()) ? QStringLiteral("laptopcomputer")
                                                         : QStringLiteral("terminal");
}

bool ChatSettingsController::machineOnline() const { return m_store && m_store->chatClientAnswering(m_chatId); }

// The host name stands in until an address is known, and again if a later lookup finds none.
QString ChatSettingsController::ipText() const { return m_hostIP.value_or(chatServerHost()); }

bool ChatSettingsController::canEditPhoto() const
{
    if (!m_store)
        return false;
    // A session's photo can be changed whether or not the user manages the group; for other groups
    // that right is required, and for plain conversations the photo is fixed.
    return (isGroup() && m_store->canManageGroup(m_chatId)) || m_isSession;
}

bool ChatSettingsController::nameEditable() const
{
    return !isGroup() || (m_store && m_store->canManageGroup(m_chatId));
}

QString ChatSettingsController::participantLine() const
{
    if (!isGroup() && !m_isSession)
        return {};
    // The count includes the user, and only exactly 1 takes the singular, so 0 reads "0
    // participants".
    const int n = humanCount();
    return n == 1 ? sheetText("1 participant") : sheetText("%1 participants").arg(n);
}

bool ChatSettingsController::hasMacTools() const { return m_store && m_store->chatHasMacTools(m_chatId); }

bool ChatSettingsController::tovakOn() const { return currentChat().tovakAgent; }

QVariantList ChatSettingsController::memberIds() const
{
    QVariantList out;
    for (const User &m : currentChat().members)
        out << m.id;
    return out;
}

// --- the Claude section -------------------------------------------------------------

QVariantList ChatSettingsController::permissionItems() const { return ChatBars::permissionItems(m_store, m_chatId); }

QVariantList ChatSettingsController::effortItems() const { return ChatBars::effortItems(m_store, m_chatId); }

QVariantList ChatSettingsController::modelItems() const { return ChatBars::modelItems(m_store, m_chatId); }

QString ChatSettingsController::permissionIcon() const
{
    return m_store ? m_store->ccPermission(m_chatId).icon() : Config::CCPermission().icon();
}

QString ChatSettingsController::effortIcon() const
{
    return m_store ? m_store->ccEffort(m_chatId).icon() : Config::CCEffort().icon();
}

// Without a store the switch reads as on.
bool ChatSettingsController::chromeEnabled() const { return !m_store || m_store->ccChromeEnabled(m_chatId); }

QString ChatSettingsController::accountLabel() const
{
    const std::optional<QString> email = m_store ? m_store->chatAccountEmail(m_chatId) : std::nullopt;
    return email ? *email : L(QStringLiteral("No account"));
}

QVariantList ChatSettingsController::accountMenuItems() const
{
    QVariantList out;
    if (!m_store)
        return out;
    // The account in use is left out of the targets. With none in use the comparison is against an
    // empty text, so the known accounts are all offered.
    const QString current = m_store->chatAccountEmail(m_chatId).value_or(QString());
    for (const QString &email : m_store->knownAccountEmails()) {
        if (sameEmail(email, current))
            continue;
        out << QVariantMap{{QStringLiteral("email"), email},
                           {QStringLiteral("text"), fillPlaceholders(L(QStringLiteral("Move to %@")), {email})},
                           {QStringLiteral("icon"), QStringLiteral("arrow.uturn.right")}};
    }
    // Comes last even when there is no account to move to. It carries "add" instead of an email,
    // which is how the sheet can tell it from a move.
    out << QVariantMap{{QStringLiteral("add"), true},
                       {QStringLiteral("text"), L(QStringLiteral("Add account…"))},
                       {QStringLiteral("icon"), QStringLiteral("person.crop.circle.badge.plus")}};
    return out;
}

// --- actions ------------------------------------------------------------------------

void ChatSettingsController::appeared()
{
    if (!m_store || !m_chatId)
        return;
    // May run each time the sheet comes on screen. A draft already typed is kept, the one-time
    // steps have their own guards, and the changes to the draft and the latch are gathered into
    // one signal.
    bool changed = false;
    if (m_nameDraft.isEmpty()) {
        m_nameDraft = m_chat.displayTitle(myId());
        changed = true;
    }
    if (!m_appearedOnce) {
        m_appearedOnce = true;
        Q_EMIT factsChanged();
    }
    // storeChanged reacts only to a changed count, so a conversation that already had two people
    // is latched here.
    if (humanCount() >= 2 && !m_participantsLatched) {
        m_participantsLatched = true;
        changed = true;
    }
    if (changed)
        Q_EMIT stateChanged();
    if (m_isSession && !m_envModel) {
        // The .env list's model: made once per sheet, loaded by its section.
        m_envModel = new EnvFilesModel(m_chatId, m_store, this);
        // sections() could already list envFiles when factsChanged went out above; this signal
        // tells the sheet that the model now exists.
        Q_EMIT stateChanged();
    }
    if (m_isSession)
        m_store->ccSyncPrefs(m_chatId);
    // The Hosting section comes on screen: look its address up again.
    m_lookupHost.reset();
    // The empty optional differs from every host, even an empty one, so the comparison inside
    // cannot skip this lookup.
    lookUpHostIfChanged();
}

void ChatSettingsController::lookUpHostIfChanged()
{
    const QString host = chatServerHost();
    if (m_lookupHost == host)
        return;
    // Noted before the lookup starts: store signals that arrive meanwhile do not start a second
    // one, and lookingUp compares against it to see whether its answer is still wanted.
    m_lookupHost = host;
    lookingUp(host);
}

// The host is taken by value so that the coroutine keeps its own copy; a reference to the caller's
// local would dangle after the first wait.
QCoro::Task<> ChatSettingsController::lookingUp(QString host)
{
    QPointer self = this;
    HostResolver *resolver = HostResolver::shared();
    if (!resolver || host.isEmpty())
        co_return;
    const std::optional<QString> ip = co_await resolver->resolve(host);
    // An answer for a host that is no longer the conversation's is dropped.
    if (!self || m_lookupHost != host)
        co_return;
    // An empty answer replaces an earlier address too, so ipText goes back to the host name. Both
    // signals are sent because ipText and connectionKind derive from this value.
    if (ip != m_hostIP) {
        m_hostIP = ip;
        Q_EMIT stateChanged();
        Q_EMIT factsChanged();
    }
}

void ChatSettingsController::saveName()
{
    // A blank draft, or one equal to the title read at set-up, sends nothing; otherwise the
    // trimmed text is sent.
    const QString name = m_nameDraft.trimmed();
    if (!m_store || name.isEmpty() || name == m_keptTitle)
        return;
    m_store->renameChat(m_chatId, name);
}

void ChatSettingsController::setPhoto(const QUrl &file)
{
    // Other URLs have no local path to read from, so they are ignored.
    if (m_store && m_chatId && file.isLocalFile())
        applyingPhoto(file);
}

QCoro::Task<> ChatSettingsController::applyingPhoto(QUrl file)
{
    // The store and the id are copied out because the upload goes on when the sheet closes during
    // the encoding; after a wait, members may be touched only behind a check of self.
    QPointer self = this;
    QPointer<Store> store = m_store;
    const qint64 chatId = m_chatId;
    // Reading and re-encoding a large picture stays off the GUI thread.
    QFutureWatcher<QByteArray> watcher;
    // The worker gets its own copy of the path and never touches this object, which may be gone
    // before it ends.
    watcher.setFuture(QtConcurrent::run([path = file.toLocalFile()] {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            return QByteArray();
        return makeAvatarJPEG(f.readAll(), 512).value_or(QByteArray());
    }));
    co_await qCoro(&watcher, &QFutureWatcherBase::finished);
    const QByteArray jpeg = watcher.result();
    // Not an image or not readable: nothing is sent and nothing is said.
    if (jpeg.isEmpty() || !store)
        co_return;
    if (self) {
        m_uploadingPhoto = true;
        Q_EMIT stateChanged();
    }
    co_await store->uploadGroupAvatarTask(chatId, jpeg);
    // Checked afresh, since the sheet may have closed during the upload even if it was there
    // before.
    if (self) {
        m_uploadingPhoto = false;
        Q_EMIT stateChanged();
    }
}

void ChatSettingsController::moveToAccount(const QString &email)
{
    // A QCoro task runs at once up to its first wait, so moving has set the flag before this call
    // returns and a second press is ignored.
    if (m_store && m_chatId && !m_switchingAccount)
        moving(email);
}

QCoro::Task<> ChatSettingsController::moving(QString email)
{
    QPointer self = this;
    QPointer<Store> store = m_store;
    const qint64 chatId = m_chatId;
    m_switchingAccount = true;
    Q_EMIT stateChanged();
    const std::optional<QString> error = co_await store->moveChatAccount(chatId, email);
    if (!self)
        co_return;
    // Stored before the signal, so the sheet learns of the error and of the end of the switch
    // together.
    if (error)
        m_accountError = *error;
    m_switchingAccount = false;
    Q_EMIT stateChanged();
}

void ChatSettingsController::choosePermission(const QString &permission)
{
    // Nothing is kept here: permissionIcon and permissionItems read the store, whose
    // ccPermissionsChanged is passed on as prefsChanged. The effort, model and Chrome choices work
    // the same way.
    if (m_store && m_chatId)
        m_store->updateCCPermission(m_chatId, Config::CCPermission::fromRawValue(permission));
}

void ChatSettingsController::chooseEffort(const QString &effort)
{
    if (m_store && m_chatId)
        m_store->updateCCEffort(m_chatId, Config::CCEffort::fromRawValue(effort));
}

void ChatSettingsController::chooseModel(const QString &model)
{
    if (m_store && m_chatId)
        m_store->updateCCModel(m_chatId, model);
}

void ChatSettingsController::setChrome(bool on)
{
    if (m_store && m_chatId)
        m_store->updateCCChrome(m_chatId, on);
}

void ChatSettingsController::setTovak(bool on)
{
    if (m_store && m_chatId)
        m_store->setTovakAgent(m_chatId, on);
}

void ChatSettingsController::dismissAccountError()
{
    if (!m_accountError)
        return;
    m_accountError.reset();
    Q_EMIT stateChanged();
}

void ChatSettingsController::close() { Q_EMIT closeRequested(); }

// --- members, invite and removal ------------------------------------------------------

namespace {

// The sheet may be gone before these end: they hold only the store.
QCoro::Task<> awaitRoleChange(QPointer<Store> store, qint64 chatId, qint64 userId, GroupRole role)
{
    if (store)
        co_await store->setGroupRole(chatId, userId, role);
}

QCoro::Task<> awaitRemoval(QPointer<Store> store, qint64 chatId, qint64 userId)
{
    if (store)
        co_await store->removeChatMember(chatId, userId);
}

QCoro::Task<> awaitDelete(QPointer<Store> store, qint64 chatId)
{
    if (store)
        co_await store->deleteChat(chatId);
}

} // namespace

QObject *ChatSettingsController::members() const { return m_members; }

// Gives a copy, so the caller does not depend on the store's list. The main server and an id not
// in the list both give nothing, and the server getters below then return empty or false.
std::optional<ServerProfile> ChatSettingsController::chatServer() const
{
    const qint64 s = chatServerId();
    if (!m_store || s == 0)
        return std::nullopt;
    for (const ServerProfile &p : m_store->extraServers())
        if (p.serverId == s)
            return p;
    return std::nullopt;
}

QString ChatSettingsController::serverName() const
{
    const auto p = chatServer();
    return p ? p->name : QString();
}

bool ChatSettingsController::serverLocked() const
{
    const auto p = chatServer();
    // Tells only whether a fingerprint is kept for the server, not whether a connection has
    // matched it.
    return p && p->fingerprint;
}

QString ChatSettingsController::serverCaption() const
{
    const auto p = chatServer();
    if (!p)
        return {};
    // A saved address without a scheme parses as a bare path with no host, and is then shown as it
    // stands.
    const QString host = QUrl(p->url).host();
    return host.isEmpty() ? p->url : host;
}

bool ChatSettingsController::serverReachable() const
{
    const auto p = chatServer();
    // m_store needs no test of its own, because chatServer gives a profile only when there is a
    // store.
    return p && m_store->serverAnswering().value(p->serverId, false);
}

bool ChatSettingsController::inviteQrShareable() const
{
    ShareService *service = ShareService::shared();
    return service && service->canShareImage();
}

void ChatSettingsController::setRole(qint64 userId, const QString &role)
{
    // A role text that is not recognized gives nothing, and no request is sent.
    const std::optional<GroupRole> chosen = GroupRole::fromRawValue(role);
    if (m_store && m_chatId && chosen)
        awaitRoleChange(m_store, m_chatId, userId, *chosen);
}

void ChatSettingsController::removeMember(qint64 userId)
{
    if (m_store && m_chatId)
        awaitRemoval(m_store, m_chatId, userId);
}

void ChatSettingsController::setInviteState(std::optional<QString> code, bool copied, bool busy)
{
    // The three fields change together under one signal, so the sheet cannot show a new code with
    // the old code's copied mark. Equal values send no signal.
    if (code == m_inviteCode && copied == m_inviteCopied && busy == m_inviteBusy)
        return;
    m_inviteCode = std::move(code);
    m_inviteCopied = copied;
    m_inviteBusy = busy;
    Q_EMIT stateChanged();
}

void ChatSettingsController::loadInvite()
{
    if (!m_store || !m_chatId || m_inviteLoaded)
        return;
    // Set before the answer, so repeated calls fetch once per sheet. It stays set when no code
    // comes back; createInvite is then the way to get one.
    m_inviteLoaded = true;
    Q_EMIT stateChanged();
    fetchingFirstInvite();
}

QCoro::Task<> ChatSettingsController::fetchingFirstInvite()
{
    QPointer self = this;
    // loadInvite has checked the store and the id, and both are read before the first wait.
    std::optional<QString> code = co_await m_store->inviteCode(m_chatId);
    if (!self)
        co_return;
    // The first fetch is not covered by the busy flag: whichever fetch answers last wins.
    setInviteState(std::move(code), m_inviteCopied, m_inviteBusy);
}

void ChatSettingsController::createInvite()
{
    if (m_store && m_chatId && !m_inviteBusy)
        runningInvite(InviteAction::Create);
}

void ChatSettingsController::regenerateInvite()
{
    if (m_store && m_chatId && !m_inviteBusy)
        runningInvite(InviteAction::Regenerate);
}

void ChatSettingsController::revokeInvite()
{
    if (m_store && m_chatId && !m_inviteBusy)
        runningInvite(InviteAction::Revoke);
}

QCoro::Task<> ChatSettingsController::runningInvite(InviteAction action)
{
    QPointer self = this;
    QPointer<Store> store = m_store;
    const qint64 chatId = m_chatId;
    // Reached before the first wait, so a second press finds the busy mark set and the actions
    // never overlap.
    setInviteState(m_inviteCode, m_inviteCopied, true);
    switch (action) {
    case InviteAction::Create: {
        // A server that makes codes only on request has none to read: ask it for one.
        // A refusal there says why in the app's error bar.
        std::optional<QString> code = co_await store->inviteCode(chatId);
        // Rotation comes only after the read found nothing, so an existing code is shown rather
        // than replaced. Both pointers are tested again because the wait may have outlived them;
        // no code is made for a closed sheet.
        if (!code && store && self)
            code = co_await rotateInviteChecked(store, chatId, QStringLiteral("Couldn't create an invite code"));
        if (self)
            setInviteState(std::move(code), m_inviteCopied, false);
        break;
    }
    case InviteAction::Regenerate: {
        std::optional<QString> code = co_await rotateInviteChecked(store, chatId, QStringLiteral("Couldn't make a new invite code"));
        // A failed rotation usually leaves the old code valid: show what the server holds.
        if (!code && store && self)
            code = co_await store->inviteCode(chatId);
        // The copied mark is dropped in either case, since the clipboard may now hold a code that
        // is no longer valid.
        if (self)
            setInviteState(std::move(code), false, false);
        break;
    }
    case InviteAction::Revoke: {
        const bool removed = co_await revokeInviteChecked(store, chatId);
        // A refused revoke leaves the code valid, so it stays shown; lastError says why.
        if (self)
            setInviteState(removed ? std::nullopt : m_inviteCode, removed ? false : m_inviteCopied, false);
        break;
    }
    }
}

void ChatSettingsController::copyInvite()
{
    if (!m_inviteCode)
        return;
    QClipboard *clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(*m_inviteCode);
    // The mark stays until a new code is asked for or the code is revoked; copying again sends no
    // further signal.
    setFlag(m_inviteCopied, true);
}

void ChatSettingsController::shareInviteQr()
{
    ShareService *service = ShareService::shared();
    if (!m_inviteCode || !service || !service->canShareImage())
        return;
    const QImage image = qrShareImage(*m_inviteCode);
    if (!image.isNull())
        service->shareImage(image, L(QStringLiteral("Invite QR")));
}

void ChatSettingsController::leaveOrDelete()
{
    // The id and the store are copied first because handlers of closeRequested run inside close()
    // and may delete this object. After it only locals and a free function are used.
    const qint64 chatId = m_chatId;
    QPointer<Store> store = m_store;
    close();
    awaitDelete(store, chatId);
}

void ChatSettingsController::removeServerConnection()
{
    const qint64 server = chatServerId();
    QPointer<Store> store = m_store;
    close();
    if (!store)
        return;
    // The selection is cleared first, so that no conversation of this server is still selected
    // when its profile goes.
    store->setSelectedChatId(std::nullopt);
    for (const ServerProfile &p : store->extraServers())
        if (p.serverId == server) {
            // A copy: the removal changes the list it came from.
            const ServerProfile record = p;
            store->removeServer(record);
            // Leaves at once: the list being walked has just changed, and going on would use
            // iterators that may no longer be valid.
            return;
        }
}

// --- .env files ---------------------------------------------------------------------

void ChatSettingsController::openEnvFile(const QString &name)
{
    setEditingEnvFile(QVariant::fromValue(EnvFileRef(name)));
}

void ChatSettingsController::createEnvFile()
{
    // The name is taken before the next line puts the draft back to its ".env." prefix, which
    // happens for a refused name too. An accepted name only opens the editor; this method writes
    // no file.
    const QString name = EnvFilesModel::acceptedName(m_newEnvName);
    setNewEnvName(QStringLiteral(".env."));
    if (!name.isEmpty())
        openEnvFile(name);
}
