// The new-conversation sheet in the real app under the harness's X server, over
// the server program's demo: "+" in the list, the Mac, a folder, "Start here";
// the host makes the session and the app opens it.
#include "RealApp.h"
#include "TestSupport.h"

#include <QJsonArray>
#include <QTemporaryDir>
#include <QTest>

using namespace RealApp;

namespace {

// The sheet's size (centred in the window) with its places: the first machine row,
// the first folder row of a level that can go up, and "Start here".
const QSize kSheet(420, 540);
const QPoint kFirstMachine(210, 108);
const QPoint kFirstFolder(210, 359);
const QPoint kStartHere(372, 24);

// The control requests posted by the app, decoded.
QList<QJsonObject> controlRequests(const ServerProcess &s)
{
    QList<QJsonObject> out;
    for (const QJsonObject &e : logged(s, "POST", QStringLiteral("/api/chats/"))) {
        const QString text = QJsonDocument::fromJson(e.value("body").toString().toUtf8()).object().value("text").toString();
        if (text.startsWith(QStringLiteral("\x02" "CCCTL")))
            out << QJsonDocument::fromJson(text.mid(6).toUtf8()).object();
    }
    return out;
}

QList<QJsonObject> requestsOf(const ServerProcess &s, const QString &op)
{
    QList<QJsonObject> out;
    for (const QJsonObject &r : controlRequests(s))
        if (r.value("op").toString() == op)
            out << r;
    return out;
}

} // namespace

class TstNewChatApp : public QObject {
    Q_OBJECT
private slots:
    void startsSessionFromPlus()
    {
        VELLORAN_REQUIRE_SYSTEM_ENV();
        DemoSession demo(QStringLiteral("newchat-app"));
        QVERIFY2(demo.start(), qPrintable(demo.failure));
        const ServerProcess &server = demo.server;
        const QString list = demo.shot;
        const QRect win = demo.win;

        // "+": the picker, the Mac first.
        clickAt(win.topLeft() + Place::plus);
        const QString picker = shotOnceChanged(QStringLiteral("newchat-app-picker"), QImage(list));
        QVERIFY2(!picker.isEmpty(), "\"+\" opened nothing");
        const QPoint sheet = win.topLeft() + QPoint((win.width() - kSheet.width()) / 2, (win.height() - kSheet.height()) / 2);
        clickAt(sheet + kFirstMachine);
        QVERIFY2(QTest::qWaitFor([&] { return !requestsOf(server, "ls").isEmpty(); }, 30000), "the Mac did not open");
        QCOMPARE(requestsOf(server, "ls").first().value("path").toString(), QStringLiteral("~"));

        // The first folder, then "Start here".
        const QString browser = settledShot(QStringLiteral("newchat-app-browser"));
        clickAt(sheet + kFirstFolder);
        QVERIFY2(!shotOnceChanged(QStringLiteral("newchat-app-folder"), QImage(browser), 200).isEmpty(), "no folder opened");
        (void)settledShot(QStringLiteral("newchat-app-folder"));
        clickAt(sheet + kStartHere);
        QVERIFY2(QTest::qWaitFor([&] { return !requestsOf(server, "new").isEmpty(); }, 30000), "\"Start here\" sent nothing");
        const QString folder = requestsOf(server, "new").first().value("path").toString();
        QVERIFY(!folder.isEmpty());

        // The host's new conversation, titled after the folder, is the one the app opens.
        const QString title = folder.section(QLatin1Char('/'), -1);
        qint64 made = 0;
        QVERIFY(QTest::qWaitFor([&] {
            for (const auto &c : server.control("state", {}, "GET").json.value("chats").toArray())
                if (c.toObject().value("title").toString() == title)
                    made = std::max(made, c.toObject().value("id").toInteger());
            return made > 0;
        }, 30000));
        QVERIFY2(QTest::qWaitFor([&] {
                     return !logged(server, "GET", QStringLiteral("/api/chats/%1/messages").arg(made)).isEmpty();
                 }, 30000),
                 "the new session was not opened");
        QVERIFY(!settledShot(QStringLiteral("newchat-app-opened")).isEmpty());
    }
};

QTEST_GUILESS_MAIN(TstNewChatApp)
#include "tst_new_chat_app.moc"
