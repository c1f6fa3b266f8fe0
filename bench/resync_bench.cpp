// The full resynchronisation's cost on a large account: a bootstrap of 2,000
// conversations (5 members, a last message and read marks each) and 5,000
// users, about 4 MB, served from memory. Targets: decode plus the rebuild at
// most 150 ms, the rebuild (it blocks the window) at most 40 ms, the decode at
// most 3x a bare QJsonDocument::fromJson of the same bytes; 1,000 merges of one
// summary into that list at most 100 ms in total, each one row update or move.
#include "api/SecretStore.h"
#include "store/ChatListModel.h"
#include "store/Store.h"
#include "util/Defaults.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>

namespace {

constexpr int kChats = 2000;
constexpr int kUsers = 5000;

QJsonObject userJson(qint64 id)
{
    return {{"id", id}, {"username", QStringLiteral("user%1").arg(id)}, {"avatarAt", 1700000000000 + id},
            {"lastSeen", 1700000000000 + id}};
}

QByteArray bootstrapBytes()
{
    QJsonArray users;
    for (qint64 id = 1; id <= kUsers; ++id)
        users.append(userJson(id));
    QJsonArray chats;
    for (qint64 c = 1; c <= kChats; ++c) {
        QJsonArray members, reads;
        for (int m = 0; m < 5; ++m) {
            const qint64 uid = 1 + (c * 5 + m) % kUsers;
            members.append(userJson(uid));
            reads.append(QJsonObject{{"userId", uid}, {"lastReadId", c * 100 + m}, {"updatedAt", 1700000000000 + c}});
        }
        const QJsonObject last{{"id", c * 100 + 5}, {"chatId", c}, {"senderId", 1 + (c * 5) % kUsers},
                               {"senderName", "user"}, {"text", QStringLiteral("last message of conversation %1").arg(c)},
                               {"createdAt", 1700000000000 + c * 1000}};
        chats.append(QJsonObject{{"id", c}, {"kind", c % 3 ? "direct" : "group"}, {"title", QStringLiteral("chat %1").arg(c)},
                                 {"members", members}, {"lastMessage", last}, {"createdAt", 1690000000000 + c},
                                 {"tovakAgent", c % 2 == 0}, {"reads", reads}, {"unread", c % 4}});
    }
    const QJsonObject root{{"me", userJson(1)}, {"users", users}, {"chats", chats}, {"agentId", 2},
                           {"botIds", QJsonArray{2}}, {"claudeHost", QJsonObject{{"online", true}, {"mac", "m"}}},
                           {"builds", QJsonObject{}}};
    return QJsonDocument(root).toJson(QJsonDocument::Compact);
}

const QByteArray &bytes()
{
    static const QByteArray b = bootstrapBytes();
    return b;
}

struct Env {
    QTemporaryDir dir;
    std::unique_ptr<Store> store;
    Env()
    {
        Defaults::setFilePath(dir.filePath("settings.ini"));
        store = std::make_unique<Store>(SecretStore::sessionOnly());
        store->setServerURLString("http://127.0.0.1:1");
        store->setToken(QStringLiteral("t"));
        store->chatListModel();
    }
};

void BM_FromJson(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(QJsonDocument::fromJson(bytes()));
    state.counters["MB"] = bytes().size() / 1e6;
}
BENCHMARK(BM_FromJson)->Unit(benchmark::kMillisecond);

void BM_Decode(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(Json::decode<BootstrapResponse>(bytes()));
}
BENCHMARK(BM_Decode)->Unit(benchmark::kMillisecond);

void BM_Apply(benchmark::State &state)
{
    Env env;
    const BootstrapResponse reply = Json::decode<BootstrapResponse>(bytes());
    const Api c(QUrl("http://127.0.0.1:1"), QStringLiteral("t"));
    for (auto _ : state) {
        state.PauseTiming();
        BootstrapResponse copy = reply;
        // A decoded reply owns its lists: copy them here, not inside the apply.
        copy.chats.detach();
        copy.users.detach();
        env.store->setChats({});
        state.ResumeTiming();
        env.store->applyBootstrap(std::move(copy), c);
        env.store->chatListModel()->flush();
    }
}
BENCHMARK(BM_Apply)->Unit(benchmark::kMillisecond);

void BM_DecodeAndApply(benchmark::State &state)
{
    Env env;
    const Api c(QUrl("http://127.0.0.1:1"), QStringLiteral("t"));
    for (auto _ : state) {
        state.PauseTiming();
        env.store->setChats({});
        state.ResumeTiming();
        env.store->applyBootstrap(Json::decode<BootstrapResponse>(bytes()), c);
        env.store->chatListModel()->flush();
    }
}
BENCHMARK(BM_DecodeAndApply)->Unit(benchmark::kMillisecond);

void BM_Upsert1000(benchmark::State &state)
{
    Env env;
    const Api c(QUrl("http://127.0.0.1:1"), QStringLiteral("t"));
    env.store->applyBootstrap(Json::decode<BootstrapResponse>(bytes()), c);
    env.store->chatListModel()->flush();
    int resets = 0, rowChanges = 0;
    QObject::connect(env.store->chatListModel(), &QAbstractItemModel::modelReset, [&] { ++resets; });
    QObject::connect(env.store->chatListModel(), &QAbstractItemModel::rowsMoved, [&] { ++rowChanges; });
    QObject::connect(env.store->chatListModel(), &QAbstractItemModel::dataChanged, [&] { ++rowChanges; });
    qint64 t = 1800000000000;
    for (auto _ : state) {
        for (int i = 0; i < 1000; ++i) {
            ChatSummary chat = env.store->chats()[(i * 7) % kChats];
            chat.lastMessage->createdAt = ++t;
            env.store->upsertChat(std::move(chat));
            env.store->chatListModel()->flush();  // each merge reaches the view on its own
        }
    }
    if (resets)
        state.SkipWithError("the list model was reset");
    state.counters["rowSignalsPerUpsert"] = double(rowChanges) / (1000.0 * state.iterations());
}
BENCHMARK(BM_Upsert1000)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
