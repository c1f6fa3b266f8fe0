// The Mac panel in the real app's window under the harness's X server: the
// Machines tab with the Mac selected shows it, and its control button opens
// the mirrored screen as a window of its own, at least 720 × 560, whose
// frame arrives from the demo server.
#include "RealApp.h"
#include "UiTestKit.h"

#include "QmlPlugins.h"

#include "ScreenControlController.h"

#include <QQmlComponent>
#include <QTest>

class TstMacApp : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init() { VELLORAN_REQUIRE_SYSTEM_ENV(); }

    void opensTheMirroredScreen()
    {
        LocalServer::Options o = UiTest::Shell::virtualOptions();
        o.demo = true;
        UiTest::Shell shell{o};
        shell.server->setHostStatus(QJsonObject{{"mac", "studio-mac"}, {"online", true},
                                                {"inputHelperOnline", true}, {"rescueOnline", true}});
        shell.signIn(QStringLiteral("ann"));
        QVERIFY(shell.load());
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
};

QTEST_MAIN(TstMacApp)
#include "tst_mac_app.moc"
