// The conversation screen's timeline over a real Store: one conversation of N
// messages (three senders over 30 days, 5 % control and working messages, three
// unsent copies at the end). Targets at 10,000 messages, one core: first fill at
// most 15 ms; one new message at most 0.2 ms of model work; an older page of 50 at
// most 1 ms; an unsent copy replaced by its confirmed message at most 0.2 ms; one
// new message in an agent session at most 2 ms of the screen's own work (rows,
// bar values, read watch) plus one call of each store reader it shows. 100,000
// messages at most 12 times the time of 10,000.
//
// Each case but the first fill runs a fixed number of calls on one history, so the
// occasional growth of its arrays is spread over them as it is in use.
#include "api/SecretStore.h"
#include "chat/ChatViewModel.h"
#include "chat/TimelineModel.h"
#include "StoreForeign.h"
#include "store/Store.h"
#include "util/Defaults.h"

#include <QGuiApplication>
#include <QLoggingCategory>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

constexpr qint64 kChat = 42;
constexpr qint64 kAnn = 1;
constexpr qint64 kBot = 7;
constexpr qint64 kDayMs = 86'400'000;
constexpr qint64 kStart = 1'735'689'600'000;  // 2025-01-01 00:00 UTC

User user(qint64 id, const QString &name) { return User{id, name, {}, {}, {}, {}, {}, {}}; }

Message message(qint64 id, qint64 n, qint64 sender)
{
    Message m;
    m.id = id;
    m.chatId = kChat;
    m.senderId = sender;
    m.senderName = sender == kAnn ? QStringLiteral("ann") : sender == 3 ? QStringLiteral("bob")
                                                                         : QStringLiteral("proj-bot");
    // Spread over 30 days in id order.
    m.createdAt = kStart + (id * 30 * kDayMs) / std::max<qint64>(1, n);
    m.text = QStringLiteral("message %1 with a line of ordinary text").arg(id);
    if (id % 20 == 7)
        m.text = QStringLiteral("\x02" "CCCTL {\"op\":\"getprefs\"}");
    else if (id % 20 == 13)
        m.text = QStringLiteral("💭 Claude is working…\nstep");
    m.isPending = id < 0;
    return m;
}

QList<Message> history(qint64 first, qint64 n, const QList<qint64> &senders)
{
    QList<Message> list;
    list.reserve(n + 3);
    for (qint64 id = first; id < first + n; ++id)
        list.append(message(id, first + n, senders.at(id % senders.size())));
    for (qint64 id : {-1, -2, -3}) {
        Message m = message(first + n - 1, first + n, kAnn);
        m.id = id;
        m.createdAt = kStart + 30 * kDayMs - 1;
        m.isPending = true;
        list.append(m);
    }
    return list;
}

struct Conversation {
    QTemporaryDir dir;
    std::unique_ptr<Store> store;
    qint64 next = 0;
    qint64 n = 0;

    Conversation(qint64 count, bool session, qint64 first = 1) : n(count)
    {
        Defaults::setFilePath(dir.filePath(QStringLiteral("settings.vdat")));
        store = std::make_unique<Store>(SecretStore::sessionOnly());
        QCoreApplication::processEvents();
        store->setMe(user(kAnn, QStringLiteral("ann")));
        store->setBotIds({kBot});
        ChatSummary chat;
        chat.id = kChat;
        if (session) {
            chat.kind = QStringLiteral("direct");
            chat.members = {user(kAnn, QStringLiteral("ann")), user(kBot, QStringLiteral("proj-bot"))};
        } else {
            chat.kind = QStringLiteral("group");
            chat.title = QStringLiteral("Crew");
            chat.members = {user(kAnn, QStringLiteral("ann")), user(3, QStringLiteral("bob")),
                            user(4, QStringLiteral("cleo"))};
        }
        store->setChats({chat});
        const QList<qint64> senders = session ? QList<qint64>{kAnn, kBot, kBot} : QList<qint64>{kAnn, 3, 4};
        store->setMessages({{kChat, history(first, count, senders)}});
        next = first + count;
    }
    Message fresh()
    {
        Message m = message(next, next, next % 2 ? 3 : kBot);
        m.id = next++;
        // The newest day, as the unsent copies after it.
        m.createdAt = kStart + 30 * kDayMs - 1;
        m.text = QStringLiteral("a new message");
        return m;
    }
};

void BM_FirstFill(benchmark::State &state)
{
    Conversation c(state.range(0), false);
    for (auto _ : state) {
        TimelineModel model(c.store.get(), kChat);
        benchmark::DoNotOptimize(model.rowCount());
    }
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_FirstFill)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);

void BM_NewMessage(benchmark::State &state)
{
    Conversation c(state.range(0), false);
    TimelineModel model(c.store.get(), kChat);
    for (auto _ : state)
        c.store->upsertMessage(c.fresh());
}
BENCHMARK(BM_NewMessage)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMicrosecond)->Iterations(500);

void BM_OlderPage(benchmark::State &state)
{
    const qint64 n = state.range(0);
    constexpr qint64 first = 1'000'000;
    Conversation c(n, false, first);
    TimelineModel model(c.store.get(), kChat);
    for (auto _ : state) {
        state.PauseTiming();
        QList<Message> older;
        for (qint64 id = first - 50; id < first; ++id)
            older.append(message(id, first + n, 3));
        state.ResumeTiming();
        c.store->mergeOlderPage(kChat, std::move(older));
        state.PauseTiming();
        c.store->mutateMessages([](auto &all) { all[kChat].remove(0, 50); });
        state.ResumeTiming();
    }
}
BENCHMARK(BM_OlderPage)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMicrosecond)->Iterations(200);

// The send path's swap: the unsent copy goes, its confirmed message comes.
void BM_UnsentReplaced(benchmark::State &state)
{
    Conversation c(state.range(0), false);
    TimelineModel model(c.store.get(), kChat);
    qint64 temp = -4;
    for (auto _ : state) {
        state.PauseTiming();
        Message copy = c.fresh();
        copy.id = temp--;
        copy.isPending = true;
        c.store->upsertMessage(copy);
        Message stored = c.fresh();
        state.ResumeTiming();
        c.store->removeMessage(kChat, copy.id);
        c.store->upsertMessage(stored);
    }
}
BENCHMARK(BM_UnsentReplaced)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMicrosecond)->Iterations(500);

// The whole screen's model of an agent session: rows, the bars read on the next
// turn of the event loop, the read watch.
void BM_SessionNewMessage(benchmark::State &state)
{
    Conversation c(state.range(0), true);
    StoreForeign::setInstance(c.store.get());
    ChatViewModel vm;
    vm.setChatId(kChat);
    QCoreApplication::processEvents();
    for (auto _ : state) {
        c.store->upsertMessage(c.fresh());
        QCoreApplication::processEvents();
    }
    StoreForeign::setInstance(nullptr);
}
BENCHMARK(BM_SessionNewMessage)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMicrosecond)->Iterations(300);

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false"));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
