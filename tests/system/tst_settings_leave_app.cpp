// Leaving a group from its settings in the real app under the harness's X
// server, against the server program's demo: bob's group "Ops" with ann as a
// plain member is opened from the list, its settings docked from the header's
// avatar, "Leave conversation" confirmed with the keyboard, and the row leaves
// ann's list.
#include "RealApp.h"
#include "TestSupport.h"

#include <QJsonArray>
#include <QTemporaryDir>
#include <QTest>

using namespace RealApp;

namespace {

bool annIn(const ServerProcess &s, qint64 chat, qint64 ann)
{
    for (const auto &c : s.control(QStringLiteral("state"), {}, "GET").json.value("chats").toArray()) {
        const QJsonObject o = c.toObject();
        if (o.value("id").toInteger() != chat)
            continue;
        for (const auto &m : o.value("members").toArray())
            if (m.toInteger() == ann || m.toObject().value("id").toInteger() == ann)
                return true;
    }
    return false;
}

int deletes(const ServerProcess &s, qint64 chat)
{
    int n = 0;
    for (const QJsonObject &e : s.requests())
        n += e.value("method").toString() == QLatin1String("DELETE")
             && e.value("target").toString() == QStringLiteral("/api/chats/%1").arg(chat);
    return n;
}

} // namespace

class TstSettingsLeaveApp : public QObject {
    Q_OBJECT
private slots:
    void leaveAGroupFromItsSettings()
    {
        VELLORAN_REQUIRE_SYSTEM_ENV();
        DemoSession demo(QStringLiteral("leave-app"));
        QVERIFY2(demo.startServer(), qPrintable(demo.failure));
        const ServerProcess &server = demo.server;
        const QJsonObject annLogin = server.control("token", {{"username", "ann"}}).json;
        const qint64 ann = annLogin.value("user").toObject().value("id").toInteger();
        const QString bobToken = server.control("token", {{"username", "bob"}}).json.value("token").toString();
        QVERIFY(!bobToken.isEmpty() && ann > 0);
        // bob's group, ann a plain member.
        const Reply made = http("POST", server.base + QStringLiteral("/api/chats"),
                                QJsonDocument(QJsonObject{{"kind", "group"}, {"title", "Ops"},
                                                          {"memberIds", QJsonArray{ann}}}).toJson(QJsonDocument::Compact),
                                bobToken);
        QCOMPARE(made.status, 200);
        const qint64 ops = made.json.value("id").toInteger();
        QVERIFY(ops > 0);
        QVERIFY(annIn(server, ops, ann));

        QVERIFY2(demo.startApp(), qPrintable(demo.failure));
        const QString window = demo.window;
        const QRect win = demo.win;
        QVERIFY2(demo.openChat(QStringLiteral("Ops"), ops), qPrintable(demo.failure));

        // The header's avatar docks the settings; the closing section is at the sheet's end.
        QVERIFY2(demo.dockSettings(), qPrintable(demo.failure));
        const QPoint overSheet(win.left() + win.width() - 200, win.top() + win.height() / 2);
        xdotool({QStringLiteral("mousemove"), QString::number(overSheet.x()), QString::number(overSheet.y())});
        for (int i = 0; i < 15; ++i)
            xdotool({QStringLiteral("click"), QStringLiteral("5")});
        const QString scrolled = settledShot(QStringLiteral("leave-app-sheet-end"));
        QVERIFY(!scrolled.isEmpty());
        // "Leave conversation" sits about 45 px above the sheet's bottom; the sheet
        // starts at 42 % of the window's width, the label 40 px into it.
        clickAt(QPoint(win.left() + int(win.width() * 0.42) + 90, win.bottom() - 45));
        const QString dialog = shotOnceChanged(QStringLiteral("leave-app-dialog"), QImage(scrolled));
        QVERIFY2(!dialog.isEmpty(), "the dialog did not open");
        // "Cancel" has the focus: Shift+Tab reaches "Leave", Space presses it.
        keys(window, {QStringLiteral("shift+Tab"), QStringLiteral("space")});
        QVERIFY2(QTest::qWaitFor([&] { return deletes(server, ops) == 1; }, 30000), "no leave request");
        QVERIFY(QTest::qWaitFor([&] { return !annIn(server, ops, ann); }, 10000));
        // The sheet closed and the group left the list.
        const QString after = shotOnceChanged(QStringLiteral("leave-app-after"), QImage(dialog));
        QVERIFY(!after.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TstSettingsLeaveApp)
#include "tst_settings_leave_app.moc"
