// Small helpers shared by the extra-server files.
#pragma once

#include "store/Store.h"

#include <QPointer>
#include <QUuid>

#include <QCoro/QCoroTask>

#include <optional>

namespace Extra {

// What a run on one extra server holds on to across its awaits: the session, the
// server's generation and, for a run on a stored record, that record. A logout, a
// removal of the server or of the record makes the run stale, and a stale run writes
// nothing more.
class RunGuard {
public:
    RunGuard(Store *store, qint64 server, std::optional<QUuid> record = std::nullopt)
        : m_store(store), m_session(store->sessionCounter), m_server(server),
          m_generation(store->serverGeneration.value(server)), m_record(record)
    {
    }
    bool current() const
    {
        if (!m_store || m_store->sessionCounter != m_session ||
            m_store->serverGeneration.value(m_server) != m_generation)
            return false;
        if (!m_record)
            return true;
        for (const auto &p : m_store->extraServers())
            if (p.id == *m_record)
                return true;
        return false;
    }
    Store *store() const { return m_store; }

private:
    QPointer<Store> m_store;
    quint64 m_session;
    qint64 m_server;
    quint64 m_generation;
    std::optional<QUuid> m_record;
};

// The reply of a request, or none for any failure (status, network, decoding).
template <class T> QCoro::Task<std::optional<T>> attempt(QCoro::Task<T> call)
{
    try {
        co_return co_await std::move(call);
    } catch (...) {
        co_return std::nullopt;
    }
}

// The first stored record with this server number.
inline std::optional<ServerProfile> profileOf(const Store &store, qint64 server)
{
    for (const auto &p : store.extraServers())
        if (p.serverId == server)
            return p;
    return std::nullopt;
}

} // namespace Extra
