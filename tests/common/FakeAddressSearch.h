// An address suggestion backend for tests, standing in for a platform service
// that does not exist here. Each fragment is answered from `table` after a
// queued turn of the event loop (or `delayMs` later); `fail` answers with a
// failure instead. Every setQueryFragment and cancel call is recorded.
//
//   auto fake = FakeAddressSearch::install();   // the next backends are fakes
//   fake->table["Rue"] = {{"Rue de Rivoli", "Paris"}};
#pragma once

#include "platform/AddressSearch.h"

#include <QHash>
#include <QPointer>
#include <QStringList>
#include <QTimer>

#include <memory>

struct FakeAddressScript {
    QHash<QString, QList<AddressSuggestion>> table;
    // Answers with failed() instead of results.
    bool fail = false;
    int delayMs = 0;
    QStringList fragments;
    int cancels = 0;
    // Answers sent (results or failures).
    int answers = 0;
};

class FakeAddressSearch : public AddressSearchBackend {
    Q_OBJECT
public:
    explicit FakeAddressSearch(std::shared_ptr<FakeAddressScript> script) : m_script(std::move(script)) {}

    // Installs a factory that makes fakes sharing one script; the returned script
    // stays valid after the factory is removed.
    static std::shared_ptr<FakeAddressScript> install()
    {
        auto script = std::make_shared<FakeAddressScript>();
        AddressSearchBackend::setFactoryForTesting(
            [script] { return std::make_unique<FakeAddressSearch>(script); });
        return script;
    }
    static void uninstall() { AddressSearchBackend::setFactoryForTesting({}); }

    void setQueryFragment(const QString &fragment) override
    {
        m_script->fragments << fragment;
        const std::shared_ptr<FakeAddressScript> script = m_script;
        QTimer::singleShot(script->delayMs, this, [this, script, fragment] {
            ++script->answers;
            if (script->fail)
                emit failed();
            else
                emit resultsReady(script->table.value(fragment));
        });
    }
    void cancel() override { ++m_script->cancels; }

private:
    std::shared_ptr<FakeAddressScript> m_script;
};
