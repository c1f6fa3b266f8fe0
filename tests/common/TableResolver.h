// A HostResolver answering from a table (a missing host: no address). While
// held, answers wait until release(), so a test can look at the state before
// the lookup ends.
#pragma once

#include "platform/HostResolver.h"

#include <QCoro/QCoroTimer>

#include <QHash>
#include <QStringList>

#include <memory>

class TableResolver : public HostResolver {
public:
    QHash<QString, QString> table;
    QStringList asked;

    void hold() { m_held = true; }
    // Lets every waiting answer through.
    void release() { m_held = false; }

    QCoro::Task<std::optional<QString>> resolve(QString host) override
    {
        asked << host;
        while (m_held)
            co_await QCoro::sleepFor(std::chrono::milliseconds(2));
        if (table.contains(host))
            co_return table.value(host);
        co_return std::nullopt;
    }

private:
    bool m_held = false;
};
