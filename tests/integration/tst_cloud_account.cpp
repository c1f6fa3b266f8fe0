// The account site's client and the connection of the account's servers,
// against the local server's account site and chat instances over loopback.
#include "SignInTestKit.h"
#include "TestBrowser.h"

#include "LocalServer.h"
#include "core/Service.h"
#include "state/ServerState.h"

#include "api/CloudAccount.h"
#include "api/NetSession.h"
#include "api/Pins.h"
#include "models/BuildConfig.h"
#include "platform/DesktopWebAuthSession.h"
#include "signin/LoginViewModel.h"
#include "util/Timing.h"

#include <QCryptographicHash>
#include <QDesktopServices>
#include <QTest>
#include <QTimer>
#include <QUrlQuery>

using namespace SignInTest;

namespace {

QString baseText(const QUrl &u)
{
    QString t = u.toString();
    if (t.endsWith('/'))
        t.chop(1);
    return t;
}

// Starts a chat server on loopback. Port 0 lets the system pick a free port, so several servers
// can run side by side. Tests that use two servers pass separate id ranges, such as users from 1
// and from 1000, so that the same id never turns up on both by accident. A failed start ends the
// whole run through qFatal, because QVERIFY returns without a value and cannot be used in a
// function that returns one.
std::unique_ptr<LocalServer> chatServer(qint64 firstUser = 1, qint64 firstChat = 10001)
{
    LocalServer::Options o;
    o.timeScale = 0;
    o.firstUserId = firstUser;
    o.firstChatId = firstChat;
    auto s = std::make_unique<LocalServer>(o);
    const QString err = s->start(QStringLiteral("127.0.0.1"), 0);
    if (!err.isEmpty())
        qFatal("local server: %s", qPrintable(err));
    return s;
}

// A group on the server whose invite code is `code`.
void groupWithInvite(LocalServer &s, const QString &owner, const QString &code)
{
    const qint64 u = s.addUser(owner);
    const qint64 chat = s.createGroup(QStringLiteral("Group ") + code, u, {u});
    // Overwrites the invite in the server's state directly, so that the test knows the code in
    // advance and can put it into account entries and expected request bodies.
    s.service().state.chats[chat].invite = code;
}

// The address doubles as id and name, since the tests using these entries check only the url and
// the connection code.
QJsonObject entry(const QString &url, const QString &code)
{
    return {{"id", url}, {"name", url}, {"url", url}, {"connectionCode", code}};
}

// Picks the request events for one exact path, written without a leading slash. The log's order is
// kept, so first() and last() on the result mean the earliest and latest such request; both need
// at least one match.
QList<LocalServer::LogEntry> requests(const QList<LocalServer::LogEntry> &log, const QString &path)
{
    QList<LocalServer::LogEntry> out;
    for (const auto &e : log)
        if (e.event == QLatin1String("request") && e.path == path)
            out.append(e);
    return out;
}

// A body that isn't a JSON object yields an empty object, so a comparison with expected fields
// then fails instead of crashing.
QJsonObject bodyOf(const LocalServer::LogEntry &e) { return QJsonDocument::fromJson(e.body).object(); }

// The failure text of a task ("" when it succeeded). The exception is caught
// inside a coroutine: QCoro::waitFor does not pass exceptions on.
template <class T> QCoro::Task<QString> catching(QCoro::Task<T> task)
{
    try {
        // The result is dropped, because only success or failure matters here. The task is a
        // by-value parameter, so it lives in this coroutine's frame for as long as it is awaited.
        co_await std::move(task);
    } catch (...) {
        co_return CloudAccount::describe(std::current_exception());
    }
    co_return QString();
}
// Runs the task to its end and returns its failure text. It takes only an rvalue: a fresh call
// binds directly, while a task started earlier and kept in a variable has to be passed with
// std::move.
template <class T> QString failureOf(QCoro::Task<T> &&task)
{
    return QCoro::waitFor(catching(std::move(task)));
}

} // namespace

// Stands in for the desktop's browser: records the pages it is asked to open.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    // This has to be a slot, because QDesktopServices calls its handler by name through the
    // meta-object system.
    void open(const QUrl &u) { opened.append(u); }
};

// One account site serves all the tests, while each test makes its own installation and, where
// needed, its own chat servers. Faults, switches and logs are reset between tests, but the
// accounts on the site are not.
class TstCloudAccount : public QObject {
    Q_OBJECT
    std::unique_ptr<LocalServer> site;

private slots:
    void initTestCase()
    {
        site = chatServer();
        QVERIFY(site->startCloud(QStringLiteral("127.0.0.1"), 0).isEmpty());
        // The site's port is known only once it is running, so the app's configured base address
        // is redirected here, before any test creates an account client.
        Config::setCloudBaseForTesting(baseText(site->cloudBaseUrl()));
        site->setCloudAccount({"ada@x.org", "pw", "Ada", {}});
    }
    // Runs before each test function. A fault that was queued but not used up, or a switch left
    // on, would otherwise change the replies in the next test, and old log entries would spoil the
    // checks that nothing was sent.
    void init()
    {
        site->clearCloudFaults();
        site->clearCloudLog();
        site->setCloudSwitches({});
    }

    void passwordSignInWireRules()
    {
        Installation inst;
        inst.defaults().setValue(CloudAccount::kNameKey, QStringLiteral("Old name"));
        auto browser = std::make_shared<TestBrowser>();
        CloudAccount acc(inst.secrets, browser);

        // An empty `expected` means the exact wording is left open; the loop then checks only what
        // the text must not be.
        struct Case {
            int status;
            QByteArray body;
            QString expected;
        };
        // Only status 200 with a string token counts as success. A 201 with a token still fails,
        // and an "error" field in the reply takes the place of the general text, as "nope" shows.
        const QList<Case> cases{
            {201, R"({"token":"t"})", "Sign-in failed."},
            {201, R"({"token":"t","error":"nope"})", "nope"},
            {200, R"({"email":"a"})", "Sign-in failed."},
            {200, R"({"token":5})", ""},  // the strict reader's text
            {500, "<html>boom</html>", ""},
        };
        for (const Case &c : cases) {
            // A fault answers a single request, so each round queues its own, and the
            // wrong-password attempt after the loop reaches the site's real logic.
            site->addCloudFault({.method = "POST", .path = "api/app/login", .status = c.status, .body = c.body});
            const QString text = failureOf(acc.signIn(QStringLiteral("ada@x.org"), QStringLiteral("pw")));
            QVERIFY2(!text.isEmpty(), c.body.constData());
            // With no fixed wording, the text must still differ from the general message and must
            // not pass the server's raw body on to the user.
            if (!c.expected.isEmpty())
                QCOMPARE(text, c.expected);
            else
                QVERIFY2(text != "Sign-in failed." && !text.contains("boom"), qPrintable(text));
            QVERIFY(!acc.isSignedIn());
            // A failed attempt must leave nothing behind, neither a token nor the e-mail that was
            // typed.
            QVERIFY(!inst.defaults().contains(CloudAccount::kEmailKey));
        }

        // A wrong password: the site's text.
        QCOMPARE(failureOf(acc.signIn("ada@x.org", "bad")), "Wrong e-mail or password.");

        // Success without "email" in the reply keeps the e-mail given; the old name stays.
        site->addCloudFault({.method = "POST", .path = "api/app/login", .status = 200, .body = R"({"token":"t1"})"});
        QCOMPARE(failureOf(acc.signIn(QStringLiteral("ada@x.org"), QStringLiteral("pw"))), QString());
        QVERIFY(acc.isSignedIn());
        QCOMPARE(*acc.token(), "t1");
        QCOMPARE(inst.keyring->items().value(CloudAccount::kTokenKey), "t1");
        QCOMPARE(*acc.email(), "ada@x.org");
        // The reply carried no name, so the value stored before the sign-in survives. The browser
        // sign-in behaves differently and removes it.
        QCOMPARE(*acc.name(), "Old name");
        // The token belongs in the keyring only; a copy in the plain settings would undo the point
        // of storing it there.
        QVERIFY(!inst.defaults().contains(CloudAccount::kTokenKey));
        const auto sent = requests(site->cloudRequestLog(), "api/app/login");
        QCOMPARE(sent.last().header("Content-Type"), "application/json");
        // The site's log masks the password as "***". Comparing whole objects also catches an
        // extra or missing field, not just a wrong value.
        QCOMPARE(bodyOf(sent.last()), QJsonObject({{"email", "ada@x.org"}, {"password", "***"}, {"deviceName", "Mac"}}));

        // Sign-out: everything removed, nothing sent.
        site->clearCloudLog();
        acc.signOut();
        // Lets work that sign-out has started run, so that a stray request would be in the log by
        // the time it is checked.
        settle();
        QVERIFY(!acc.isSignedIn() && !acc.email() && !acc.name());
        QVERIFY(!inst.keyring->items().contains(CloudAccount::kTokenKey));
        QVERIFY(site->cloudRequestLog().isEmpty());
    }

    void serverList()
    {
        Installation inst;
        CloudAccount acc(inst.secrets, nullptr);
        // Signed out: [] and nothing sent.
        QVERIFY(QCoro::waitFor(acc.fetchServers()).isEmpty());
        QVERIFY(site->cloudRequestLog().isEmpty());

        QCoro::waitFor(acc.signIn("ada@x.org", "pw"));
        // The list is set after the sign-in, so the client has to fetch it with its token rather
        // than take it from the login reply. The second address has no scheme and must come back
        // unchanged.
        site->setCloudAccount({"ada@x.org", "pw", "Ada", {entry("http://h:1", "c1"), entry("h2", "c2")}});
        const auto list = QCoro::waitFor(acc.fetchServers());
        QCOMPARE(list.size(), 2);
        QCOMPARE(list[1].url, "h2");
        QCOMPARE(list[1].connectionCode, "c2");
        QCOMPARE(requests(site->cloudRequestLog(), "api/my-servers").last().header("Authorization"), "Bearer ***");

        // Apart from 401, the "servers" array decides rather than the status: a 403 with an empty
        // array is a valid empty list, while the same 403 without the array fails with the fixed
        // text.
        site->addCloudFault({.method = "GET", .path = "api/my-servers", .status = 403, .body = R"({"servers":[]})"});
        QVERIFY(QCoro::waitFor(acc.fetchServers()).isEmpty());
        site->addCloudFault({.method = "GET", .path = "api/my-servers", .status = 403, .body = R"({})"});
        QCOMPARE(failureOf(acc.fetchServers()), "Could not load servers.");
        site->addCloudFault({.method = "GET", .path = "api/my-servers", .status = 200,
                             .body = R"({"servers":[{"id":"a","name":"n","url":"u"}]})"});
        // One incomplete entry fails the whole list, and the text names the missing field.
        QVERIFY(failureOf(acc.fetchServers()).contains("connectionCode"));
        // None of the failures so far may end the session; only a 401 does.
        QVERIFY(acc.isSignedIn());

        // 401 signs out even with a list.
        site->addCloudFault({.method = "GET", .path = "api/my-servers", .status = 401, .body = R"({"servers":[]})"});
        QCOMPARE(failureOf(acc.fetchServers()), "Session expired — please sign in again.");
        QVERIFY(!acc.isSignedIn());
        QVERIFY(!acc.email());

        // A stored empty token is signed in and sent as "Bearer ".
        QCoro::waitFor(inst.secrets->write(CloudAccount::kTokenKey, QString()));
        QVERIFY(acc.isSignedIn());
        site->clearCloudLog();
        QCOMPARE(failureOf(acc.fetchServers()), "Session expired — please sign in again.");
        // The single request shows that the empty token was really sent and refused by the site. A
        // client that took it for signed out would have returned an empty list without asking.
        QCOMPARE(requests(site->cloudRequestLog(), "api/my-servers").size(), 1);
    }

    void browserSignIn()
    {
        Installation inst;
        auto browser = std::make_shared<TestBrowser>();
        CloudAccount acc(inst.secrets, browser);
        // With `approveAs` set, the site approves the page for this account by itself, so no user
        // input is needed.
        site->setCloudSwitches({.approveAs = "ada@x.org"});
        QCOMPARE(failureOf(acc.webSignIn()), QString());
        QVERIFY(acc.isSignedIn());
        QCOMPARE(*acc.email(), "ada@x.org");
        QCOMPARE(*acc.name(), "Ada");

        // The page: challenge (64 lower-case hex) before device; the verifier hashes to it.
        const QUrl page = browser->pages.last();
        QCOMPARE(page.path(), "/app-login");
        // The query is split in its encoded form, because the order of the two items is part of
        // the check and a lookup by key would hide it.
        const QStringList items = page.query(QUrl::FullyEncoded).split('&');
        QCOMPARE(items.size(), 2);
        QVERIFY(items[0].startsWith("challenge=") && items[1].startsWith("device="));
        // "challenge=" is 10 characters long, so the value starts at index 10.
        const QString challenge = items[0].mid(10);
        QVERIFY(QRegularExpression("^[0-9a-f]{64}$").match(challenge).hasMatch());
        const QString verifier = CloudAccount::newVerifier();
        QVERIFY(QRegularExpression("^[0-9a-f]{64}$").match(verifier).hasMatch());
        // The hash is taken over the 64 characters of the verifier's text, not over the 32 bytes
        // they encode. The verifier is masked in the site's log, so the pair is checked here
        // through the static helpers.
        QCOMPARE(CloudAccount::challengeFor(verifier),
                 QString::fromLatin1(QCryptographicHash::hash(verifier.toLatin1(), QCryptographicHash::Sha256).toHex()));
        // Device names arrive as typed.
        const QUrl odd = acc.pageUrl(challenge, "a b+c&d=e#f%g");
        QCOMPARE(QUrlQuery(odd).queryItemValue("device", QUrl::FullyDecoded), "a b+c&d=e#f%g");
        QCOMPARE(odd.fragment(), QString());

        // Callbacks: none or an empty code; two codes use the first.
        const QList<QPair<QString, QString>> callbacks{
            {"bare", "The sign-in didn't return a code."},
            {"empty", "The sign-in didn't return a code."},
            {"double", ""},
        };
        // An empty expected text stands for success, so "double" has to sign in normally.
        for (const auto &[mode, expected] : callbacks) {
            site->setCloudSwitches({.approveAs = "ada@x.org", .callback = mode});
            QCOMPARE(failureOf(acc.webSignIn()), expected);
        }
        // Other parameters are skipped, and the first of several codes wins.
        QCOMPARE(CloudAccount::callbackCode(QUrl("velloran://auth?x=1&code=A&code=B")), "A");

        // An exchange without "email" and "name" removes them.
        site->setCloudSwitches({.approveAs = "ada@x.org", .omitEmail = true, .omitName = true});
        QCoro::waitFor(acc.webSignIn());
        QVERIFY(acc.isSignedIn() && !acc.email() && !acc.name());

        // Browser outcomes.
        browser->mode = TestBrowser::Mode::Cancel;
        QCOMPARE(failureOf(acc.webSignIn()), "Sign-in was cancelled.");
        browser->mode = TestBrowser::Mode::Fail;
        // An error raised by the browser session itself reaches the user with its own text.
        QCOMPARE(failureOf(acc.webSignIn()), "The browser broke.");

        // A code issued for another challenge, and a reused code: "Invalid code".
        browser->mode = TestBrowser::Mode::Hold;
        site->setCloudSwitches({.approveAs = "ada@x.org"});
        TestBrowser other;
        // This code is real but tied to the challenge of "x". The account's own verifier hashes to
        // something else, so the site must refuse the exchange.
        const QUrl foreign = QCoro::waitFor(other.start(acc.pageUrl(CloudAccount::challengeFor("x"), "d"), "velloran"));
        auto task = acc.webSignIn();
        // The sign-in has to reach its waiting point before a callback can be delivered to it.
        settle();
        browser->deliver(foreign);
        QCOMPARE(failureOf(std::move(task)), "Invalid code");
        const auto exchange = requests(site->cloudRequestLog(), "api/app/exchange").last();
        QCOMPARE(bodyOf(exchange), QJsonObject({{"code", "***"}, {"verifier", "***"}}));
    }

    void desktopSession()
    {
        // The page goes to the desktop's URL handler; the callback comes back as an outside URL.
        UrlCatcher catcher;
        // The account site is served over plain http on loopback, so catching that scheme is
        // enough to keep a real browser from opening.
        QDesktopServices::setUrlHandler("http", &catcher, "open");
        Timing timing;
        // Virtual time moves only through advance(), so the ten-minute limit can be tested to the
        // millisecond without waiting.
        timing.setVirtual(true);
        Timing::install(&timing);

        Installation inst;
        auto desk = std::make_shared<DesktopWebAuthSession>();
        CloudAccount acc(inst.secrets, desk);
        site->setCloudSwitches({.approveAs = "ada@x.org"});
        QVERIFY(!desk->offerCallback(QUrl("velloran://auth?code=x")));  // none pending

        auto task = acc.webSignIn();
        settle();
        QCOMPARE(catcher.opened.size(), 1);
        QVERIFY(desk->isPending());
        TestBrowser browser;
        // The test browser plays the user's part: it visits the page the desktop was asked to open
        // and returns the resulting callback address.
        const QUrl cb = QCoro::waitFor(browser.start(catcher.opened.last(), "velloran"));
        // An unrelated address is turned down without ending the wait, as the real callback is
        // still accepted afterwards.
        QVERIFY(!desk->offerCallback(QUrl("https://other")));
        QVERIFY(desk->offerCallback(cb));
        QVERIFY(!desk->offerCallback(cb));  // exactly once
        QCOMPARE(failureOf(std::move(task)), QString());
        QVERIFY(acc.isSignedIn());

        // Nothing delivered: cancelled after 10 minutes; a new sign-in cancels a pending one.
        auto waiting = acc.webSignIn();
        settle();
        // One millisecond before the limit the wait must still be open; the next step lands
        // exactly on the limit and ends it.
        timing.advance(DesktopWebAuthSession::kWaitLimit - std::chrono::milliseconds(1));
        QVERIFY(desk->isPending());
        timing.advance(std::chrono::milliseconds(1));
        QCOMPARE(failureOf(std::move(waiting)), "Sign-in was cancelled.");
        auto first = acc.webSignIn();
        auto second = acc.webSignIn();
        settle();
        QCOMPARE(failureOf(std::move(first)), "Sign-in was cancelled.");
        // Ends the second sign-in, which is still pending after it replaced the first.
        desk->cancel();
        QCOMPARE(failureOf(std::move(second)), "Sign-in was cancelled.");

        // Both the clock and the URL handler are locals registered globally, so they are taken out
        // before they go out of scope; later tests would otherwise use dead objects.
        Timing::install(nullptr);
        QDesktopServices::unsetUrlHandler("http");
    }

    // Each block has its own installation, so that no token leaks from one case into the next. In
    // all of them loadSecrets has to finish before the account is asked, because that step moves
    // or reads the token.
    void tokenMovesIntoKeyring()
    {
        {
            Installation inst;
            inst.defaults().setValue(CloudAccount::kTokenKey, QStringLiteral("old"));
            QCoro::waitFor(Store::loadSecrets(inst.secrets));
            CloudAccount acc(inst.secrets, nullptr);
            QVERIFY(acc.isSignedIn());
            QCOMPARE(inst.keyring->items().value(CloudAccount::kTokenKey), "old");
            // The plaintext goes away only once the keyring holds the value, so the token always
            // has a stored copy.
            QVERIFY(!inst.defaults().contains(CloudAccount::kTokenKey));
        }
        {
            // The keyring refuses: signed in for the run, the plaintext stays.
            Installation inst;
            inst.keyring->setMode(MemorySecretBackend::Mode::CreationRefused);
            inst.defaults().setValue(CloudAccount::kTokenKey, QStringLiteral("old"));
            QCoro::waitFor(Store::loadSecrets(inst.secrets));
            QVERIFY(CloudAccount(inst.secrets, nullptr).isSignedIn());
            // The settings still hold the only lasting copy. Removing it would sign the user out
            // at the next start.
            QCOMPARE(inst.defaults().string(CloudAccount::kTokenKey), "old");
        }
        {
            // No keyring at all.
            Installation inst;
            auto memory = SecretStore::sessionOnly();
            inst.defaults().setValue(CloudAccount::kTokenKey, QStringLiteral("old"));
            QCoro::waitFor(Store::loadSecrets(memory));
            QVERIFY(CloudAccount(memory, nullptr).isSignedIn());
            QCOMPARE(inst.defaults().string(CloudAccount::kTokenKey), "old");
        }
        {
            // A locked keyring: signed out, nothing deleted.
            Installation inst;
            // Written through the backend while it is still open, so the keyring holds a token
            // that differs from the old plaintext one.
            QCoro::waitFor(inst.keyring->write(CloudAccount::kTokenKey, "k"));
            inst.keyring->setMode(MemorySecretBackend::Mode::Locked);
            inst.defaults().setValue(CloudAccount::kTokenKey, QStringLiteral("old"));
            QCoro::waitFor(Store::loadSecrets(inst.secrets));
            // A locked keyring may hold a newer token, so the old plaintext must not be used in
            // its place. Both values stay as they were.
            QVERIFY(!CloudAccount(inst.secrets, nullptr).isSignedIn());
            QCOMPARE(inst.defaults().string(CloudAccount::kTokenKey), "old");
            QCOMPARE(inst.keyring->items().value(CloudAccount::kTokenKey), "k");
        }
    }

    void syncConnectsNewServers()
    {
        auto P = chatServer(1, 10001);
        auto Q = chatServer(1000, 20001);
        groupWithInvite(*P, "owner", "k1");
        groupWithInvite(*Q, "qowner", "k2");
        const QString p = baseText(P->baseUrl()), q = baseText(Q->baseUrl());
        // The order matters: with no session yet, the first entry becomes the primary server and
        // the second an extra one.
        site->setCloudAccount({"grace@example.org", "pw", "Grace", {entry(p, "k1"), entry(q, "k2")}});

        Installation inst;
        auto s = inst.start();
        auto acc = std::make_shared<CloudAccount>(inst.secrets, nullptr);
        // The sync takes the account from the store, so it is attached before the first call.
        s->setCloudAccount(acc);
        // Not signed in: 0, nothing asked, lastError kept.
        s->setLastError(QStringLiteral("keep"));
        QCOMPARE(QCoro::waitFor(s->syncCloudServers("Grace")), 0);
        QCOMPARE(s->lastError(), std::optional<QString>("keep"));
        QVERIFY(requests(site->cloudRequestLog(), "api/my-servers").isEmpty());

        QCoro::waitFor(acc->signIn("grace@example.org", "pw"));
        // No session and a blank name.
        QCOMPARE(QCoro::waitFor(s->syncCloudServers(" \t ")), 0);
        QCOMPARE(s->lastError(), std::optional<QString>("Enter your name above first."));
        QVERIFY(!s->token());

        // Both servers count, the new primary and the extra one. The name is trimmed before it is
        // sent, as the bodies below show.
        QCOMPARE(QCoro::waitFor(s->syncCloudServers(" Grace ")), 2);
        QVERIFY(s->token());
        QCOMPARE(s->serverURLString(), p);
        // The primary takes two requests, a login with the name and then a join with the code.
        QCOMPARE(bodyOf(requests(P->requestLog(), "api/login").first()), QJsonObject({{"username", "Grace"}}));
        QCOMPARE(bodyOf(requests(P->requestLog(), "api/chats/join").first()), QJsonObject({{"code", "k1"}}));
        // The extra server takes a single guest login that carries name and code together.
        QCOMPARE(bodyOf(requests(Q->requestLog(), "api/login/guest").first()),
                 QJsonObject({{"name", "Grace"}, {"code", "k2"}}));
        QCOMPARE(s->extraServers().size(), 1);
        QCOMPARE(s->extraServers().first().url, q);

        // Again: nothing new.
        s->setLastError(std::nullopt);
        // Known servers are neither counted nor contacted again, so repeating the sync is
        // harmless.
        QCOMPARE(QCoro::waitFor(s->syncCloudServers("Grace")), 0);
        QCOMPARE(s->lastError(), std::nullopt);
    }

    void syncSkipsKnownAndForeignAddresses()
    {
        auto P = chatServer(1, 10001);
        auto Q = chatServer(1000, 20001);
        // Only Q has a group for code "c", so Q is the one server that can be joined with it.
        groupWithInvite(*Q, "qowner", "c");
        const QString p = baseText(P->baseUrl()), q = baseText(Q->baseUrl());
        const QString hostPort = QStringLiteral("127.0.0.1:%1").arg(P->port());

        Installation inst;
        auto s = inst.start();
        // The primary is P, upgraded to https by its key pin.
        QCoro::waitFor(s->login("ann", p));
        QVERIFY(s->token());
        // The pin is registered under host and port without a scheme. The primary's address then
        // reads https while the account's entries give the same server as http or with no scheme,
        // and all three must count as one.
        PinRegistry::shared().setPin(QStringLiteral("pin"), hostPort);
        s->setServerURLString(QStringLiteral("https://") + hostPort);
        auto acc = std::make_shared<CloudAccount>(inst.secrets, nullptr);
        s->setCloudAccount(acc);
        QCoro::waitFor(acc->signIn("ada@x.org", "pw"));
        site->setCloudAccount({"ada@x.org", "pw", "Ada",
                               {entry(p, "c"), entry("file://localhost/etc", "c"), entry(hostPort, "c"), entry(q, "c")}});
        // Clears the requests of the login above, so that whatever is in P's log afterwards comes
        // from the sync.
        P->clearLogs();
        s->setLastError(std::nullopt);
        // Of the four entries, the first and third are the primary in other spellings and the file
        // address is no server, which leaves Q. The empty name is allowed here because a session
        // exists; its name "ann" is what Q receives.
        QCOMPARE(QCoro::waitFor(s->syncCloudServers("")), 1);
        QVERIFY(requests(P->requestLog(), "api/chats/join").isEmpty());
        QVERIFY(requests(P->requestLog(), "api/login/guest").isEmpty());
        QCOMPARE(bodyOf(requests(Q->requestLog(), "api/login/guest").first()), QJsonObject({{"name", "ann"}, {"code", "c"}}));
        QCOMPARE(s->extraServers().size(), 1);
        s->setLastError(std::nullopt);
        QCOMPARE(QCoro::waitFor(s->syncCloudServers("")), 0);
        QCOMPARE(s->lastError(), std::nullopt);
        QCOMPARE(s->extraServers().size(), 1);
    }

    void hiddenStepsLogic()
    {
        auto P = chatServer(1, 10001);
        groupWithInvite(*P, "owner", "k1");
        const QString p = baseText(P->baseUrl());
        Installation inst;
        auto s = inst.start();
        LoginViewModel vm;
        vm.setStore(s.get());
        vm.setName("ann");
        // The first letter is raised as the name is set, and this form is also the one sent to the
        // server.
        QCOMPARE(vm.name(), "Ann");

        // No "@": the hint, nothing sent.
        vm.setInviteCode("x");
        vm.setInviteCode("k1");
        vm.joinInvite();
        QCOMPARE(vm.localHint(), "This code doesn't name its server. Ask for the full invite (code@server) or its QR.");
        QVERIFY(!vm.busy());
        QVERIFY(P->requestLog().isEmpty());

        // Into a field holding text: no auto-join.
        vm.setInviteCode("k1@" + p);
        QVERIFY(!vm.busy());
        // Pasted into the empty field: joins at once, trimmed of blanks only.
        vm.setInviteCode("");
        // The field was emptied just before, so this counts as a paste and starts the join without
        // a call to joinInvite().
        vm.setInviteCode(" k1@" + p + " ");
        QVERIFY(vm.busy());
        QVERIFY(vm.localHint().isEmpty());
        // Keeps the event loop running until the join is done; a plain check would fail at once.
        QTRY_VERIFY(!vm.busy());
        QVERIFY(s->token());
        QCOMPARE(QJsonDocument::fromJson(requests(P->requestLog(), "api/login").first().body).object(),
                 QJsonObject({{"username", "Ann"}}));
        // Trimming applies to the value used for joining, while the field keeps the text exactly
        // as entered.
        QCOMPARE(vm.inviteCode(), " k1@" + p + " ");

        // A name the server refuses moves on to the code step with no error.
        s->logout();
        // A refused name means that this server wants a code, so the view model has to treat the
        // 403 as a step forward and not as an error to show.
        P->addFault({.method = "POST", .path = "api/login", .status = 403, .body = R"({"error":"no"})"});
        s->setServerURLString(p);
        vm.continueWithName();
        QTRY_VERIFY(!vm.busy());
        QCOMPARE(vm.step(), LoginViewModel::CodeStep);
        QCOMPARE(s->lastError(), std::nullopt);

        QCOMPARE(LoginViewModel::loginNameFor(QString("  Grace \t"), QString("g@x")), "Grace");
        // With a blank name, the first non-empty piece between "@" signs is used: "@@gr@x" gives
        // "gr". A lone "@" has no such piece and falls back to "User".
        QCOMPARE(LoginViewModel::loginNameFor(QString("  "), QString("@@gr@x")), "gr");
        QCOMPARE(LoginViewModel::loginNameFor(std::nullopt, QString("@")), "User");
        QCOMPARE(LoginViewModel::loginNameFor(std::nullopt, std::nullopt), "User");
    }

    // Removes the redirect set in initTestCase, since the site it points to ends with this test
    // object.
    void cleanupTestCase() { Config::setCloudBaseForTesting({}); }
};

// The classes with Q_OBJECT are defined in this source file and not in a header, so the generated
// moc code has to be included after them.
QTEST_MAIN(TstCloudAccount)
#include "tst_cloud_account.moc"
