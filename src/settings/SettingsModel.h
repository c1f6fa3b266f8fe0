// The settings list's logic: the device-wide mute switch, the per-category
// notification level and sound, the accent swatches, the build footer and
// the transcription-key save. Every preference write copies the store's
// current record, changes one field and hands the whole record back.
#pragma once

#include "store/Store.h"

#include <QObject>
#include <QPointer>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <QCoro/QCoroTask>

class SettingsModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(Store *store READ store WRITE setStore NOTIFY storeChanged REQUIRED)
    // "Velloran <version> · build <build>[ · id <me.id>]".
    Q_PROPERTY(QString buildFooter READ buildFooter NOTIFY buildFooterChanged)
    Q_PROPERTY(bool muteAll READ muteAll WRITE setMuteAll NOTIFY prefsChanged)
    // The store's preferences as their JSON object, for bindings of the category rows.
    Q_PROPERTY(QVariantMap prefs READ prefs NOTIFY prefsChanged)
    // The accent choices in order: {raw, colour}.
    Q_PROPERTY(QVariantList accents READ accents CONSTANT)
    // The language choices in order: {raw, label}; the first labelled "System" (looked up).
    Q_PROPERTY(QVariantList languages READ languages CONSTANT)
    // The "set" / "On" mark's symbol: "checkmark.circle.fill", plain "checkmark"
    // while the icon set lacks it.
    Q_PROPERTY(QString checkSymbol READ checkSymbol CONSTANT)
    Q_PROPERTY(QString keyOpenAI READ keyOpenAI WRITE setKeyOpenAI NOTIFY keyOpenAIChanged)
    Q_PROPERTY(QVariantMap keyStatus READ keyStatusMap NOTIFY keyStatusChanged)
    Q_PROPERTY(bool openaiKeySet READ openaiKeySet NOTIFY keyStatusChanged)
    Q_PROPERTY(bool savingKeys READ savingKeys NOTIFY savingKeysChanged)
    Q_PROPERTY(bool keysSaved READ keysSaved NOTIFY keysSavedChanged)

public:
    explicit SettingsModel(QObject *parent = nullptr);

    Store *store() const { return m_store; }
    void setStore(Store *store);

    QString buildFooter() const;
    bool muteAll() const;
    Q_INVOKABLE void setMuteAll(bool on);
    QVariantMap prefs() const;

    // Categories are named by the record's fields: "directMessages",
    // "groupMessages", "mentions", "calls", "communityPosts". An unknown name
    // reads as the defaults and writes nothing.
    Q_INVOKABLE QString level(const QString &category) const;
    Q_INVOKABLE void setLevel(const QString &category, const QString &level);
    Q_INVOKABLE bool sound(const QString &category) const;
    Q_INVOKABLE void setSound(const QString &category, bool on);
    // The sound can be changed only while the category notifies at all.
    Q_INVOKABLE bool soundEnabled(const QString &category) const;
    static QStringList categories();

    static QVariantList accents();
    static QVariantList languages();
    static QString checkSymbol();

    QString keyOpenAI() const { return m_keyOpenAI; }
    void setKeyOpenAI(const QString &key);
    QMap<QString, bool> keyStatus() const { return m_keyStatus; }
    QVariantMap keyStatusMap() const;
    bool openaiKeySet() const { return m_keyStatus.value(QStringLiteral("openai")); }
    bool savingKeys() const { return m_savingKeys; }
    bool keysSaved() const { return m_keysSaved; }
    // Sends the typed key (an empty one too), then shows "saved" for 2 s.
    Q_INVOKABLE void saveKeys();

signals:
    void storeChanged();
    void buildFooterChanged();
    void prefsChanged();
    void keyOpenAIChanged();
    void keyStatusChanged();
    void savingKeysChanged();
    void keysSavedChanged();

private:
    QCoro::Task<> runSaveKeys(QString key);
    // The category's field of `prefs`, or null for an unknown name.
    static CatPref *field(NotifPrefs &prefs, const QString &category);
    CatPref catPref(const QString &category) const;
    void setSavingKeys(bool on);
    void setKeysSaved(bool on);

    QPointer<Store> m_store;
    QString m_keyOpenAI;
    QMap<QString, bool> m_keyStatus;
    bool m_savingKeys = false;
    bool m_keysSaved = false;
};
