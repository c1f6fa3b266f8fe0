// Two chat servers in the real app under the harness's X server, set up as
// `scripts/run --extra` sets them up: the primary's demo lists a second server
// (the extra demo) as linked. Signed in as ann on the primary, the app adds the
// second by name and lists both servers' conversations; a message sent into the
// second server's group reaches it with its own ids; when that server goes away
// and comes back refusing sockets, the open conversation follows it by REST. The
// people screen lists the users of both servers, after a restart too.
#include "A11yTree.h"
#include "RealApp.h"
#include "TestSupport.h"

#include <QJsonArray>
#include <QTemporaryDir>
#include <QTest>

using namespace RealApp;

namespace {

const QString kServer = QStringLiteral(LOCALSERVER_PATH);

// The conversation list's known places in the window (the left column is 320 wide):
// the search field under the column's title, and the middle of the first row under it.
const QPoint kSearchField(160, 114);
const QPoint kFirstRow(160, 167);
// The message field, this far above the window's bottom edge in the detail area.
constexpr int kComposeFromBottom = 30;

bool answered(const ServerProcess &s, const QByteArray &method, const QString &prefix, int status = 200)
{
    for (const QJsonObject &e : logged(s, method, prefix))
        if (e.value("status").toInt() == status)
            return true;
    return false;
}

// The first showing node named `name` (with `role`, when given).
std::optional<A11y::Node> showing(const A11y::Tree &tree, const QString &name, const QString &role = {})
{
    for (const A11y::Node &n : tree.nodes())
        if (n.showing && n.name == name && (role.isEmpty() || n.role == role))
            return n;
    return std::nullopt;
}

// Waits for a node named `name` and clicks it where it is drawn.
bool clickNamed(const A11y::Tree &tree, const QString &name, const QString &role = {})
{
    std::optional<A11y::Node> node;
    if (!QTest::qWaitFor([&] { return (node = showing(tree, name, role)).has_value(); }, 20000))
        return false;
    clickAt(tree.extents(node->ref).center());
    return true;
}

} // namespace

class TstTwoServers : public QObject {
    Q_OBJECT
private slots:
    void conversationsOfBothServers()
    {
        VELLORAN_REQUIRE_SYSTEM_ENV();
        QTemporaryDir data;
        ServerProcess extra(kServer), primary(kServer);
        const QStringList common{"--tls", "--demo", "--control"};
        QVERIFY(extra.start(QStringList{"--listen", "127.0.0.1:0", "--data", data.filePath("extra.json"),
                                        "--demo-profile", "extra"}
                            + common));
        QVERIFY(primary.start(QStringList{"--listen", "127.0.0.1:0", "--data", data.filePath("primary.json"),
                                          "--linked", extra.base}
                              + common));
        const QString token = primary.control("token", {{"username", "ann"}}).json.value("token").toString();
        QVERIFY(!token.isEmpty());
        const qint64 ops = chatId(extra, QStringLiteral("Ops"));
        QVERIFY(ops >= 20001);

        // Signed in as ann on the primary; nothing of an earlier app in the shared keyring.
        App app;
        clearSecrets({QStringLiteral("serverTokens"), QStringLiteral("fleetTokens"), QStringLiteral("cloudAccountToken")});
        app.seed({{QStringLiteral("primaryBaseURL"), primary.base}, {QStringLiteral("token"), token}});
        QVERIFY(app.start());
        const QString window = waitForWindow(60000);
        QVERIFY(!window.isEmpty());

        // The linked server: the name sign-in, its bootstrap, then what follows the merge.
        QTRY_VERIFY_WITH_TIMEOUT(answered(primary, "GET", "/api/bootstrap"), 60000);
        QTRY_VERIFY_WITH_TIMEOUT(answered(extra, "GET", "/api/bootstrap"), 60000);
        const auto login = logged(extra, "POST", "/api/login");
        QVERIFY(!login.isEmpty());
        QCOMPARE(QJsonDocument::fromJson(login.first().value("body").toString().toUtf8()).object(),
                 QJsonObject({{"username", "ann"}}));
        QTRY_VERIFY_WITH_TIMEOUT(!logged(extra, "GET", "/api/fleet/sites").isEmpty(), 30000);
        const QString list = settledShot(QStringLiteral("two-servers-list"));
        QVERIFY(!list.isEmpty());

        // Open the second server's group: its name in the search field, then its row, the only
        // one left. Opening it fetches its history from that server, by its own id.
        const QRect win = windowRect(window);
        QVERIFY(win.isValid());
        clickAt(win.topLeft() + kSearchField);
        keys(window, {QStringLiteral("O"), QStringLiteral("p"), QStringLiteral("s")});
        const QString history = QStringLiteral("/api/chats/%1/messages").arg(ops);
        QVERIFY2(!shotOnceChanged(QStringLiteral("two-servers-search"), QImage(list)).isEmpty(), "the list did not change");
        clickAt(win.topLeft() + kFirstRow);
        QVERIFY2(QTest::qWaitFor([&] { return answered(extra, "GET", history); }, 30000),
                 "the click on the group's row opened nothing");

        // A message typed there goes to the second server with its raw ids.
        clickAt(win.topLeft() + QPoint(320 + (win.width() - 320) / 2, win.height() - kComposeFromBottom));
        xdotool({QStringLiteral("windowfocus"), window});
        xdotool({QStringLiteral("type"), QStringLiteral("hello from the primary's app")});
        xdotool({QStringLiteral("key"), QStringLiteral("Return")});
        QVERIFY2(QTest::qWaitFor([&] {
                     for (const QJsonObject &e : logged(extra, "POST", history))
                         if (e.value("body").toString().contains(QLatin1String("hello from the primary's app")))
                             return e.value("status").toInt() == 200;
                     return false;
                 }, 30000),
                 "the message did not reach the second server");
        QVERIFY(logged(primary, "POST", QStringLiteral("/api/chats/%1/messages").arg(ops)).isEmpty());
        QVERIFY(!settledShot(QStringLiteral("two-servers-sent")).isEmpty());

        // The second server goes away and comes back refusing sockets: a message posted
        // there reaches the open conversation by the one-second REST refresh.
        const QStringList again{"--listen", QStringLiteral("127.0.0.1:%1").arg(extra.port), "--data",
                                data.filePath("extra.json"), "--demo-profile", "extra", "--tls", "--demo", "--control"};
        extra.stop();
        QVERIFY(QTest::qWaitFor([&] { return extra.start(again); }, 30000));
        QCOMPARE(extra.control("ws/mode", {{"refuse", 503}}).status, 200);
        QString someone;
        const QJsonObject state = extra.control("state", {}, "GET").json;
        for (const auto &c : state.value("chats").toArray())
            if (c.toObject().value("id").toInteger() == ops)
                for (const auto &m : c.toObject().value("members").toArray())
                    for (const auto &u : state.value("users").toArray())
                        if (u.toObject().value("id").toInteger() == m.toInteger()
                            && u.toObject().value("username").toString() != QLatin1String("ann"))
                            someone = u.toObject().value("username").toString();
        QVERIFY(!someone.isEmpty());
        QCOMPARE(extra.control("post", {{"chatId", ops}, {"as", someone}, {"text", "posted while the socket is down"}})
                     .status,
                 200);
        qint64 posted = 0;
        for (const QJsonObject &e : extra.requests())
            posted = std::max(posted, e.value("seq").toInteger());
        QVERIFY2(QTest::qWaitFor([&] {
                     for (const QJsonObject &e : logged(extra, "GET", history))
                         if (e.value("seq").toInteger() > posted && e.value("status").toInt() == 200)
                             return true;
                     return false;
                 }, 30000),
                 "the open conversation was not refreshed by REST");
        for (const QJsonObject &e : logged(extra, "GET", QStringLiteral("/ws")))
            QVERIFY(e.value("status").toInt() != 101);
        QVERIFY(!settledShot(QStringLiteral("two-servers-after-outage")).isEmpty());
    }

    // The people screen lists the users of both servers, and lists them again after a
    // restart, when the two links come up at once and the second server may answer
    // before the first. It is reached by the banner of someone who joins the first
    // server; its search finds a user of each server.
    void peopleOfBothServersAfterARestart()
    {
        VELLORAN_REQUIRE_SYSTEM_ENV();
        A11y::Tree tree;
        const QString why = tree.start();
        QVERIFY2(why.isEmpty(), qPrintable(why));
        DemoSession demo(QStringLiteral("two-servers-people"));
        QVERIFY2(demo.startServer(true), qPrintable(demo.failure));
        demo.app.env.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
        // The people map's tiles come from the server's stand-in (no internet here).
        demo.app.env.insert(QStringLiteral("VELLORAN_TILE_URL"), demo.server.base + QStringLiteral("/tiles/{z}/{x}/{y}.png"));
        for (int run = 1; run <= 2; ++run) {
            const int bootstraps = int(logged(demo.extra, "GET", QStringLiteral("/api/bootstrap")).size());
            if (run == 1) {
                QVERIFY2(demo.startApp(), qPrintable(demo.failure));
            } else {
                QVERIFY(demo.app.stop());
                QVERIFY(demo.app.start());
                demo.window = waitForWindow(60000);
                QVERIFY(!demo.window.isEmpty());
            }
            QVERIFY2(tree.attach(QStringLiteral("Velloran"), 30000), "the app's window is not on the accessibility bus");
            QTRY_VERIFY_WITH_TIMEOUT(logged(demo.extra, "GET", QStringLiteral("/api/bootstrap")).size() > bootstraps,
                                     60000);
            // Both servers' conversations are listed, and the list has settled.
            QTRY_VERIFY_WITH_TIMEOUT(showing(tree, QStringLiteral("Ops")) && showing(tree, QStringLiteral("webshop")),
                                     30000);
            QVERIFY(!settledShot(demo.shotName(QStringLiteral("list-%1").arg(run))).isEmpty());

            const QString joined = QStringLiteral("zoe%1").arg(run);
            QCOMPARE(demo.server.control(QStringLiteral("user"), {{"name", joined}}).status, 200);
            QVERIFY2(clickNamed(tree, joined), "no banner for the user who joined");
            QVERIFY(!settledShot(demo.shotName(QStringLiteral("people-%1").arg(run))).isEmpty());
            for (const QString &person : {QStringLiteral("lab-1"), QStringLiteral("dan")}) {
                QVERIFY2(clickNamed(tree, QStringLiteral("Search people"), QStringLiteral("text")),
                         "no people screen");
                keys(demo.window, {QStringLiteral("ctrl+a"), QStringLiteral("BackSpace")});
                xdotool({QStringLiteral("type"), person});
                if (!QTest::qWaitFor([&] { return showing(tree, person, QStringLiteral("list item")).has_value(); }, 15000))
                    for (const auto &n : tree.nodes())
                        if (n.showing && !n.name.isEmpty())
                            qInfo("  [%s] %s", qPrintable(n.role), qPrintable(n.name.left(60)));
                QVERIFY2(showing(tree, person, QStringLiteral("list item")),
                         qPrintable(QStringLiteral("run %1: %2 is not listed").arg(run).arg(person)));
                QVERIFY(!settledShot(demo.shotName(QStringLiteral("%1-%2").arg(person).arg(run))).isEmpty());
            }
        }
    }
};

QTEST_GUILESS_MAIN(TstTwoServers)
#include "tst_two_servers.moc"
