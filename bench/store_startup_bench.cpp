// The Store's constructor (the whole restore) over a settings file of a large
// account: 5,000 conversations in each of the 15 agent maps (20 ids in each
// processed-ids entry), 200 watched websites, 1,000 work documents and tasks,
// 50 extra servers. Targets: under 150 ms per construction, one settings-file
// write for the whole start-up, peak memory growth under 3x the file size.
#include "api/SecretStore.h"
#include "store/Store.h"
#include "util/Defaults.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QThread>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QUuid>

#include <QCoro/QCoroTask>

#include <benchmark/benchmark.h>

#include <cstdio>

namespace {

constexpr int kChats = 5000;

QByteArray compact(const QJsonValue &v)
{
    return v.isArray() ? QJsonDocument(v.toArray()).toJson(QJsonDocument::Compact)
                       : QJsonDocument(v.toObject()).toJson(QJsonDocument::Compact);
}

template <class F> QByteArray idMap(F value)
{
    QJsonArray a;
    for (qint64 id = 1; id <= kChats; ++id) {
        a.append(id * 1000 + 7);
        a.append(value(id));
    }
    return compact(a);
}

void seed(Defaults &d)
{
    d.setValue("token", QStringLiteral("t"));  // moved to the secret store on the first start
    d.setValue("primaryBaseURL", QStringLiteral("http://127.0.0.1:9"));
    d.setValue("ccPermissions", idMap([](qint64 i) { return QJsonValue(i % 2 ? "ask" : "dangerous"); }));
    d.setValue("ccEfforts", idMap([](qint64) { return QJsonValue("high"); }));
    d.setValue("ccModelChoice", idMap([](qint64) { return QJsonValue("claude-opus"); }));
    d.setValue("ccModels", idMap([](qint64) { return QJsonValue("claude-sonnet"); }));
    d.setValue("ccReportedEfforts", idMap([](qint64) { return QJsonValue("low"); }));
    d.setValue("ccWorkdirs", idMap([](qint64 i) { return QJsonValue(QStringLiteral("/home/me/project%1").arg(i)); }));
    d.setValue("ccChromeUsedChats", idMap([](qint64) { return QJsonValue(true); }));
    d.setValue("ccScreenshotUsedChats", idMap([](qint64) { return QJsonValue(false); }));
    d.setValue("ccSeenHighWater", idMap([](qint64 i) { return QJsonValue(i * 100); }));
    d.setValue("ccProcessedIds", idMap([](qint64 i) {
        QJsonArray ids;
        for (int k = 0; k < 20; ++k)
            ids.append(i * 100 + k);
        return QJsonValue(ids);
    }));
    d.setValue("ccChrome", idMap([](qint64) { return QJsonValue(true); }));
    d.setValue("ccSeenDeploy", idMap([](qint64 i) { return QJsonValue(i * 10); }));
    d.setValue("ccNotifiedDeploy", idMap([](qint64 i) { return QJsonValue(i * 10); }));
    d.setValue("ccDeployByChat", idMap([](qint64 i) {
        return QJsonValue(QJsonObject{{"msgId", i * 10}, {"target", QJsonObject{{"kind", "web"}, {"url", "https://a.example"}}}});
    }));
    d.setValue("ccContextStats", idMap([](qint64 i) {
        return QJsonValue(QJsonObject{{"ctx", i}, {"warm", 1}, {"fresh", 2}, {"create", 3}});
    }));
    d.setValue("ccContextFloor", idMap([](qint64 i) { return QJsonValue(i); }));
    d.setValue("userActivity", idMap([](qint64 i) { return QJsonValue(1'700'000'000'000 + i); }));

    QJsonArray projects;
    for (int i = 0; i < 200; ++i)
        projects.append(QJsonObject{{"id", QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper()},
                                    {"name", QStringLiteral("site %1").arg(i)},
                                    {"healthURL", QStringLiteral("https://site%1.example/health").arg(i)},
                                    {"server", "10.0.0.1"}});
    d.setValue("fleetProjects", compact(projects));
    d.setValue("fleetSeedsPurged", true);

    QJsonArray docs, tasks;
    for (int i = 0; i < 1000; ++i) {
        docs.append(QJsonObject{{"id", QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper()},
                                {"title", QStringLiteral("doc %1").arg(i)},
                                {"body", QString(200, QChar('x'))},
                                {"updatedAt", 700'000'000.5 + i}});
        tasks.append(QJsonObject{{"id", QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper()},
                                 {"title", QStringLiteral("task %1").arg(i)},
                                 {"done", i % 2 == 0},
                                 {"createdAt", 700'000'000.25 + i}});
    }
    d.setValue("workDocs", compact(docs));
    d.setValue("workTasks", compact(tasks));

    QJsonArray servers;
    QJsonObject tokens;
    for (int s = 1; s <= 50; ++s) {
        servers.append(QJsonObject{{"id", QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper()},
                                   {"serverId", s},
                                   {"name", QStringLiteral("server%1").arg(s)},
                                   {"url", QStringLiteral("http://127.0.0.1:%1").arg(20000 + s)},
                                   {"secret", ""}});
        tokens.insert(QString::number(s), QStringLiteral("token%1").arg(s));
    }
    d.setValue("extraServers", compact(servers));
    d.setValue("serverTokens", compact(tokens));
    d.setValue("mutedChats", compact(QJsonArray{1, 2, 3}));
}

qint64 peakKb()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong();
    return 0;
}

void BM_StoreConstructor(benchmark::State &state)
{
    QTemporaryDir dir;
    Defaults::setFilePath(dir.filePath(QStringLiteral("settings.vdat")));
    seed(Defaults::standard());
    Defaults::standard().flush();
    const qint64 fileSize = QFileInfo(Defaults::filePath()).size();
    auto secrets = SecretStore::sessionOnly();
    const qint64 peakBefore = peakKb();
    for (auto _ : state) {
        Store store(secrets);
        benchmark::DoNotOptimize(store.ccProcessedIds().size());
        state.PauseTiming();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    state.counters["settingsFileKB"] = double(fileSize) / 1024;
    state.counters["peakGrowthKB"] = double(peakKb() - peakBefore);
    state.counters["peakGrowthPerFile"] = fileSize ? double(peakKb() - peakBefore) * 1024 / double(fileSize) : 0;
}
BENCHMARK(BM_StoreConstructor)->Unit(benchmark::kMillisecond);

// Whole start-up: constructor plus the queued work of the first event-loop turns;
// counts how often the settings file was written.
void BM_StartupFileWrites(benchmark::State &state)
{
    QTemporaryDir dir;
    Defaults::setFilePath(dir.filePath(QStringLiteral("settings.vdat")));
    seed(Defaults::standard());
    Defaults::standard().flush();
    auto secrets = SecretStore::sessionOnly();
    double writes = 0;
    for (auto _ : state) {
        QThread::msleep(20);  // so that a write of this start-up shows as a new modification time
        QDateTime last = QFileInfo(Defaults::filePath()).lastModified();
        Store store(secrets);
        int changes = 0;
        for (int i = 0; i < 10; ++i) {
            QCoreApplication::processEvents();
            const QDateTime now = QFileInfo(Defaults::filePath()).lastModified();
            if (now != last) {
                ++changes;
                last = now;
                QThread::msleep(20);
            }
        }
        writes = changes;
    }
    state.counters["settingsFileWrites"] = writes;
}
BENCHMARK(BM_StartupFileWrites)->Unit(benchmark::kMillisecond)->Iterations(3);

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
