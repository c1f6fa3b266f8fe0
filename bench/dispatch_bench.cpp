// The event dispatcher on a large account: 2,000 conversations, 5,000 users,
// 20 loaded histories of 500 messages. Targets: a "message" frame of about
// 400 bytes decoded and applied (conversation list model included) in at most
// 0.2 ms; a presence snapshot of 10,000 ids in at most 5 ms; a new user merged
// in at most 2 ms.
//
// BM_MessagePerTurn delivers one frame per event-loop turn, as the socket does,
// with the conversation list model attached, on this fixture and on a larger one
// (10,000 conversations, histories of 5,000 messages), into a loaded history or
// into a conversation whose history is not loaded. It reports the median and
// 90th percentile per event and how many times the settings file was replaced
// during the 1,000-frame burst. Targets: median at most 100 us; the large
// fixture and a loaded history at most 1.5x; at most two file replacements.
#include "api/SecretStore.h"
#include "store/ChatListModel.h"
#include "store/Store.h"
#include "util/Defaults.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>

namespace {

constexpr int kChats = 2000;
constexpr int kUsers = 5000;
constexpr int kHistories = 20;
constexpr int kHistoryLength = 500;

struct Size {
    int chats = kChats;
    int users = kUsers;
    int histories = kHistories;
    int historyLength = kHistoryLength;
};
const Size kLarge{10'000, kUsers, kHistories, 5'000};

User user(qint64 id)
{
    User u;
    u.id = id;
    u.username = QStringLiteral("user%1").arg(id, 5, 10, QLatin1Char('0'));
    return u;
}

struct Account {
    QTemporaryDir dir;
    std::unique_ptr<Store> store;
    qint64 nextMessage = 1'000'000;

    explicit Account(bool withListModel = true, Size size = {})
    {
        const int kChats = size.chats, kUsers = size.users, kHistories = size.histories,
                  kHistoryLength = size.historyLength;
        Defaults::setFilePath(dir.filePath(QStringLiteral("settings.vdat")));
        store = std::make_unique<Store>(SecretStore::sessionOnly());
        QCoreApplication::processEvents();
        store->setMe(user(1));
        QList<User> users;
        for (qint64 id = 1; id <= kUsers; ++id)
            users << user(id);
        store->setUsers(users);
        QList<ChatSummary> chats;
        for (qint64 id = 1; id <= kChats; ++id) {
            ChatSummary c;
            c.id = id;
            c.kind = id % 3 ? QStringLiteral("direct") : QStringLiteral("group");
            c.members = {user(1), user(2 + id % (kUsers - 1))};
            c.createdAt = 1'600'000'000'000 + (kChats - id) * 1000;
            chats << c;
        }
        store->setChats(chats);
        QHash<qint64, QList<Message>> histories;
        for (qint64 chat = 1; chat <= kHistories; ++chat) {
            QList<Message> list;
            for (int i = 0; i < kHistoryLength; ++i) {
                Message m;
                m.id = chat * 10'000 + i;
                m.chatId = chat;
                m.senderId = 2;
                m.senderName = QStringLiteral("user00002");
                m.text = QStringLiteral("history line %1").arg(i);
                m.createdAt = 1'600'000'000'000 + i;
                list << m;
            }
            histories.insert(chat, list);
        }
        store->setMessages(histories);
        if (withListModel)
            store->chatListModel();  // the list model follows every change
        QCoreApplication::processEvents();
    }

    ~Account()
    {
        // Nothing may write into the folder once it is gone.
        store.reset();
        Defaults::closeStandard();
    }

    QString messageFrame(qint64 chatId)
    {
        const qint64 id = ++nextMessage;
        const QJsonObject m{{QStringLiteral("id"), id},
                            {QStringLiteral("chatId"), chatId},
                            {QStringLiteral("senderId"), 2 + chatId % 100},
                            {QStringLiteral("senderName"), QStringLiteral("user%1").arg(2 + chatId % 100)},
                            {QStringLiteral("text"), QString(300, QLatin1Char('x'))},
                            {QStringLiteral("createdAt"), 1'700'000'000'000 + id}};
        return QString::fromUtf8(
            QJsonDocument(QJsonObject{{QStringLiteral("type"), QStringLiteral("message")}, {QStringLiteral("message"), m}})
                .toJson(QJsonDocument::Compact));
    }
};

void BM_MessageEvents(benchmark::State &state)
{
    Account a(state.range(0) != 0);
    QStringList frames;
    for (int i = 0; i < 10'000; ++i)
        frames << a.messageFrame(i % 4 == 0 ? 1 + i % kHistories : 1 + (i * 7919) % kChats);
    for (auto _ : state) {
        for (const auto &f : frames)
            a.store->handleEvent(f);
        QCoreApplication::processEvents();
    }
    state.SetItemsProcessed(state.iterations() * frames.size());
}
// Argument 1: with the conversation list model (the target); 0: the store alone.
BENCHMARK(BM_MessageEvents)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(1);

// Arguments: fixture (0: 2,000 conversations and histories of 500; 1: 10,000 and
// 5,000), target (0: conversations with no loaded history; 1: loaded histories).
void BM_MessagePerTurn(benchmark::State &state)
{
    const bool large = state.range(0) != 0;
    const bool loaded = state.range(1) != 0;
    const Size size = large ? kLarge : Size{};
    Account a(true, size);
    constexpr int kFrames = 1000;
    QStringList frames;
    for (int i = 0; i < kFrames; ++i)
        frames << a.messageFrame(loaded ? 1 + i % size.histories : size.histories + 1 + (i * 7919) % (size.chats - size.histories));
    std::vector<double> us;
    us.reserve(kFrames);
    quint64 replaced = 0;
    for (auto _ : state) {
        const quint64 before = Defaults::fileReplacements();
        QElapsedTimer burst;
        burst.start();
        for (const auto &f : frames) {
            QElapsedTimer t;
            t.start();
            a.store->handleEvent(f);
            QCoreApplication::processEvents();
            us.push_back(double(t.nsecsElapsed()) / 1000.0);
        }
        replaced = Defaults::fileReplacements() - before;
        state.counters["burst_ms"] = double(burst.elapsed());
    }
    std::sort(us.begin(), us.end());
    state.counters["median_us"] = us[us.size() / 2];
    state.counters["p90_us"] = us[us.size() * 9 / 10];
    state.counters["max_us"] = us.back();
    state.counters["file_replacements"] = double(replaced);
    state.SetItemsProcessed(state.iterations() * frames.size());
}
BENCHMARK(BM_MessagePerTurn)
    ->Args({0, 0})
    ->Args({0, 1})
    ->Args({1, 0})
    ->Args({1, 1})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

void BM_PresenceSnapshot(benchmark::State &state)
{
    Account a;
    QJsonArray ids;
    for (qint64 id = 1; id <= 10'000; ++id)
        ids.append(id);
    const QString frame = QString::fromUtf8(
        QJsonDocument(QJsonObject{{QStringLiteral("type"), QStringLiteral("presenceSnapshot")}, {QStringLiteral("onlineIds"), ids}})
            .toJson(QJsonDocument::Compact));
    for (auto _ : state)
        a.store->handleEvent(frame);
}
BENCHMARK(BM_PresenceSnapshot)->Unit(benchmark::kMillisecond);

void BM_UpsertNewUser(benchmark::State &state)
{
    Account a;
    qint64 next = kUsers + 1;
    for (auto _ : state)
        a.store->upsertUser(user(next++));
}
BENCHMARK(BM_UpsertNewUser)->Unit(benchmark::kMillisecond)->Iterations(200);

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
