// Merging into one loaded history of N messages ending in 3 unsent copies, with
// the timeline model following it. Targets at 10,000 messages: an upsert (insert
// before the unsent copies, or replace in place) in at most 50 us, the merge of an
// extra server's 50-message newest page in at most 2 ms, an older 50-message page
// with its duplicate filter in at most 1 ms; at most linear growth (100,000
// messages at most 12 times 10,000).
//
// Every case runs a fixed 2,000 calls on one history, so the occasional growth of
// its arrays is spread over them as it is in use.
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

// Ids first .. first + n - 1, then the unsent copies -1, -2, -3.
QList<Message> history(qint64 first, qint64 n)
{
    QList<Message> list;
    list.reserve(n + 3);
    for (qint64 id = first; id < first + n; ++id)
        list.append(message(id));
    for (qint64 id : {-1, -2, -3})
        list.append(message(id));
    return list;
}

QList<Message> page(qint64 first, qint64 n)
{
    QList<Message> list;
    for (qint64 id = first; id < first + n; ++id)
        list.append(message(id));
    return list;
}

struct History {
    QTemporaryDir dir;
    std::unique_ptr<Store> store;
    std::unique_ptr<MessageListModel> model;
    qint64 next = 0;

    explicit History(qint64 n, qint64 first = 1)
    {
        Defaults::setFilePath(dir.filePath(QStringLiteral("settings.vdat")));
        store = std::make_unique<Store>(SecretStore::sessionOnly());
        QCoreApplication::processEvents();
        store->setMessages({{kChat, history(first, n)}, {kOtherChat, {}}});
        model = std::make_unique<MessageListModel>(store.get());
        model->setChatId(kChat);
        next = first + n;
    }
};

void BM_UpsertInsert(benchmark::State &state)
{
    History h(state.range(0));
    for (auto _ : state)
        h.store->upsertMessage(message(h.next++));
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_UpsertInsert)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMicrosecond)->Iterations(2000);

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
BENCHMARK(BM_UpsertReplace)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMicrosecond)->Iterations(2000);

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
BENCHMARK(BM_UpsertOtherChat)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMicrosecond)->Iterations(2000);

// An extra server's newest page: the last 40 stored messages again (one of them
// edited) and 10 new ones.
void BM_RefreshMerge(benchmark::State &state)
{
    const qint64 n = state.range(0);
    History h(n);
    for (auto _ : state) {
        state.PauseTiming();
        QList<Message> fetched = page(n - 39, 50);
        fetched[5].text = QStringLiteral("edited");
        state.ResumeTiming();
        h.store->mergeNewestPage(kChat, fetched, true, true);
        // Back to the history it was.
        state.PauseTiming();
        h.store->mutateMessages([n](auto &all) {
            QList<Message> &list = all[kChat];
            list.remove(n, 10);
            list[n - 35] = message(n - 34);
        });
        state.ResumeTiming();
    }
}
BENCHMARK(BM_RefreshMerge)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMicrosecond)->Iterations(2000);

// An older 50-message page whose newest message is already stored.
void BM_OlderPage(benchmark::State &state)
{
    const qint64 n = state.range(0);
    constexpr qint64 first = 1'000'000;
    History h(n, first);
    for (auto _ : state) {
        state.PauseTiming();
        QList<Message> older = page(first - 49, 50);
        state.ResumeTiming();
        h.store->mergeOlderPage(kChat, std::move(older));
        // Back to the history it was, keeping the room the merge made in front.
        state.PauseTiming();
        h.store->mutateMessages([](auto &all) { all[kChat].remove(0, 49); });
        state.ResumeTiming();
    }
}
BENCHMARK(BM_OlderPage)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMicrosecond)->Iterations(2000);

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
