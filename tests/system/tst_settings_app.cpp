// The conversation settings sheet in the real app under the harness's X server,
// against the server program's demo: the "webshop" session opened from the list,
// a click on its header's avatar docks the settings beside the timeline, which
// asks the host for the session's preferences.
#include "RealApp.h"
#include "TestSupport.h"

#include <QTest>

using namespace RealApp;

class TstSettingsApp : public QObject {
    Q_OBJECT
private slots:
    void headerAvatarDocksTheSettings()
    {
        VELLORAN_REQUIRE_SYSTEM_ENV();
        DemoSession demo(QStringLiteral("settings-app"));
        QVERIFY2(demo.startServer(), qPrintable(demo.failure));
        const qint64 shop = chatId(demo.server, QStringLiteral("webshop"));
        QVERIFY(shop > 0);
        QVERIFY2(demo.startApp(), qPrintable(demo.failure));
        QVERIFY2(demo.openChat(QStringLiteral("webshop"), shop), qPrintable(demo.failure));
        // The header's avatar docks the sheet, which syncs the session's preferences.
        QVERIFY2(demo.dockSettings(shop), qPrintable(demo.failure));
    }
};

QTEST_GUILESS_MAIN(TstSettingsApp)
#include "tst_settings_app.moc"
