// The account panel's logic: password sign-in to the maker's account, its
// signed-in state (read once when the panel is made), sign-out, and syncing the
// account's servers through the store. `done` fires after a sync that added at
// least one server.
#pragma once

#include "store/Store.h"

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

#include <QCoro/QCoroTask>

class CloudAccountSectionModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(Store *store READ store WRITE setStore NOTIFY storeChanged REQUIRED)
    // Handed unchanged to the sync as the name for a first sign-in.
    Q_PROPERTY(QString loginName READ loginName WRITE setLoginName NOTIFY loginNameChanged)
    Q_PROPERTY(bool expanded READ expanded WRITE setExpanded NOTIFY expandedChanged)
    Q_PROPERTY(QString email READ email WRITE setEmail NOTIFY emailChanged)
    Q_PROPERTY(QString password READ password WRITE setPassword NOTIFY passwordChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    // The result line; "" when none.
    Q_PROPERTY(QString status READ status NOTIFY statusChanged)
    Q_PROPERTY(bool signedIn READ signedIn NOTIFY signedInChanged)
    // The signed-in label: the account's e-mail, else the site's host.
    Q_PROPERTY(QString accountLabel READ accountLabel NOTIFY accountLabelChanged)
    Q_PROPERTY(QString accountHost READ accountHost CONSTANT)
    // The form's button: not busy and both fields hold something (as typed).
    Q_PROPERTY(bool canSignIn READ canSignIn NOTIFY canSignInChanged)

public:
    explicit CloudAccountSectionModel(QObject *parent = nullptr);

    Store *store() const { return m_store; }
    void setStore(Store *store);
    QString loginName() const { return m_loginName; }
    void setLoginName(const QString &name);
    bool expanded() const { return m_expanded; }
    void setExpanded(bool expanded);
    QString email() const { return m_email; }
    void setEmail(const QString &email);
    QString password() const { return m_password; }
    void setPassword(const QString &password);
    bool busy() const { return m_busy; }
    QString status() const { return m_status; }
    bool signedIn() const { return m_signedIn; }
    QString accountLabel() const;
    QString accountHost() const;
    bool canSignIn() const { return !m_busy && !m_email.isEmpty() && !m_password.isEmpty(); }

    // The "Sign in" button and Return in the password field (no emptiness test).
    Q_INVOKABLE void signIn();
    // "Sync my servers" / "Continue with my servers" (quiet = false).
    Q_INVOKABLE void sync(bool quiet = false);
    Q_INVOKABLE void signOut();
    // The panel came on screen: a quiet sync when signed in, idle and the store has a session.
    Q_INVOKABLE void appeared();

signals:
    void storeChanged();
    void loginNameChanged();
    void expandedChanged();
    void emailChanged();
    void passwordChanged();
    void busyChanged();
    void statusChanged();
    void signedInChanged();
    void accountLabelChanged();
    void canSignInChanged();
    void done();

private:
    QCoro::Task<> runSignIn(QString email, QString password);
    QCoro::Task<> runSync(bool quiet);
    void setBusy(bool busy);
    void setStatus(const QString &status);
    void setSignedIn(bool signedIn);
    void updateCanSignIn();

    QPointer<Store> m_store;
    QString m_loginName;
    bool m_expanded = false;
    QString m_email;
    QString m_password;
    bool m_busy = false;
    QString m_status;
    bool m_signedIn = false;
    bool m_canSignIn = false;
};
