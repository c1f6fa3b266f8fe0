// The pairing sheet's logic: one pairing code per opening from the chosen
// server, as the QR payload {"v","url","fp","code"} and the code itself; or the
// reason it failed ("Server unreachable" when the store has no client for it).
#pragma once

#include "store/Store.h"

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

#include <QCoro/QCoroTask>

class PairingViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(Store *store READ store WRITE setStore NOTIFY storeChanged REQUIRED)
    // 0 = the primary server, others = extra servers.
    Q_PROPERTY(int serverId READ serverId WRITE setServerId NOTIFY serverIdChanged)
    // The payload's JSON text for the code image; "" until minted.
    Q_PROPERTY(QString qrText READ qrText NOTIFY resultChanged)
    Q_PROPERTY(QString code READ code NOTIFY resultChanged)
    // The failure text; "" when none.
    Q_PROPERTY(QString error READ error NOTIFY resultChanged)

public:
    explicit PairingViewModel(QObject *parent = nullptr);

    Store *store() const { return m_store; }
    void setStore(Store *store);
    int serverId() const { return m_serverId; }
    void setServerId(int id);
    QString qrText() const { return m_qrText; }
    QString code() const { return m_code; }
    QString error() const { return m_error; }

    // Asks for the code; once per view model (later calls do nothing).
    Q_INVOKABLE void mint();

signals:
    void storeChanged();
    void serverIdChanged();
    void resultChanged();

private:
    QCoro::Task<> run(Api client);

    QPointer<Store> m_store;
    int m_serverId = 0;
    bool m_started = false;
    QString m_qrText;
    QString m_code;
    QString m_error;
};
