// The address suggestions' request path against an in-process local server's
// stand-in: from a keystroke (a new query fragment) to the request reaching
// the server, in event-loop turns and time, and on to the answer. The
// request is issued inside the keystroke's own turn; the turns counted are
// those the network and the server take.
#include "LocalServer.h"
#include "platform/OpenMapServices.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <benchmark/benchmark.h>

namespace {

int requestsSeen(const LocalServer &server)
{
    int n = 0;
    for (const auto &e : server.requestLog())
        n += e.event == QLatin1String("request") && e.path == QLatin1String("photon/api");
    return n;
}

void BM_SuggestionRequest(benchmark::State &state)
{
    LocalServer::Options o;
    o.timeScale = 0;
    LocalServer server(o);
    if (!server.start(QStringLiteral("127.0.0.1"), 0).isEmpty()) {
        state.SkipWithError("no server");
        return;
    }
    PhotonAddressSearch search(server.baseUrl().toString() + QStringLiteral("photon"));
    int answered = 0;
    QObject::connect(&search, &AddressSearchBackend::resultsReady, &search, [&answered] { ++answered; });
    qint64 turnsToServer = 0, turnsToAnswer = 0, n = 0;
    const char *fragments[] = {"R", "Ru", "Rue", "Rue ", "Rue N", "Rue Ne", "Rue Neu", "Rue Neuv", "Rue Neuve"};
    for (auto _ : state) {
        const int seen = requestsSeen(server);
        const int before = answered;
        search.setQueryFragment(QString::fromLatin1(fragments[n % 9]));
        int turns = 0;
        while (requestsSeen(server) == seen) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
            ++turns;
        }
        turnsToServer += turns;
        while (answered == before) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
            ++turns;
        }
        turnsToAnswer += turns;
        ++n;
    }
    state.counters["turns_to_server"] = double(turnsToServer) / double(std::max<qint64>(n, 1));
    state.counters["turns_to_answer"] = double(turnsToAnswer) / double(std::max<qint64>(n, 1));
}
BENCHMARK(BM_SuggestionRequest)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
