// The REST client, the WebSocket link, the key pins and the device-key login
// against the local chat server on loopback (plain and TLS on one port).
#include "TestSupport.h"

#include "LocalServer.h"
#include "api/Api.h"
#include "api/DeviceKey.h"
#include "api/NetSession.h"
#include "api/Pins.h"
#include "api/SecretStore.h"
#include "api/WsLink.h"
#include "store/InstallationId.h"
#include "util/Defaults.h"
#include "util/Timing.h"
#include "util/Util.h"

#include <QCoro/QCoroTask>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkReply>
#include <QSet>
#include <QSslConfiguration>
#include <QTest>
#include <QTimer>
#include <QUrlQuery>

using namespace Qt::StringLiterals;

namespace {

// The outcome of one coroutine run to its end in a nested loop.
template <class T> struct Outcome {
    // After run() either this or error is set, not both: a task that throws leaves value empty.
    // Tests that dereference it directly rely on the task having finished without an exception.
    std::optional<T> value;
    std::exception_ptr error;

    // Rethrows the stored exception so that the catch clause does the type matching, which also
    // accepts classes derived from E. The result is empty both when nothing was thrown and when
    // something else was, so an empty result alone does not prove success.
    template <class E> std::optional<E> errorAs() const
    {
        try {
            if (error)
                std::rethrow_exception(error);
        } catch (const E &e) {
            return e;
        } catch (...) {
        }
        return std::nullopt;
    }
    // The placeholder stands for success as well as for an exception of another type, so a failed
    // comparison prints readable text instead of dereferencing an empty optional.
    QString apiMessage() const
    {
        auto e = errorAs<ApiError>();
        return e ? e->message() : QStringLiteral("<no ApiError>");
    }
};

// Drives the task from ordinary test code: an inner coroutine awaits it, stores the value or the
// exception and ends a nested event loop. Network and timer events are handled in that loop, so
// the calling test simply blocks until the outcome is there.
template <class T> Outcome<T> run(QCoro::Task<T> task)
{
    Outcome<T> out;
    QEventLoop loop;
    bool done = false;
    // The lambda needs a name that outlives the coroutine: the coroutine reaches out, loop and
    // done through the lambda's captures, and a temporary lambda would be destroyed at the end of
    // the statement that called it.
    auto body = [&]() -> QCoro::Task<> {
        try {
            if constexpr (std::is_void_v<T>) {
                co_await task;
            } else {
                out.value = co_await task;
            }
        } catch (...) {
            out.error = std::current_exception();
        }
        // Reached after success and after an exception alike. The flag is needed besides quit(),
        // because quit() on a loop that is not running yet has no effect.
        done = true;
        loop.quit();
    };
    // A QCoro task starts running when it is called, so the body may already be finished here.
    // Entering exec() then would wait for the timer for nothing, hence the check of done before
    // it.
    auto runner = body();
    // The limit is 20 s of real time and does not follow the Timing scale, so it stays above the
    // 15 s time-outs even at scale 1. With the loop as context object, the timer cannot fire into
    // a loop that is gone.
    QTimer::singleShot(20'000, &loop, &QEventLoop::quit);
    if (!done)
        loop.exec();
    // Ends the process instead of returning, since an unfinished coroutine would still refer to
    // the local variables of this function.
    if (!done)
        qFatal("coroutine did not finish");
    return out;
}

// A void task has no result to store, so value is a plain flag that turns true on a normal end. A
// specialization takes over nothing from the primary template, which is why errorAs() is written
// out again.
template <> struct Outcome<void> {
    bool value = false;
    std::exception_ptr error;
    template <class E> std::optional<E> errorAs() const
    {
        try {
            if (error)
                std::rethrow_exception(error);
        } catch (const E &e) {
            return e;
        } catch (...) {
        }
        return std::nullopt;
    }
};

// The counterpart of run() for tasks without a result, with the same nested loop, the same check
// for a task that finished at once and the same 20 s limit.
Outcome<void> runVoid(QCoro::Task<> task)
{
    Outcome<void> out;
    QEventLoop loop;
    bool done = false;
    auto body = [&]() -> QCoro::Task<> {
        try {
            co_await task;
            out.value = true;
        } catch (...) {
            out.error = std::current_exception();
        }
        done = true;
        loop.quit();
    };
    auto runner = body();
    QTimer::singleShot(20'000, &loop, &QEventLoop::quit);
    if (!done)
        loop.exec();
    if (!done)
        qFatal("coroutine did not finish");
    return out;
}

// Keeps the order of the server's log, so the tests can address a request by its position, log[0]
// being the first. It returns a copy: entries that are logged later need another call.
QList<LocalServer::LogEntry> requests(const LocalServer &server)
{
    QList<LocalServer::LogEntry> out;
    for (const auto &e : server.requestLog())
        if (e.event == u"request"_s)
            out.append(e);
    return out;
}

QUrl trimmed(QUrl url)
{
    // Bases are used without the trailing "/".
    QString s = url.toString();
    if (s.endsWith(u'/'))
        s.chop(1);
    return QUrl(s);
}

// A body that is empty, not JSON or not an object gives an empty object, so a wrong body shows up
// as a failed comparison in the test.
QJsonObject bodyOf(const LocalServer::LogEntry &e)
{
    return QJsonDocument::fromJson(e.body).object();
}

// Builds a canned answer for one method and path. It serves one request by default, and with times
// at 0 it stays until the faults are cleared. The JSON content type is set for whatever body is
// passed, HTML and raw bytes included; the redirect tests replace the headers afterwards.
LocalServer::Fault reply(const QByteArray &method, const QString &path, int status, const QByteArray &body,
                         int times = 1)
{
    LocalServer::Fault f;
    f.method = method;
    f.path = path;
    f.status = status;
    f.body = body;
    f.times = times;
    f.headers = {{"Content-Type", "application/json"}};
    return f;
}

} // namespace

// Qt Test runs each private slot as a test of its own, except init() and cleanup(), which it calls
// before and after each one. State shared through the registries and the session therefore has to
// be set up and taken down there.
class TstApiIntegration : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void requestsOnTheWire();
    void repliesAndErrors();
    void transportFailures();
    void idleTimeoutResetsOnProgress();
    void pinsOnRestAndWebSocket();
    void pinnedCaValidWrongKeyRefused();
    void rsaKeyPin();
    void connectionReuse();
    void pinChangeKeepsRequestsInFlight();
    void redirectsKeepTheTokenOnItsOrigin();
    void keyLogin();
    void keyLoginWithoutKeyOrNonce();
    void webSocketLink();
    void webSocketRefusedUpgrade();
    void webSocketUrlOnTheWire();
    void getByteLimit();
    void endlessReplyEnds();
    void largeRepliesInSlices();

private:
    std::unique_ptr<TestSupport::TempSettings> m_settings;
    std::unique_ptr<Timing> m_timing;
    // Shared with the SecretStore that init() installs, so a test can change the behaviour of the
    // keyring while the store is using it.
    std::shared_ptr<MemorySecretBackend> m_keyring;
    // Collects the lines passed to the mismatch hook, one per refused handshake. An empty list
    // shows that a failure did not come from the pin check.
    QStringList m_mismatches;
};

// The order matters: the temporary settings are in place before the pin registry and the
// installation id are reset, so that both start from the new settings and not from what the
// previous test left behind.
void TstApiIntegration::init()
{
    // Released first because the assignment on the next line would otherwise create the new
    // settings while the old ones still exist.
    m_settings.reset();
    m_settings = std::make_unique<TestSupport::TempSettings>();
    PinRegistry::reloadForTesting();
    resetInstallationIdForTesting();
    m_keyring = std::make_shared<MemorySecretBackend>();
    SecretStore::setShared(std::make_shared<SecretStore>(m_keyring));
    m_mismatches.clear();
    // The hook captures this object, which is why cleanup() replaces it with an empty one.
    Pins::setMismatchHook([this](const QString &line) { m_mismatches.append(line); });
    // 15 s time-outs become 300 ms.
    m_timing = std::make_unique<Timing>();
    m_timing->setScale(0.02);
    Timing::install(m_timing.get());
}

// Timing is uninstalled before its object is destroyed, because install() was given a raw pointer
// and ownership stayed with m_timing. Dropping the cached connections last keeps the next test
// from starting on a connection of this one.
void TstApiIntegration::cleanup()
{
    Timing::install(nullptr);
    m_timing.reset();
    Pins::setMismatchHook({});
    SecretStore::setShared({});
    NetSession::dropCachedConnections();
}

// Queues canned answers, makes the calls and only then inspects the log. The seven requests lie in
// the log in the order of the calls, so a call added in between shifts the indexes used below.
void TstApiIntegration::requestsOnTheWire()
{
    LocalServer server;
    QVERIFY(server.start(u"127.0.0.1"_s, 0).isEmpty());
    const QUrl base = trimmed(server.baseUrl());
    const Api api(base, u"tok"_s);

    // Two uses, one for each of the two calls that follow. The canned answer also means that chat
    // 42 does not have to exist on the server.
    server.addFault(reply("GET", u"api/chats/42/messages"_s, 200, R"({"messages":[]})", 2));
    QVERIFY(!run(api.messages(42, std::nullopt)).error);
    QVERIFY(!run(api.messages(42, 1000, 20)).error);
    server.addFault(reply("POST", u"api/chats/42/invite"_s, 200, R"({"code":"c"})"));
    QCOMPARE(run(api.rotateInvite(42)).value->code, std::optional<QString>(u"c"_s));
    server.addFault(reply("DELETE", u"api/servers"_s, 200, R"({"servers":["a","b"]})"));
    QCOMPARE(run(api.unregisterLinkedServer(u"https://x:1"_s)).value->servers, (QList<QString>{u"a"_s, u"b"_s}));
    server.addFault(reply("POST", u"api/chats/7/typing"_s, 200, R"({})"));
    QVERIFY(!runVoid(api.sendTyping(7, installationId())).error);
    // The error answer is enough here: it completes the upload and checks that the "error" text
    // becomes the message, while the form of the request is read from the log further down.
    server.addFault(reply("POST", u"api/chats/7/media"_s, 400, R"({"error":"too big"})"));
    // The caption holds characters with a meaning of their own in a query. Unencoded, "&" and "="
    // would split it into further items and "#" would cut off the rest of the URL, so they have to
    // arrive as %26, %3D and %23, and "+" as %2B.
    const auto media = run(api.uploadMedia(7, QByteArray(5, 'x'), u"image"_s, u"jpg"_s, u"a+b&c=d#e"_s, 800, 600,
                                           true, QString(), u""_s));
    QCOMPARE(media.apiMessage(), u"too big"_s);
    server.addFault(reply("GET", u"api/server-identity"_s, 200, R"({"fingerprint":"f","pubkey":"p"})"));
    QVERIFY(!run(Api(base).serverIdentity()).error);

    const auto log = requests(server);
    QCOMPARE(log.size(), 7);
    // Without an explicit count the limit is 50, and "before" is left out altogether when no
    // message id is given. The second call passes both, 20 and 1000.
    QCOMPARE(log[0].target, QByteArray("/api/chats/42/messages?limit=50"));
    QCOMPARE(log[1].target, QByteArray("/api/chats/42/messages?limit=20&before=1000"));
    QCOMPARE(log[0].header("Authorization"), QByteArray("Bearer tok"));
    // A POST without body carries neither a body nor a "Content-Type".
    QCOMPARE(log[2].method, QByteArray("POST"));
    QVERIFY(log[2].header("Content-Type").isEmpty());
    QCOMPARE(log[2].bodyLength, 0);
    // A DELETE with a body carries it as JSON.
    QCOMPARE(log[3].method, QByteArray("DELETE"));
    QCOMPARE(log[3].header("Content-Type"), QByteArray("application/json"));
    QCOMPARE(bodyOf(log[3]), (QJsonObject{{u"url"_s, u"https://x:1"_s}}));
    // The typing report names the installation, not the device word.
    QCOMPARE(bodyOf(log[4]), (QJsonObject{{u"device"_s, installationId()}}));
    // Upload: raw body, octet-stream, query in order and encoded as typed.
    QCOMPARE(log[5].target, QByteArray("/api/chats/7/media?kind=image&ext=jpg&caption=a%2Bb%26c%3Dd%23e&w=800&h=600"
                                       "&client_transcribe=true&engine="));
    QCOMPARE(log[5].header("Content-Type"), QByteArray("application/octet-stream"));
    QCOMPARE(log[5].body, QByteArray(5, 'x'));
    // No token, no "Authorization".
    QVERIFY(log[6].header("Authorization").isEmpty());
}

void TstApiIntegration::repliesAndErrors()
{
    LocalServer server;
    QVERIFY(server.start(u"127.0.0.1"_s, 0).isEmpty());
    const Api api(trimmed(server.baseUrl()), u"tok"_s);

    // Two ways to a message: the "error" field of a JSON body is taken as it is, and a body
    // without one, such as the HTML page below, falls back to "HTTP " and the status.
    server.addFault(reply("GET", u"api/bootstrap"_s, 404, R"({"error":"nope"})"));
    QCOMPARE(run(api.bootstrap()).apiMessage(), u"nope"_s);
    server.addFault(reply("GET", u"api/bootstrap"_s, 500, "<html>x</html>"));
    QCOMPARE(run(api.bootstrap()).apiMessage(), u"HTTP 500"_s);
    // The status is 200 but "me" is missing, so the failure is a DecodeError and not an ApiError.
    // An empty body for the delete below counts as undecodable in the same way.
    server.addFault(reply("GET", u"api/bootstrap"_s, 200, R"({"users":[],"chats":[]})"));
    QVERIFY(run(api.bootstrap()).errorAs<Json::DecodeError>());
    server.addFault(reply("DELETE", u"api/messages/5"_s, 200, ""));
    QVERIFY(runVoid(api.deleteMessage(5)).errorAs<Json::DecodeError>());

    // Status operations never throw.
    const QList<QPair<int, QByteArray>> marks{{200, "{}"}, {200, R"({"ok":null})"}, {200, R"({"ok":false})"},
                                               {404, "{}"}, {200, R"({"ok":1})"}, {200, "not json"}};
    // Matches marks by position. With status 200, a missing or null "ok" counts as success, while
    // false, the number 1 and a body that is not JSON do not. The 404 fails although its body is
    // the same "{}" that succeeds with 200.
    const QList<bool> expected{true, true, false, false, false, false};
    for (qsizetype i = 0; i < marks.size(); ++i) {
        server.addFault(reply("POST", u"api/chats/3/read"_s, marks[i].first, marks[i].second));
        // Dereferencing the value without a check works only because markRead() reports each of
        // these failures as false instead of throwing.
        QCOMPARE(*run(api.markRead(3, 9)).value, expected[i]);
    }
    server.addFault(reply("GET", u"api/chats/3/typing"_s, 200, "null"));
    QVERIFY(run(api.fetchTyping(3, installationId())).value->isEmpty());
    server.addFault(reply("GET", u"api/chats/3/typing"_s, 200,
                          R"({"typing":[{"userId":1,"username":"a"},{"userId":2,"username":"b"}]})"));
    QCOMPARE(run(api.fetchTyping(3, installationId())).value->size(), 2);
    // The 101 and 100 byte bodies mark the boundary: the first is returned as a frame, the second
    // is treated as no frame.
    server.addFault(reply("GET", u"api/control/frame"_s, 200, QByteArray(101, 'f')));
    QCOMPARE(run(api.controlFrame()).value->value_or(QByteArray()).size(), 101);
    server.addFault(reply("GET", u"api/control/frame"_s, 200, QByteArray(100, 'f')));
    // Two optionals are nested here. The outer one says that the call finished without an
    // exception, the inner one whether there was a frame.
    QVERIFY(!*run(api.controlFrame()).value);
    // A failed command is swallowed: the task ends normally in spite of the 500.
    server.addFault(reply("POST", u"api/control/cmd"_s, 500, "x"));
    QVERIFY(!runVoid(api.controlCmd(QJsonObject{{u"action"_s, u"screenshot"_s}})).error);
    server.addFault(reply("POST", u"api/chats/3/blob"_s, 200, R"({"name":"x"})"));
    QCOMPARE(run(api.uploadBlob(3, "b", u"file"_s, u"txt"_s)).apiMessage(), u"no file in blob response"_s);
}

void TstApiIntegration::transportFailures()
{
    // Supplies a URL whose port refuses connections, so the failure comes from the transport and
    // no HTTP status is involved.
    const LocalServer::RefusedPort closed;
    const Api api(QUrl(closed.url()), u"t"_s);
    QCOMPARE(run(api.bootstrap()).apiMessage(),
             u"Can\u2019t connect to \u201C127.0.0.1\u201D. The server may be down, or you\u2019re off its network (Tailscale)."_s);
    // Raw uploads keep Qt's own error.
    const auto upload = run(api.uploadAvatar("jpeg"));
    QVERIFY(!upload.errorAs<ApiError>());
    const auto net = upload.errorAs<NetworkError>();
    QVERIFY(net);
    QCOMPARE(net->code(), QNetworkReply::ConnectionRefusedError);

    // A server that never answers: the time-out text, after the time-out and not before.
    LocalServer server;
    QVERIFY(server.start(u"127.0.0.1"_s, 0).isEmpty());
    // The request is accepted and never answered, which leaves the idle time-out as the only way
    // for it to end. At scale 0.02 that is 15 s * 0.02 = 300 ms.
    LocalServer::Fault hang;
    hang.method = "GET";
    hang.path = u"api/builds"_s;
    hang.hang = true;
    server.addFault(hang);
    QElapsedTimer clock;
    clock.start();
    const auto slow = run(Api(trimmed(server.baseUrl()), u"t"_s).builds());
    // The lower bound is 280 and not 300 to leave room for timer inaccuracy, while still catching
    // a request that fails at once.
    QVERIFY(clock.elapsed() >= 280);
    QCOMPARE(slow.apiMessage(),
             u"\u201C127.0.0.1\u201D took too long to respond. Check your connection (Tailscale) and try again."_s);
}

void TstApiIntegration::idleTimeoutResetsOnProgress()
{
    LocalServer server;
    QVERIFY(server.start(u"127.0.0.1"_s, 0).isEmpty());
    // No canned answer is used in this test, so the user, the chat and the token have to be real
    // ones for the server to accept the upload.
    const qint64 zoe = server.addUser(u"zoe"_s);
    const qint64 chat = server.createDirect(zoe, server.addUser(u"max"_s));
    const Api api(trimmed(server.baseUrl()), server.tokenFor(zoe));
    // The upload's 180 s idle time-out becomes 540 ms: shorter than the whole
    // upload, which still succeeds because every chunk sent resets it.
    m_timing->setScale(0.003);
    QElapsedTimer clock;
    clock.start();
    const auto posted = run(api.uploadMedia(chat, QByteArray(48 * 1024 * 1024, 'v'), u"file"_s, u"bin"_s, QString(),
                                            std::nullopt, std::nullopt, false, std::nullopt, std::nullopt));
    const qint64 took = clock.elapsed();
    // Raw uploads report Qt's own NetworkError, so its text is printed if there is one, and the
    // ApiError message otherwise.
    QVERIFY2(posted.value, posted.errorAs<NetworkError>() ? qPrintable(posted.errorAs<NetworkError>()->text())
                                                          : qPrintable(posted.apiMessage()));
    // An upload that finishes within about 540 ms would succeed even if progress did not reset the
    // time-out. The test therefore counts as skipped below 700 ms, after the success itself has
    // been checked.
    if (took < 700)
        QSKIP("the upload was too fast to outlast the shortened time-out");
}

void TstApiIntegration::pinsOnRestAndWebSocket()
{
    LocalServer::Options o;
    o.tls = true;
    LocalServer server(o);
    QVERIFY(server.start(u"127.0.0.1"_s, 0).isEmpty());
    const quint16 port = server.port();
    const QString key = u"127.0.0.1:%1"_s.arg(port);
    const QString token = server.tokenFor(server.addUser(u"zoe"_s));
    const QString fpK1 = server.fingerprint();
    auto &pins = PinRegistry::shared();
    // A pin for a different port that nothing below touches. The last check of the test confirms
    // that neither the new pin nor the mismatches changed it.
    pins.setPin(u"other"_s, u"127.0.0.1:1"_s);

    // Without a pin the self-signed certificate is refused by the normal verification.
    const QUrl https(u"https://127.0.0.1:%1"_s.arg(port));
    QVERIFY(run(Api(https, token).bootstrap()).errorAs<ApiError>());
    // No pin exists for this host and port yet, so the refusal must not be reported as a key
    // mismatch. The empty request log shows that the token did not leave the client.
    QVERIFY(m_mismatches.isEmpty());
    QVERIFY(requests(server).isEmpty());

    // Pinned: the plain base is upgraded and the key alone is trusted.
    pins.setPin(fpK1, key);
    // A pinned host turns http into https with host and port kept, and a URL that is https already
    // passes through unchanged.
    QCOMPARE(pins.upgraded(QUrl(u"http://127.0.0.1:%1"_s.arg(port))), https);
    QCOMPARE(pins.upgraded(https), https);
    const auto ok = run(Api(pins.upgraded(QUrl(u"http://127.0.0.1:%1"_s.arg(port))), token).bootstrap());
    QVERIFY2(!ok.error, qPrintable(ok.apiMessage()));
    QVERIFY(m_mismatches.isEmpty());

    // Another key: refused before a byte is sent, one line per handshake, the pin stays.
    QVERIFY(server.setTlsKey(u"p256-b"_s).isEmpty());
    // The successful call above may have left an open connection with its handshake done under the
    // old key. Reusing it would skip the check that this part is about, so the next call has to
    // connect afresh.
    NetSession::dropCachedConnections();
    // Clears the earlier successful request from the log, so that an empty log below speaks for
    // the refused attempt alone.
    server.clearLogs();
    QVERIFY(run(Api(https, token).bootstrap()).errorAs<ApiError>());
    QCOMPARE(m_mismatches, QStringList{u"PinningDelegate: KEY MISMATCH for %1 \u2014 refusing connection"_s.arg(key)});
    QVERIFY(requests(server).isEmpty());
    QCOMPARE(pins.pin(key), std::optional<QString>(fpK1));
    // The pin is checked in the stored settings as well as in the registry: a mismatch must
    // neither replace nor delete it in either place.
    QCOMPARE(Defaults::standard().value(u"serverPins"_s).toMap().value(key).toString(), fpK1);

    // The WebSocket is refused the same way: no upgrade request reaches the server.
    auto link = NetSession::instance().openWebSocket(QUrl(u"wss://127.0.0.1:%1/ws?token=%2"_s.arg(port).arg(token)));
    // The ping waits for the link to open and so reports the failed handshake as a WsError. The
    // refusal adds the second mismatch line, one for REST and one for the WebSocket.
    QVERIFY(runVoid(link->ping()).errorAs<WsError>());
    QCOMPARE(m_mismatches.size(), 2);
    QVERIFY(requests(server).isEmpty());
    QCOMPARE(pins.pin(u"127.0.0.1:1"_s), std::optional<QString>(u"other"_s));
}

// The certificate chain is made valid for this client, so the pin is the only thing left that can
// refuse the connection. A pin has to be decisive even where normal verification would accept the
// server.
void TstApiIntegration::pinnedCaValidWrongKeyRefused()
{
    LocalServer::Options o;
    o.tls = true;
    o.tlsKey = u"p256-b"_s;
    o.tlsTestCa = true;
    LocalServer server(o);
    QVERIFY(server.start(u"127.0.0.1"_s, 0).isEmpty());
    const QSslConfiguration before = QSslConfiguration::defaultConfiguration();
    QSslConfiguration trusting = before;
    trusting.addCaCertificate(server.testCaCertificate());
    // The default configuration applies to the whole process. It is put back right after the call
    // and before the checks, because a failing QVERIFY returns from the function and would leave
    // the test CA trusted for the tests that follow.
    QSslConfiguration::setDefaultConfiguration(trusting);
    const QString key = u"127.0.0.1:%1"_s.arg(server.port());
    PinRegistry::shared().setPin(u"AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA="_s, key);
    const auto r = run(Api(QUrl(u"https://127.0.0.1:%1"_s.arg(server.port())), u"t"_s).bootstrap());
    QSslConfiguration::setDefaultConfiguration(before);
    QVERIFY(r.errorAs<ApiError>());
    // The mismatch line proves that the pin caused the refusal and not some other TLS error, which
    // would also end in an ApiError.
    QCOMPARE(m_mismatches.size(), 1);
    QVERIFY(requests(server).isEmpty());
}

void TstApiIntegration::rsaKeyPin()
{
    LocalServer::Options o;
    o.tls = true;
    o.tlsKey = u"rsa-a"_s;
    LocalServer server(o);
    QVERIFY(server.start(u"127.0.0.1"_s, 0).isEmpty());
    const QString token = server.tokenFor(server.addUser(u"zoe"_s));
    // The pin comes from the server's own computation, so the connection succeeds only if the
    // client derives the same fingerprint from an RSA key.
    PinRegistry::shared().setPin(server.fingerprint(), u"127.0.0.1:%1"_s.arg(server.port()));
    const auto r = run(Api(QUrl(u"https://127.0.0.1:%1"_s.arg(server.port())), token).bootstrap());
    QVERIFY2(!r.error, qPrintable(r.apiMessage()));
    // The identity the server reports is what the client computes.
    const auto id = run(Api(QUrl(u"https://127.0.0.1:%1"_s.arg(server.port()))).serverIdentity());
    QVERIFY(id.value);
    QCOMPARE(id.value->fingerprint, server.fingerprint());
}

void TstApiIntegration::connectionReuse()
{
    LocalServer::Options o;
    o.tls = true;
    LocalServer server(o);
    QVERIFY(server.start(u"127.0.0.1"_s, 0).isEmpty());
    const QString key = u"127.0.0.1:%1"_s.arg(server.port());
    const QString token = server.tokenFor(server.addUser(u"zoe"_s));
    PinRegistry::shared().setPin(server.fingerprint(), key);
    const Api api(QUrl(u"https://127.0.0.1:%1"_s.arg(server.port())), token);
    for (int i = 0; i < 10; ++i)
        QVERIFY(!run(api.bootstrap()).error);
    // Collects the distinct connection ids over the whole log. The count is cumulative: 1 after
    // the ten calls, and 2 once a new connection has been opened.
    auto connections = [&] {
        QSet<int> ids;
        for (const auto &e : requests(server))
            ids.insert(e.connection);
        return ids;
    };
    QCOMPARE(connections().size(), 1);
    QVERIFY(m_mismatches.isEmpty());

    // The pin ends up with the value it had before, yet the change alone has to drop the cached
    // connections. The eleventh call therefore runs over a second one.
    PinRegistry::shared().removePin(key);
    PinRegistry::shared().setPin(server.fingerprint(), key);
    QVERIFY(!run(api.bootstrap()).error);
    QCOMPARE(connections().size(), 2);
}

void TstApiIntegration::pinChangeKeepsRequestsInFlight()
{
    LocalServer server;
    QVERIFY(server.start(u"127.0.0.1"_s, 0).isEmpty());
    LocalServer::Fault slow = reply("GET", u"api/builds"_s, 200, R"({"builds":{}})");
    slow.delayMs = 300;
    server.addFault(slow);
    // At the scale set by init() the idle time-out would be 300 ms, the same as the delay of the
    // answer, and the two would race. At scale 1 the time-out is far away.
    m_timing->setScale(1);
    QElapsedTimer clock;
    clock.start();
    // The call starts here, before anything waits for it, and the temporary Api is gone at the end
    // of this statement. The task is kept so that the pin can be changed in the middle of the
    // request.
    auto inFlight = Api(trimmed(server.baseUrl()), u"t"_s).builds();
    QTest::qWait(100);  // the request is on the wire, its answer not yet
    QVERIFY(requests(server).isEmpty());
    // The pin belongs to an unrelated host, but changing it still asks for the cached connections
    // to be dropped. That must not abort the request that is waiting.
    PinRegistry::shared().setPin(u"fp"_s, u"elsewhere:443"_s);
    const auto r = run(std::move(inFlight));
    QVERIFY2(!r.error, qPrintable(r.apiMessage()));
    // Shows that the answer really was the delayed one: 300 ms of delay, less 10 ms for timer
    // inaccuracy.
    QVERIFY(clock.elapsed() >= 290);
    // Once nothing is in flight the cache is dropped: the next call opens a new connection.
    server.addFault(reply("GET", u"api/builds"_s, 200, R"({"builds":{}})"));
    QVERIFY(!run(Api(trimmed(server.baseUrl()), u"t"_s).builds()).error);
    const auto log = requests(server);
    QCOMPARE(log.size(), 2);
    QVERIFY(log[0].connection != log[1].connection);

    // A request made on the manager directly (as a host file's download is) holds the drop
    // back too, rather than being stranded by it.
    LocalServer::Fault slowDirect = reply("GET", u"api/builds"_s, 200, R"({"builds":{}})");
    slowDirect.delayMs = 300;
    server.addFault(slowDirect);
    QUrl url = trimmed(server.baseUrl());
    url.setPath(u"/api/builds"_s);
    // A reply obtained from the manager directly belongs to the caller, hence the unique_ptr.
    std::unique_ptr<QNetworkReply> direct(NetSession::instance().manager().get(QNetworkRequest(url)));
    QTest::qWait(100);
    NetSession::dropCachedConnections();
    QTRY_VERIFY_WITH_TIMEOUT(direct->isFinished(), 5000);
    QCOMPARE(direct->error(), QNetworkReply::NoError);
    QCOMPARE(direct->readAll(), QByteArray(R"({"builds":{}})"));
}

void TstApiIntegration::redirectsKeepTheTokenOnItsOrigin()
{
    LocalServer a;
    LocalServer b;
    QVERIFY(a.start(u"127.0.0.1"_s, 0).isEmpty());
    QVERIFY(b.start(u"127.0.0.1"_s, 0).isEmpty());
    // The two servers share the host and differ in the port, which makes them different origins.
    // The redirect is not followed but reported as "HTTP 302", and the empty log of the second
    // server shows that the token never reached it.
    LocalServer::Fault away = reply("GET", u"api/bootstrap"_s, 302, "");
    away.headers = {{"Location", u"http://127.0.0.1:%1/api/bootstrap"_s.arg(b.port()).toUtf8()}};
    a.addFault(away);
    const Api api(trimmed(a.baseUrl()), u"t"_s);
    QCOMPARE(run(api.bootstrap()).apiMessage(), u"HTTP 302"_s);
    QVERIFY(requests(b).isEmpty());

    // Until cleared: a GET that Qt sends again on a fresh connection meets the same answer.
    a.clearFaults();
    LocalServer::Fault same = reply("GET", u"api/bootstrap"_s, 302, "", 0);
    // A relative location stays on the same origin, so this redirect is followed and the request
    // to the new path still carries the token.
    same.headers = {{"Location", "/api/other"}};
    a.addFault(same);
    a.addFault(reply("GET", u"api/other"_s, 200, R"({"me":{"id":1,"username":"a"},"users":[],"chats":[]})", 0));
    const auto followed = run(api.bootstrap());
    QVERIFY2(!followed.error, qPrintable(followed.apiMessage()));
    const auto log = requests(a);
    // Looks at the last entry and does not count the entries, because a request that is sent again
    // would add more of them.
    QCOMPARE(log.last().path, u"api/other"_s);
    QCOMPARE(log.last().header("Authorization"), QByteArray("Bearer t"));
}

void TstApiIntegration::keyLogin()
{
    LocalServer server;
    QVERIFY(server.start(u"127.0.0.1"_s, 0).isEmpty());
    const Api api(trimmed(server.baseUrl()));
    const QByteArray auth = R"({"token":"kt","user":{"id":1,"username":"a"},"fingerprint":"f"})";
    // Both canned answers are used twice, once for each login. The log then reads challenge,
    // login, challenge, login.
    server.addFault(reply("POST", u"api/key/challenge"_s, 200, R"({"nonce":"abc"})", 2));
    server.addFault(reply("POST", u"api/key/login"_s, 200, auth, 2));

    const auto first = run(api.keyLogin());
    QVERIFY(first.value);
    QCOMPARE(first.value->token, u"kt"_s);
    QVERIFY(!run(api.keyLogin()).error);

    const auto log = requests(server);
    QCOMPARE(log.size(), 4);
    const QString p = bodyOf(log[0]).value(u"pubkey"_s).toString();
    // The key is sent as a point of 65 bytes, which base64 turns into 22 groups of 4 characters,
    // 88 in all. The leading 0x04 marks an uncompressed point: 1 byte of prefix and two
    // coordinates of 32 bytes each.
    QCOMPARE(p.size(), 88);
    const QByteArray point = QByteArray::fromBase64(p.toLatin1());
    QCOMPARE(point.size(), 65);
    QCOMPARE(point.at(0), char(0x04));
    QCOMPARE(log[1].path, u"api/key/login"_s);
    QCOMPARE(bodyOf(log[1]).value(u"pubkey"_s).toString(), p);
    // The signature has to cover exactly the nonce from the challenge and to match the public key
    // that was sent along with it.
    QVERIFY(DeviceKey::verify(p, "abc", bodyOf(log[1]).value(u"signature"_s).toString()));
    // The second login presents the same public key, so the key was kept in the keyring and not
    // created anew for each login.
    QCOMPARE(bodyOf(log[2]).value(u"pubkey"_s).toString(), p);
}

void TstApiIntegration::keyLoginWithoutKeyOrNonce()
{
    LocalServer server;
    QVERIFY(server.start(u"127.0.0.1"_s, 0).isEmpty());
    const Api api(trimmed(server.baseUrl()));

    m_keyring->setMode(MemorySecretBackend::Mode::CreationRefused);
    // Both warnings are expected. Qt Test also fails a test in which an announced message does not
    // appear, so these lines check the logging too.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"keyring refused"_s));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"DeviceKey create failed"_s));
    QCOMPARE(run(api.keyLogin()).apiMessage(), u"no device key"_s);
    QVERIFY(requests(server).isEmpty());

    // Without a keyring no key is made and nothing is sent.
    SecretStore::setShared(SecretStore::sessionOnly());
    QCOMPARE(run(api.keyLogin()).apiMessage(), u"no device key"_s);
    QVERIFY(requests(server).isEmpty());

    // A fresh, working keyring lets the login get past the key and as far as the challenge. Its
    // answer has no "nonce", so decoding fails, and the single logged request shows that no login
    // was sent after it.
    SecretStore::setShared(std::make_shared<SecretStore>(std::make_shared<MemorySecretBackend>()));
    server.addFault(reply("POST", u"api/key/challenge"_s, 200, R"({"other":"x"})"));
    QVERIFY(run(api.keyLogin()).errorAs<Json::DecodeError>());
    QCOMPARE(requests(server).size(), 1);
}

void TstApiIntegration::webSocketLink()
{
    LocalServer server;
    QVERIFY(server.start(u"127.0.0.1"_s, 0).isEmpty());
    const qint64 zoe = server.addUser(u"zoe"_s);
    const QUrl url = server.wsUrl(server.tokenFor(zoe));
    auto link = NetSession::instance().openWebSocket(url);

    // A ping before the link is open waits for it.
    QVERIFY(!runVoid(link->ping()).error);
    // The finished ping implies an open link, so no separate wait for the connection is needed
    // before this check.
    QVERIFY(link->isOpen());

    // Withheld pongs: the ping fails after its time-out (300 ms here), not before.
    server.setPongMode(LocalServer::PongMode::Withhold);
    QElapsedTimer clock;
    clock.start();
    QVERIFY(runVoid(link->ping()).errorAs<WsError>());
    QVERIFY(clock.elapsed() >= 280);
    server.setPongMode(LocalServer::PongMode::Answer);

    QVERIFY(!runVoid(link->sendText(u"{\"type\":\"active\",\"active\":true}"_s)).error);

    // Skip what the server sent on its own (presence) up to a marker.
    server.pushRaw("mark", 1, zoe);
    // The number of frames that arrive before the marker is not fixed, so the loop reads until it
    // finds the marker, ten frames at most. The frames read afterwards are then the ones pushed
    // below.
    for (int i = 0; i < 10; ++i) {
        const auto f = run(link->receive());
        QVERIFY(f.value);
        if (f.value->text == u"mark"_s)
            break;
    }

    // Frames in arrival order; binary carries text only when it is strict UTF-8.
    server.pushRaw(QByteArray("\xC3\x28", 2), 2, zoe);
    server.pushRaw(R"({"type":"presence"})", 2, zoe);
    server.pushRaw("x", 1, zoe);
    const auto f1 = run(link->receive());
    const auto f2 = run(link->receive());
    const auto f3 = run(link->receive());
    QVERIFY(f1.value);
    // 0xC3 opens a two-byte UTF-8 sequence, but 0x28 is not a continuation byte, so the frame has
    // data and no text. The second frame is binary too (opcode 2), yet its bytes are valid and it
    // carries both.
    QVERIFY(f1.value->binary && !f1.value->text);
    QCOMPARE(f1.value->data, QByteArray("\xC3\x28", 2));
    QVERIFY(f2.value && f2.value->binary);
    QCOMPARE(f2.value->text, std::optional<QString>(u"{\"type\":\"presence\"}"_s));
    QVERIFY(f3.value && !f3.value->binary);
    QCOMPARE(f3.value->text, std::optional<QString>(u"x"_s));

    // Only one receive may wait; the waiting one gets the next frame.
    auto waiting = link->receive();
    // The second receive fails at once while the first keeps its place, as the frame pushed
    // afterwards shows.
    const auto second = run(link->receive());
    QVERIFY(second.errorAs<WsError>());
    server.pushRaw("next", 1, zoe);
    const auto got = run(std::move(waiting));
    QCOMPARE(got.value->text, std::optional<QString>(u"next"_s));

    // Close: the server records the code, the pending receive is cancelled, a later ping fails at once.
    auto pending = link->receive();
    link->close(1001);
    const auto cancelled = run(std::move(pending));
    QVERIFY(cancelled.errorAs<WsError>() && cancelled.errorAs<WsError>()->cancelled());
    // The close frame (opcode 8) reaches the server some time after close() returns. The macro
    // evaluates its argument again and again, so the lambda is called anew and reads a fresh log
    // on each try.
    QTRY_VERIFY([&] {
        for (const auto &f : server.frameLog())
            if (f.dir == u"in"_s && f.opcode == 8 && f.closeCode == 1001)
                return true;
        return false;
    }());
    clock.restart();
    QVERIFY(runVoid(link->ping()).errorAs<WsError>());
    // Staying below 100 ms, with a ping time-out of 300 ms, shows that a closed link is recognised
    // directly and not by waiting for a pong.
    QVERIFY(clock.elapsed() < 100);
    QVERIFY(runVoid(link->sendText(u"x"_s)).errorAs<WsError>());
}

void TstApiIntegration::webSocketRefusedUpgrade()
{
    LocalServer server;
    QVERIFY(server.start(u"127.0.0.1"_s, 0).isEmpty());
    // The token is a valid one, so the 401 comes from this setting alone. The ping waiting for the
    // link has to end with an error, and so does a receive on the link that never opened.
    server.setRefuseUpgrades(401);
    const qint64 zoe = server.addUser(u"zoe"_s);
    auto link = NetSession::instance().openWebSocket(server.wsUrl(server.tokenFor(zoe)));
    QVERIFY(runVoid(link->ping()).errorAs<WsError>());
    QVERIFY(run(link->receive()).errorAs<WsError>());
    QVERIFY(server.frameLog().isEmpty());
}

void TstApiIntegration::webSocketUrlOnTheWire()
{
    LocalServer::Options o;
    o.tls = true;
    LocalServer server(o);
    QVERIFY(server.start(u"127.0.0.1"_s, 0).isEmpty());
    PinRegistry::shared().setPin(server.fingerprint(), u"127.0.0.1:%1"_s.arg(server.port()));
    // The token contains "&" and "=" on purpose. If they were not encoded, "&x" would become an
    // item of its own and the query would have four items instead of three.
    const auto url = Api(QUrl(u"https://127.0.0.1:%1"_s.arg(server.port())), u"a+b/c=&x"_s).wsURL();
    QVERIFY(url);
    QCOMPARE(url->scheme(), u"wss"_s);
    QCOMPARE(url->path(), u"/ws"_s);
    auto link = NetSession::instance().openWebSocket(*url);
    // The outcome is ignored because only the request line matters here; waiting for the ping
    // makes sure that the upgrade attempt is over before the log is read.
    runVoid(link->ping());  // the token is unknown: the upgrade may be refused
    const auto log = requests(server);
    QVERIFY(!log.isEmpty());
    const QByteArray target = log.last().target;
    const QUrlQuery query(QString::fromLatin1(target.mid(target.indexOf('?') + 1)));
    const auto items = query.queryItems(QUrl::FullyDecoded);
    QCOMPARE(items.size(), 3);
    QCOMPARE(items[0], qMakePair(u"token"_s, u"a+b/c=&x"_s));
    QCOMPARE(items[1], qMakePair(u"device"_s, u"Mac"_s));
    QCOMPARE(items[2], qMakePair(u"app"_s, clientAppVersion()));
}

void TstApiIntegration::getByteLimit()
{
    LocalServer server;
    QVERIFY(server.start(u"127.0.0.1"_s, 0).isEmpty());
    // The media address is resolved against the server's base URL below. The limit of 1000 equals
    // the size of this body, which checks that the limit itself is still allowed.
    const QString small = server.addMedia(QByteArray(1000, 's'), u"bin"_s);
    const QString large = server.addMedia(QByteArray(3 * 1024 * 1024, 'l'), u"bin"_s);
    // Within the limit: the body and its size.
    const auto ok = run(NetSession::instance().get(server.baseUrl().resolved(QUrl(small)), std::nullopt,
                                                   NetSession::kRequestIdle, 1000));
    QVERIFY(ok.value && ok.value->hasStatus && !ok.value->tooLarge);
    QCOMPARE(ok.value->body.size(), 1000);
    QCOMPARE(ok.value->bytesReceived, 1000);
    // Beyond it: aborted, no status or body, the bytes that had arrived.
    const auto big = run(NetSession::instance().get(server.baseUrl().resolved(QUrl(large)), std::nullopt,
                                                    NetSession::kRequestIdle, 999));
    // Going over the limit is not an exception: the task returns a value with tooLarge set, and a
    // caller has to look at that flag before using the body.
    QVERIFY(big.value);
    QVERIFY(big.value->tooLarge);
    QVERIFY(!big.value->hasStatus);
    QVERIFY(big.value->body.isEmpty());
    // How much arrives before the abort depends on timing, so only the upper bound, the full 3
    // MiB, can be checked.
    QVERIFY(big.value->bytesReceived <= 3 * 1024 * 1024);
    // A body of megabytes, taken in pieces as it arrives, is whole and in order.
    QByteArray pattern(5 * 1024 * 1024 + 7, Qt::Uninitialized);
    // The period of 251 does not divide the power-of-two sizes in which data is usually read, so a
    // swapped, lost or repeated piece shifts the pattern and the comparison fails. The 7 extra
    // bytes leave a short piece at the end.
    for (qsizetype i = 0; i < pattern.size(); ++i)
        pattern[i] = char(i % 251);
    const QString patterned = server.addMedia(pattern, u"bin"_s);
    const auto whole = run(NetSession::instance().get(server.baseUrl().resolved(QUrl(patterned)), std::nullopt,
                                                      NetSession::kRequestIdle, std::nullopt));
    QVERIFY(whole.value && whole.value->hasStatus);
    QCOMPARE(whole.value->bytesReceived, pattern.size());
    QVERIFY(whole.value->body == pattern);
}

// A server that answers without end: every body is read whole, so the request ends
// once more than the session's ceiling has come, with its own message, not when the
// server falls quiet.
void TstApiIntegration::endlessReplyEnds()
{
    LocalServer server;
    QVERIFY(server.start(u"127.0.0.1"_s, 0).isEmpty());
    const qint64 me = server.addUser(u"ann"_s);
    const Api api(server.baseUrl(), server.tokenFor(me));
    // The amount lies 4 MiB above the session's ceiling (4 << 20 = 4194304 bytes), so the ceiling
    // is reached before the server has sent all of it.
    server.addFault({.method = "GET", .path = u"api/bootstrap"_s, .endless = NetSession::kMaxBodyBytes + (qint64(4) << 20)});
    m_timing->setScale(1);  // the 15 s idle time-out: only the size may end it
    QElapsedTimer took;
    took.start();
    const auto r = run(api.bootstrap());
    QCOMPARE(r.apiMessage(), u"The reply from \u201C127.0.0.1\u201D was too large to read."_s);
    // Ending sooner than the idle time-out shows that the size stopped the reply and not a pause
    // in the data.
    QVERIFY2(took.elapsed() < NetSession::kRequestIdle.count(), qPrintable(QString::number(took.elapsed())));
}

// A large reply is read a slice at a time (the main thread never copies megabytes in
// one turn), comes back whole and in order, and decodes from its parts; an error
// reply read the same way keeps its message.
void TstApiIntegration::largeRepliesInSlices()
{
    LocalServer server;
    QVERIFY(server.start(u"127.0.0.1"_s, 0).isEmpty());
    QByteArray pattern(5 * 1024 * 1024 + 7, Qt::Uninitialized);
    for (qsizetype i = 0; i < pattern.size(); ++i)
        pattern[i] = char(i % 251);
    const QString patterned = server.addMedia(pattern, u"bin"_s);
    // The last argument asks for the body in slices. It then arrives in parts while body stays
    // empty, and wholeBody() joins the parts again.
    const auto sliced = run(NetSession::instance().send(QNetworkRequest(server.baseUrl().resolved(QUrl(patterned))),
                                                        "GET", std::nullopt, NetSession::kRequestIdle, std::nullopt,
                                                        nullptr, true));
    QVERIFY(sliced.value && sliced.value->hasStatus);
    QVERIFY(sliced.value->body.isEmpty());
    // 5 MiB + 7 bytes is just over twenty slices of 256 KiB, so with no part larger than that
    // there must be at least twenty.
    QVERIFY(sliced.value->parts.size() >= 20);
    for (const QByteArray &part : sliced.value->parts)
        QVERIFY(part.size() <= 256 * 1024);
    QCOMPARE(sliced.value->bytesReceived, pattern.size());
    QVERIFY(sliced.value->wholeBody() == pattern);

    // A bootstrap of some megabytes decodes from its parts.
    QJsonArray users;
    // Each user carries 300 characters of filler, which makes 6000 * 300 = 1.8 million bytes
    // before names and ids. That is enough to pass 1 MiB and to be split into several slices.
    for (int i = 1; i <= 6000; ++i)
        users.append(QJsonObject{{u"id"_s, i}, {u"username"_s, u"user%1"_s.arg(i)},
                                 {u"competence"_s, QString(300, QLatin1Char('c'))}});
    const QByteArray big = QJsonDocument(QJsonObject{{u"me"_s, users.first()}, {u"users"_s, users}, {u"chats"_s, QJsonArray()}})
                               .toJson(QJsonDocument::Compact);
    QVERIFY(big.size() > 1024 * 1024);
    const Api api(trimmed(server.baseUrl()), u"tok"_s);
    server.addFault(reply("GET", u"api/bootstrap"_s, 200, big));
    const auto boot = run(api.bootstrap());
    QVERIFY(boot.value);
    QCOMPARE(boot.value->users.size(), 6000);
    // The last user sits at the end of the list, so finding the right name there shows that
    // decoding went through all the parts in order.
    QCOMPARE(boot.value->users.last().username, u"user6000"_s);
    // The message of 600 KiB is longer than two slices of 256 KiB, so it can only come back at
    // full length if the parts of an error reply are joined before decoding.
    server.addFault(reply("GET", u"api/bootstrap"_s, 503, R"({"error":")" + QByteArray(600 * 1024, 'e') + R"("})"));
    QCOMPARE(run(api.bootstrap()).apiMessage().size(), 600 * 1024);
}

// Generates main() with an application object, which the event loops above need. The moc output is
// included below it because the class with Q_OBJECT is defined in this source file and not in a
// header.
QTEST_MAIN(TstApiIntegration)
#include "tst_api.moc"
