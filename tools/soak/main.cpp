// velloran-soak: drives a signed-in Store against a child velloran-localserver while
// injecting faults on a seeded schedule, then proves that every message the server holds
// is in the client exactly once and that no own send vanished without a visible failure.
#include "api/Pins.h"
#include "api/SecretStore.h"
#include "store/Store.h"
#include "util/Defaults.h"

#include <QCommandLineParser>
#include <QDateTime>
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

qint64 residentKiB()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    return 0;
}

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
    } opt;

    QTemporaryDir dir;
    std::mt19937 rng;
    QNetworkAccessManager nam;
    QProcess *server = nullptr;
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
    QHash<qint64, QList<QPair<qint64, qint64>>> sentBy; // chat -> (message id, sender)

    bool paused = false;
    bool ending = false;
    int inflight = 0;
    int ownInflight = 0;
    qint64 sent = 0, received = 0;
    std::map<QString, qint64> faults{{"drop", 0}, {"pong", 0},     {"refuse", 0}, {"http500", 0},
                                     {"delay", 0}, {"restart", 0}, {"kill9", 0}};
    bool pongActive = false, refuseActive = false, killed = false;
    QHash<QString, OwnSend> own;
    int ownCounter = 0;
    QElapsedTimer clock;
    qint64 rssBase = 0, rssLast = 0;
    qint64 lastReportMinute = 0;
    qint64 lastProgressCount = -1;
    qint64 lastProgressAt = 0;
    bool hung = false;
    // When each fault and each change of the link happened (seconds into the run), printed
    // beside the holes of a failed run so a lost range can be laid against its cause.
    QStringList timeline;
    qint64 startedAtMs = 0;
    void mark(const QString &what) { timeline << QStringLiteral("%1s %2").arg(clock.elapsed() / 1000.0, 0, 'f', 1).arg(what); }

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
        return serverUp;
    }

    void stopServer(bool hard)
    {
        serverUp = false;
        if (!server)
            return;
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

        // The client: a real Store over a settings file of its own and an in-memory keyring.
        Defaults::setFilePath(dir.filePath(QStringLiteral("settings.json")));
        SecretStore::setShared(secrets);
        QCoro::waitFor(Store::loadSecrets(secrets));
        store = std::make_unique<SoakStore>(secrets);
        store->onMark = [this](const QString &what) { mark(what); };
        QString base = QStringLiteral("http://127.0.0.1:%1").arg(port);
        if (opt.tls) {
            base = QStringLiteral("https://127.0.0.1:%1").arg(port);
            PinRegistry::shared().setPin(fingerprint, PinRegistry::hostPort(QUrl(base)));
        }
        store->setServerURLString(base);
        store->setToken(annToken);
        QCoro::waitFor(store->resync());
        store->ensureConnected();
        connect(store.get(), &Store::wsConnectedChanged, this,
                [this] { mark(store->wsConnected() ? QStringLiteral("link up") : QStringLiteral("link down")); });
        for (int i = 0; i < std::min<int>(opt.opened, int(chats.size())); ++i)
            QCoro::waitFor(store->openConversation(chats[i]));
        // The user looks at one of them: its history stays loaded through every resync.
        if (chats.size() > 1)
            store->setSelectedChatId(chats[1]);
        return store->me().has_value();
    }

    // --- traffic --------------------------------------------------------------------

    void peerAction()
    {
        if (paused || !serverUp)
            return;
        const qint64 chat = chats[uniform(0, int(chats.size()) - 1)];
        const auto members = chatMembers.value(chat);
        if (members.isEmpty())
            return;
        const int who = members[uniform(0, int(members.size()) - 1)];
        const auto &[uid, token] = others[who];
        const int roll = uniform(0, 99);
        auto &mine = sentBy[chat];
        QList<int> ofSender;
        for (int i = 0; i < mine.size(); ++i)
            if (mine[i].second == uid)
                ofSender << i;
        QNetworkReply *r = nullptr;
        if (roll < 12 && !ofSender.isEmpty()) {
            const qint64 id = mine[ofSender[uniform(0, int(ofSender.size()) - 1)]].first;
            r = request("PATCH", QStringLiteral("api/messages/%1").arg(id),
                        {{"text", QStringLiteral("edited %1 %2").arg(id).arg(uniform(0, 1 << 30))}}, token);
        } else if (roll < 20 && !ofSender.isEmpty()) {
            const int idx = ofSender[uniform(0, int(ofSender.size()) - 1)];
            const qint64 id = mine[idx].first;
            mine.removeAt(idx);
            r = request("DELETE", QStringLiteral("api/messages/%1").arg(id), {}, token);
        } else if (roll < 25) {
            r = request("POST", QStringLiteral("api/chats/%1/typing").arg(chat), {}, token);
        } else {
            ++sent;
            r = request("POST", QStringLiteral("api/chats/%1/messages").arg(chat),
                        {{"text", QStringLiteral("peer %1 says %2").arg(uid).arg(sent)}}, token);
            connect(r, &QNetworkReply::finished, this, [this, r, chat, uid] {
                if (r->error() == QNetworkReply::NoError) {
                    ++received;
                    sentBy[chat].append({QJsonDocument::fromJson(r->peek(1 << 20)).object().value("id").toInteger(), uid});
                }
            });
        }
        ++inflight;
        connect(r, &QNetworkReply::finished, this, [this, r] {
            --inflight;
            r->deleteLater();
        });
    }

    QCoro::Task<> ownSend()
    {
        if (paused || ending)
            co_return;
        const qint64 chat = chats[uniform(0, int(chats.size()) - 1)];
        const QString text = QStringLiteral("own %1 #%2").arg(opt.seed).arg(++ownCounter);
        own.insert(text, {chat, false, false});
        ++ownInflight;
        QPointer<Soak> self = this;
        store->setLastError(std::nullopt);
        co_await store->sendMessage(chat, text);
        if (!self)
            co_return;
        --ownInflight;
        own[text].done = true;
        own[text].failedVisibly = store->lastError().has_value();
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
            control(QStringLiteral("ws/close"), {{"drop", true}});
            break;
        case 1:
            if (pongActive)
                return;
            ++faults["pong"];
            pongActive = true;
            control(QStringLiteral("ws/mode"), {{"pong", "withhold"}});
            QTimer::singleShot(uniform(30000, 60000), this, [this] {
                if (pongActive)
                    control(QStringLiteral("ws/mode"), {{"pong", "answer"}});
                pongActive = false;
            });
            break;
        case 2:
            if (refuseActive)
                return;
            ++faults["refuse"];
            refuseActive = true;
            control(QStringLiteral("ws/close"), {{"drop", true}});
            control(QStringLiteral("ws/mode"), {{"refuse", 503}});
            QTimer::singleShot(uniform(5000, 40000), this, [this] {
                if (refuseActive)
                    control(QStringLiteral("ws/mode"), {{"refuse", 0}});
                refuseActive = false;
            });
            break;
        case 3: {
            ++faults["http500"];
            const bool after = uniform(0, 1) == 1; // stored but answered 500, or refused outright
            control(QStringLiteral("fault"), {{"method", uniform(0, 1) ? "POST" : "GET"},
                                              {"path", "api/chats/*/messages"}, {"times", uniform(1, 3)},
                                              {"status", 500}, {"when", after ? "after" : "before"},
                                              {"body", R"({"error":"injected"})"}});
            break;
        }
        case 4:
            ++faults["delay"];
            control(QStringLiteral("fault"), {{"method", uniform(0, 1) ? "POST" : "GET"},
                                              {"path", "api/chats/*/messages"}, {"times", uniform(1, 3)},
                                              {"delayMs", uniform(5000, 20000)}});
            break;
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
        control(QStringLiteral("fault"), {{"clear", true}});
        QElapsedTimer t;
        t.start();
        while ((inflight > 0 || ownInflight > 0) && t.elapsed() < 30000)
            waitMs(100);
        if (!serverUp || !call("POST", QStringLiteral("__control/save"))) {
            paused = false;
            killed = false;
            return;
        }
        ++faults["kill9"];
        mark(QStringLiteral("kill9"));
        stopServer(true);
        waitMs(uniform(500, 3000));
        startServer();
        paused = false;
    }

    // --- progress, memory -----------------------------------------------------------

    qint64 clientCount() const
    {
        qint64 n = 0;
        for (const auto &list : store->messages())
            n += list.size();
        return n + ownCounter;
    }

    void sample()
    {
        const qint64 rss = residentKiB();
        // Once a minute, a progress line on stderr: resident memory beside the heap in use
        // and the messages the client holds, so growth can be told from held data.
        if (clock.elapsed() / 60000 > lastReportMinute) {
            lastReportMinute = clock.elapsed() / 60000;
            qint64 held = 0;
            for (const auto &list : store->messages())
                held += list.size();
            std::fprintf(stderr, "velloran-soak: %llds rss=%lldKiB heap=%lldKiB held=%lld sent=%lld received=%lld\n",
                         (long long)(clock.elapsed() / 1000), (long long)rss, (long long)(mallinfo2().uordblks / 1024),
                         (long long)held, (long long)sent, (long long)received);
        }
        if (clock.elapsed() >= 60000 && rssBase == 0)
            rssBase = rss;
        else if (rssBase > 0)
            rssLast = rss;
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

        for (auto it = own.cbegin(); it != own.cend(); ++it) {
            const int n = serverTexts.value(it.key());
            bool pendingShown = false;
            for (const Message &m : store->messages().value(it->chatId))
                if (m.id < 0 && m.text == it.key())
                    pendingShown = true;
            if (n == 1)
                ++t.ownStored;
            else if (n > 1) {
                ++t.doubled;
                t.notes << QStringLiteral("own send \"%1\" stored %2 times").arg(it.key()).arg(n);
            } else if (it->failedVisibly || pendingShown || !it->done)
                ++t.ownFailed;
            else {
                ++t.lost;
                t.notes << QStringLiteral("own send \"%1\" gone without a failure").arg(it.key());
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
        QTimer peers, mine, faultTimer, sampler;
        connect(&peers, &QTimer::timeout, this, [this] { peerAction(); });
        connect(&mine, &QTimer::timeout, this, [this] { ownSend(); });
        connect(&sampler, &QTimer::timeout, this, [this] { sample(); });
        peers.start(std::max(1, int(1000 / opt.rate)));
        mine.start(1000);
        sampler.start(10000);
        // One fault every 2 to 6 s; the kill -9 once, somewhere in the middle half.
        std::function<void()> next = [&] {
            injectFault();
            faultTimer.start(uniform(2000, 6000));
        };
        faultTimer.setSingleShot(true);
        connect(&faultTimer, &QTimer::timeout, this, next);
        faultTimer.start(uniform(2000, 6000));
        QTimer::singleShot(uniform(int(runMs / 4), int(runMs / 2)), this, [this] { killOnce(); });
        QEventLoop loop;
        QTimer::singleShot(runMs, &loop, &QEventLoop::quit);
        QTimer watch;
        connect(&watch, &QTimer::timeout, &loop, [&] {
            if (hung)
                loop.quit();
        });
        watch.start(250);
        loop.exec();
        peers.stop();
        mine.stop();
        faultTimer.stop();
        if (hung || interrupted) {
            stopServer(false);
            return summary(Tally{}, interrupted ? "interrupted" : "hang");
        }

        // Settle: faults off, the server up, the link up, resync done, every conversation paged to its start.
        ending = true;
        paused = true;
        if (!serverUp)
            startServer();
        control(QStringLiteral("fault"), {{"clear", true}});
        control(QStringLiteral("ws/mode"), {{"pong", "answer"}, {"refuse", 0}});
        pongActive = refuseActive = false;
        QElapsedTimer t;
        t.start();
        while ((inflight > 0 || ownInflight > 0) && t.elapsed() < 40000)
            waitMs(100);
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
            std::fprintf(stderr, "velloran-soak: timeline: %s\n", qPrintable(timeline.join(QStringLiteral("; "))));
        stopServer(false);
        const bool bad = tally.lost || tally.doubled || tally.phantom || tally.stale;
        return summary(tally, bad ? "failed" : "ok");
    }

    bool interrupted = false;
    double settleSeconds = 0;

    int summary(const Tally &t, const char *result)
    {
        QStringList kinds;
        for (const auto &[k, v] : faults)
            kinds << QStringLiteral("%1=%2").arg(k).arg(v);
        const QString growth = rssBase > 0 && rssLast > 0 ? QStringLiteral("%1%").arg(100.0 * (rssLast - rssBase) / rssBase, 0, 'f', 1)
                                           : QStringLiteral("n/a");
        std::printf("soak: sent=%lld received=%lld own=%lld faults{%s} lost=%lld doubled=%lld phantom=%lld "
                    "stale=%lld ownFailedVisibly=%lld ownStored=%lld memGrowth=%s settle=%.1fs seed=%u tls=%d result=%s\n",
                    sent, received, qint64(own.size()), qPrintable(kinds.join(',')), t.lost, t.doubled, t.phantom,
                    t.stale, t.ownFailed, t.ownStored, qPrintable(growth), settleSeconds, opt.seed, int(opt.tls), result);
        std::fflush(stdout);
        return qstrcmp(result, "ok") == 0 ? 0 : 1;
    }
};

} // namespace

int main(int argc, char *argv[])
{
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
    parser.addOptions({minutes, seed, convs, opened, history, rate, tls});
    parser.process(app);

    Soak soak;
    soak.opt.minutes = std::max(0.05, parser.value(minutes).toDouble());
    soak.opt.seed = parser.value(seed).toUInt();
    soak.opt.conversations = std::clamp(parser.value(convs).toInt(), 2, 500);
    soak.opt.opened = std::max(0, parser.value(opened).toInt());
    soak.opt.rate = std::clamp(parser.value(rate).toDouble(), 0.1, 500.0);
    soak.opt.history = std::clamp(parser.value(history).toInt(), 0, 1000);
    soak.opt.tls = parser.isSet(tls);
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
