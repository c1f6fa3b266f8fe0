// The Store's observers, computed properties, the engine update and the seams
// that later areas give bodies.
#include "store/Store.h"

#include "models/StoredMaps.h"
#include "util/Colors.h"
#include "util/Defaults.h"

#include <QDebug>
#include <QLoggingCategory>

namespace {

Defaults &defaults()
{
    return Defaults::standard();
}

// Saves a JSON array or object in compact form. A value that cannot be encoded is skipped before
// the settings are touched, so what was saved earlier stays.
void writeJsonIfEncodable(const QString &key, const QJsonValue &value)
{
    if (!StoredMaps::isEncodable(value))
        return;
    defaults().setValue(key, value.isArray() ? StoredMaps::compact(value.toArray())
                                             : StoredMaps::compact(value.toObject()));
}

// JSON member names are text, so each server id becomes its decimal form: the entry under 42 is
// stored as "42".
template <class V> QJsonObject serverMapJson(const QMap<qint64, V> &map)
{
    QJsonObject o;
    for (auto it = map.begin(); it != map.end(); ++it)
        o.insert(QString::number(it.key()), StoredMaps::Value<V>::write(it.value()));
    return o;
}

} // namespace

// --- computed properties ---------------------------------------------------------------

void Store::connectComputedSignals()
{
    // The deploy scan's memo of each history lasts until that history changes.
    connect(this, &StoreState::messagesChanged, this, [this] {
        // A described edit concerns one conversation, so only that one is marked for the next
        // scan. Without a description any history may have changed, so all memos go.
        if (const HistoryEdit *edit = historyEdit()) {
            followHistoryEdit(*edit);
            m_deployDirty.insert(edit->chatId);
        } else {
            m_historyDeploy.clear();
            m_deployScanAll = true;
        }
    });
    // A change of the conversations that no one described: every summary may differ.
    connect(this, &StoreState::chatsChanged, this, [this] {
        // The flag is read and cleared in one step, so a noted change excuses one signal only; a
        // later change that nobody noted resets the caches again.
        if (std::exchange(m_chatChangeNoted, false))
            return;
        m_chatIdsValid = false;
        m_deployScanAll = true;
        m_unreadCount.reset();
    });
    connect(this, &StoreState::meChanged, this, [this] { m_unreadCount.reset(); });
    // The deploy records changed by someone else than the scan: the next scan reads all.
    for (auto signal : {&StoreState::deployByChatChanged, &StoreState::lastGlobalDeployIdChanged})
        connect(this, signal, this, [this] {
            // While the scan itself writes these records the signal is ignored; otherwise its own
            // result would order another full read.
            if (!m_deployWriting)
                m_deployScanAll = true;
        });
    // Which senders may deploy depends on the bot ids: a change reads every history again.
    for (auto signal : {&StoreState::botIdsChanged, &StoreState::extraBotIdsChanged, &StoreState::agentIdChanged})
        connect(this, signal, this, [this] {
            m_historyDeploy.clear();
            m_deployScanAll = true;
        });
    // The properties signalled from here on are computed on each read, so every field they read
    // must pass its signal on. Calling this method twice would connect everything twice.
    connect(this, &StoreState::chatSettingsChatIdChanged, this, &Store::chatSettingsDockedChanged);
    connect(this, &StoreState::selectedChatIdChanged, this, &Store::chatSettingsDockedChanged);
    connect(this, &StoreState::availableServerEnginesChanged, this, &Store::selectableEnginesChanged);
    connect(this, &StoreState::notifPrefsChanged, this, &Store::notificationStyleChanged);
    for (auto signal : {&StoreState::fleetProjectsChanged, &StoreState::fleetStatusChanged}) {
        connect(this, signal, this, &Store::fleetOverallColorChanged);
        connect(this, signal, this, &Store::monitorAlertColorChanged);
    }
    connect(this, &StoreState::claudeHostOnlineChanged, this, &Store::macLinkStatusChanged);
    connect(this, &StoreState::claudeHostNameChanged, this, &Store::macLinkStatusChanged);
}

// Two empty ids compare equal, so without the has_value() test a store with nothing selected and
// no settings open would count as docked.
bool Store::chatSettingsDocked() const
{
    return chatSettingsChatId().has_value() && selectedChatId() == chatSettingsChatId();
}

// The apple engine comes first and is there whatever the server offers, so the list is never
// empty.
QList<TranscriptionEngine> Store::selectableEngines() const
{
    QList<TranscriptionEngine> out{TranscriptionEngine::apple};
    out.append(availableServerEngines());
    return out;
}

QStringList Store::selectableEngineNames() const
{
    QStringList out;
    for (const auto e : selectableEngines())
        out.append(e.rawValue());
    return out;
}

// muteAll overrides the levels; otherwise the strongest of the three wins. With direct messages on
// badge and mentions on banner the answer is banner, which is why the banner pass runs to its end
// first.
NotificationStyle Store::notificationStyle() const
{
    const NotifPrefs &p = notifPrefs();
    if (p.muteAll)
        return NotificationStyle::off;
    const NotifLevel levels[] = {p.directMessages.level, p.groupMessages.level, p.mentions.level};
    for (const auto &l : levels)
        if (l.value == NotifLevel::banner)
            return NotificationStyle::banner;
    for (const auto &l : levels)
        if (l.value == NotifLevel::badge)
            return NotificationStyle::badge;
    return NotificationStyle::off;
}

QColor Store::red()
{
    return QColor(255, 59, 48);
}

// The names are the ones presentModal accepts, so the two must change together; no modal gives an
// empty string.
QString Store::modalKind() const
{
    if (!modal())
        return {};
    switch (modal()->kind()) {
    case AppModal::Kind::image:
        return QStringLiteral("image");
    case AppModal::Kind::newChat:
        return QStringLiteral("newChat");
    case AppModal::Kind::newAIChat:
        return QStringLiteral("newAIChat");
    }
    return {};
}

QUrl Store::modalImageUrl() const
{
    return modal() && modal()->kind() == AppModal::Kind::image ? modal()->url() : QUrl();
}

// An unknown kind changes nothing and leaves a modal already shown in place. The url counts for
// "image" only.
void Store::presentModal(const QString &kind, const QUrl &url)
{
    if (kind == QLatin1String("image"))
        setModal(AppModal::image(url));
    else if (kind == QLatin1String("newChat"))
        setModal(AppModal::newChat());
    else if (kind == QLatin1String("newAIChat"))
        setModal(AppModal::newAIChat());
}

void Store::dismissModal()
{
    setModal(std::nullopt);
}

QColor Store::green()
{
    return QColor(52, 199, 89);
}

// No value means there are no projects to judge. One offline project is enough for red; a project
// without a status entry does not turn the colour red.
std::optional<QColor> Store::fleetOverallColor() const
{
    if (fleetProjects().isEmpty())
        return std::nullopt;
    for (const auto &p : fleetProjects()) {
        const auto it = fleetStatus().constFind(p.id);
        if (it != fleetStatus().constEnd() && it->isOffline())
            return red();
    }
    return green();
}

// Stricter than fleetOverallColor: an online project also gives red when its health carries a
// custom field of kind "check" whose ok is false. With that as the only trouble, fleetOverallColor
// stays green.
std::optional<QColor> Store::monitorAlertColor() const
{
    if (fleetProjects().isEmpty())
        return std::nullopt;
    for (const auto &p : fleetProjects()) {
        const auto it = fleetStatus().constFind(p.id);
        if (it == fleetStatus().constEnd())
            continue;
        if (it->isOffline())
            return red();
        if (it->isOnline() && it->health() && it->health()->custom) {
            for (const auto &field : *it->health()->custom)
                if (field.kind == QStringLiteral("check") && field.ok == false)
                    return red();
        }
    }
    return green();
}

// Online is tested first and needs no name. Otherwise a known host name is what separates offline
// from unknown.
MacLinkStatus Store::macLinkStatus() const
{
    if (claudeHostOnline())
        return MacLinkStatus::online;
    return claudeHostName() ? MacLinkStatus::offline : MacLinkStatus::unknown;
}

// --- operations built here ---------------------------------------------------------------

void Store::registerForPush() {}

// A missing list is read as "whisper" alone. Names that fromRawValue does not know and on-device
// engines are dropped.
void Store::applyAvailableEngines(const std::optional<QStringList> &names)
{
    const QStringList list = names.value_or(QStringList{QStringLiteral("whisper")});
    QList<TranscriptionEngine> engines;
    for (const auto &name : list)
        if (const auto e = TranscriptionEngine::fromRawValue(name); e && !e->isOnDevice())
            engines.append(*e);
    // Reached with an empty list or when every name was dropped: a list of one unknown name ends
    // as whisper.
    if (engines.isEmpty())
        engines = {TranscriptionEngine::whisper};
    setAvailableServerEngines(engines);
    // Must follow the setter, since selectableEngines() reads the list just stored. A chosen
    // engine no longer offered gives way to apple, which is always selectable.
    if (!selectableEngines().contains(transcriptionEngine()))
        setTranscriptionEngine(TranscriptionEngine::apple);
}

// --- observers ---------------------------------------------------------------------------

void Store::observeSelectedChatId(const std::optional<qint64> &old)
{
    // Setting the same conversation again keeps its settings open; only a real change closes them.
    if (old != selectedChatId())
        setChatSettingsChatId(std::nullopt);
}

void Store::observeAppActive(const bool &old)
{
    if (old != appActive()) {
        sendActive(appActive());
        // Coming to the front with a conversation open reads it (after the "active" frame).
        if (appActive() && selectedChatId())
            markRead(*selectedChatId());
    }
}

void Store::writeMutedChats()
{
    defaults().setValue(QStringLiteral("mutedChats"), StoredMaps::encodeSet(mutedChats()));
}

void Store::writeDesign()
{
    defaults().setValue(QStringLiteral("design"), design().rawValue());
}

// The current accent colour is derived from the accent, so it is set here to keep the two in step.
void Store::writeAccent()
{
    defaults().setValue(QStringLiteral("accent"), accent().rawValue());
    setCurrentAccentColor(accentColor(accent()));
}

void Store::writeTranscriptionEngine()
{
    defaults().setValue(QStringLiteral("transcriptionEngine"), transcriptionEngine().rawValue());
}

void Store::writeClaudeCodeEnabled()
{
    defaults().setValue(QStringLiteral("claudeCodeEnabled"), claudeCodeEnabled());
}

void Store::writeLanguage()
{
    defaults().setValue(QStringLiteral("appLanguage"), language().rawValue());
    Loc::setCurrent(language());
}

// An absent name removes the key, so the settings do not go on holding the former one.
void Store::writeClaudeHostName()
{
    if (claudeHostName())
        defaults().setValue(QStringLiteral("claudeHostName"), *claudeHostName());
    else
        defaults().remove(QStringLiteral("claudeHostName"));
}

void Store::writeClaudeUsage()
{
    // An absent usage leaves the cache in place; only logout removes it.
    if (!claudeUsage())
        return;
    writeJsonIfEncodable(QStringLiteral("claudeUsageCache"), claudeUsage()->toJson());
}

void Store::writeServerClaudeEmail()
{
    writeJsonIfEncodable(QStringLiteral("serverClaudeEmail"), serverMapJson(serverClaudeEmail()));
}

void Store::writeServerPlatform()
{
    writeJsonIfEncodable(QStringLiteral("serverPlatform"), serverMapJson(serverPlatform()));
}

void Store::writeServerOS()
{
    writeJsonIfEncodable(QStringLiteral("serverOSByServer"), serverMapJson(serverOS()));
}

void Store::writeServerClaudeUsage()
{
    writeJsonIfEncodable(QStringLiteral("serverClaudeUsage"), serverMapJson(serverClaudeUsage()));
}

// encodeList may give nothing; then the documents saved before stay instead of being overwritten.
void Store::writeWorkDocs()
{
    if (const auto bytes = WorkDoc::encodeList(workDocs()))
        defaults().setValue(QStringLiteral("workDocs"), *bytes);
}

void Store::writeWorkTasks()
{
    if (const auto bytes = WorkTask::encodeList(workTasks()))
        defaults().setValue(QStringLiteral("workTasks"), *bytes);
}

// --- seams -------------------------------------------------------------------------------








