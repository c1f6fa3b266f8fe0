// The local server's hot paths: the bootstrap of a large account, a history page deep
// in a long conversation, one message fanned out to 50 sockets, and the memory of
// 100,000 stored messages.
#include "LocalServer.h"
#include "core/Service.h"
#include "seed/LargeSeed.h"

#include <QCoreApplication>
#include <QFile>
#include <QWebSocket>
#include <benchmark/benchmark.h>

using namespace localserver;

namespace {

// Picks the number out of a line such as "VmRSS:   51200 kB": the label is cut off, the rest
// trimmed and its first word converted. Without that line, as on systems that have no such file,
// the result is 0.
qint64 residentKb()
{
    QFile f(QStringLiteral("/proc/self/status"));
    f.open(QIODevice::ReadOnly);
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    return 0;
}

void BM_Bootstrap(benchmark::State &state)
{
    LocalServer server;
    Service &s = server.service();
    LargeSeed{.users = 1000, .chats = 2000}.build(s.state, s.now());
    HttpRequest req;
    req.method = "GET";
    req.path = QStringLiteral("api/bootstrap");
    req.headers.append({QByteArray("Authorization"), "Bearer " + s.state.newToken(1).toLatin1()});
    // The route is looked up once, and the loop calls its handler directly. The server is never
    // started, so neither networking nor routing is part of the measured time.
    const Router::Match m = s.router.match(req.method, req.path);
    for (auto _ : state) {
        Ctx ctx{s, req, m.params};
        benchmark::DoNotOptimize((*m.handler)(ctx).body.size());
    }
}
BENCHMARK(BM_Bootstrap)->Unit(benchmark::kMillisecond);

void BM_PageMidway(benchmark::State &state)
{
    LocalServer server;
    Service &s = server.service();
    const qint64 chat = LargeSeed{.users = 2, .chats = 0, .history = int(state.range(0))}.build(s.state, s.now());
    const Chat *c = s.state.chat(chat);
    // The id at the middle index, for example index 500 of 1,000, so that the page is taken far
    // from both ends of the conversation.
    const qint64 mid = c->messageIds[c->messageIds.size() / 2];
    for (auto _ : state) {
        QJsonArray out;
        // Turning each message of the page into JSON is timed along with finding it.
        for (const Message *msg : s.state.page(chat, mid, 50))
            out.append(s.state.messageJson(*msg));
        benchmark::DoNotOptimize(out.size());
    }
}
BENCHMARK(BM_PageMidway)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond);

void BM_FanOut50(benchmark::State &state)
{
    LocalServer server;
    server.start(QStringLiteral("127.0.0.1"));
    Service &s = server.service();
    QList<qint64> members;
    std::vector<std::unique_ptr<QWebSocket>> sockets;
    for (int i = 0; i < 50; ++i) {
        const qint64 id = server.addUser(QStringLiteral("member%1").arg(i));
        members << id;
        sockets.push_back(std::make_unique<QWebSocket>());
        sockets.back()->open(server.wsUrl(server.tokenFor(id)));
    }
    // open() only begins a connection. Client and server sockets share this thread's event loop,
    // so it has to be run here until the server counts all fifty; otherwise the first sends would
    // reach fewer sockets.
    while (server.socketCount() < 50)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    const qint64 chat = server.createGroup(QStringLiteral("Fifty"), members.first(), members);
    const Message &m = s.state.addMessage(chat, members.first(), QString(200, QLatin1Char('x')), {}, s.now());
    const QJsonObject event{{QStringLiteral("type"), QStringLiteral("message")},
                            {QStringLiteral("message"), s.state.messageJson(m)}};
    for (auto _ : state) {
        s.hub.send(members, event);
        state.PauseTiming();
        // Lets the sockets write and receive what was just sent, outside the timing. Without it,
        // undelivered frames would pile up from one pass to the next; the measured part is the
        // send call alone.
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_FanOut50)->Unit(benchmark::kMicrosecond);

// Run it alone (--benchmark_filter=Memory): memory freed by earlier benchmarks hides the growth.
void BM_MessageMemory(benchmark::State &state)
{
    for (auto _ : state) {
        const qint64 before = residentKb();
        LocalServer server;
        LargeSeed{.users = 2, .chats = 0, .history = 100000}.build(server.service().state, server.clockMs());
        // Read while the server is still alive, so its messages are resident. The difference is in
        // kB: 51,200 becomes 50 MB.
        state.counters["added_MB"] = double(residentKb() - before) / 1024.0;
    }
}
// One iteration only, because a second would reuse memory freed by the first and overwrite the
// counter with a smaller growth.
BENCHMARK(BM_MessageMemory)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
