// Two chat servers in the real app under the harness's X server, set up as
// `scripts/run --extra` sets them up: the primary's demo lists a second server
// (the extra demo) as linked. Signed in as ann on the primary, the app adds the
// second by name and lists both servers' conversations; a message sent into the
// second server's group reaches it with its own ids; when that server goes away
// and comes back refusing sockets, the open conversation follows it by REST.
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

// A conversation's raw id on a server, by its title.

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
};

QTEST_GUILESS_MAIN(TstTwoServers)
#include "tst_two_servers.moc"
