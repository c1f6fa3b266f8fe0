// The merge of an extra server's bootstrap runs on the main thread in one turn:
// 1,000 conversations and 2,000 users merged into a store that already holds
// 2,000 primary conversations. Targets: at most 40 ms (the primary resync's
// apply bound), and at most 2x the primary applyBootstrap of a reply of the same
// size beside as many held conversations, measured side by side in the same run
// (the counter "vsPrimaryApply").
#include "api/SecretStore.h"
#include "models/IDCodec.h"
#include "store/ChatListModel.h"
#include "store/Store.h"
#include "util/Defaults.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

constexpr int kPrimaryChats = 2000;
constexpr int kExtraChats = 1000;
constexpr int kExtraUsers = 2000;

User user(qint64 id)
{
    User u;
    u.id = id;
    u.username = QStringLiteral("user%1").arg(id);
    u.avatarAt = 1700000000000 + id;
    return u;
}

// A bootstrap reply with `chats` conversations (3 members and a last message each) and `users` users.
BootstrapResponse reply(int chats, int users, qint64 timeBase)
{
    BootstrapResponse r;
    r.me = user(1);
    for (qint64 id = 1; id <= users; ++id)
        r.users.append(user(id));
    for (qint64 c = 1; c <= chats; ++c) {
        ChatSummary s;
        s.id = c;
        s.kind = c % 3 ? QStringLiteral("direct") : QStringLiteral("group");
        s.title = QStringLiteral("chat %1").arg(c);
        for (int m = 0; m < 3; ++m)
            s.members.append(user(1 + (c * 3 + m) % users));
        Message last;
        last.id = c * 100 + 5;
        last.chatId = c;
        last.senderId = 2 + c % (users - 1);
        last.senderName = QStringLiteral("user");
        last.text = QStringLiteral("last message of conversation %1").arg(c);
        last.createdAt = timeBase + c * 1000;
        s.lastMessage = last;
        s.createdAt = timeBase - 1000000 + c;
        s.unread = c % 4;
        r.chats.append(s);
    }
    r.botIds = QList<qint64>{};
    return r;
}

struct Env {
    QTemporaryDir dir;
    std::unique_ptr<Store> store;
    Api primary{QUrl(QStringLiteral("http://127.0.0.1:1")), QStringLiteral("t")};
    Env()
    {
        Defaults::setFilePath(dir.filePath("settings.ini"));
        store = std::make_unique<Store>(SecretStore::sessionOnly());
        store->setServerURLString(QStringLiteral("http://127.0.0.1:1"));
        store->setToken(QStringLiteral("t"));
        ServerProfile p;
        p.serverId = 1;
        p.name = QStringLiteral("lab");
        p.url = QStringLiteral("http://127.0.0.1:2");
        store->setExtraServers({p});
        store->setServerTokens({{1, QStringLiteral("e")}});
        store->chatListModel();
    }
};

void BM_ExtraMerge(benchmark::State &state)
{
    Env env;
    env.store->applyBootstrap(reply(kPrimaryChats, 3000, 1700000000000), env.primary);
    env.store->chatListModel()->flush();
    const QList<ChatSummary> primaryChats = env.store->chats();
    const QList<User> primaryUsers = env.store->users();
    const BootstrapResponse extra = reply(kExtraChats, kExtraUsers, 1700000500000);
    const BootstrapResponse sameSize = reply(kExtraChats, kExtraUsers, 1700000500000);
    QList<ChatSummary> extraHeld = primaryChats;
    for (auto &c : extraHeld) {
        c.id = IDCodec::encode(c.id, 2);
        c.lastMessage->chatId = c.id;
    }
    int resets = 0;
    QObject::connect(env.store->chatListModel(), &QAbstractItemModel::modelReset, [&] { ++resets; });
    double mergeMs = 0, applyMs = 0;
    QElapsedTimer t;
    for (auto _ : state) {
        state.PauseTiming();
        env.store->setChats(primaryChats);
        env.store->setUsers(primaryUsers);
        env.store->chatListModel()->flush();
        BootstrapResponse copy = extra;
        copy.chats.detach();
        copy.users.detach();
        state.ResumeTiming();
        t.start();
        env.store->mergeExtraBootstrap(1, std::move(copy));
        env.store->chatListModel()->flush();
        mergeMs += t.nsecsElapsed() / 1e6;
        state.PauseTiming();
        // The primary apply of a reply of the same size, beside it.
        BootstrapResponse primaryCopy = sameSize;
        primaryCopy.chats.detach();
        primaryCopy.users.detach();
        // The mirror case: the primary's reply beside 2,000 conversations of an extra server.
        env.store->setChats(extraHeld);
        env.store->chatListModel()->flush();
        t.start();
        env.store->applyBootstrap(std::move(primaryCopy), env.primary);
        env.store->chatListModel()->flush();
        applyMs += t.nsecsElapsed() / 1e6;
        state.ResumeTiming();
    }
    if (resets)
        state.SkipWithError("the list model was reset by the merge");
    state.counters["mergeMs"] = mergeMs / double(state.iterations());
    state.counters["primaryApplyMs"] = applyMs / double(state.iterations());
    state.counters["vsPrimaryApply"] = applyMs > 0 ? mergeMs / applyMs : 0;
}
BENCHMARK(BM_ExtraMerge)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
