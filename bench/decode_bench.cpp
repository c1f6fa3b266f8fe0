// Decoding a large full-resynchronisation reply into records, against Qt's
// own JSON parse of the same bytes (target: at most half of it) and simdjson's
// DOM parse alone, which the decode builds on (target: at most three times it),
// and that parse with every text of the document made a QString and freed again
// (the floor of any decode into Qt records); the ratios are printed after the run.
// Also: one 430-byte "message" frame of the realtime link (target: 0.8 us), and
// the main thread's longest gap between 60 Hz ticks while the bootstrap is
// decoded, in a worker (as the client does) and on the main thread; and while
// the store receives the bootstrap from the local chat server (on a thread of
// its own) and applies it (target: no gap over 16 ms). The tick itself is 16 ms,
// so each probe also reports how late its latest tick came: the longest time the
// main thread was busy with one piece of work. The resynchronisation also reports
// the longest single turn of the main thread's event loop during each run.
#include "LocalServer.h"
#include "api/Api.h"
#include "api/SecretStore.h"
#include "models/Replies.h"
#include "store/ChatListModel.h"
#include "store/Store.h"
#include "util/Defaults.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <QCoro/QCoroTask>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <benchmark/benchmark.h>
#include <simdjson.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <utility>
#include <vector>
#include <map>
#include <memory>
#include <string>

namespace {

QJsonObject makeUser(qint64 id)
{
    const QString name = QStringLiteral("user%1").arg(id);
    return QJsonObject{
        {"id", id},
        {"username", name},
        {"avatarAt", 1767225600000 + id},
        {"address", QStringLiteral("%1 Long Example Street, 10115 Berlin, Germany").arg(id)},
        {"lat", 52.52 + double(id) / 1e5},
        {"lon", 13.405 - double(id) / 1e5},
        {"competence", QStringLiteral("C++, Qt, distributed systems, build pipelines, release engineering, "
                                      "code review and on-call for the payment services")},
        {"experience", QStringLiteral("Twelve years of shipping desktop and server software for small teams, "
                                      "from embedded dashboards to the build farm that signs every release")},
        {"email", name + QStringLiteral("@example.org")},
        {"phone", QStringLiteral("+49 30 %1").arg(1000000 + id)},
        {"lastSeen", 1767225000000 + id * 7},
        {"isGuest", id % 10 == 0},
    };
}

QJsonObject makeMessage(qint64 chatId, qint64 id, qint64 sender)
{
    const QString text = QStringLiteral(
                             "I have finished the refactoring of the settings screen and pushed the branch. "
                             "The tests pass locally; the deploy is queued behind the current build. "
                             "While at it I moved the colour tokens into one table, removed the duplicated "
                             "layout constants from the three sheets that used them, and added a note to the "
                             "changelog. Two questions remain open: whether the old migration path for settings "
                             "written before the last release is still needed, and whether the compact list "
                             "style should become the default for new installations. I left both unchanged.\n"
                             "CCMSG=%1\nCCSEEN=%2\nCCDONE=%3,%4")
                             .arg(id - 1)
                             .arg(id - 1)
                             .arg(id - 3)
                             .arg(id - 2);
    return QJsonObject{
        {"id", id},
        {"chatId", chatId},
        {"senderId", sender},
        {"senderName", QStringLiteral("user%1").arg(sender)},
        {"text", text},
        {"meta",
         QJsonObject{{"working", false},
                     {"seen", id - 1},
                     {"for", id - 1},
                     {"start", id - 4},
                     {"done", QJsonArray{id - 3, id - 2}},
                     {"tok", QJsonObject{{"ctx", 81234}, {"warm", 60000}, {"fresh", 1200}, {"create", 20034}}},
                     {"model", "claude-opus-4-1"},
                     {"acct", "agent@example.org"},
                     {"eff", "high"}}},
        {"createdAt", 1767225600000 + id},
    };
}

QByteArray makeBootstrap()
{
    QJsonArray users;
    for (qint64 id = 1; id <= 5000; ++id)
        users.append(makeUser(id));
    QJsonArray chats;
    for (qint64 c = 1; c <= 2000; ++c) {
        const qint64 a = 1 + (c * 3) % 5000, b = 1 + (c * 7) % 5000, d = 1 + (c * 11) % 5000;
        QJsonArray reads;
        for (qint64 u : {a, b, d})
            reads.append(QJsonObject{{"userId", u}, {"lastReadId", c * 100}, {"updatedAt", 1767225600000 + c}});
        chats.append(QJsonObject{
            {"id", c},
            {"kind", c % 4 == 0 ? "group" : "direct"},
            {"title", QStringLiteral("Project %1").arg(c)},
            {"members", QJsonArray{makeUser(a), makeUser(b), makeUser(d)}},
            {"lastMessage", makeMessage(c, c * 100, b)},
            {"createdAt", 1767000000000 + c},
            {"tovakAgent", c % 2 == 0},
            {"reads", reads},
            {"unread", c % 5},
        });
    }
    QJsonObject cat{{"level", "Banner"}, {"sound", true}};
    QJsonObject top{
        {"me", makeUser(1)},
        {"users", users},
        {"chats", chats},
        {"agentId", 2},
        {"botIds", QJsonArray{2, 3}},
        {"notifPrefs",
         QJsonObject{{"directMessages", cat}, {"groupMessages", cat}, {"mentions", cat}, {"calls", cat},
                     {"communityPosts", cat}, {"muteAll", false}}},
        {"claudeHost", QJsonObject{{"online", true}, {"mac", "studio"}}},
    };
    return QJsonDocument(top).toJson(QJsonDocument::Compact);
}

// The reply as the client holds it once its parts are joined: 64 bytes of room after
// its end, so the JSON reader parses it in place (see joinedParts).
const QByteArray &bootstrapBytes()
{
    static const QByteArray bytes = [] {
        const QByteArray made = makeBootstrap();
        QByteArray roomy;
        roomy.reserve(made.size() + 64);
        roomy.append(made);
        return roomy;
    }();
    return bytes;
}

void BM_QtParseOnly(benchmark::State &state)
{
    const QByteArray &bytes = bootstrapBytes();
    for (auto _ : state) {
        QJsonDocument doc = QJsonDocument::fromJson(bytes);
        benchmark::DoNotOptimize(doc);
    }
    state.counters["MB"] = double(bytes.size()) / 1e6;
}
BENCHMARK(BM_QtParseOnly)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// simdjson's own DOM parse of the same bytes, the floor of any reader built on it.
// Argument 1: one parser kept for every run (simdjson's usual use); 0: a new parser
// each run, as a document larger than the kept parsers' size gets.
void BM_SimdjsonDom(benchmark::State &state)
{
    const QByteArray &bytes = bootstrapBytes();
    const bool reuse = state.range(0) != 0;
    simdjson::dom::parser kept;
    for (auto _ : state) {
        simdjson::dom::parser fresh;
        simdjson::dom::parser &parser = reuse ? kept : fresh;
        simdjson::dom::element root;
        if (parser.parse(bytes.constData(), size_t(bytes.size()), false).get(root) != simdjson::SUCCESS) {
            state.SkipWithError("simdjson refused the bootstrap");
            break;
        }
        benchmark::DoNotOptimize(root);
    }
    state.counters["MB"] = double(bytes.size()) / 1e6;
}
BENCHMARK(BM_SimdjsonDom)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// Every text of a DOM as a QString: how many there are, to reserve for them.
size_t countTexts(simdjson::dom::element e)
{
    switch (e.type()) {
    case simdjson::dom::element_type::STRING:
        return 1;
    case simdjson::dom::element_type::ARRAY: {
        size_t n = 0;
        const simdjson::dom::array items = e.get_array().value_unsafe();
        for (simdjson::dom::element x : items)
            n += countTexts(x);
        return n;
    }
    case simdjson::dom::element_type::OBJECT: {
        size_t n = 0;
        const simdjson::dom::object members = e.get_object().value_unsafe();
        for (simdjson::dom::key_value_pair kv : members)
            n += countTexts(kv.value);
        return n;
    }
    default:
        return 0;
    }
}
void collectTexts(simdjson::dom::element e, std::vector<QString> &out)
{
    switch (e.type()) {
    case simdjson::dom::element_type::STRING: {
        const std::string_view s = e.get_string().value_unsafe();
        out.push_back(QString::fromUtf8(s.data(), qsizetype(s.size())));
        return;
    }
    case simdjson::dom::element_type::ARRAY: {
        const simdjson::dom::array items = e.get_array().value_unsafe();
        for (simdjson::dom::element x : items)
            collectTexts(x, out);
        return;
    }
    case simdjson::dom::element_type::OBJECT: {
        const simdjson::dom::object members = e.get_object().value_unsafe();
        for (simdjson::dom::key_value_pair kv : members)
            collectTexts(kv.value, out);
        return;
    }
    default:
        return;
    }
}

// The floor of any decode into Qt records on this machine: simdjson's DOM parse (a
// kept parser) and every text value of the document made a QString and freed again,
// without reading a field or building a record.
void BM_SimdjsonDomAndTexts(benchmark::State &state)
{
    const QByteArray &bytes = bootstrapBytes();
    simdjson::dom::parser parser;
    size_t texts = 0;
    for (auto _ : state) {
        simdjson::dom::element root;
        if (parser.parse(bytes.constData(), size_t(bytes.size()), false).get(root) != simdjson::SUCCESS) {
            state.SkipWithError("simdjson refused the bootstrap");
            break;
        }
        if (texts == 0)
            texts = countTexts(root);
        std::vector<QString> out;
        out.reserve(texts);
        collectTexts(root, out);
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["texts"] = double(texts);
}
BENCHMARK(BM_SimdjsonDomAndTexts)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_DecodeBootstrap(benchmark::State &state)
{
    const QByteArray &bytes = bootstrapBytes();
    for (auto _ : state) {
        BootstrapResponse b = Json::decode<BootstrapResponse>(bytes);
        benchmark::DoNotOptimize(b);
    }
    state.counters["MB"] = double(bytes.size()) / 1e6;
}
BENCHMARK(BM_DecodeBootstrap)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The general readers alone over simdjson's DOM (what a bootstrap the one-pass reader
// leaves to them costs, on top of that reader's try), destruction included.
BootstrapResponse decodeThroughTree(const QByteArray &bytes)
{
    const Json::Document doc(bytes);
    return Json::Reader<BootstrapResponse>::read(doc.root(), QString());
}
void BM_DecodeBootstrapTree(benchmark::State &state)
{
    const QByteArray &bytes = bootstrapBytes();
    for (auto _ : state) {
        BootstrapResponse b = decodeThroughTree(bytes);
        benchmark::DoNotOptimize(b);
    }
    state.counters["MB"] = double(bytes.size()) / 1e6;
}
BENCHMARK(BM_DecodeBootstrapTree)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// Freeing a decoded bootstrap alone (the decode runs with the clock stopped): the
// part of BM_DecodeBootstrap spent destroying its records.
void BM_FreeBootstrap(benchmark::State &state)
{
    const QByteArray &bytes = bootstrapBytes();
    for (auto _ : state) {
        state.PauseTiming();
        auto b = std::make_unique<BootstrapResponse>(Json::decode<BootstrapResponse>(bytes));
        state.ResumeTiming();
        b.reset();
    }
}
BENCHMARK(BM_FreeBootstrap)->Unit(benchmark::kMillisecond)->MinTime(2.0);

QByteArray messageFrame()
{
    QJsonObject m{{"id", 1234567},
                  {"chatId", 4242},
                  {"senderId", 77},
                  {"senderName", "user77"},
                  {"text", QString(300, QLatin1Char('x'))},
                  {"createdAt", qint64(1767225600000)}};
    return QJsonDocument(QJsonObject{{"type", "message"}, {"message", m}}).toJson(QJsonDocument::Compact);
}

void BM_QtParseMessageFrame(benchmark::State &state)
{
    const QByteArray bytes = messageFrame();
    for (auto _ : state) {
        QJsonDocument doc = QJsonDocument::fromJson(bytes);
        benchmark::DoNotOptimize(doc);
    }
    state.counters["bytes"] = double(bytes.size());
}
BENCHMARK(BM_QtParseMessageFrame)->Unit(benchmark::kMicrosecond);

void BM_DecodeMessageFrame(benchmark::State &state)
{
    const QByteArray bytes = messageFrame();
    for (auto _ : state) {
        auto ev = WsEvent::fromFrame(bytes);
        benchmark::DoNotOptimize(ev);
    }
    state.counters["bytes"] = double(bytes.size());
}
BENCHMARK(BM_DecodeMessageFrame)->Unit(benchmark::kMicrosecond);

constexpr int kTickMs = 16;

// The main thread's CPU time so far, in ns.
qint64 threadCpuNs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return qint64(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

// The longest single piece of work the main thread's event loop ran (one event
// delivered, with all it set off) since the last reset: what held a tick back when
// the machine is not to blame.
qint64 g_longestTurnNs = 0;

class TurnTimingApp : public QCoreApplication {
public:
    using QCoreApplication::QCoreApplication;
    bool notify(QObject *receiver, QEvent *event) override
    {
        if (m_depth > 0 || QThread::currentThread() != thread())
            return QCoreApplication::notify(receiver, event);
        QElapsedTimer took;
        took.start();
        ++m_depth;
        const bool done = QCoreApplication::notify(receiver, event);
        --m_depth;
        g_longestTurnNs = std::max(g_longestTurnNs, took.nsecsElapsed());
        return done;
    }

private:
    int m_depth = 0;
};

// A 60 Hz timer on the main thread that keeps the longest gap between its ticks,
// and how much of that gap the main thread spent running (the rest it waited for
// a core or for events).
struct TickProbe {
    QElapsedTimer since;
    QTimer tick;
    qint64 worstNs = 0;
    qint64 worstCpuNs = 0;
    qint64 cpuAtTick = 0;

    TickProbe()
    {
        tick.setTimerType(Qt::PreciseTimer);
        QObject::connect(&tick, &QTimer::timeout, [this] {
            const qint64 gap = since.nsecsElapsed(), cpu = threadCpuNs();
            if (gap > worstNs) {
                worstNs = gap;
                worstCpuNs = cpu - cpuAtTick;
            }
            cpuAtTick = cpu;
            since.restart();
        });
        since.start();
        cpuAtTick = threadCpuNs();
        tick.start(kTickMs);
        // A few ticks first, so the gap measured is the work's.
        QElapsedTimer warm;
        warm.start();
        while (warm.elapsed() < 100)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        worstNs = 0;
        worstCpuNs = 0;
        cpuAtTick = threadCpuNs();
        since.restart();
    }
    // The longest gap so far, counting the one still open.
    double longestMs() const { return double(std::max(worstNs, since.nsecsElapsed())) / 1e6; }
    // The main thread's running time within the longest closed gap.
    double longestBusyMs() const { return double(worstCpuNs) / 1e6; }
};

// Reports the longest gap of all iterations and how late that tick came.
void reportGaps(benchmark::State &state, double longestMs)
{
    state.counters["longest_gap_ms"] = longestMs;
    state.counters["late_ms"] = std::max(0.0, longestMs - kTickMs);
}

// The longest gap between the main thread's 60 Hz ticks while the bootstrap is
// decoded. Argument 1: in a worker, awaited (as the client does); 0: on the main thread.
void BM_StallWhileDecoding(benchmark::State &state)
{
    const bool worker = state.range(0) != 0;
    const QByteArray &bytes = bootstrapBytes();
    double longest = 0;
    for (auto _ : state) {
        TickProbe probe;
        if (worker) {
            auto future = Api::decodeInWorker<BootstrapResponse>(bytes);
            while (!future.isFinished())
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
            auto b = Api::takeDecoded<BootstrapResponse>(future.result());
            benchmark::DoNotOptimize(b);
        } else {
            auto b = Json::decode<BootstrapResponse>(bytes);
            benchmark::DoNotOptimize(b);
            QCoreApplication::processEvents();
        }
        longest = std::max(longest, probe.longestMs());
    }
    reportGaps(state, longest);
}
BENCHMARK(BM_StallWhileDecoding)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(5);

// The median and the worst of a list of gaps, in ms.
std::pair<double, double> medianAndWorst(std::vector<double> gaps)
{
    if (gaps.empty())
        return {0, 0};
    std::sort(gaps.begin(), gaps.end());
    const size_t n = gaps.size();
    const double median = n % 2 ? gaps[n / 2] : (gaps[n / 2 - 1] + gaps[n / 2]) / 2;
    return {median, gaps.back()};
}

// The longest gap between the main thread's 60 Hz ticks while the store fetches
// the bootstrap from the local chat server, decodes it in a worker and applies
// it on the main thread (the whole resynchronisation, as after a sign-in). The
// server runs on its own thread, so its sending is not counted against the client.
// Each run is followed by the same probe over an idle main thread for as long as
// the run took: the floor of the machine under its load at that moment, in the
// same sitting. Reports the median and the worst of the runs (5 by default).
void BM_StallWhileResync(benchmark::State &state)
{
    const QByteArray &bytes = bootstrapBytes();
    QThread serverThread;
    serverThread.start();
    QObject serverHome;
    serverHome.moveToThread(&serverThread);
    std::unique_ptr<LocalServer> server;
    QUrl url;
    QMetaObject::invokeMethod(
        &serverHome,
        [&] {
            server = std::make_unique<LocalServer>();
            if (!server->start(QStringLiteral("127.0.0.1"), 0).isEmpty())
                return;
            // The reply is these very bytes: 8.4 MB, no encoding on the server's side.
            server->addFault({.method = "GET", .path = QStringLiteral("api/bootstrap"), .times = 0, .status = 200,
                              .headers = {{"Content-Type", "application/json"}}, .body = bytes});
            url = server->baseUrl();
        },
        Qt::BlockingQueuedConnection);
    {
        QTemporaryDir dir;
        Defaults::setFilePath(dir.filePath(QStringLiteral("settings.ini")));
        auto store = std::make_unique<Store>(SecretStore::sessionOnly());
        store->setServerURLString(url.toString());
        store->setToken(QStringLiteral("t"));
        store->chatListModel();
        // The store's own start reads the bootstrap as well: the server knows no user "t",
        // so the start's socket is refused and the start reads the list over REST instead.
        // That resynchronisation is let finish first, so no run measures two at once.
        {
            QElapsedTimer waited;
            waited.start();
            while ((!store->didBootstrap() || store->chatsSettling()) && waited.elapsed() < 30000)
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        }
        std::vector<double> gaps, busy, floors, turns;
        qsizetype chats = 0;
        for (auto _ : state) {
            store->setChats({});
            store->chatListModel()->flush();
            QElapsedTimer took;
            double longest = 0;
            {
                TickProbe probe;
                took.start();
                g_longestTurnNs = 0;
                bool done = false;
                auto run = [&]() -> QCoro::Task<> {
                    QCoro::Task<> resync = store->resync();
                    co_await std::move(resync);
                    done = true;
                };
                QCoro::Task<> running = run();
                while (!done)
                    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
                store->chatListModel()->flush();
                QCoreApplication::processEvents();
                longest = probe.longestMs();
                busy.push_back(probe.longestBusyMs());
                turns.push_back(double(g_longestTurnNs) / 1e6);
            }
            gaps.push_back(longest);
            const qint64 runMs = took.elapsed();
            chats = store->chats().size();
            state.PauseTiming();
            {
                TickProbe idle;
                QElapsedTimer idleFor;
                idleFor.start();
                while (idleFor.elapsed() < runMs)
                    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
                floors.push_back(idle.longestMs());
            }
            state.ResumeTiming();
        }
        const auto [median, worst] = medianAndWorst(gaps);
        const auto [floorMedian, floorWorst] = medianAndWorst(floors);
        state.counters["gap_median_ms"] = median;
        state.counters["gap_worst_ms"] = worst;
        state.counters["busy_median_ms"] = medianAndWorst(busy).first;
        state.counters["turn_median_ms"] = medianAndWorst(turns).first;
        state.counters["turn_worst_ms"] = medianAndWorst(turns).second;
        state.counters["idle_median_ms"] = floorMedian;
        state.counters["idle_worst_ms"] = floorWorst;
        state.counters["chats"] = double(chats);
        state.counters["MB"] = double(bytes.size()) / 1e6;
        store.reset();
        Defaults::closeStandard();
    }
    QMetaObject::invokeMethod(&serverHome, [&] { server.reset(); }, Qt::BlockingQueuedConnection);
    serverThread.quit();
    serverThread.wait();
}
BENCHMARK(BM_StallWhileResync)->Unit(benchmark::kMillisecond)->Iterations(5);

// Remembers the time per iteration of each run so main can print the ratio.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> perIteration;
    std::map<std::string, double> resync;  // the resynchronisation's counters
    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &r : runs) {
            perIteration[r.benchmark_name()] = r.GetAdjustedRealTime();
            if (r.benchmark_name().rfind("BM_StallWhileResync", 0) == 0)
                for (const auto &[name, counter] : r.counters)
                    resync[name] = counter.value;
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

} // namespace

int main(int argc, char **argv)
{
    TurnTimingApp app(argc, argv);
    benchmark::Initialize(&argc, argv);
    // The one-pass reader must take the bench's bootstrap and give the general readers' records.
    if (!Json::Streamed<BootstrapResponse>::read(bootstrapBytes())
        || Json::encode(Json::decode<BootstrapResponse>(bootstrapBytes()))
               != Json::encode(decodeThroughTree(bootstrapBytes()))) {
        std::fprintf(stderr, "the one-pass bootstrap reader does not match the general readers\n");
        return 1;
    }
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Run names carry their options ("BM_QtParseOnly/min_time:2.000").
    auto timeOf = [&](const std::string &prefix) {
        for (const auto &[name, t] : reporter.perIteration) {
            if (name.rfind(prefix, 0) == 0)
                return t;
        }
        return 0.0;
    };
    const double parse = timeOf("BM_QtParseOnly"), decode = timeOf("BM_DecodeBootstrap");
    const double dom = timeOf("BM_SimdjsonDom/1/"), domFresh = timeOf("BM_SimdjsonDom/0/");
    const double domTexts = timeOf("BM_SimdjsonDomAndTexts");
    const double tree = timeOf("BM_DecodeBootstrapTree"), freeing = timeOf("BM_FreeBootstrap");
    if (parse > 0 && decode > 0)
        std::printf("decode / Qt parse = %.2f (target 0.50)\n", decode / parse);
    if (dom > 0 && decode > 0) {
        std::printf("decode / simdjson DOM parse = %.2f (target 3.00)", decode / dom);
        if (domFresh > 0)
            std::printf(", against a new parser each run %.2f", decode / domFresh);
        std::printf("\n");
    }
    if (dom > 0 && domTexts > 0 && decode > 0)
        std::printf("floor (DOM parse and every text made a QString) / DOM parse = %.2f; decode / floor = %.2f\n",
                    domTexts / dom, decode / domTexts);
    if (dom > 0 && tree > 0)
        std::printf("general readers over the DOM / simdjson DOM parse = %.2f\n", tree / dom);
    if (decode > 0 && freeing > 0)
        std::printf("freeing the records: %.1f ms of the decode's %.1f ms\n", freeing, decode);
    if (!reporter.resync.empty())
        std::printf("resync of %.0f conversations: longest main-thread gap median %.1f ms, worst %.1f ms "
                    "(targets 16.7, 25), the main thread running %.1f ms of it (median); longest single turn median "
                    "%.1f ms, worst %.1f ms; idle floor median %.1f ms, worst %.1f ms\n",
                    reporter.resync["chats"], reporter.resync["gap_median_ms"], reporter.resync["gap_worst_ms"],
                    reporter.resync["busy_median_ms"], reporter.resync["turn_median_ms"], reporter.resync["turn_worst_ms"],
                    reporter.resync["idle_median_ms"], reporter.resync["idle_worst_ms"]);
    double load[3] = {};
    if (getloadavg(load, 3) == 3)
        std::printf("load average %.2f %.2f %.2f\n", load[0], load[1], load[2]);
    benchmark::Shutdown();
    return 0;
}
