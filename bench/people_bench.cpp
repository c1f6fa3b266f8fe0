// The people screen's models on a store of 5,000 users, 1,000 of them located,
// model work only. Targets (8-core x86): building the contacts and located lists
// and the region at most 5 ms; one search keystroke re-filtering at most 3 ms;
// one "presence" event through Store::handleEvent reaching the model at most
// 0.2 ms and at most 1/10 of the full build, touching one row.
#include "LocatedModel.h"
#include "PeopleModel.h"
#include "api/SecretStore.h"
#include "store/Store.h"
#include "util/Defaults.h"

#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

constexpr int kUsers = 5000;
constexpr int kLocated = 1000;
constexpr qint64 kBase = 1'700'000'000'000;

// Everything follows from the id, so each run sees the same people: 7 is "user0007 ann" and 9,
// divisible by 3, is "user0009 bob". Only ids up to 1,000 get coordinates, with latitudes from 40
// to 49.9 and longitudes from 2 to 9.6.
User user(qint64 id)
{
    User u;
    u.id = id;
    u.username = QStringLiteral("user%1 %2").arg(id, 4, 10, QLatin1Char('0')).arg(id % 3 ? "ann" : "bob");
    if (id <= kLocated) {
        u.lat = 40 + double(id % 100) / 10;
        u.lon = 2 + double(id % 77) / 10;
    }
    // One user in five has an address, another one in five a last-seen time, and the rest neither.
    if (id % 5 == 0)
        u.address = QStringLiteral("Street %1").arg(id);
    else if (id % 5 == 1)
        u.lastSeen = kBase + id;
    return u;
}

struct Account {
    QTemporaryDir dir;
    std::unique_ptr<Store> store;

    Account()
    {
        // Points the settings at the temporary directory before the Store exists, so that it does
        // not start on the user's own file.
        Defaults::setFilePath(dir.filePath(QStringLiteral("settings.vdat")));
        store = std::make_unique<Store>(SecretStore::sessionOnly());
        QCoreApplication::processEvents();
        store->setMe(user(1));
        QList<User> users;
        for (qint64 id = 1; id <= kUsers; ++id)
            users << user(id);
        store->setUsers(users);
        store->setAgentId(2);
        // Runs work still queued from the setup, which would otherwise spill into the first timed
        // pass.
        QCoreApplication::processEvents();
    }
    ~Account()
    {
        // The order matters: the store goes first, while the settings are still open, then the
        // settings file is closed, and only afterwards does the member dir remove the directory
        // that holds it.
        store.reset();
        Defaults::closeStandard();
    }
    // Returns the event as JSON text, the form handleEvent takes, so parsing it is part of the
    // measured time.
    static QString presence(qint64 id, bool online)
    {
        return QString::fromUtf8(QJsonDocument(QJsonObject{{QStringLiteral("type"), QStringLiteral("presence")},
                                                           {QStringLiteral("userId"), id},
                                                           {QStringLiteral("online"), online}})
                                     .toJson(QJsonDocument::Compact));
    }
};

// Both lists and the region, from nothing.
void BM_Build(benchmark::State &state)
{
    // The store is filled once, outside the timing. The models are created and destroyed within
    // each pass, so both costs are counted.
    Account a;
    for (auto _ : state) {
        PeopleModel people;
        people.setStore(a.store.get());
        LocatedModel located;
        located.setStore(a.store.get());
        benchmark::DoNotOptimize(people.rowCount() + located.rowCount() + located.latSpan());
    }
}
BENCHMARK(BM_Build)->Unit(benchmark::kMillisecond);

void BM_SearchKeystroke(benchmark::State &state)
{
    Account a;
    PeopleModel people;
    people.setStore(a.store.get());
    bool flip = false;
    for (auto _ : state) {
        // Alternates between "a" and "an" so that every pass really changes the search. Among the
        // usernames both occur only in the "ann" ones. The flush stays inside the timing so that
        // any work left pending is counted too.
        people.setSearch(flip ? QStringLiteral("an") : QStringLiteral("a"));
        people.flush();
        flip = !flip;
    }
}
BENCHMARK(BM_SearchKeystroke)->Unit(benchmark::kMicrosecond);

// Arg 1 with the models, 0 the store alone.
void BM_PresenceEvent(benchmark::State &state)
{
    Account a;
    PeopleModel people;
    LocatedModel located;
    if (state.range(0)) {
        people.setStore(a.store.get());
        located.setStore(a.store.get());
    }
    // The spies are attached after setStore, so the signals of the first fill are not counted.
    QSignalSpy changed(&people, &QAbstractItemModel::dataChanged);
    QSignalSpy resets(&people, &QAbstractItemModel::modelReset);
    bool online = true;
    for (auto _ : state) {
        // Online flips on every pass, since repeating the same state might change nothing. User
        // 2500 lies above the located ids and so has no coordinates.
        a.store->handleEvent(Account::presence(2500, online));
        people.flush();
        located.flush();
        online = !online;
    }
    // With the models attached, 500 passes must give exactly 500 dataChanged signals and no reset.
    // With the store alone the people model has no source, so its signal count is not compared.
    if (!resets.isEmpty() || (state.range(0) && changed.size() != qsizetype(state.iterations())))
        state.SkipWithError("a presence change did not touch exactly one row");
}
BENCHMARK(BM_PresenceEvent)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond)->Iterations(500);

} // namespace

int main(int argc, char **argv)
{
    // Chosen only if the caller has not set a platform, and before QGuiApplication is constructed,
    // because the variable is read then.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false"));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
