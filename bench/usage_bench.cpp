// The AI usage tab's model over a real Store holding 20 Claude accounts, each
// on 10 machines (the Mac and 9 extra servers), and 1,000 agent conversations
// (50 per account, spread over the machines). Targets, one core: building the
// tab's sections (first fill) at most 5 ms; one clock tick, which re-reads the
// cards' texts only, at most 0.5 ms.
#include "UsageModel.h"
#include "UsageRing.h"

#include "api/SecretStore.h"
#include "models/IDCodec.h"
#include "store/Store.h"
#include "util/Defaults.h"

#include <QGuiApplication>
#include <QTemporaryDir>

#include <vector>

#include <benchmark/benchmark.h>

namespace {

constexpr int kAccounts = 20;
// Counts the Mac as server 0, so the extra servers get ids 1 to 9.
constexpr int kMachines = 10;
constexpr int kChatsPerAccount = 50;

User user(qint64 id)
{
    User u;
    u.id = id;
    u.username = QStringLiteral("user%1").arg(id);
    return u;
}

QString email(int account)
{
    return QStringLiteral("acct%1@example.com").arg(account);
}

struct Env {
    // Declared before the store, so it is destroyed after it: the settings directory outlives the
    // store that was built on top of it.
    QTemporaryDir dir;
    std::unique_ptr<Store> store;
    Env()
    {
        // Set before the store is built, so that whatever goes through Defaults from here on lands
        // in the temporary directory.
        Defaults::setFilePath(dir.filePath("settings.ini"));
        store = std::make_unique<Store>(SecretStore::sessionOnly());
        store->setServerURLString(QStringLiteral("http://127.0.0.1:1"));
        store->setToken(QStringLiteral("t"));
        store->setMe(user(1));
        QList<ServerProfile> servers;
        QMap<qint64, QString> tokens, platforms, emails;
        QMap<qint64, qint64> meIds;
        QSet<qint64> extraBots;
        QMap<qint64, QList<ClaudeNamedAccount>> named;
        QList<ClaudeNamedAccount> all;
        // These entries carry no usage. The extra servers get this list as it is; the Mac gets a
        // copy with usage filled in further down.
        for (int a = 0; a < kAccounts; ++a)
            all.append(ClaudeNamedAccount{email(a), std::nullopt});
        platforms.insert(0, QStringLiteral("macos"));
        // Server 0 is left out because the Mac has no ServerProfile; its platform, email and
        // accounts are set on their own. Each extra server knows all 20 accounts but is signed in
        // to one: server 3 gets acct3.
        for (qint64 s = 1; s < kMachines; ++s) {
            ServerProfile p;
            p.serverId = s;
            p.name = QStringLiteral("lab%1").arg(s);
            p.url = QStringLiteral("http://127.0.0.1:%1").arg(2000 + s);
            servers.append(p);
            tokens.insert(s, QStringLiteral("e"));
            platforms.insert(s, QStringLiteral("linux"));
            meIds.insert(s, 1);
            // User 2 is the bot on every machine. On an extra server its id is encoded with the
            // server's number, and the chat members below use the same encoding, so the two match.
            extraBots.insert(IDCodec::encode(2, s));
            named.insert(s, all);
            emails.insert(s, email(int(s) % kAccounts));
        }
        store->setExtraServers(servers);
        store->setServerTokens(tokens);
        store->setServerMeId(meIds);
        store->setExtraBotIds(extraBots);
        store->setBotIds({2});
        store->setServerPlatform(platforms);
        store->setClaudeHostOnline(true);
        ClaudeUsage usage;
        usage.email = email(0);
        // Both reset times are fixed, and BM_ClockTick picks its start time to suit them: noon UTC
        // on the day the five-hour window resets at 14:00.
        usage.fiveHour = ClaudeUsageWindow{42.0, QStringLiteral("2025-01-01T14:00:00Z")};
        usage.sevenDay = ClaudeUsageWindow{12.0, QStringLiteral("2025-01-05T14:00:00Z")};
        store->setClaudeUsage(usage);
        emails.insert(0, email(0));
        store->setServerClaudeEmail(emails);
        // A copy, so that filling in usage leaves the plain list alone.
        QList<ClaudeNamedAccount> withUsage = all;
        for (auto &n : withUsage)
            n.usage = usage;
        store->setMacNamedAccounts(withUsage);
        store->setServerNamedAccounts(named);

        ChatList chats;
        QHash<qint64, QString> macAccounts;
        QMap<qint64, QHash<qint64, QString>> serverAccounts;
        // The last digit of i picks the machine and the digits before it pick the account, so the
        // two spread independently. For i = 237 the server is 7 and the account is 23 % 20 = 3.
        // Over 1,000 chats, each account gets 5 on each of the 10 machines, which makes its 50.
        // Using i % kAccounts for the account instead would tie it to the machine, as 10 divides
        // 20.
        for (int i = 0; i < kAccounts * kChatsPerAccount; ++i) {
            const qint64 server = i % kMachines;
            ChatSummary c;
            c.id = IDCodec::encode(10000 + i, server);
            c.kind = QStringLiteral("direct");
            c.title = QStringLiteral("session %1").arg(i);
            c.members = {user(IDCodec::encode(1, server)), user(IDCodec::encode(2, server))};
            if (server == 0)
                c.members = {user(1), user(2)};
            chats.append(c);
            // The chat's account is stored apart from the chat, keyed by the same encoded id: one
            // map for the Mac, and one per server for the others.
            const QString account = email((i / kMachines) % kAccounts);
            if (server == 0)
                macAccounts.insert(c.id, account);
            else
                serverAccounts[server].insert(c.id, account);
        }
        store->setChats(chats);
        store->setMacChatAccounts(macAccounts);
        store->setServerChatAccounts(serverAccounts);
    }
};

Env &env()
{
    // Built on the first call and then shared by the benchmarks. Each of them calls env() ahead of
    // its timed loop, so filling the store is not measured.
    static Env e;
    return e;
}

void BM_BuildSections(benchmark::State &state)
{
    Env &e = env();
    int sections = 0, rows = 0;
    for (auto _ : state) {
        // A new model for each iteration, since only the first setStore() on an empty model is a
        // first fill. Its destruction is timed as well.
        UsageModel model;
        model.setStore(e.store.get());  // the first fill
        sections = model.rowCount();
        // Starts again at zero in each iteration, so the counter shows the rows of one build and
        // not a sum that grows with the number of iterations.
        rows = 0;
        for (int i = 0; i < sections; ++i)
            rows += model.data(model.index(i), UsageModel::ChatsRole).value<UsageChatList *>()->count();
    }
    state.counters["sections"] = sections;
    state.counters["conversationRows"] = rows;
}
BENCHMARK(BM_BuildSections)->Unit(benchmark::kMillisecond);

// A rebuild that finds nothing changed (every store change triggers one).
void BM_RebuildUnchanged(benchmark::State &state)
{
    Env &e = env();
    UsageModel model;
    // The fill is done before the loop, and the loop leaves the store alone, so each rebuild()
    // meets the data the model already shows.
    model.setStore(e.store.get());
    for (auto _ : state)
        model.rebuild();
}
BENCHMARK(BM_RebuildUnchanged)->Unit(benchmark::kMillisecond);

// One tick of the clock: every card of every account recomputes its texts.
void BM_ClockTick(benchmark::State &state)
{
    Env &e = env();
    UsageModel model;
    model.setStore(e.store.get());
    std::vector<std::unique_ptr<UsageWindowFace>> faces;
    for (int i = 0; i < model.rowCount(); ++i)
        for (const QVariant &w : model.data(model.index(i), UsageModel::WindowsRole).toList()) {
            // The face gets copies of the window's values, so the timed loop works on the faces
            // alone and never asks the model.
            const QVariantMap m = w.toMap();
            auto face = std::make_unique<UsageWindowFace>();
            face->setWindow(m.value("window").toDouble());
            face->setUtilization(m.value("utilization"));
            face->setResetsAt(m.value("resetsAt").toString());
            faces.push_back(std::move(face));
        }
    // Two hours before the five-hour windows reset. At 30 seconds a tick, tick 240 reaches 14:00,
    // and longer runs go on with times past that reset.
    QDateTime now(QDate(2025, 1, 1), QTime(12, 0), Qt::UTC);
    qsizetype chars = 0;
    for (auto _ : state) {
        // Moves on before the faces are told, so no tick hands them the time they already have.
        now = now.addSecs(30);
        for (auto &f : faces) {
            f->setNow(now);
            // Every text is read and its length summed, and the sum goes to DoNotOptimize after
            // the loop, so the compiler can't drop the reads.
            chars += f->utilText().size() + f->elapsedText().size() + f->countdownText().size()
                     + f->resetClockText().size() + (f->overPace() ? 1 : 0);
        }
    }
    benchmark::DoNotOptimize(chars);
    state.counters["cards"] = double(faces.size());
}
BENCHMARK(BM_ClockTick)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    // Qt takes its own options out of argc and argv first; benchmark::Initialize then parses what
    // is left.
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
