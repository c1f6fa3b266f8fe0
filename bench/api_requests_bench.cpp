// 1,000 sequential bootstrap() calls with a 2 KB reply to the in-process local
// server, plain and over TLS with a pin. Target: a TLS call costs at most twice
// a plain one, and each run uses one TCP connection. Both are printed at the end.
#include "LocalServer.h"
#include "api/Api.h"
#include "api/Pins.h"
#include "util/Defaults.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QCoro/QCoroTask>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>

namespace {

// Compares the cost of an API call over plain HTTP with the same call over pinned TLS. Each
// benchmark passes its flag to runCalls, which starts a server of its own, gives it a canned
// bootstrap reply and times batches of 1,000 calls through one Api object. The results also go
// into two globals, because main needs both runs side by side to print their ratio once the
// benchmarks are over.
QByteArray bootstrapBody()
{
    QJsonArray users;
    for (int i = 1; users.size() < 24; ++i)
        users.append(QJsonObject{{"id", i}, {"username", QStringLiteral("user%1-with-a-longer-name").arg(i)}});
    const QJsonObject body{{"me", QJsonObject{{"id", 1}, {"username", "user1"}}}, {"users", users}, {"chats", QJsonArray()}};
    return QJsonDocument(body).toJson(QJsonDocument::Compact);  // about 2 KB
}

struct Run {
    double perCallUs = 0;
    int connections = 0;
};
// A run whose server fails to start leaves its entry at zero, which main reads as not measured.
Run g_plain, g_tls;

void runCalls(benchmark::State &state, bool tls)
{
    LocalServer::Options o;
    o.tls = tls;
    LocalServer server(o);
    if (!server.start(QStringLiteral("127.0.0.1"), 0).isEmpty()) {
        state.SkipWithError("server did not start");
        return;
    }
    LocalServer::Fault f;
    f.method = "GET";
    f.path = QStringLiteral("api/bootstrap");
    f.status = 200;
    f.times = 0;
    f.body = bootstrapBody();
    f.headers = {{"Content-Type", "application/json"}};
    server.addFault(f);
    const QString base = QStringLiteral("%1://127.0.0.1:%2").arg(tls ? "https" : "http").arg(server.port());
    // The pin is filed under host and port, and the port is known only once the server listens. It
    // has to be in place before the first TLS call.
    if (tls)
        PinRegistry::shared().setPin(server.fingerprint(), PinRegistry::hostPort(QUrl(base)));
    const Api api{QUrl(base), QStringLiteral("t")};
    Run &out = tls ? g_tls : g_plain;
    for (auto _ : state) {
        // Drops the previous batch's entries, so the connections counted below belong to this
        // batch alone.
        server.clearLogs();
        QElapsedTimer clock;
        clock.start();
        for (int i = 0; i < 1000; ++i)
            benchmark::DoNotOptimize(QCoro::waitFor(api.bootstrap()));
        // Nanoseconds over 1,000 calls, then over 1,000 again for microseconds: a batch of
        // 250,000,000 ns gives 250. Each batch overwrites the last, so the final one is reported.
        out.perCallUs = double(clock.nsecsElapsed()) / 1000.0 / 1000.0;
        // Requests that share a connection collapse into one entry, so full reuse gives 1.
        QSet<int> connections;
        for (const auto &e : server.requestLog())
            if (e.event == QStringLiteral("request"))
                connections.insert(e.connection);
        out.connections = int(connections.size());
    }
    state.counters["us_per_call"] = out.perCallUs;
    state.counters["connections"] = out.connections;
}

void BM_BootstrapPlain(benchmark::State &state) { runCalls(state, false); }
void BM_BootstrapTlsPinned(benchmark::State &state) { runCalls(state, true); }
BENCHMARK(BM_BootstrapPlain)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BootstrapTlsPinned)->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir settings;
    Defaults::setFilePath(settings.path() + QStringLiteral("/settings.vdat"));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (g_plain.perCallUs > 0 && g_tls.perCallUs > 0)
        std::printf("TLS/plain per call: %.2f (target <= 2.0); connections per run: plain %d, TLS %d (target 1)\n",
                    g_tls.perCallUs / g_plain.perCallUs, g_plain.connections, g_tls.connections);
    return 0;
}
