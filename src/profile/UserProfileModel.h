// Another user's profile sheet: the user copied from the store's `profileUser`
// when the model is made (the detail rows keep those values), the presence that
// follows the store's newest copy of the user, the last connection loaded once
// per model, and the sheet's two actions.
#pragma once

#include "store/Store.h"

#include <QObject>
#include <QPointer>
#include <QUrl>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <optional>

class UserProfileModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(Store *store READ store WRITE setStore NOTIFY storeChanged REQUIRED)
    Q_PROPERTY(qint64 userId READ userId NOTIFY storeChanged)
    Q_PROPERTY(QString username READ username NOTIFY storeChanged)
    Q_PROPERTY(QUrl avatarUrl READ avatarUrl NOTIFY avatarUrlChanged)
    Q_PROPERTY(bool online READ online NOTIFY presenceChanged)
    Q_PROPERTY(QString presenceText READ presenceText NOTIFY presenceChanged)
    // The detail rows: {symbol, value} in the sheet's order, from the copy made
    // when the sheet opened.
    Q_PROPERTY(QVariantList details READ details NOTIFY storeChanged)
    // "" until the load returns, and when it gives neither a device nor an app.
    Q_PROPERTY(QString lastConnectedText READ lastConnectedText NOTIFY clientChanged)
    Q_PROPERTY(QString deviceIcon READ deviceIconName NOTIFY clientChanged)
    Q_PROPERTY(bool clientLoaded READ clientLoaded NOTIFY clientChanged)
    Q_PROPERTY(bool showsConversation READ showsConversation NOTIFY showsConversationChanged)

public:
    explicit UserProfileModel(QObject *parent = nullptr);

    Store *store() const { return m_store; }
    void setStore(Store *store);
    const User &user() const { return m_user; }
    qint64 userId() const { return m_user.id; }
    QString username() const { return m_user.username; }
    QUrl avatarUrl() const;
    bool online() const;
    QString presenceText() const;
    QVariantList details() const;
    QString lastConnectedText() const { return lastConnectedText(m_client).value_or(QString()); }
    QString deviceIconName() const { return deviceIcon(m_client ? m_client->lastDevice : std::nullopt); }
    bool clientLoaded() const { return m_clientLoaded; }
    bool showsConversation() const;

    // The symbol of a device name: exact, case-sensitive names only.
    static QString deviceIcon(const std::optional<QString> &device);
    // "Last connected: <device> · app <client>", a dash for a missing part;
    // none when the record holds neither (or there is no record).
    static std::optional<QString> lastConnectedText(const std::optional<UserClient> &client);

    // "Done": clears the store's profile user (the shell's sheet then closes).
    Q_INVOKABLE void dismiss();
    // "Conversation": closes the sheet first, then opens the direct conversation.
    Q_INVOKABLE void openConversation();

    // The load's result (also for tests).
    void setClient(std::optional<UserClient> client);

signals:
    void storeChanged();
    void avatarUrlChanged();
    void presenceChanged();
    void clientChanged();
    void showsConversationChanged();

private:
    QPointer<Store> m_store;
    User m_user;
    std::optional<UserClient> m_client;
    bool m_clientLoaded = false;
};
