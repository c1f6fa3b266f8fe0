// The Machines tab's grouping and the Monitor's rows over a real Store: 300
// watched sites on 40 hosts, 20 extra servers and 500 agent conversations.
// Targets, one core: grouping the Machines rows at most 3 ms; a status change
// of one site (one row re-read, no regrouping) at most 0.3 ms; the Monitor rows
// of a reply with 200 custom fields (a quarter "ago" with dates) at most 1 ms.
#include "MachinesModel.h"
#include "MonitorRows.h"

#include "api/SecretStore.h"
#include "models/IDCodec.h"
#include "store/Store.h"
#include "util/Defaults.h"

#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

constexpr int kSites = 300;
constexpr int kHosts = 40;
constexpr int kServers = 20;
constexpr int kChats = 500;

User user(qint64 id)
{
    User u;
    u.id = id;
    u.username = QStringLiteral("user%1").arg(id);
    return u;
}

struct Env {
    QTemporaryDir dir;
    std::unique_ptr<Store> store;
    QList<FleetProject> sites;
    Env()
    {
        Defaults::setFilePath(dir.filePath("settings.ini"));
        store = std::make_unique<Store>(SecretStore::sessionOnly());
        store->setServerURLString(QStringLiteral("http://127.0.0.1:1"));
        store->setToken(QStringLiteral("t"));
        store->setMe(user(1));
        QList<ServerProfile> servers;
        QMap<qint64, QString> tokens;
        QSet<qint64> extraBots;
        for (qint64 s = 1; s <= kServers; ++s) {
            ServerProfile p;
            p.serverId = s;
            p.name = QStringLiteral("lab%1").arg(s);
            // Half the servers share a host with sites, half stand alone.
            p.url = QStringLiteral("http://10.0.%1.%2:7000").arg(s % 2 ? 0 : 1).arg(s);
            servers.append(p);
            tokens.insert(s, QStringLiteral("e"));
            extraBots.insert(IDCodec::encode(2, s));
        }
        store->setExtraServers(servers);
        store->setServerTokens(tokens);
        store->setExtraBotIds(extraBots);
        store->setBotIds({2});
        store->setClaudeHostOnline(true);
        store->setClaudeHostName(QStringLiteral("studio"));
        for (int i = 0; i < kSites; ++i)
            sites.append(FleetProject{.name = QStringLiteral("site%1").arg(i),
                                      .healthURL = QStringLiteral("https://10.0.0.%1/health/%2").arg(i % kHosts + 1).arg(i),
                                      .server = QStringLiteral("OVH · 10.0.0.%1").arg(i % kHosts + 1)});
        store->setFleetProjects(sites);
        ChatList chats;
        for (int i = 0; i < kChats; ++i) {
            const qint64 server = i % (kServers + 1);
            ChatSummary c;
            c.id = IDCodec::encode(10000 + i, server);
            c.kind = QStringLiteral("direct");
            c.title = QStringLiteral("session %1").arg(i);
            c.members = server == 0 ? QList<User>{user(1), user(2)}
                                    : QList<User>{user(IDCodec::encode(1, server)), user(IDCodec::encode(2, server))};
            chats.append(c);
        }
        store->setChats(chats);
    }
    // The settings file is written out before its folder goes, so none is left behind.
    ~Env()
    {
        store.reset();
        Defaults::closeStandard();
    }
};

Env &env()
{
    static Env e;
    return e;
}

FleetHealth reply(int today)
{
    FleetHealth h;
    h.ok = true;
    h.visitors = FleetHealth::Visitors{today, std::nullopt};
    return h;
}

// Grouping every machine's rows from the store (the first fill of the list).
void BM_GroupMachines(benchmark::State &state)
{
    Env &e = env();
    int rows = 0, conversations = 0;
    for (auto _ : state) {
        MachinesModel model;
        model.setStore(e.store.get());
        rows = model.count();
    }
    MachinesModel model;
    model.setStore(e.store.get());
    for (const auto &r : model.rows())
        conversations += r.kind == QLatin1String("conversation");
    state.counters["rows"] = rows;
    state.counters["conversationRows"] = conversations;
}
BENCHMARK(BM_GroupMachines)->Unit(benchmark::kMillisecond);

// One site's status changes: the rows' lights are re-read, one row changes.
void BM_OneStatusChange(benchmark::State &state)
{
    Env &e = env();
    MachinesModel model;
    model.setStore(e.store.get());
    int changes = 0;
    QObject::connect(&model, &QAbstractItemModel::dataChanged, [&] { ++changes; });
    const QUuid id = e.sites[150].id;
    int today = 0;
    for (auto _ : state) {
        e.store->mutateFleetStatus([&](auto &m) { m.insert(id, FleetStatus::online(reply(++today))); });
        model.refreshLights();
    }
    state.counters["dataChangedPerChange"] = double(changes) / double(state.iterations());
}
BENCHMARK(BM_OneStatusChange)->Unit(benchmark::kMicrosecond);

void BM_MonitorRows(benchmark::State &state)
{
    QJsonArray custom;
    for (int i = 0; i < 200; ++i) {
        QJsonObject f{{"label", QStringLiteral("field %1").arg(i)}};
        if (i % 4 == 0)
            f.insert("kind", "ago"), f.insert("value", QStringLiteral("2025-01-01T%1:00:00Z").arg(i % 24, 2, 10, QLatin1Char('0')));
        else if (i % 4 == 1)
            f.insert("kind", "check"), f.insert("ok", i % 3 == 0), f.insert("value", "fine");
        else if (i % 4 == 2)
            f.insert("kind", "link"), f.insert("url", QStringLiteral("https://x.example/%1").arg(i));
        else
            f.insert("kind", "number"), f.insert("value", i);
        custom.append(f);
    }
    const QJsonObject o{{"ok", true}, {"service", "s"}, {"time", "t"}, {"uptimeSeconds", 5}, {"custom", custom}};
    const FleetStatus status = FleetStatus::online(Json::decode<FleetHealth>(QJsonDocument(o).toJson()));
    const FleetProject p{.name = "s", .healthURL = "https://x.example/health"};
    const QDateTime now(QDate(2025, 1, 2), QTime(12, 0), Qt::UTC);
    qsizetype n = 0;
    for (auto _ : state)
        n += MonitorRows::monitorRows(p, status, now).size();
    benchmark::DoNotOptimize(n);
    state.counters["rows"] = double(n) / double(state.iterations());
}
BENCHMARK(BM_MonitorRows)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
