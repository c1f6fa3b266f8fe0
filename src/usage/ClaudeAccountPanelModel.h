// The state of one machine's Claude sign-in panel: the sign-in it reports, and
// signing in with a link and a pasted code, and logging out.
//
// `chatId` picks the machine (none: the Mac behind the primary server) and
// `clientLabel` names it in the texts (none: "this Mac"). A panel that is not
// `reachable` (a machine with no conversation to carry requests) sends nothing.
#pragma once

#include "store/Store.h"

#include <QObject>
#include <QPointer>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <QCoro/QCoroTask>

class ClaudeAccountPanelModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(Store *store READ store WRITE setStore NOTIFY storeChanged REQUIRED)
    // A conversation id (a number) or undefined for the Mac.
    Q_PROPERTY(QVariant chatId READ chatId WRITE setChatId NOTIFY inputsChanged)
    // The machine's label, or undefined (or empty) for the Mac.
    Q_PROPERTY(QVariant clientLabel READ clientLabel WRITE setClientLabel NOTIFY inputsChanged)
    Q_PROPERTY(bool reachable READ reachable WRITE setReachable NOTIFY inputsChanged)

    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    // The sign-in shown comes from an earlier answer of this machine (this
    // panel's or a panel opened before for the same machine): it stays shown
    // while a check runs.
    Q_PROPERTY(bool known READ known NOTIFY changed)
    Q_PROPERTY(bool loggedIn READ loggedIn NOTIFY changed)
    Q_PROPERTY(QString email READ email NOTIFY changed)
    Q_PROPERTY(QString plan READ plan NOTIFY changed)
    Q_PROPERTY(QString planText READ planText NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    Q_PROPERTY(bool hasError READ hasError NOTIFY changed)
    Q_PROPERTY(QString error READ error NOTIFY changed)
    Q_PROPERTY(bool signingIn READ signingIn NOTIFY changed)
    Q_PROPERTY(QString loginURL READ loginURL NOTIFY changed)
    Q_PROPERTY(QString loginId READ loginId NOTIFY changed)
    Q_PROPERTY(QString code READ code WRITE setCode NOTIFY changed)
    Q_PROPERTY(bool copied READ copied NOTIFY changed)
    Q_PROPERTY(bool canOpenLink READ canOpenLink NOTIFY changed)
    Q_PROPERTY(bool canSubmit READ canSubmit NOTIFY changed)

    // The texts that name the machine.
    Q_PROPERTY(QString signedOutText READ signedOutText NOTIFY inputsChanged)
    Q_PROPERTY(QString footnoteText READ footnoteText NOTIFY inputsChanged)
    Q_PROPERTY(QString logoutTitle READ logoutTitle NOTIFY inputsChanged)
    Q_PROPERTY(QString unreachableText READ unreachableText NOTIFY inputsChanged)

public:
    explicit ClaudeAccountPanelModel(QObject *parent = nullptr);

    Store *store() const { return m_store; }
    void setStore(Store *store);
    QVariant chatId() const;
    void setChatId(const QVariant &id);
    QVariant clientLabel() const;
    void setClientLabel(const QVariant &label);
    bool reachable() const { return m_reachable; }
    void setReachable(bool reachable);

    bool loading() const { return m_loading; }
    bool known() const { return m_known; }
    bool loggedIn() const { return m_loggedIn; }
    QString email() const { return m_email; }
    QString plan() const { return m_plan; }
    QString planText() const;
    bool busy() const { return m_busy; }
    bool hasError() const { return m_error.has_value(); }
    QString error() const { return m_error.value_or(QString()); }
    bool signingIn() const { return m_loginURL.has_value(); }
    QString loginURL() const { return m_loginURL.value_or(QString()); }
    QString loginId() const { return m_loginId.value_or(QString()); }
    QString code() const { return m_code; }
    void setCode(const QString &code);
    bool copied() const { return m_copied; }
    bool canOpenLink() const;
    bool canSubmit() const;

    QString signedOutText() const;
    QString footnoteText() const;
    QString logoutTitle() const;
    QString unreachableText() const;

    // The status check, once per appearance: no error text, a missing reply
    // keeps what was shown.
    Q_INVOKABLE void refresh();
    Q_INVOKABLE void startLogin();
    Q_INVOKABLE void submitCode();
    Q_INVOKABLE void logout();
    Q_INVOKABLE void copyLink();
    Q_INVOKABLE bool openLink();
    // Closes the sign-in block; an error text stays.
    Q_INVOKABLE void cancelLogin();

Q_SIGNALS:
    void storeChanged();
    void inputsChanged();
    void changed();

private:
    QCoro::Task<> runRefresh();
    QCoro::Task<> runStart();
    QCoro::Task<> runSubmit(QString loginId, QString code);
    QCoro::Task<> runLogout();
    bool beginAction();
    // The last sign-in state a machine reported, kept per store and server for
    // the life of the process: a panel opened again while the machine is silent
    // shows it instead of "signed out".
    void remember();
    void recall();
    QString placed(const QString &mac, const QString &withLabel) const;
    bool hasLabel() const { return m_clientLabel.has_value() && !m_clientLabel->isEmpty(); }

    QPointer<Store> m_store;
    std::optional<qint64> m_chatId;
    std::optional<QString> m_clientLabel;
    bool m_reachable = true;

    bool m_loading = true;
    bool m_known = false;
    bool m_loggedIn = false;
    QString m_email;
    QString m_plan;
    bool m_busy = false;
    std::optional<QString> m_error;
    std::optional<QString> m_loginURL;
    std::optional<QString> m_loginId;
    QString m_code;
    bool m_copied = false;
};
