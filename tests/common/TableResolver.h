// A HostResolver answering from a table (a missing host: no address). While
// held, answers wait until release(), so a test can look at the state before
// the lookup ends.
#pragma once

#include "platform/HostResolver.h"

#include <QCoro/QCoroSignal>

#include <QHash>
#include <QObject>
#include <QStringList>

#include <memory>

class TableResolver : public HostResolver {
public:
    QHash<QString, QString> table;
    QStringList asked;

    void hold() { if (!m_gate) m_gate = std::make_unique<QObject>(); }
    // Lets every waiting answer through (the gate's destruction wakes them).
    void release() { m_gate.reset(); }

    QCoro::Task<std::optional<QString>> resolve(QString host) override
    {
        asked << host;
        if (m_gate)
            co_await qCoro(m_gate.get(), &QObject::destroyed);
        if (table.contains(host))
            co_return table.value(host);
        co_return std::nullopt;
    }

private:
    std::unique_ptr<QObject> m_gate;
};
