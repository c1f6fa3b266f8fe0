// Merging into one loaded history of N messages ending in 3 unsent copies, with
// the timeline model following it. Targets: an upsert (insert before the unsent
// copies, or replace in place) in at most 50 us at 10,000 messages, and at most
// linear growth (100,000 messages at most 12 times 10,000).
#include "api/SecretStore.h"
#include "store/MessageListModel.h"
#include "store/Store.h"
#include "util/Defaults.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

constexpr qint64 kChat = 7;
constexpr qint64 kOtherChat = 8;

Message message(qint64 id)
{
    Message m;
    m.id = id;
    m.chatId = kChat;
    m.senderId = 2;
    m.senderName = QStringLiteral("ann");
    m.text = QStringLiteral("message %1 with a line of ordinary text").arg(id);
    m.createdAt = 1'700'000'000'000 + id;
    m.isPending = id < 0;
    return m;
}

struct History {
    QTemporaryDir dir;
    std::unique_ptr<Store> store;
    std::unique_ptr<MessageListModel> model;
    qint64 next = 0;

    explicit History(qint64 n)
    {
        Defaults::setFilePath(dir.filePath(QStringLiteral("settings.vdat")));
        store = std::make_unique<Store>(SecretStore::sessionOnly());
        QCoreApplication::processEvents();
        QList<Message> list;
        list.reserve(n + 3);
        for (qint64 id = 1; id <= n; ++id)
            list.append(message(id));
        for (qint64 id : {-1, -2, -3})
            list.append(message(id));
        store->setMessages({{kChat, list}, {kOtherChat, {}}});
        model = std::make_unique<MessageListModel>(store.get());
        model->setChatId(kChat);
        next = n + 1;
    }
};

void BM_UpsertInsert(benchmark::State &state)
{
    History h(state.range(0));
    for (auto _ : state)
        h.store->upsertMessage(message(h.next++));
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_UpsertInsert)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMicrosecond)->Iterations(200);

void BM_UpsertReplace(benchmark::State &state)
{
    History h(state.range(0));
    qint64 i = 0;
    for (auto _ : state) {
        Message m = message(state.range(0) / 2);
        m.text = QStringLiteral("edited %1").arg(i++);
        h.store->upsertMessage(m);
    }
}
BENCHMARK(BM_UpsertReplace)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMicrosecond)->Iterations(200);

// A message merged into another conversation while this one is shown: the timeline
// should not have to look at its own history.
void BM_UpsertOtherChat(benchmark::State &state)
{
    History h(state.range(0));
    for (auto _ : state) {
        Message m = message(h.next++);
        m.chatId = kOtherChat;
        h.store->upsertMessage(m);
    }
}
BENCHMARK(BM_UpsertOtherChat)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMicrosecond)->Iterations(200);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false"));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
