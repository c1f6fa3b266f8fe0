// The first-run sign-in screen's logic: the browser sign-in to the maker's
// account, then the account's servers connected through their invites (the
// first one signs the store in, and the gate leaves this screen). Also holds
// the name and invite-code steps' state and operations.
#pragma once

#include "store/Store.h"

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

#include <QCoro/QCoroTask>

class LoginViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(Store *store READ store WRITE setStore NOTIFY storeChanged REQUIRED)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    // The browser handed the sign-in back: the account's servers are being
    // connected ("Signing in…") until the session starts or fails.
    Q_PROPERTY(bool finishing READ finishing NOTIFY busyChanged)
    // This screen's own error line; "" when none.
    Q_PROPERTY(QString localHint READ localHint NOTIFY localHintChanged)
    // The account site's host, named in the caption.
    Q_PROPERTY(QString accountHost READ accountHost CONSTANT)
    Q_PROPERTY(Step step READ step NOTIFY stepChanged)
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY nameChanged)
    Q_PROPERTY(QString inviteCode READ inviteCode WRITE setInviteCode NOTIFY inviteCodeChanged)
    Q_PROPERTY(bool autoProbing READ autoProbing CONSTANT)
    Q_PROPERTY(QString trimmedName READ trimmedName NOTIFY nameChanged)
    // The saved guest server's host while the store has no session; "" when none.
    Q_PROPERTY(QString invitedHost READ invitedHost NOTIFY formChanged)
    // The name step's "Continue": a name and no sign-in running.
    Q_PROPERTY(bool canContinue READ canContinue NOTIFY formChanged)
    // The code step's "Join": an invite beyond blanks and no sign-in running.
    Q_PROPERTY(bool canJoin READ canJoin NOTIFY formChanged)

public:
    enum Step { NameStep, CodeStep };
    Q_ENUM(Step)

    explicit LoginViewModel(QObject *parent = nullptr);

    Store *store() const { return m_store; }
    void setStore(Store *store);
    bool busy() const { return m_busy; }
    bool finishing() const { return m_busy && m_finishing; }
    QString localHint() const { return m_localHint; }
    QString accountHost() const;
    Step step() const { return m_step; }
    QString name() const { return m_name; }
    void setName(const QString &name);
    QString inviteCode() const { return m_inviteCode; }
    // Auto-join: a text with "@" written into the empty field joins at once.
    void setInviteCode(const QString &code);
    bool autoProbing() const { return false; }

    // The name without blanks at both ends.
    QString trimmedName() const;
    // The host of the saved guest server while the store has no session.
    std::optional<QString> invitedServerHost() const;
    QString invitedHost() const { return invitedServerHost().value_or(QString()); }
    bool canContinue() const { return !m_busy && !trimmedName().isEmpty(); }
    bool canJoin() const;
    // The account's name, else the e-mail's part before the first "@", else "User".
    static QString loginNameFor(const std::optional<QString> &name, const std::optional<QString> &email);

    Q_INVOKABLE void signInWithVelloran();
    // Ends a browser sign-in that waits for the site (the browser reports no cancel).
    Q_INVOKABLE void cancelSignIn();
    Q_INVOKABLE void continueWithName();
    Q_INVOKABLE void joinInvite();
    // The code step's "Continue" when the invited server is known: the name
    // sign-in on the current primary server.
    Q_INVOKABLE void continueOnInvitedServer();
    // "Back" in the code step.
    Q_INVOKABLE void back() { setStep(NameStep); }

signals:
    void storeChanged();
    void busyChanged();
    void localHintChanged();
    void stepChanged();
    void nameChanged();
    void inviteCodeChanged();
    void formChanged();

private:
    QCoro::Task<> runWebSignIn();
    QCoro::Task<> runNameSignIn(QString name, bool byName);
    QCoro::Task<> runJoin(QString name, QString code);
    void setBusy(bool busy);
    void setLocalHint(const QString &hint);
    void setStep(Step step);

    QPointer<Store> m_store;
    bool m_busy = false;
    bool m_finishing = false;
    QString m_localHint;
    Step m_step = NameStep;
    QString m_name;
    QString m_inviteCode;
};
