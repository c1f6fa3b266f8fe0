// The agent state readers on the hot paths: the marker capture of one 4 KB agent
// message; one timeline redraw of a 2,000- and a 4,000-message session (every
// prompt's state plus the backlog); the conversation list's per-row readers for
// 1,000 conversations (50 with 1,000 loaded messages), and the list model's
// re-read of them; and the global deploy refresh after one incoming message with
// no deploy anywhere.
#include "api/SecretStore.h"
#include "store/ChatListModel.h"
#include "store/Store.h"
#include "util/Defaults.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

constexpr qint64 kMe = 1, kBot = 2;

User user(qint64 id)
{
    User u;
    u.id = id;
    u.username = QStringLiteral("user%1").arg(id);
    return u;
}

ChatSummary chat(qint64 id)
{
    ChatSummary c;
    c.id = id;
    c.kind = QStringLiteral("direct");
    c.createdAt = 1;
    c.members = {user(kMe), user(kBot)};
    return c;
}

Message msg(qint64 id, qint64 chatId, qint64 sender, QString text)
{
    Message m;
    m.id = id;
    m.chatId = chatId;
    m.senderId = sender;
    m.text = std::move(text);
    m.createdAt = id;
    return m;
}

QList<Message> history(qint64 chatId, int n, qint64 firstId)
{
    QList<Message> out;
    for (int i = 0; i < n; ++i)
        out.append(msg(firstId + i, chatId, i % 2 ? kBot : kMe, QStringLiteral("message %1").arg(i)));
    return out;
}

struct Env {
    QTemporaryDir dir;
    std::unique_ptr<Store> store;
    Env()
    {
        Defaults::setFilePath(dir.filePath(QStringLiteral("settings.vdat")));
        store = std::make_unique<Store>(SecretStore::sessionOnly());
        store->setMe(user(kMe));
        store->setBotIds({kBot});
    }
};

void BM_CaptureMarkers(benchmark::State &state)
{
    Env env;
    env.store->setChats({chat(100)});
    QString text = QStringLiteral("💭 Claude is working…\n");
    while (text.size() < 3800)
        text += QStringLiteral("Some progress text of the agent, line after line.\n");
    for (const char *line : {"CCTOK=5000,100,20,3", "CCMODEL=claude-opus-y", "CCEFF=high", "CCACCT=a@b.io",
                             "CCSEEN=40", "CCMSG=41", "CCCHROME=1", "CCDONE=39"})
        text += QStringLiteral("\x02") + QLatin1String(line) + QLatin1Char('\n');
    const Message m = msg(42, 100, kBot, text);
    for (auto _ : state)
        env.store->captureAllCCMarkers(m);
}
BENCHMARK(BM_CaptureMarkers)->Unit(benchmark::kMicrosecond);

void BM_TimelineRedraw(benchmark::State &state)
{
    Env env;
    env.store->setChats({chat(100)});
    env.store->setMessages({{100, history(100, int(state.range(0)), 1)}});
    const QList<Message> list = env.store->messages().value(100);
    for (auto _ : state) {
        for (const auto &m : list)
            benchmark::DoNotOptimize(env.store->ccStatus(m));
        benchmark::DoNotOptimize(env.store->backloggedMessages(100));
    }
}
BENCHMARK(BM_TimelineRedraw)->Arg(2000)->Arg(4000)->Unit(benchmark::kMillisecond);

void fillList(Store &s)
{
    QList<ChatSummary> chats;
    QHash<qint64, QList<Message>> loaded;
    for (int i = 0; i < 1000; ++i) {
        ChatSummary c = chat(1000 + i);
        c.lastMessage = msg(10'000'000 + i, c.id, kBot, QStringLiteral("last"));
        chats.append(c);
        if (i % 20 == 0)
            loaded.insert(c.id, history(c.id, 1000, 1 + i * 10'000));
    }
    s.setChats(chats);
    s.setMessages(loaded);
}

void BM_ListRows(benchmark::State &state)
{
    Env env;
    fillList(*env.store);
    const QList<ChatSummary> chats = env.store->chats();
    for (auto _ : state)
        for (const auto &c : chats) {
            benchmark::DoNotOptimize(env.store->latestVisibleMessage(c.id));
            benchmark::DoNotOptimize(env.store->userActivityAt(c));
            benchmark::DoNotOptimize(env.store->ccWorking(c.id));
            benchmark::DoNotOptimize(env.store->ccStatusLine(c.id));
            benchmark::DoNotOptimize(env.store->activeDeploy(c.id));
        }
}
BENCHMARK(BM_ListRows)->Unit(benchmark::kMillisecond);

void BM_RefreshGlobalDeploy(benchmark::State &state)
{
    Env env;
    fillList(*env.store);
    for (auto _ : state)
        env.store->refreshDeploys();
}
BENCHMARK(BM_RefreshGlobalDeploy)->Unit(benchmark::kMillisecond);

// The conversation list model after a change of the histories that names no
// conversation (the worst case): every row's agent values are read again and
// compared; only the changed row (its preview) is told.
void BM_ListModelAgentRefresh(benchmark::State &state)
{
    Env env;
    fillList(*env.store);
    ChatListModel *model = env.store->chatListModel();
    const qint64 chatId = env.store->chats().first().id;
    qint64 next = 50'000'000;
    for (auto _ : state) {
        env.store->mutateMessages([&](auto &all) { all[chatId].append(msg(next++, chatId, kBot, QStringLiteral("x"))); });
        model->flushAgent();
    }
}
BENCHMARK(BM_ListModelAgentRefresh)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false\nvelloran.info=false"));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
