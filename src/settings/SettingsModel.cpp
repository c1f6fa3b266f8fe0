/*
 * Backs the settings list with values read from the store and with fixed lists for its pickers.
 * Preferences are not cached: the getters ask the store each time, the setters hand it a changed
 * copy, and its notifPrefsChanged goes out again as prefsChanged. The typed key and the state of
 * its save do live here, and runSaveKeys() takes them from saving to saved and back to unmarked.
 * Without a store, preference reads give empty or default values and preference writes do nothing.
 */
#include "settings/SettingsModel.h"

#include "util/BuildInfo.h"
#include "util/Colors.h"
#include "util/Localization.h"

#include "IconProvider.h"
#include "util/Timing.h"

using namespace std::chrono_literals;

SettingsModel::SettingsModel(QObject *parent) : QObject(parent) {}

void SettingsModel::setStore(Store *store)
{
    if (m_store == store)
        return;
    // Cuts every connection from the old store to this object, so its later changes no longer
    // reach the bindings.
    if (m_store)
        disconnect(m_store, nullptr, this, nullptr);
    m_store = store;
    if (m_store) {
        connect(m_store, &StoreState::notifPrefsChanged, this, &SettingsModel::prefsChanged);
        connect(m_store, &StoreState::meChanged, this, &SettingsModel::buildFooterChanged);
    }
    emit storeChanged();
    // The store reports only its own later changes, so the switch itself must announce that the
    // values read through it may differ, also when the new store is null.
    emit prefsChanged();
    emit buildFooterChanged();
}

QString SettingsModel::buildFooter() const
{
    const QString dot = QStringLiteral(" \u00B7 ");
    // A missing version or build shows as "?". With version 1.2, build 34 and user id 7 the line
    // reads "Velloran 1.2 · build 34 · id 7".
    QString line = QStringLiteral("Velloran ") + BuildInfo::version().value_or(QStringLiteral("?")) + dot
        + QStringLiteral("build ") + BuildInfo::build().value_or(QStringLiteral("?"));
    if (m_store && m_store->me())
        line += dot + QStringLiteral("id ") + QString::number(m_store->me()->id);
    return line;
}

bool SettingsModel::muteAll() const
{
    return m_store && m_store->notifPrefs().muteAll;
}

void SettingsModel::setMuteAll(bool on)
{
    if (!m_store)
        return;
    NotifPrefs prefs = m_store->notifPrefs();
    prefs.muteAll = on;
    m_store->setNotifPrefs(prefs);
}

QVariantMap SettingsModel::prefs() const
{
    return m_store ? m_store->notifPrefs().toJson().toVariantMap() : QVariantMap();
}

QStringList SettingsModel::categories()
{
    return {QStringLiteral("directMessages"), QStringLiteral("groupMessages"), QStringLiteral("mentions"),
            QStringLiteral("calls"), QStringLiteral("communityPosts")};
}

// The pointer leads into the caller's record, so a write through it changes that copy alone until
// setNotifPrefs() hands it back, and it is valid only as long as that record. A new category needs
// an entry both here and in categories().
CatPref *SettingsModel::field(NotifPrefs &prefs, const QString &category)
{
    if (category == u"directMessages")
        return &prefs.directMessages;
    if (category == u"groupMessages")
        return &prefs.groupMessages;
    if (category == u"mentions")
        return &prefs.mentions;
    if (category == u"calls")
        return &prefs.calls;
    if (category == u"communityPosts")
        return &prefs.communityPosts;
    return nullptr;
}

CatPref SettingsModel::catPref(const QString &category) const
{
    if (!m_store)
        return {};
    // field() needs a record it may write to, so a local copy is made; the result goes back by
    // value because the pointer ends with that copy.
    NotifPrefs prefs = m_store->notifPrefs();
    const CatPref *p = field(prefs, category);
    return p ? *p : CatPref();
}

QString SettingsModel::level(const QString &category) const
{
    return catPref(category).level.rawValue();
}

void SettingsModel::setLevel(const QString &category, const QString &level)
{
    // Parsed before anything is copied, so an unknown level leaves the store untouched, just as an
    // unknown category does.
    const auto parsed = NotifLevel::fromRawValue(level);
    if (!m_store || !parsed)
        return;
    NotifPrefs prefs = m_store->notifPrefs();
    CatPref *p = field(prefs, category);
    if (!p)
        return;
    p->level = *parsed;
    m_store->setNotifPrefs(prefs);
}

bool SettingsModel::sound(const QString &category) const
{
    return catPref(category).sound;
}

void SettingsModel::setSound(const QString &category, bool on)
{
    if (!m_store)
        return;
    NotifPrefs prefs = m_store->notifPrefs();
    CatPref *p = field(prefs, category);
    if (!p)
        return;
    p->sound = on;
    m_store->setNotifPrefs(prefs);
}

bool SettingsModel::soundEnabled(const QString &category) const
{
    // For an unknown category or without a store the answer follows the default level of CatPref.
    return catPref(category).level != NotifLevel::none;
}

QVariantList SettingsModel::accents()
{
    QVariantList out;
    for (const AppAccent a : AppAccent::allCases())
        out << QVariantMap{{QStringLiteral("raw"), a.rawValue()}, {QStringLiteral("colour"), accentColor(a)}};
    return out;
}

QVariantList SettingsModel::languages()
{
    QVariantList out;
    for (const AppLanguage lang : AppLanguage::allCases)
        out << QVariantMap{{QStringLiteral("raw"), lang.rawValue()},
                           {QStringLiteral("label"), lang == AppLanguage::system ? L(QStringLiteral("System")) : lang.label()}};
    return out;
}

QString SettingsModel::checkSymbol()
{
    // The static is filled on the first call, so the icon set is asked once and the choice then
    // holds for the rest of the run.
    static const QString name = IconProvider::hasIcon(QStringLiteral("checkmark.circle.fill"))
        ? QStringLiteral("checkmark.circle.fill")
        : QStringLiteral("checkmark");
    return name;
}

void SettingsModel::setKeyOpenAI(const QString &key)
{
    if (m_keyOpenAI == key)
        return;
    m_keyOpenAI = key;
    emit keyOpenAIChanged();
}

QVariantMap SettingsModel::keyStatusMap() const
{
    // Copied into a QVariantMap, which QML reads as a JavaScript object.
    QVariantMap out;
    for (auto it = m_keyStatus.cbegin(); it != m_keyStatus.cend(); ++it)
        out.insert(it.key(), it.value());
    return out;
}

void SettingsModel::saveKeys()
{
    // The key is passed by value, so typing on during the save does not change what is sent.
    runSaveKeys(m_keyOpenAI);
}

QCoro::Task<> SettingsModel::runSaveKeys(QString key)
{
    // The model may be deleted while the task waits, so this pointer is tested after each co_await
    // before a member is touched.
    QPointer self = this;
    setSavingKeys(true);
    QMap<QString, bool> status;
    if (m_store)
        status = co_await m_store->saveTranscriptionKeys(key);
    if (!self)
        co_return;
    if (m_keyStatus != status) {
        m_keyStatus = status;
        emit keyStatusChanged();
    }
    // The field is cleared whatever the status says; the outcome is read from keyStatus.
    setKeyOpenAI(QString());
    setSavingKeys(false);
    setKeysSaved(true);
    // A newer save does not hold this one back: each clears the mark after its own 2 s.
    co_await Timing::instance().sleep(2000ms);
    if (!self)
        co_return;
    // If saves end at 0 s and 1 s, the first clears the mark at 2 s, and the second's call at 3 s
    // finds it already off and emits nothing.
    setKeysSaved(false);
}

void SettingsModel::setSavingKeys(bool on)
{
    if (m_savingKeys == on)
        return;
    m_savingKeys = on;
    emit savingKeysChanged();
}

void SettingsModel::setKeysSaved(bool on)
{
    if (m_keysSaved == on)
        return;
    m_keysSaved = on;
    emit keysSavedChanged();
}
