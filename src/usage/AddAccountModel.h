// The add-account sheet's state: start a sign-in of another account on the Mac,
// show its link, send the pasted code, then refresh so the account shows up.
// The step follows from the state: done (doneEmail set), else code (loginURL
// set), else start.
#pragma once

#include "store/Store.h"

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

#include <QCoro/QCoroTask>

// All properties but the store share the one changed signal, so a single emit after a group of
// assignments brings the whole sheet up to date. Optional texts are read as an empty string when
// not set.
class AddAccountModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(Store *store READ store WRITE setStore NOTIFY storeChanged REQUIRED)
    Q_PROPERTY(QString step READ step NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    Q_PROPERTY(bool hasError READ hasError NOTIFY changed)
    Q_PROPERTY(QString error READ error NOTIFY changed)
    Q_PROPERTY(QString loginURL READ loginURL NOTIFY changed)
    Q_PROPERTY(QString loginId READ loginId NOTIFY changed)
    Q_PROPERTY(QString code READ code WRITE setCode NOTIFY changed)
    Q_PROPERTY(QString doneEmail READ doneEmail NOTIFY changed)
    Q_PROPERTY(bool copied READ copied NOTIFY changed)
    Q_PROPERTY(bool canOpenLink READ canOpenLink NOTIFY changed)
    Q_PROPERTY(bool canSubmit READ canSubmit NOTIFY changed)

public:
    explicit AddAccountModel(QObject *parent = nullptr);

    Store *store() const { return m_store; }
    void setStore(Store *store);

    QString step() const;
    bool busy() const { return m_busy; }
    // Tells whether an error is set at all, which the text alone cannot show, as it is empty
    // without one.
    bool hasError() const { return m_error.has_value(); }
    QString error() const { return m_error.value_or(QString()); }
    QString loginURL() const { return m_loginURL.value_or(QString()); }
    QString loginId() const { return m_loginId.value_or(QString()); }
    QString code() const { return m_code; }
    void setCode(const QString &code);
    QString doneEmail() const { return m_doneEmail.value_or(QString()); }
    bool copied() const { return m_copied; }
    bool canOpenLink() const;
    bool canSubmit() const;

    Q_INVOKABLE void start();
    Q_INVOKABLE void submit();
    Q_INVOKABLE void copyLink();
    Q_INVOKABLE bool openLink();

Q_SIGNALS:
    void storeChanged();
    void changed();

private:
    QCoro::Task<> runStart();
    QCoro::Task<> runSubmit(QString loginId, QString code);

    // Becomes null when the store is deleted, so start and submit test it before each request.
    QPointer<Store> m_store;
    // True from the start of a request until its coroutine ends; start and canSubmit both refuse
    // while it is set.
    bool m_busy = false;
    std::optional<QString> m_error;
    // Set together with the login id by a successful start; a failed start leaves both as they
    // were.
    std::optional<QString> m_loginURL;
    std::optional<QString> m_loginId;
    QString m_code;
    std::optional<QString> m_doneEmail;
    bool m_copied = false;
};
