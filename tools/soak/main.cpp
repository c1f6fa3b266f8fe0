// velloran-soak: drives a signed-in Store against a child velloran-localserver while
// injecting faults on a seeded schedule, then proves that every message the server holds
// is in the client exactly once and that no own send vanished without a visible failure.
#include "AppWindow.h"
#include "Driver.h"

#include "api/Pins.h"
#include "api/SecretStore.h"
#include "store/Store.h"
#include "util/Defaults.h"
#include "util/MemoryRelease.h"

#include <QCommandLineParser>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QProcess>
#include <QSocketNotifier>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTimer>

#include <QCoro/QCoroTask>

#include <algorithm>
#include <climits>
#include <csignal>
#include <cstdio>
#include <malloc.h>
#include <map>
#include <random>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int signalPipe[2];
void onSignal(int)
{
    const char c = 1;
    (void)!::write(signalPipe[1], &c, 1);
}

// A figure of /proc/self/status in KiB ("VmRSS", "RssAnon", "RssFile").
qint64 statusKiB(const char *key)
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray prefix = QByteArray(key) + ':';
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith(prefix))
            return line.mid(prefix.size()).trimmed().split(' ').value(0).toLongLong();
    return 0;
}
qint64 residentKiB() { return statusKiB("VmRSS"); }

// The store under test, with its resynchronisations marked on the run's timeline.
class SoakStore : public Store {
public:
    using Store::Store;
    std::function<void(const QString &)> onMark;
    QCoro::Task<> resync() override
    {
        QPointer<SoakStore> self = this;
        if (onMark)
            onMark(QStringLiteral("resync"));
        setLastError(std::nullopt);
        co_await Store::resync();
        if (self && onMark)
            onMark(lastError() ? QStringLiteral("resync failed: %1").arg(*lastError()) : QStringLiteral("resync end"));
    }
};

struct OwnSend {
    qint64 chatId = 0;
    bool done = false;
    bool failedVisibly = false;
};

// How long the client takes to apply the other users' messages: for each message the
// server stored, the time from its storing to the store holding it (or a newer message
// of its conversation). Only messages whose first second lay outside every fault window
// count. A window is a fault of the link or the server (sockets dropped, pongs withheld,
// upgrades refused, the server stopped or killed), a link down or a resynchronisation,
// each with 2 s after it. Failed or delayed requests are no window: the live link goes
// on delivering, and a delayed page read is part of a resynchronisation.
class Backlog {
public:
    static constexpr qint64 grace = 2000;
    static constexpr qint64 limit = 1000;

    struct Probe {
        qint64 chat = 0;
        qint64 createdAt = 0;
        bool late = false;
    };
    QHash<qint64, Probe> pending; // message id -> probe
    // Disturbed intervals, [start, end] in ms since 1970; the last one may be open
    // (end = LLONG_MAX) while the link is down, the server stopped or a resync runs.
    QList<QPair<qint64, qint64>> windows;
    qint64 timedUntil = 0;
    bool linkDown = false, serverDown = false, resyncing = false;
    // Lags of the clean messages by the millisecond up to 10 s, the last entry above.
    std::vector<qint64> histogram = std::vector<qint64>(10001, 0);
    qint64 clean = 0, lateCount = 0, maxLag = 0;

    static qint64 now() { return QDateTime::currentMSecsSinceEpoch(); }

    // A fault that disturbs the run for `ms` from now (plus the grace).
    void fault(qint64 ms)
    {
        const qint64 t = now();
        timedUntil = std::max(timedUntil, t + ms + grace);
        extend(t, timedUntil);
    }
    // A state that disturbs the run while it lasts.
    void stateChanged()
    {
        const qint64 t = now();
        if (linkDown || serverDown || resyncing)
            extend(t, LLONG_MAX);
        else if (!windows.isEmpty() && windows.last().second == LLONG_MAX)
            windows.last().second = std::max(timedUntil, t + grace);
    }
    void extend(qint64 from, qint64 to)
    {
        if (!windows.isEmpty() && windows.last().second >= from)
            windows.last().second = std::max(windows.last().second, to);
        else
            windows.append({from, to});
    }
    bool disturbed(qint64 from, qint64 to) const
    {
        for (qsizetype i = windows.size(); i-- > 0;) {
            if (windows[i].second < from)
                return false;
            if (windows[i].first <= to)
                return true;
        }
        return false;
    }

    void add(qint64 chat, qint64 id, qint64 createdAt) { pending.insert(id, {chat, createdAt, false}); }
    void forget(qint64 id) { pending.remove(id); }

    // Settles the probes the store now holds (`has`), and counts those a second old and
    // not held, outside the windows, as late.
    // When the store came to hold each newest message id of a conversation (the last
    // few), so a message the driver announces after the store got it is timed right.
    struct Held {
        qint64 id = 0;
        qint64 at = 0;
    };
    static constexpr qsizetype heldKept = 32;
    QHash<qint64, QList<Held>> held;

    void noteNewest(qint64 chat, qint64 id, qint64 at)
    {
        QList<Held> &h = held[chat];
        if (!h.isEmpty() && h.last().id >= id)
            return;
        if (h.size() >= heldKept)
            h.removeFirst();
        h.append({id, at});
    }
    // When the store first held `id` of `chat` (or a newer one); -1 when it does not yet.
    qint64 heldAt(qint64 chat, qint64 id) const
    {
        const auto it = held.constFind(chat);
        if (it == held.cend() || it->isEmpty() || it->last().id < id)
            return -1;
        for (const Held &h : *it)
            if (h.id >= id)
                return h.at;
        return -1;
    }

    void check()
    {
        const qint64 t = now();
        for (auto it = pending.begin(); it != pending.end();) {
            const Probe &p = it.value();
            if (const qint64 at = heldAt(p.chat, it.key()); at >= 0) {
                const qint64 lag = std::max<qint64>(0, at - p.createdAt);
                if (p.late) {
                    maxLag = std::max(maxLag, lag);
                } else if (!disturbed(p.createdAt, p.createdAt + std::min(lag, limit))) {
                    ++clean;
                    ++histogram[size_t(std::min<qint64>(lag, 10000))];
                    if (lag > limit)
                        ++lateCount;
                    maxLag = std::max(maxLag, lag);
                }
                it = pending.erase(it);
                continue;
            }
            if (!p.late && t - p.createdAt > limit && !disturbed(p.createdAt, p.createdAt + limit)) {
                it->late = true;
                ++clean;
                ++lateCount;
                ++histogram[size_t(std::min<qint64>(t - p.createdAt, 10000))];
            }
            ++it;
        }
    }
    qint64 percentile(double q) const
    {
        qint64 seen = 0;
        for (size_t i = 0; i < histogram.size(); ++i) {
            seen += histogram[i];
            if (clean > 0 && seen >= q * clean)
                return qint64(i);
        }
        return 0;
    }
};

class Soak : public QObject {
public:
    struct Options {
        double minutes = 1;
        quint32 seed = 1;
        int conversations = 50;
        int opened = 10;
        int history = 60;
        double rate = 20;
        bool tls = false;
        QString app;  // the app's executable: the run drives its window instead of a store
        QString shots;  // where the window's pictures go (none when empty)
        double killAt = -1;  // seconds into the traffic of the kill -9 (< 0: drawn from the seed)
    } opt;

    QTemporaryDir dir;
    std::mt19937 rng;
    QNetworkAccessManager nam;
    QProcess *server = nullptr;
    // The other users' traffic runs in a child process (see Driver.h).
    QProcess *driver = nullptr;
    QByteArray driverOut;
    bool driverPaused = false, driverDone = false;
    Backlog backlog;
    quint16 port = 0;
    QString fingerprint;
    bool serverUp = false;
    bool serverStopping = false;
    int restarts = 0;

    std::shared_ptr<MemorySecretBackend> keyring = std::make_shared<MemorySecretBackend>();
    std::shared_ptr<SecretStore> secrets = std::make_shared<SecretStore>(keyring);
    std::unique_ptr<SoakStore> store;

    qint64 annId = 0;
    QString annToken;
    QList<QPair<qint64, QString>> others;             // id, token
    QList<qint64> chats;
    QHash<qint64, QList<qint64>> chatMembers;          // other users in each conversation

    bool paused = false;
    bool ending = false;
    int ownInflight = 0;
    qint64 sent = 0, received = 0;
    std::map<QString, qint64> faults{{"drop", 0}, {"pong", 0},     {"refuse", 0}, {"http500", 0},
                                     {"delay", 0}, {"restart", 0}, {"kill9", 0}};
    bool pongActive = false, refuseActive = false, killed = false;
    // Own sends by number ("own SEED #N"), sized for the run up front.
    std::vector<OwnSend> own;
    int ownCounter = 0;
    QElapsedTimer clock;
    QElapsedTimer trafficClock; // from the start of the traffic, after the setup
    // The client's memory every 10 s of traffic (sized for the run up front).
    struct MemSample {
        qint64 at = 0;                 // ms of traffic
        qint64 rss = 0, anon = 0;      // KiB resident: all, anonymous
        qint64 heap = 0, free = 0;     // KiB the allocator hands out, holds unused
        qint64 held = 0, heldKiB = 0;  // messages the store holds, what they take
        // KiB resident of a window run's app by where it lies (AppWindow::ResidentParts).
        qint64 mainHeap = 0, arenas = 0, js = 0, files = 0;
    };
    std::vector<MemSample> mem;
    qint64 lastReportMinute = 0;
    qint64 lastProgressCount = -1;
    qint64 lastProgressAt = 0;
    bool hung = false;
    // When each fault and each change of the link happened (seconds into the run), printed
    // beside the holes of a failed run so a lost range can be laid against its cause.
    QByteArray timeline;
    qint64 startedAtMs = 0;
    void mark(const QString &what)
    {
        if (!timeline.isEmpty())
            timeline += "; ";
        timeline += QByteArray::number(clock.elapsed() / 1000.0, 'f', 1) + "s " + what.toUtf8();
    }
    QString ownText(qsizetype n) const { return QStringLiteral("own %1 #%2").arg(opt.seed).arg(n); }

    // Each conversation's held history over the run: when it was made, dropped, or its
    // oldest or newest end jumped, and each own send into it. Written to a file as it
    // happens (so it costs the sampled memory nothing) and printed for the conversations
    // of a failed run, beside the timeline.
    struct HeldShape {
        qsizetype size = -1;  // -1: not held
        qint64 lo = 0, hi = 0;
    };
    QHash<qint64, HeldShape> shapes;
    // The longest time a history that was held stayed unloaded before it was made again,
    // up to the settled mark (drops still open then count to it).
    QHash<qint64, qint64> droppedAt;
    qint64 reloadMaxMs = 0;
    qint64 reloadMaxChat = 0;  // the conversation of the longest wait, for its trace
    bool reloadsCounted = false;
    void noteReload(qint64 chat, qint64 droppedMs)
    {
        if (clock.elapsed() - droppedMs <= reloadMaxMs)
            return;
        reloadMaxMs = clock.elapsed() - droppedMs;
        reloadMaxChat = chat;
    }
    void closeReloads()
    {
        if (reloadsCounted)
            return;
        reloadsCounted = true;
        for (auto it = droppedAt.cbegin(); it != droppedAt.cend(); ++it)
            noteReload(it.key(), it.value());
        droppedAt.clear();
    }
    QFile historyTrace;
    void traceHistory(qint64 chat, const QString &what)
    {
        if (!historyTrace.isOpen())
            return;
        historyTrace.write(QByteArray::number(chat) + ' ' + QByteArray::number(clock.elapsed() / 1000.0, 'f', 1) + "s "
                           + what.toUtf8() + '\n');
    }
    void followHistories()
    {
        const auto &all = store->messages();
        for (const qint64 chat : std::as_const(chats)) {
            HeldShape now;
            if (const auto it = all.constFind(chat); it != all.cend()) {
                now.size = it->size();
                for (const Message &m : *it)
                    if (m.id > 0) {
                        now.lo = now.lo == 0 ? m.id : std::min(now.lo, m.id);
                        now.hi = std::max(now.hi, m.id);
                    }
            }
            HeldShape &was = shapes[chat];
            if (!reloadsCounted) {
                if (now.size < 0 && was.size >= 0)
                    droppedAt.insert(chat, clock.elapsed());
                else if (now.size >= 0 && was.size < 0 && droppedAt.contains(chat))
                    noteReload(chat, droppedAt.take(chat));
            }
            if (now.size < 0 && was.size >= 0)
                traceHistory(chat, QStringLiteral("dropped (held %1, %2..%3)").arg(was.size).arg(was.lo).arg(was.hi));
            else if (now.size >= 0 && was.size < 0)
                traceHistory(chat, QStringLiteral("made %1 (%2..%3)").arg(now.size).arg(now.lo).arg(now.hi));
            else if (now.size >= 0 && (now.lo != was.lo || now.size - was.size > 1 || now.size < was.size - 1))
                traceHistory(chat, QStringLiteral("%1 (%2..%3) -> %4 (%5..%6)")
                                       .arg(was.size).arg(was.lo).arg(was.hi).arg(now.size).arg(now.lo).arg(now.hi));
            was = now;
        }
    }
    void printHistoryTrace(const QSet<qint64> &which)
    {
        if (!historyTrace.isOpen() || which.isEmpty())
            return;
        historyTrace.flush();
        QFile f(historyTrace.fileName());
        if (!f.open(QIODevice::ReadOnly))
            return;
        for (const QByteArray &line : f.readAll().split('\n'))
            if (which.contains(line.left(line.indexOf(' ')).toLongLong()))
                std::fprintf(stderr, "velloran-soak: history %s\n", line.constData());
    }

    // --- helpers --------------------------------------------------------------------

    QUrl url(const QString &path) const { return QUrl(QStringLiteral("http://127.0.0.1:%1/%2").arg(port).arg(path)); }
    int uniform(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); }

    QNetworkReply *request(const QByteArray &method, const QString &path, const QJsonObject &body,
                           const QString &token = {})
    {
        QNetworkRequest req(url(path));
        req.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
        req.setTransferTimeout(30000);
        if (!token.isEmpty())
            req.setRawHeader("Authorization", "Bearer " + token.toUtf8());
        const QByteArray data = body.isEmpty() && method != "POST" ? QByteArray() : QJsonDocument(body).toJson(QJsonDocument::Compact);
        return nam.sendCustomRequest(req, method, data);
    }

    // Waits for a reply (setup and the end only); null object on failure.
    std::optional<QJsonObject> call(const QByteArray &method, const QString &path, const QJsonObject &body = {},
                                    const QString &token = {})
    {
        QNetworkReply *r = request(method, path, body, token);
        QEventLoop loop;
        connect(r, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        loop.exec();
        r->deleteLater();
        if (r->error() != QNetworkReply::NoError)
            return std::nullopt;
        return QJsonDocument::fromJson(r->readAll()).object();
    }

    // Fire and forget (control routes during the run).
    void control(const QString &route, const QJsonObject &body)
    {
        if (!serverUp)
            return;
        QNetworkReply *r = request("POST", QStringLiteral("__control/") + route, body);
        connect(r, &QNetworkReply::finished, r, &QObject::deleteLater);
    }

    void waitMs(int ms)
    {
        QEventLoop loop;
        QTimer::singleShot(ms, &loop, &QEventLoop::quit);
        loop.exec();
    }

    // --- the child server -----------------------------------------------------------

    bool startServer()
    {
        server = new QProcess(this);
        QStringList args{QStringLiteral("--listen"), QStringLiteral("127.0.0.1:%1").arg(port), QStringLiteral("--control"),
                         QStringLiteral("--data"), dir.filePath(QStringLiteral("server.json"))};
        if (opt.tls)
            args << QStringLiteral("--tls");
        server->setProgram(QStringLiteral(LOCALSERVER_PATH));
        server->setArguments(args);
        server->setProcessChannelMode(QProcess::SeparateChannels);
        server->setStandardErrorFile(dir.filePath(QStringLiteral("server.log")), QIODevice::Append);
        // The child dies with this process, whatever ends it.
        server->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
        server->start();
        if (!server->waitForStarted(10000))
            return false;
        QElapsedTimer t;
        t.start();
        QByteArray out;
        while (t.elapsed() < 15000 && !out.contains("listening on")) {
            server->waitForReadyRead(200);
            out += server->readAllStandardOutput();
            if (server->state() == QProcess::NotRunning)
                return false;
        }
        if (opt.tls) {
            while (t.elapsed() < 15000 && !out.contains("fingerprint ")) {
                server->waitForReadyRead(200);
                out += server->readAllStandardOutput();
            }
            const int at = out.indexOf("fingerprint ");
            fingerprint = QString::fromLatin1(out.mid(at + 12).split('\n').value(0).trimmed());
        }
        serverUp = out.contains("listening on");
        if (serverUp) {
            tellDriver("up");
            backlog.serverDown = false;
            backlog.stateChanged();
        }
        return serverUp;
    }

    void stopServer(bool hard)
    {
        serverUp = false;
        if (!server)
            return;
        tellDriver("down");
        backlog.serverDown = true;
        backlog.stateChanged();
        if (hard)
            server->kill();
        else
            server->terminate();
        if (!server->waitForFinished(15000)) {
            server->kill();
            server->waitForFinished(5000);
        }
        server->deleteLater();
        server = nullptr;
        pongActive = refuseActive = false;
    }

    // --- setup ----------------------------------------------------------------------

    bool setup()
    {
        QTcpServer probe;
        if (!probe.listen(QHostAddress::LocalHost, 0))
            return false;
        port = probe.serverPort();
        probe.close();
        if (!startServer())
            return false;
        const auto ann = call("POST", QStringLiteral("__control/user"), {{"name", "ann"}});
        if (!ann)
            return false;
        annId = ann->value("id").toInteger();
        annToken = ann->value("token").toString();
        const int directs = std::max(1, opt.conversations * 3 / 5);
        for (int i = 0; i < directs; ++i) {
            const auto u = call("POST", QStringLiteral("__control/user"), {{"name", QStringLiteral("peer%1").arg(i)}});
            if (!u)
                return false;
            others.append({u->value("id").toInteger(), u->value("token").toString()});
        }
        auto addChat = [&](const QJsonObject &body, const QList<int> &members) {
            const auto c = call("POST", QStringLiteral("api/chats"), body, annToken);
            if (!c)
                return false;
            const qint64 id = c->value("id").toInteger();
            chats << id;
            QList<qint64> ids;
            for (int m : members)
                ids << m;
            chatMembers.insert(id, ids);
            return true;
        };
        // Saved Messages, then direct conversations, then groups of three peers.
        if (!addChat({{"kind", "direct"}, {"userId", annId}}, {}))
            return false;
        for (int i = 0; i < directs && chats.size() < opt.conversations; ++i)
            if (!addChat({{"kind", "direct"}, {"userId", others[i].first}}, {i}))
                return false;
        while (chats.size() < opt.conversations) {
            QList<int> picks;
            QJsonArray ids;
            for (int k = 0; k < 3; ++k) {
                const int p = uniform(0, int(others.size()) - 1);
                if (!picks.contains(p)) {
                    picks << p;
                    ids.append(others[p].first);
                }
            }
            if (!addChat({{"kind", "group"}, {"title", QStringLiteral("Group %1").arg(chats.size())}, {"memberIds", ids}},
                         picks))
                return false;
        }
        // Each conversation starts with more than a page of history, as a used account's do, so
        // the client holds its usual amount of data from the first minute on.
        for (const qint64 chat : std::as_const(chats)) {
            const auto members = chatMembers.value(chat);
            for (int k = 0; k < opt.history; ++k) {
                const qint64 sender = members.isEmpty() ? annId : others[members[k % members.size()]].first;
                if (!call("POST", QStringLiteral("__control/post"),
                          {{"chatId", chat}, {"senderId", sender}, {"text", QStringLiteral("earlier %1").arg(k)}}))
                    return false;
            }
        }

        if (!opt.app.isEmpty())
            return startApp();

        // The client: a real Store over a settings file of its own and an in-memory keyring.
        Defaults::setFilePath(dir.filePath(QStringLiteral("settings.json")));
        SecretStore::setShared(secrets);
        QCoro::waitFor(Store::loadSecrets(secrets));
        store = std::make_unique<SoakStore>(secrets);
        store->onMark = [this](const QString &what) {
            mark(what);
            backlog.resyncing = what == QLatin1String("resync");
            backlog.stateChanged();
        };
        QString base = QStringLiteral("http://127.0.0.1:%1").arg(port);
        if (opt.tls) {
            base = QStringLiteral("https://127.0.0.1:%1").arg(port);
            PinRegistry::shared().setPin(fingerprint, PinRegistry::hostPort(QUrl(base)));
        }
        store->setServerURLString(base);
        store->setToken(annToken);
        QCoro::waitFor(store->resync());
        store->ensureConnected();
        connect(store.get(), &Store::wsConnectedChanged, this, [this] {
            mark(store->wsConnected() ? QStringLiteral("link up") : QStringLiteral("link down"));
            backlog.linkDown = !store->wsConnected();
            backlog.stateChanged();
        });
        // The lag is taken the moment the store announces a change.
        historyTrace.setFileName(dir.filePath(QStringLiteral("histories.log")));
        if (!historyTrace.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
            std::fprintf(stderr, "velloran-soak: no history trace: %s\n", qPrintable(historyTrace.errorString()));
        followHistories();
        connect(store.get(), &Store::messagesChanged, this, [this] {
            followHistories();
            checkBacklog();
        });
        connect(store.get(), &Store::chatsChanged, this, [this] { checkBacklog(); });
        for (int i = 0; i < std::min<int>(opt.opened, int(chats.size())); ++i)
            QCoro::waitFor(store->openConversation(chats[i]));
        // The user looks at one of them: its history stays loaded through every resync.
        if (chats.size() > 1)
            store->setSelectedChatId(chats[1]);
        return store->me().has_value();
    }

    // --- traffic ---------------------------------------------------------------------

    // The other users' traffic: a child process of its own (the same executable), so the
    // client's memory is sampled apart from the driver's requests and records.
    bool startDriver()
    {
        QJsonArray otherList, chatList;
        for (const auto &[id, token] : std::as_const(others))
            otherList.append(QJsonObject{{"id", id}, {"token", token}});
        for (const qint64 chat : std::as_const(chats)) {
            QJsonArray members;
            for (const qint64 m : chatMembers.value(chat))
                members.append(int(m));
            chatList.append(QJsonObject{{"id", chat}, {"members", members}});
        }
        const QString config = dir.filePath(QStringLiteral("driver.json"));
        QFile f(config);
        if (!f.open(QIODevice::WriteOnly))
            return false;
        f.write(QJsonDocument(QJsonObject{{"port", port}, {"seed", qint64(opt.seed)}, {"rate", opt.rate},
                                          {"others", otherList}, {"chats", chatList}})
                    .toJson(QJsonDocument::Compact));
        f.close();
        driver = new QProcess(this);
        driver->setProgram(QCoreApplication::applicationFilePath());
        driver->setArguments({QStringLiteral("--driver"), config});
        driver->setProcessChannelMode(QProcess::SeparateChannels);
        driver->setStandardErrorFile(dir.filePath(QStringLiteral("driver.log")), QIODevice::Append);
        driver->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
        connect(driver, &QProcess::readyReadStandardOutput, this, [this] { readDriver(); });
        driver->start();
        return driver->waitForStarted(10000);
    }

    void tellDriver(const QByteArray &line)
    {
        if (driver && driver->state() == QProcess::Running)
            driver->write(line + '\n');
    }

    void readDriver()
    {
        driverOut += driver->readAllStandardOutput();
        for (qsizetype at; (at = driverOut.indexOf('\n')) >= 0;) {
            const QList<QByteArray> f = driverOut.left(at).split(' ');
            driverOut.remove(0, at + 1);
            if (f[0] == "m" && f.size() == 4) {
                if (!ending)
                    backlog.add(f[1].toLongLong(), f[2].toLongLong(), f[3].toLongLong());
            } else if (f[0] == "d" && f.size() == 2) {
                backlog.forget(f[1].toLongLong());
            } else if ((f[0] == "n" || f[0] == "done") && f.size() == 3) {
                sent = f[1].toLongLong();
                received = f[2].toLongLong();
                driverDone = f[0] == "done";
            } else if (f[0] == "paused") {
                driverPaused = true;
            }
        }
        checkBacklog();
    }

    // Notes the newest message id the store holds in each conversation (its loaded
    // history's or its last message's), then settles the probes.
    void checkBacklog()
    {
        if (ending || !store)
            return;
        const qint64 t = Backlog::now();
        for (const ChatSummary &c : store->chats())
            if (c.lastMessage && c.lastMessage->id > 0)
                backlog.noteNewest(c.id, c.lastMessage->id, t);
        for (auto it = store->messages().cbegin(); it != store->messages().cend(); ++it)
            for (qsizetype i = it->size(); i-- > 0;)
                if (it->at(i).id > 0) {
                    backlog.noteNewest(it.key(), it->at(i).id, t);
                    break;
                }
        if (!backlog.pending.isEmpty())
            backlog.check();
    }

    // Waits (the event loop running) for the driver's answer; false after `ms`.
    bool waitDriver(bool &flag, int ms)
    {
        QElapsedTimer t;
        t.start();
        while (!flag && t.elapsed() < ms && driver && driver->state() == QProcess::Running)
            waitMs(50);
        return flag;
    }

    QCoro::Task<> ownSend()
    {
        if (paused || ending || !store)
            co_return;
        const qint64 chat = chats[uniform(0, int(chats.size()) - 1)];
        const qsizetype n = ++ownCounter;
        const QString text = ownText(n);
        if (size_t(n) >= own.size())
            own.resize(size_t(n) + 1);
        own[n] = {chat, false, false};
        ++ownInflight;
        QPointer<Soak> self = this;
        store->setLastError(std::nullopt);
        traceHistory(chat, QStringLiteral("own send #%1").arg(n));
        const bool stored = co_await store->sendMessage(chat, text);
        if (!self)
            co_return;
        --ownInflight;
        own[n].done = true;
        own[n].failedVisibly = store->lastError().has_value();
        traceHistory(chat, QStringLiteral("own send #%1 %2").arg(n).arg(stored ? "stored" : "failed"));
    }

    // --- faults ---------------------------------------------------------------------

    void injectFault()
    {
        if (ending || paused)
            return;
        if (!serverUp)
            return;
        const int kind = uniform(0, 5);
        static const char *const names[] = {"drop", "pong", "refuse", "http500", "delay", "restart"};
        mark(QString::fromLatin1(names[kind]));
        switch (kind) {
        case 0:
            ++faults["drop"];
            backlog.fault(0);
            control(QStringLiteral("ws/close"), {{"drop", true}});
            break;
        case 1: {
            if (pongActive)
                return;
            ++faults["pong"];
            pongActive = true;
            control(QStringLiteral("ws/mode"), {{"pong", "withhold"}});
            const int ms = uniform(30000, 60000);
            backlog.fault(ms);
            QTimer::singleShot(ms, this, [this] {
                if (pongActive)
                    control(QStringLiteral("ws/mode"), {{"pong", "answer"}});
                pongActive = false;
            });
            break;
        }
        case 2: {
            if (refuseActive)
                return;
            ++faults["refuse"];
            refuseActive = true;
            control(QStringLiteral("ws/close"), {{"drop", true}});
            control(QStringLiteral("ws/mode"), {{"refuse", 503}});
            const int ms = uniform(5000, 40000);
            backlog.fault(ms);
            QTimer::singleShot(ms, this, [this] {
                if (refuseActive)
                    control(QStringLiteral("ws/mode"), {{"refuse", 0}});
                refuseActive = false;
            });
            break;
        }
        case 3: {
            ++faults["http500"];
            const bool after = uniform(0, 1) == 1; // stored but answered 500, or refused outright
            control(QStringLiteral("fault"), {{"method", uniform(0, 1) ? "POST" : "GET"},
                                              {"path", "api/chats/*/messages"}, {"times", uniform(1, 3)},
                                              {"status", 500}, {"when", after ? "after" : "before"},
                                              {"body", R"({"error":"injected"})"}});
            break;
        }
        case 4: {
            ++faults["delay"];
            const int ms = uniform(5000, 20000);
            const char *method = uniform(0, 1) ? "POST" : "GET";
            control(QStringLiteral("fault"), {{"method", method}, {"path", "api/chats/*/messages"},
                                              {"times", uniform(1, 3)}, {"delayMs", ms}});
            break;
        }
        case 5:
            ++faults["restart"];
            stopServer(false);
            QTimer::singleShot(uniform(500, 10000), this, [this] {
                if (!serverUp && !startServer())
                    std::fprintf(stderr, "velloran-soak: the server did not start again\n");
            });
            break;
        }
    }

    // kill -9 once: traffic stops, the in-flight requests end, the save route answers
    // once the data file is written, and only then is the server killed.
    void killOnce()
    {
        if (killed || ending)
            return;
        if (!serverUp) { // down for a restart: try again shortly
            QTimer::singleShot(1000, this, [this] { killOnce(); });
            return;
        }
        killed = true;
        paused = true;
        driverPaused = false;
        tellDriver("pause");
        control(QStringLiteral("fault"), {{"clear", true}});
        QElapsedTimer t;
        t.start();
        waitDriver(driverPaused, 30000);
        while (ownInflight > 0 && t.elapsed() < 30000)
            waitMs(100);
        if (!serverUp || !call("POST", QStringLiteral("__control/save"))) {
            paused = false;
            killed = false;
            tellDriver("resume");
            return;
        }
        ++faults["kill9"];
        mark(QStringLiteral("kill9"));
        stopServer(true);
        waitMs(uniform(500, 3000));
        startServer();
        paused = false;
        tellDriver("resume");
    }

    // --- progress, memory -----------------------------------------------------------

    qint64 clientCount() const
    {
        if (!store)
            return 0;
        qint64 n = 0;
        for (const auto &list : store->messages())
            n += list.size();
        return n + ownCounter;
    }

    // What the store's histories take: their lists' storage and their texts. Shared
    // texts count once per message, so this is an upper bound of what they add.
    qint64 heldKiB() const
    {
        qint64 bytes = 0;
        for (const auto &list : store->messages()) {
            bytes += list.capacity() * qint64(sizeof(Message));
            for (const Message &m : list)
                bytes += (m.text.capacity() + m.senderName.capacity()) * qint64(sizeof(QChar));
        }
        return bytes / 1024;
    }

    void sample()
    {
        if (app) {
            sampleApp();
            return;
        }
        const qint64 rss = residentKiB();
        qint64 held = 0;
        for (const auto &list : store->messages())
            held += list.size();
        // anon/file: resident memory of the process's own data and of mapped files (code,
        // fonts, ICU data); heap/free: what the allocator hands out and holds unused, over
        // every thread's arena.
        const auto mi = mallinfo2();
        if (trafficClock.isValid())
            mem.push_back({trafficClock.elapsed(), rss, statusKiB("RssAnon"), qint64(mi.uordblks / 1024),
                           qint64(mi.fordblks / 1024), held, heldKiB()});
        // Once a minute, a progress line on stderr.
        if (clock.elapsed() / 60000 > lastReportMinute) {
            lastReportMinute = clock.elapsed() / 60000;
            std::fprintf(stderr,
                         "velloran-soak: %llds rss=%lldKiB anon=%lldKiB file=%lldKiB heap=%lldKiB arena=%lldKiB "
                         "free=%lldKiB mapped=%lldKiB held=%lld heldData=%lldKiB sent=%lld received=%lld\n",
                         (long long)(clock.elapsed() / 1000), (long long)rss, (long long)statusKiB("RssAnon"),
                         (long long)statusKiB("RssFile"), (long long)(mi.uordblks / 1024), (long long)(mi.arena / 1024),
                         (long long)(mi.fordblks / 1024), (long long)(mi.hblkhd / 1024), (long long)held,
                         (long long)heldKiB(), (long long)sent, (long long)received);
        }
        const qint64 n = clientCount() + received;
        if (n != lastProgressCount) {
            lastProgressCount = n;
            lastProgressAt = clock.elapsed();
        } else if (clock.elapsed() - lastProgressAt > 120000) {
            hung = true;
        }
    }

    // --- the end --------------------------------------------------------------------

    struct Tally {
        qint64 lost = 0, doubled = 0, phantom = 0, stale = 0, ownFailed = 0, ownStored = 0;
        QSet<qint64> lostIn;  // the conversations with a lost message
        QStringList notes;
    };

    // live: only the conversations given, as the client holds them now, from the oldest
    // message it holds on; else every conversation, whole, and the own sends.
    void compare(Tally &t, const QList<qint64> &which, bool live)
    {
        QHash<QString, int> serverTexts;
        for (qint64 chat : which) {
            const auto reply = call("POST", QStringLiteral("__control/messages"), {{"chatId", chat}});
            if (!reply) {
                t.notes << QStringLiteral("no server history for %1").arg(chat);
                ++t.lost;
                continue;
            }
            QHash<qint64, QJsonObject> held;
            for (const auto &v : reply->value("messages").toArray()) {
                const QJsonObject m = v.toObject();
                held.insert(m.value("id").toInteger(), m);
                serverTexts[m.value("text").toString()] += 1;
            }
            QHash<qint64, int> seen;
            const auto history = store->messages().value(chat);
            qint64 oldest = 0;
            for (const Message &m : history)
                if (m.id > 0 && (oldest == 0 || m.id < oldest))
                    oldest = m.id;
            const QString phase = live ? QStringLiteral("live ") : QString();
            for (const Message &m : history) {
                if (m.id <= 0)
                    continue;
                ++seen[m.id];
                const auto it = held.constFind(m.id);
                if (it == held.cend()) {
                    ++t.phantom;
                    t.notes << phase + QStringLiteral("chat %1: %2 shown, not on the server").arg(chat).arg(m.id);
                    continue;
                }
                const bool edited = it->value("editedAt").toInteger() > 0;
                if (m.text != it->value("text").toString() || m.senderId != it->value("senderId").toInteger()
                    || edited != m.editedAt.has_value()) {
                    ++t.stale;
                    t.notes << phase + QStringLiteral("chat %1: %2 differs").arg(chat).arg(m.id);
                }
            }
            const qint64 lostBefore = t.lost;
            QList<qint64> serverIds = held.keys();
            std::sort(serverIds.begin(), serverIds.end());
            // Missing ids as runs of the server's order, with the times they were stored.
            QStringList runs;
            qsizetype runStart = -1;
            auto closeRun = [&](qsizetype end) {
                if (runStart < 0)
                    return;
                const auto at = [&](qsizetype i) {
                    return (held.value(serverIds[i]).value("createdAt").toInteger() - startedAtMs) / 1000.0;
                };
                runs << QStringLiteral("%1..%2 (%3, stored %4s..%5s)").arg(serverIds[runStart]).arg(serverIds[end - 1])
                            .arg(end - runStart).arg(at(runStart), 0, 'f', 1).arg(at(end - 1), 0, 'f', 1);
                runStart = -1;
            };
            for (qsizetype i = 0; i < serverIds.size(); ++i) {
                const qint64 id = serverIds[i];
                if (live && (oldest == 0 || id < oldest))
                    continue;
                const int n = seen.value(id);
                if (n == 0) {
                    ++t.lost;
                    if (runStart < 0)
                        runStart = i;
                    continue;
                }
                closeRun(i);
                if (n > 1) {
                    const auto it = held.constFind(id);
                    ++t.doubled;
                    t.notes << phase + QStringLiteral("chat %1: %2 shown %3 times").arg(chat).arg(it.key()).arg(n);
                }
            }
            closeRun(serverIds.size());
            if (t.lost > lostBefore) {
                t.lostIn.insert(chat);
                qint64 newest = 0;
                for (const Message &m : history)
                    newest = std::max(newest, m.id);
                t.notes << phase + QStringLiteral("chat %1: the client holds %2 (ids %3..%4, more %5), the server %6; missing %7")
                                       .arg(chat).arg(history.size()).arg(oldest).arg(newest)
                                       .arg(store->hasMore().value(chat)).arg(held.size())
                                       .arg(runs.join(QStringLiteral(", ")));
            }
        }
        if (live)
            return;

        for (size_t i = 1; i <= size_t(ownCounter) && i < own.size(); ++i) {
            const OwnSend *it = &own[i];
            const QString text = ownText(qsizetype(i));
            const int n = serverTexts.value(text);
            bool pendingShown = false;
            for (const Message &m : store->messages().value(it->chatId))
                if (m.id < 0 && m.text == text)
                    pendingShown = true;
            if (n == 1)
                ++t.ownStored;
            else if (n > 1) {
                ++t.doubled;
                t.notes << QStringLiteral("own send \"%1\" stored %2 times").arg(text).arg(n);
            } else if (it->failedVisibly || pendingShown || !it->done)
                ++t.ownFailed;
            else {
                ++t.lost;
                t.notes << QStringLiteral("own send \"%1\" gone without a failure").arg(text);
            }
        }
    }

    int run()
    {
        rng.seed(opt.seed);
        clock.start();
        startedAtMs = QDateTime::currentMSecsSinceEpoch();
        if (!setup()) {
            std::fprintf(stderr, "velloran-soak: setup failed\n");
            stopServer(false);
            return 2;
        }
        const qint64 runMs = qint64(opt.minutes * 60000);
        // Everything the harness keeps for the whole run in this process is sized now, so
        // the memory figure after the first minute is the client's.
        own.resize(size_t(opt.minutes * 60) + 64);
        mem.reserve(size_t(opt.minutes * 6) + 16);
        timeline.reserve(qsizetype(opt.minutes * 8192) + 4096);
        backlog.windows.reserve(qsizetype(opt.minutes * 40) + 64);
        backlog.pending.reserve(4096);
        for (const qint64 chat : std::as_const(chats))
            backlog.held[chat].reserve(Backlog::heldKept + 1);
        if (!startDriver()) {
            std::fprintf(stderr, "velloran-soak: the traffic driver did not start\n");
            stopServer(false);
            return 2;
        }
        trafficClock.start();
        backlog.linkDown = store && !store->wsConnected();
        backlog.stateChanged();
        QTimer mine, faultTimer, sampler, lateCheck, turn;
        if (app) {
            // Two conversations opened in turn every minute.
            connect(&turn, &QTimer::timeout, this, [this] { openNextInWindow(); });
            openNextInWindow();
            turn.start(30000);
            sample();
        }
        connect(&mine, &QTimer::timeout, this, [this] { ownSend(); });
        connect(&sampler, &QTimer::timeout, this, [this] { sample(); });
        connect(&lateCheck, &QTimer::timeout, this, [this] { checkBacklog(); });
        mine.start(1000);
        sampler.start(10000);
        lateCheck.start(100);
        // One fault every 2 to 6 s; the kill -9 once, somewhere in the middle half.
        std::function<void()> next = [&] {
            injectFault();
            faultTimer.start(uniform(2000, 6000));
        };
        faultTimer.setSingleShot(true);
        connect(&faultTimer, &QTimer::timeout, this, next);
        faultTimer.start(uniform(2000, 6000));
        // The draw is made either way, so a chosen moment leaves the rest of the schedule as it was.
        const int killMs = uniform(int(runMs / 4), int(runMs / 2));
        QTimer::singleShot(opt.killAt >= 0 ? int(opt.killAt * 1000) : killMs, this, [this] { killOnce(); });
        QEventLoop loop;
        QTimer::singleShot(runMs, &loop, &QEventLoop::quit);
        QTimer watch;
        connect(&watch, &QTimer::timeout, &loop, [&] {
            if (app && !app->running())
                hung = appEnded = true;
            if (hung)
                loop.quit();
        });
        watch.start(250);
        loop.exec();
        mine.stop();
        faultTimer.stop();
        lateCheck.stop();
        turn.stop();
        if (app && !hung)
            runFrames = app->frames();
        // The memory figure covers the traffic only: the end opens and pages every
        // conversation to its start, which no user does at once.
        sampler.stop();
        checkBacklog();
        if (hung || interrupted) {
            stopServer(false);
            if (app)
                return windowSummary(RowTally{}, interrupted ? "interrupted" : appEnded ? "crashed" : "hang");
            return summary(Tally{}, interrupted ? "interrupted" : "hang");
        }

        // Settle: faults off, the server up, the link up, resync done, every conversation paged to its start.
        ending = true;
        paused = true;
        tellDriver("end");
        if (!serverUp)
            startServer();
        control(QStringLiteral("fault"), {{"clear", true}});
        control(QStringLiteral("ws/mode"), {{"pong", "answer"}, {"refuse", 0}});
        pongActive = refuseActive = false;
        QElapsedTimer t;
        t.start();
        waitDriver(driverDone, 45000);
        while (ownInflight > 0 && t.elapsed() < 40000)
            waitMs(100);
        if (app)
            return finishWindow();
        store->ensureConnected();
        while (!store->wsConnected() && t.elapsed() < 60000)
            waitMs(100);
        if (!store->wsConnected()) {
            stopServer(false);
            return summary(Tally{}, "hang");
        }
        // The client repairs on its own what the last faults left: no resync is forced, as
        // the app makes none when it comes back to the front with its link up. Settled: the
        // message count has been quiet for 3 s and the histories held live match the
        // server's. A failed re-read of a stale history is tried again within 15 s, so a
        // hole still there after 30 s counts as lost.
        const QList<qint64> opened = chats.mid(0, std::min<int>(opt.opened, int(chats.size())));
        QElapsedTimer settling;
        settling.start();
        qint64 before = -1;
        for (int quiet = 0; settling.elapsed() < 30000; waitMs(500)) {
            const qint64 n = clientCount();
            quiet = n == before ? quiet + 1 : 0;
            before = n;
            if (quiet < 6)
                continue;
            Tally probe;
            compare(probe, opened, true);
            if (probe.notes.isEmpty())
                break;
        }
        settleSeconds = settling.elapsed() / 1000.0;
        closeReloads();
        mark(QStringLiteral("settled"));
        Tally tally;
        compare(tally, opened, true);
        for (qint64 chat : chats) {
            QCoro::waitFor(store->openConversation(chat));
            for (int i = 0; i < 1000 && store->hasMore().value(chat); ++i)
                QCoro::waitFor(store->loadOlder(chat));
        }
        compare(tally, chats, false);
        for (const QString &n : tally.notes.mid(0, 40))
            std::fprintf(stderr, "velloran-soak: %s\n", qPrintable(n));
        if (!tally.notes.isEmpty())
            std::fprintf(stderr, "velloran-soak: timeline: %s\n", timeline.constData());
        printHistoryTrace(tally.lostIn);
        // A history that stayed unloaded for 30 s or more: its trace beside the timeline.
        if (reloadMaxMs >= 30'000) {
            std::fprintf(stderr, "velloran-soak: longest reload %.1fs in conversation %lld\n", reloadMaxMs / 1000.0,
                         reloadMaxChat);
            if (tally.notes.isEmpty())
                std::fprintf(stderr, "velloran-soak: timeline: %s\n", timeline.constData());
            printHistoryTrace({reloadMaxChat});
        }
        stopServer(false);
        const bool bad = tally.lost || tally.doubled || tally.phantom || tally.stale;
        // A message outside the fault windows not applied within 1 s: a backlog.
        return summary(tally, bad ? "failed" : backlog.lateCount > 0 ? "backlog" : "ok");
    }

    // --- the window (the app in a child process) -----------------------------------

    AppWindow *app = nullptr;
    bool appEnded = false;
    std::optional<AppWindow::Frames> runFrames;  // the frames of the traffic, taken at its end
    QList<qint64> openOrder;                      // the conversations to open, in turn
    qsizetype openAt = 0;
    QList<qint64> openedInWindow;                 // each conversation opened, once

    bool startApp()
    {
        app = new AppWindow(this);
        const QString failed = app->start(opt.app, dir.filePath(QStringLiteral("app")),
                                          QStringLiteral("http://127.0.0.1:%1").arg(port), annToken, 120000);
        if (!failed.isEmpty()) {
            std::fprintf(stderr, "velloran-soak: %s; the app's log:\n%s\n", qPrintable(failed), app->logTail().constData());
            return false;
        }
        // Saved Messages gets no traffic: the others are opened in a seeded order.
        openOrder = chats.mid(1);
        std::shuffle(openOrder.begin(), openOrder.end(), rng);
        return true;
    }

    void openNextInWindow()
    {
        if (openOrder.isEmpty() || paused || ending)
            return;
        const qint64 chat = openOrder[openAt++ % openOrder.size()];
        mark(QStringLiteral("open %1").arg(chat));
        app->open(chat);
        if (!openedInWindow.contains(chat))
            openedInWindow << chat;
        // The first few conversations as the window shows them 10 s after opening.
        if (!opt.shots.isEmpty() && openAt <= kShotsDuringRun)
            QTimer::singleShot(10000, this, [this, chat] { grabWindow(QStringLiteral("run-%1-chat%2").arg(openAt).arg(chat)); });
    }

    static constexpr qsizetype kShotsDuringRun = 6;
    void grabWindow(const QString &name)
    {
        if (opt.shots.isEmpty() || !app || !app->running())
            return;
        QDir().mkpath(opt.shots);
        const QString file = QDir(opt.shots).filePath(name + QStringLiteral(".png"));
        if (!app->grab(file))
            std::fprintf(stderr, "velloran-soak: no picture of the window in %s\n", qPrintable(file));
    }

    void sampleApp()
    {
        const qint64 rss = app->residentKiB();
        const auto parts = rss > 0 ? app->residentParts().value_or(AppWindow::ResidentParts{}) : AppWindow::ResidentParts{};
        if (trafficClock.isValid() && rss > 0)
            mem.push_back({trafficClock.elapsed(), rss, app->statusKiB("RssAnon"), 0, 0, 0, 0, parts.heap,
                           parts.arenas, parts.js, parts.files});
        // Once a minute, where the memory lies, so a run shows when it grows and not only how much.
        if (clock.elapsed() / 60000 > lastReportMinute) {
            lastReportMinute = clock.elapsed() / 60000;
            std::fprintf(stderr,
                         "velloran-soak: %llds app rss=%lldKiB mainHeap=%lldKiB threadArenas=%lldKiB jsHeap=%lldKiB "
                         "sent=%lld received=%lld\n",
                         (long long)(clock.elapsed() / 1000), (long long)rss, (long long)parts.heap,
                         (long long)parts.arenas, (long long)parts.js, (long long)sent, (long long)received);
        }
        if (received != lastProgressCount) {
            lastProgressCount = received;
            lastProgressAt = clock.elapsed();
        } else if (clock.elapsed() - lastProgressAt > 120000) {
            hung = true;
        }
    }

    // The server's history of `chat`; none when it cannot be read.
    std::optional<QList<StoredMessage>> serverHistory(qint64 chat)
    {
        const auto reply = call("POST", QStringLiteral("__control/messages"), {{"chatId", chat}});
        if (!reply)
            return std::nullopt;
        QList<StoredMessage> out;
        for (const auto &v : reply->value("messages").toArray()) {
            const QJsonObject m = v.toObject();
            out.append({m.value("id").toInteger(), m.value("text").toString(), m.value("editedAt").toInteger() > 0});
        }
        return out;
    }

    // The end of a window run: once the app's link is up again, each conversation opened
    // during the run is opened once more and its rows compared with the server's history.
    // The window may still be catching up (a re-read of a history a fault left stale is
    // tried again within 15 s), so a conversation's rows get up to 20 s to match while the
    // rows phase is under a minute old, and 5 s after that.
    int finishWindow()
    {
        QElapsedTimer t;
        t.start();
        bool up = false;
        while (!up && t.elapsed() < 60000 && app->running()) {
            const auto s = app->state(5000);
            up = s && s->value("ws").toBool();
            if (!up)
                waitMs(500);
        }
        if (!up) {
            stopServer(false);
            return windowSummary(RowTally{}, app->running() ? "hang" : "crashed");
        }
        mark(QStringLiteral("link up at the end"));
        RowTally tally;
        QElapsedTimer phase;
        phase.start();
        for (const qint64 chat : std::as_const(openedInWindow)) {
            const auto stored = serverHistory(chat);
            if (!stored) {
                ++tally.lost;
                tally.notes << QStringLiteral("chat %1: no server history").arg(chat);
                continue;
            }
            app->open(chat);
            QElapsedTimer c;
            c.start();
            RowTally probe;
            do {
                waitMs(300);
                probe = RowTally{};
                const auto r = app->rows();
                compareRows(probe, chat, r && r->rowsChat == chat ? r->rows : QList<ShownRow>{}, *stored);
            } while (!probe.clean() && c.elapsed() < (phase.elapsed() < 60000 ? 20000 : 5000) && app->running());
            if (!probe.clean() || openedInWindow.indexOf(chat) < kShotsDuringRun)
                grabWindow(QStringLiteral("end-chat%1").arg(chat));
            tally.compared += probe.compared;
            tally.lost += probe.lost;
            tally.doubled += probe.doubled;
            tally.stale += probe.stale;
            tally.phantom += probe.phantom;
            tally.notes += probe.notes;
        }
        stopServer(false);
        for (const QString &n : tally.notes.mid(0, 40))
            std::fprintf(stderr, "velloran-soak: %s\n", qPrintable(n));
        if (!tally.clean())
            std::fprintf(stderr, "velloran-soak: timeline: %s\n", timeline.constData());
        return windowSummary(tally, !app->running() ? "crashed" : tally.clean() ? "ok" : "failed");
    }

    int windowSummary(const RowTally &t, const char *result)
    {
        QStringList kinds;
        for (const auto &[k, v] : faults)
            kinds << QStringLiteral("%1=%2").arg(k).arg(v);
        const MemReading m = memReading();
        QString growth = QStringLiteral("n/a");
        if (m.valid) {
            const auto part = [&](const char *name, qint64 MemSample::*f) {
                return QStringLiteral(" %1=%2->%3MB")
                    .arg(QLatin1String(name))
                    .arg(m.base.*f / 1024.0, 0, 'f', 1)
                    .arg(m.last.*f / 1024.0, 0, 'f', 1);
            };
            // anon: the app's own data; the rest of rss is mapped files (code, fonts). Then
            // where it lies: the main thread's heap, the other threads' arenas (the render
            // thread's with the GL driver's buffers), the JavaScript heap, mapped files.
            growth = QStringLiteral("%1%").arg(100.0 * double(m.last.rss - m.base.rss) / double(m.base.rss), 0, 'f', 1)
                     + part("rss", &MemSample::rss) + part("anon", &MemSample::anon)
                     + part("mainHeap", &MemSample::mainHeap) + part("threadArenas", &MemSample::arenas)
                     + part("jsHeap", &MemSample::js) + part("files", &MemSample::files);
        }
        if (!mem.empty()) {
            QByteArray trace;
            for (const MemSample &x : mem)
                trace += QByteArray::number(x.at / 1000) + "s " + QByteArray::number(x.rss) + "; ";
            std::fprintf(stderr, "velloran-soak: the app's memory every 10 s (rss KiB): %s\n", trace.constData());
        }
        const AppWindow::Frames f = runFrames.value_or(AppWindow::Frames{});
        const auto listed = [this](const QList<QPair<qint64, qint64>> &list) {
            QByteArray out;
            for (const auto &[at, ms] : list)
                out += QByteArray::number((at - startedAtMs) / 1000.0, 'f', 1) + "s " + QByteArray::number(ms) + "ms; ";
            return out;
        };
        if (!f.slow.isEmpty())
            std::fprintf(stderr, "velloran-soak: frames over 100 ms outside a resync: %s\n", listed(f.slow).constData());
        if (!f.stalls.isEmpty())
            std::fprintf(stderr, "velloran-soak: event loop stalls over 100 ms outside a resync (at their end): %s\n",
                         listed(f.stalls).constData());
        if (!f.slow.isEmpty() || !f.stalls.isEmpty())
            std::fprintf(stderr, "velloran-soak: timeline: %s\n", timeline.constData());
        if (qstrcmp(result, "ok") != 0 && app)
            std::fprintf(stderr, "velloran-soak: the app's log:\n%s\n", app->logTail().constData());
        std::printf("soak-window: sent=%lld received=%lld faults{%s} opened=%lld rows=%lld lost=%lld doubled=%lld "
                    "phantom=%lld stale=%lld memGrowth=%s frames=%lld over33=%lld frameMax=%lldms "
                    "framesOutsideResync=%lld frameMaxOutsideResync=%lldms over100OutsideResync=%lld stallMax=%lldms "
                    "stallMaxOutsideResync=%lldms stallsOutsideResync=%lld seed=%u result=%s\n",
                    sent, received, qPrintable(kinds.join(',')), qint64(openedInWindow.size()), t.compared, t.lost,
                    t.doubled, t.phantom, t.stale, qPrintable(growth), f.count, f.over33, f.maxMs, f.outside,
                    f.maxOutsideMs, f.over100Outside, f.stallMaxMs, f.stallMaxOutsideMs, f.stallsOutside, opt.seed,
                    result);
        std::fflush(stdout);
        return qstrcmp(result, "ok") == 0 ? 0 : 1;
    }

    bool interrupted = false;
    double settleSeconds = 0;

    // The memory figure: the median of the samples of the first minute of traffic against
    // the median of the last minute's, so one sample taken in a burst (a history being
    // re-read, a page in flight) moves neither end. Each end's messages held and what they
    // take are the samples' medians too.
    struct MemReading {
        bool valid = false;
        MemSample base, last;
    };
    static MemSample medianOf(std::vector<MemSample> window)
    {
        MemSample r;
        const auto median = [&](qint64 MemSample::*f) {
            std::sort(window.begin(), window.end(), [f](const MemSample &a, const MemSample &b) { return a.*f < b.*f; });
            return window[window.size() / 2].*f;
        };
        r.rss = median(&MemSample::rss);
        r.anon = median(&MemSample::anon);
        r.held = median(&MemSample::held);
        r.heldKiB = median(&MemSample::heldKiB);
        r.heap = median(&MemSample::heap);
        r.free = median(&MemSample::free);
        r.mainHeap = median(&MemSample::mainHeap);
        r.arenas = median(&MemSample::arenas);
        r.js = median(&MemSample::js);
        r.files = median(&MemSample::files);
        return r;
    }
    MemReading memReading() const
    {
        MemReading r;
        if (mem.empty())
            return r;
        const qint64 end = mem.back().at;
        std::vector<MemSample> base, last;
        for (const MemSample &x : mem) {
            if (x.at <= 60000)
                base.push_back(x);
            else if (x.at > end - 60000)
                last.push_back(x);
        }
        if (base.size() < 3 || last.size() < 3)
            return r;
        r.valid = true;
        r.base = medianOf(base);
        r.last = medianOf(last);
        return r;
    }

    int summary(const Tally &t, const char *result)
    {
        closeReloads();
        QStringList kinds;
        for (const auto &[k, v] : faults)
            kinds << QStringLiteral("%1=%2").arg(k).arg(v);
        const MemReading m = memReading();
        QString growth = QStringLiteral("n/a");
        if (m.valid)
            growth = QStringLiteral("%1% rss=%2->%3MB held=%4->%5 heldData=%6->%7MB heap=%8->%9MB allocFree=%10->%11MB")
                         .arg(100.0 * double(m.last.rss - m.base.rss) / double(m.base.rss), 0, 'f', 1)
                         .arg(m.base.rss / 1024.0, 0, 'f', 1).arg(m.last.rss / 1024.0, 0, 'f', 1)
                         .arg(m.base.held).arg(m.last.held)
                         .arg(m.base.heldKiB / 1024.0, 0, 'f', 1).arg(m.last.heldKiB / 1024.0, 0, 'f', 1)
                         .arg(m.base.heap / 1024.0, 0, 'f', 1).arg(m.last.heap / 1024.0, 0, 'f', 1)
                         .arg(m.base.free / 1024.0, 0, 'f', 1).arg(m.last.free / 1024.0, 0, 'f', 1)
                     + QStringLiteral(" released=%1 releaseMax=%2ms")
                           .arg(MemoryRelease::releases())
                           .arg(MemoryRelease::longestMs());
        if (!mem.empty()) {
            QByteArray trace;
            for (const MemSample &x : mem)
                trace += QByteArray::number(x.at / 1000) + "s " + QByteArray::number(x.rss) + '/'
                         + QByteArray::number(x.anon) + '/' + QByteArray::number(x.heap) + '/'
                         + QByteArray::number(x.free) + ' ' + QByteArray::number(x.held) + '/'
                         + QByteArray::number(x.heldKiB) + "; ";
            std::fprintf(stderr, "velloran-soak: memory every 10 s (rss/anon/heap/free KiB, held/heldData KiB): %s\n",
                         trace.constData());
        }
        std::printf("soak: sent=%lld received=%lld own=%lld faults{%s} lost=%lld doubled=%lld phantom=%lld "
                    "stale=%lld ownFailedVisibly=%lld ownStored=%lld memGrowth=%s lagP50=%lldms lagP99=%lldms "
                    "lagMax=%lldms late=%lld/%lld settle=%.1fs reloadMax=%.1fs seed=%u tls=%d result=%s\n",
                    sent, received, qint64(ownCounter), qPrintable(kinds.join(',')), t.lost, t.doubled, t.phantom,
                    t.stale, t.ownFailed, t.ownStored, qPrintable(growth), backlog.percentile(0.5),
                    backlog.percentile(0.99), backlog.maxLag, backlog.lateCount, backlog.clean, settleSeconds,
                    reloadMaxMs / 1000.0, opt.seed, int(opt.tls), result);
        std::fflush(stdout);
        return qstrcmp(result, "ok") == 0 ? 0 : 1;
    }
};

} // namespace

int main(int argc, char *argv[])
{
    // The traffic driver: the same executable in a child process.
    if (argc == 3 && qstrcmp(argv[1], "--driver") == 0) {
        QCoreApplication app(argc, argv);
        return runSoakDriver(QString::fromLocal8Bit(argv[2]));
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("velloran-soak"));
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Soak run of the client core against a failing local chat server"));
    parser.addHelpOption();
    QCommandLineOption minutes(QStringLiteral("minutes"), QStringLiteral("Length of the run."), QStringLiteral("N"), QStringLiteral("30"));
    QCommandLineOption seed(QStringLiteral("seed"), QStringLiteral("Seed of the traffic and fault schedule."), QStringLiteral("N"), QStringLiteral("1"));
    QCommandLineOption convs(QStringLiteral("conversations"), QStringLiteral("Conversations."), QStringLiteral("N"), QStringLiteral("50"));
    QCommandLineOption opened(QStringLiteral("opened"), QStringLiteral("Conversations opened at the start."), QStringLiteral("N"), QStringLiteral("10"));
    QCommandLineOption rate(QStringLiteral("rate"), QStringLiteral("Other users' actions per second."), QStringLiteral("N"), QStringLiteral("20"));
    QCommandLineOption history(QStringLiteral("history"), QStringLiteral("Messages each conversation holds before the run."),
                               QStringLiteral("N"), QStringLiteral("60"));
    QCommandLineOption tls(QStringLiteral("tls"), QStringLiteral("Talk to the server over TLS."));
    QCommandLineOption appPath(QStringLiteral("app"),
                               QStringLiteral("Drive the window of this app executable instead of a client core."),
                               QStringLiteral("PATH"));
    QCommandLineOption shots(QStringLiteral("shots"), QStringLiteral("With --app: save pictures of the window to this folder."),
                             QStringLiteral("DIR"));
    QCommandLineOption killAt(QStringLiteral("kill-at"),
                              QStringLiteral("Kill the server (kill -9) this many seconds into the traffic instead of "
                                             "at a moment drawn from the seed."),
                              QStringLiteral("S"));
    parser.addOptions({minutes, seed, convs, opened, history, rate, tls, appPath, shots, killAt});
    parser.process(app);

    Soak soak;
    soak.opt.minutes = std::max(0.05, parser.value(minutes).toDouble());
    soak.opt.seed = parser.value(seed).toUInt();
    soak.opt.conversations = std::clamp(parser.value(convs).toInt(), 2, 500);
    soak.opt.opened = std::max(0, parser.value(opened).toInt());
    soak.opt.rate = std::clamp(parser.value(rate).toDouble(), 0.1, 500.0);
    soak.opt.history = std::clamp(parser.value(history).toInt(), 0, 1000);
    soak.opt.tls = parser.isSet(tls);
    soak.opt.app = parser.value(appPath);
    if (parser.isSet(killAt))
        soak.opt.killAt = std::max(0.0, parser.value(killAt).toDouble());
    if (parser.isSet(shots))
        soak.opt.shots = QDir(parser.value(shots)).absolutePath();
    // VELLORAN_SOAK_KEEP=1 keeps the run's folder (the server's, driver's and app's logs).
    if (qEnvironmentVariableIntValue("VELLORAN_SOAK_KEEP") == 1) {
        soak.dir.setAutoRemove(false);
        std::fprintf(stderr, "velloran-soak: the run's folder: %s\n", qPrintable(soak.dir.path()));
    }
    if (soak.opt.tls && !soak.opt.app.isEmpty()) {
        std::fprintf(stderr, "velloran-soak: --tls and --app cannot be combined\n");
        return 2;
    }
    if (!soak.dir.isValid())
        return 2;

    // Ctrl-C and SIGTERM end the run; the child server is stopped on the way out.
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, signalPipe) != 0)
        return 2;
    QSocketNotifier notifier(signalPipe[0], QSocketNotifier::Read);
    QObject::connect(&notifier, &QSocketNotifier::activated, &app, [&] {
        soak.interrupted = true;
        soak.hung = true;
    });
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);

    const int rc = soak.run();
    soak.stopServer(false);
    soak.store.reset();
    SecretStore::setShared(nullptr);
    Defaults::closeStandard();
    return rc;
}
