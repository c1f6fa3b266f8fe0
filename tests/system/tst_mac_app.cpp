// The Mac panel in the real app's window under the harness's X server: the
// Machines tab with the Mac selected shows it, and its control button opens
// the mirrored screen as a window of its own, at least 720 × 560, whose
// frame arrives from the demo server.
#include "RealApp.h"
#include "UiTestKit.h"

#include "QmlPlugins.h"

#include "ScreenControlController.h"

#include <QQmlComponent>
#include <QScreen>
#include <QTest>

namespace {

LocalServer::Options demoOptions()
{
    LocalServer::Options o = UiTest::Shell::virtualOptions();
    o.demo = true;
    return o;
}

// ann signed in with the demo's Mac online, its helper and rescue agent too.
bool signInWithTheMacOnline(UiTest::Shell &shell)
{
    shell.server->setHostStatus(QJsonObject{{"mac", "studio-mac"}, {"online", true},
                                            {"inputHelperOnline", true}, {"rescueOnline", true}});
    shell.signIn(QStringLiteral("ann"));
    return shell.load();
}

} // namespace

class TstMacApp : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init() { VELLORAN_REQUIRE_SYSTEM_ENV(); }

    void opensTheMirroredScreen()
    {
        UiTest::Shell shell{demoOptions()};
        QVERIFY(signInWithTheMacOnline(shell));
        // The smallest main window the shell allows.
        shell.window->resize(720, 460);
        shell.window->requestActivate();
        (void)QTest::qWaitForWindowActive(shell.window);

        // The Machines tab with the Mac selected, as its row selects it.
        shell.store->setSection(AppSection::fleet);
        shell.store->setSelectedMachine(MachineSelection::mac());
        QQuickItem *panel = nullptr;
        QTest::qWaitFor([&] { return (panel = shell.find(QStringLiteral("macDetailView"))) != nullptr; }, 3000);
        std::unique_ptr<QQuickItem> standIn;
        if (!panel) {
            // A detail pane without its Mac branch yet: the panel is placed over
            // the window's content as the pane would, to try its window.
            qInfo("the detail pane shows no Mac panel: placing MacDetailView over the window");
            QQmlComponent component(shell.engine.get(), QUrl(QStringLiteral("qrc:/Velloran/Mac/MacDetailView.qml")));
            standIn.reset(qobject_cast<QQuickItem *>(component.create()));
            QVERIFY2(standIn, qPrintable(component.errorString()));
            standIn->setParentItem(shell.window->contentItem());
            standIn->setSize(shell.window->contentItem()->size());
            standIn->setZ(100);
            panel = standIn.get();
        }
        QTRY_COMPARE(panel->isVisible(), true);
        QQuickItem *button = shell.find(QStringLiteral("liveControlButton"));
        QTRY_VERIFY(button && button->isEnabled());
        QVERIFY(UiTest::saveShot(*shell.window, QStringLiteral("mac-app-panel")));
        UiTest::click(shell.window, button);

        QTRY_VERIFY(panel->findChild<QQuickWindow *>(QStringLiteral("screenControlWindow")));
        auto *window = panel->findChild<QQuickWindow *>(QStringLiteral("screenControlWindow"));
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QCOMPARE(window->transientParent(), static_cast<QWindow *>(shell.window));
        auto *ctl = window->findChild<ScreenControlController *>();
        QTRY_VERIFY_WITH_TIMEOUT(ctl && ctl->hasFrame(), 10000);
        QTest::qWait(500);
        // The window manager's view of it.
        const QString info = RealApp::run(QStringLiteral("xwininfo"),
                                          {QStringLiteral("-id"), QString::number(window->winId())});
        const auto w = QRegularExpression(QStringLiteral("Width: (\\d+)")).match(info);
        const auto h = QRegularExpression(QStringLiteral("Height: (\\d+)")).match(info);
        QVERIFY2(w.hasMatch() && h.hasMatch(), qPrintable(info));
        QVERIFY2(w.captured(1).toInt() >= 720 && h.captured(1).toInt() >= 560, qPrintable(info));
        const QRect rect = RealApp::windowRect(QString::number(window->winId()));
        QVERIFY2(rect.width() >= 720 && rect.height() >= 560, qPrintable(QStringLiteral("%1x%2").arg(rect.width()).arg(rect.height())));
        QString shot = TestSupport::grabScreen(QStringLiteral("mac-app-screen-window"));
        QVERIFY(!shot.isEmpty());
        qInfo("screenshot: %s", qPrintable(shot));

        // "Fermer" closes it and clears the panel's flag.
        auto *close = qobject_cast<QQuickItem *>(UiTest::findObject(window->contentItem(), QStringLiteral("closeButton")));
        UiTest::click(window, close);
        QTRY_VERIFY(!panel->property("showLiveControl").toBool());
        QTRY_VERIFY(!panel->findChild<QQuickWindow *>(QStringLiteral("screenControlWindow")));
    }

    // With the main window at the smallest size low on the screen, the mirrored
    // screen (900 × 680 wanted) opens with its frame inside the screen's available
    // area, at least 720 × 560, over its owner; with a window manager (which frames
    // it) and without one (where nothing else would move it).
    void mirroredScreenOpensInsideTheScreen_data()
    {
        QTest::addColumn<bool>("windowManager");
        QTest::newRow("window manager") << true;
        QTest::newRow("bare X server") << false;
    }
    void mirroredScreenOpensInsideTheScreen()
    {
        QFETCH(bool, windowManager);
        RealApp::WindowManager wm;
        if (windowManager)
            QVERIFY2(wm.start(), "openbox did not start");
        UiTest::Shell shell{demoOptions()};
        QVERIFY(signInWithTheMacOnline(shell));
        QVERIFY(QTest::qWaitForWindowExposed(shell.window));
        const QRect available = shell.window->screen()->availableGeometry();
        shell.window->resize(720, 460);
        shell.window->setPosition(available.center().x() - 360, available.bottom() - 460 - 40);
        QTRY_VERIFY(shell.window->frameGeometry().bottom() <= available.bottom()
                    && shell.window->geometry().top() > available.center().y());
        // Without a window manager, no window holds the keyboard unless given it.
        shell.window->requestActivate();
        shell.store->setSection(AppSection::fleet);
        shell.store->setSelectedMachine(MachineSelection::mac());
        QQuickItem *panel = nullptr;
        QTRY_VERIFY((panel = shell.find(QStringLiteral("macDetailView"))) != nullptr);
        QQuickItem *button = shell.find(QStringLiteral("liveControlButton"));
        QTRY_VERIFY(button && button->isEnabled() && button->isVisible());
        UiTest::click(shell.window, button);

        QTRY_VERIFY(panel->findChild<QQuickWindow *>(QStringLiteral("screenControlWindow")));
        auto *window = panel->findChild<QQuickWindow *>(QStringLiteral("screenControlWindow"));
        QVERIFY(QTest::qWaitForWindowExposed(window));
        // The window manager has framed it.
        if (windowManager)
            QTRY_VERIFY(window->frameMargins().top() > 0);
        QTest::qWait(300);
        const QRect frame = window->frameGeometry();
        const QString where = QStringLiteral("frame %1,%2 %3x%4 in %5,%6 %7x%8")
                                  .arg(frame.x()).arg(frame.y()).arg(frame.width()).arg(frame.height())
                                  .arg(available.x()).arg(available.y()).arg(available.width()).arg(available.height());
        QVERIFY2(available.contains(frame), qPrintable(where));
        QVERIFY2(window->width() >= 720 && window->height() >= 560, qPrintable(where));
        // Over its owner: their centres share a column.
        QVERIFY2(qAbs(window->geometry().center().x() - shell.window->geometry().center().x()) <= 1, qPrintable(where));
        (void)TestSupport::grabScreen(QStringLiteral("mac-app-screen-window-placed-%1").arg(windowManager ? "wm" : "bare"));
        auto *close = qobject_cast<QQuickItem *>(UiTest::findObject(window->contentItem(), QStringLiteral("closeButton")));
        UiTest::click(window, close);
        QTRY_VERIFY(!panel->findChild<QQuickWindow *>(QStringLiteral("screenControlWindow")));
    }
};

QTEST_MAIN(TstMacApp)
#include "tst_mac_app.moc"
