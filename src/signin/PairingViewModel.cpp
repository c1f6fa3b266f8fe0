/*
 * Fetches one pairing code from the chosen server and publishes either the QR text with the code
 * or an error. The store and the server id must be set before mint, which reads both when called.
 * The same resultChanged reports success and failure.
 */
#include "signin/PairingViewModel.h"

#include "api/CloudAccount.h"

PairingViewModel::PairingViewModel(QObject *parent) : QObject(parent) {}

void PairingViewModel::setStore(Store *store)
{
    if (m_store == store)
        return;
    m_store = store;
    emit storeChanged();
}

void PairingViewModel::setServerId(int id)
{
    if (m_serverId == id)
        return;
    m_serverId = id;
    emit serverIdChanged();
}

void PairingViewModel::mint()
{
    if (m_started || !m_store)
        return;
    // Not reset after a failure, so that result is final for this object. A call without a store
    // does not use up the attempt.
    m_started = true;
    const std::optional<Api> client = m_store->apiFor(m_serverId);
    if (!client) {
        m_error = QStringLiteral("Server unreachable");
        emit resultChanged();
        return;
    }
    run(*client);
}

// The client is taken by value, because mint's local copy can be gone when the reply arrives.
QCoro::Task<> PairingViewModel::run(Api client)
{
    QPointer<PairingViewModel> self = this;
    try {
        const Api::PairCodeResponse reply = co_await client.pairCode();
        if (!self)
            co_return;  // the sheet closed: the late reply is dropped
        PairingPayload payload;
        payload.url = client.base.toString(QUrl::FullyEncoded);
        payload.fp = reply.fingerprint;
        payload.code = reply.code;
        m_qrText = payload.qrString();
        m_code = reply.code;
    } catch (...) {
        const QString text = CloudAccount::describe(std::current_exception());
        if (!self)
            co_return;
        m_error = text;
    }
    emit resultChanged();
}
