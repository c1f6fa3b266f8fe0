// The rescue agent card's state: the three commands (relaunch, restart, roll
// back), each with its own request in flight and its 8 s "sent" state, and the
// roll-back waiting for confirmation.
//
// A button is disabled while its own request is in flight, so a double click
// sends one command. A refused or failed command changes nothing.
#pragma once

#include "store/Store.h"

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <QCoro/QCoroTask>

class RescueModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(Store *store READ store WRITE setStore NOTIFY storeChanged REQUIRED)
    Q_PROPERTY(bool relaunchInFlight READ relaunchInFlight NOTIFY changed)
    Q_PROPERTY(bool restartInFlight READ restartInFlight NOTIFY changed)
    Q_PROPERTY(bool rollbackInFlight READ rollbackInFlight NOTIFY changed)
    Q_PROPERTY(bool relaunchSent READ relaunchSent NOTIFY changed)
    Q_PROPERTY(bool restartSent READ restartSent NOTIFY changed)
    Q_PROPERTY(bool rollbackSent READ rollbackSent NOTIFY changed)
    // Versions to go back, waiting for confirmation; 0 while none is.
    Q_PROPERTY(int rollbackConfirmSteps READ rollbackConfirmSteps NOTIFY changed)
    Q_PROPERTY(QString rollbackDialogTitle READ rollbackDialogTitle NOTIFY changed)
    // The version menu's entries, 1 to 5 versions back.
    Q_PROPERTY(QStringList rollbackOptions READ rollbackOptions CONSTANT)

public:
    static constexpr int kMaxSteps = 5;

    explicit RescueModel(QObject *parent = nullptr);

    Store *store() const { return m_store; }
    void setStore(Store *store);

    bool relaunchInFlight() const { return m_relaunch.inFlight; }
    bool restartInFlight() const { return m_restart.inFlight; }
    bool rollbackInFlight() const { return m_rollback.inFlight; }
    bool relaunchSent() const { return m_relaunch.sent; }
    bool restartSent() const { return m_restart.sent; }
    bool rollbackSent() const { return m_rollback.sent; }
    int rollbackConfirmSteps() const { return m_confirmSteps; }
    QString rollbackDialogTitle() const { return dialogTitle(m_confirmSteps); }
    QStringList rollbackOptions() const;

    // "Previous version (−1)", "Go back −n".
    Q_INVOKABLE static QString optionLabel(int steps);
    // "Roll back to the previous version?" for 1 (and for none), "Roll back −n?".
    Q_INVOKABLE static QString dialogTitle(int steps);

    Q_INVOKABLE void relaunch();
    Q_INVOKABLE void restart();
    Q_INVOKABLE void rollback(int steps);

    // The roll-back button (1) and the version menu (1 to 5) ask for confirmation.
    Q_INVOKABLE void askRollback(int steps);
    // The dialog's "Roll back": reads the chosen steps (1 when none), clears them, sends.
    Q_INVOKABLE void confirmRollback();
    // "Cancel" or any other dismissal of the dialog.
    Q_INVOKABLE void cancelRollback();

Q_SIGNALS:
    void storeChanged();
    void changed();

private:
    struct Command {
        bool inFlight = false;
        bool sent = false;
    };
    enum class Kind { relaunch, restart, rollback };
    Command &command(Kind kind);
    void start(Kind kind, int steps);
    QCoro::Task<> run(Kind kind, int steps);

    QPointer<Store> m_store;
    Command m_relaunch, m_restart, m_rollback;
    int m_confirmSteps = 0;
};
