// The keyboard in the app's sheets, opened as the app opens them: Tab and
// Shift+Tab walk a sheet's controls in their visual order and show a focus
// ring; Space opens a picker and a choice closes it; Return presses a dialog's
// default button wherever the focus is; Escape closes the topmost popup first,
// then the sheet.
#include "SettingsKit.h"

#include <QQmlProperty>

namespace {

// The name of the focused control: the focus item or its nearest named ancestor.
QString focusedName(QQuickWindow *window)
{
    for (QQuickItem *item = window->activeFocusItem(); item; item = item->parentItem())
        if (!item->objectName().isEmpty())
            return item->objectName();
    return QString();
}

// The focus ring of the focused control is on screen.
bool ringShown(QQuickWindow *window)
{
    for (QQuickItem *item = window->activeFocusItem(); item; item = item->parentItem())
        if (auto *ring = qobject_cast<QQuickItem *>(UiTest::findObject(item, QStringLiteral("focusRing"))))
            return ring->isVisible();
    return false;
}

bool opened(QObject *popup) { return popup && popup->property("opened").toBool(); }
bool visible(QObject *popup) { return popup && popup->property("visible").toBool(); }

} // namespace

class TstKeyboardUi : public QObject {
    Q_OBJECT
private slots:
    // The docked settings of an agent session: Tab order, the pickers, Escape.
    void dockedSettingsPanel()
    {
        SettingsKit::World w;
        w.server().postMessage(w.W, w.c.ann, QStringLiteral("ship the cart page"));
        w.server().setHostStatus({{"online", true}, {"mac", "Ann's Mac"}, {"platform", "macos"}});
        w.signIn();
        Store &store = w.store();
        store.setSelectedChatId(w.W);
        ChatViewKit::Screen screen(w.W, QSize(1100, 760));
        QQuickWindow *window = screen.view.get();
        QTRY_VERIFY(screen.vm->timeline()->rowCount() > 0);
        UiTest::click(window, screen.find(QStringLiteral("chatHeaderWho")));
        QTRY_VERIFY(screen.find(QStringLiteral("settingsTitle")));
        // The panel takes the focus when it shows.
        QTRY_VERIFY(window->activeFocusItem());

        // Tab from the top: the close button, then the rows in the order they are shown.
        QStringList order;
        for (int i = 0; i < 14; ++i) {
            QTest::keyClick(window, Qt::Key_Tab);
            order << focusedName(window);
            QVERIFY2(ringShown(window), qPrintable(order.last()));
        }
        const QStringList expected{QStringLiteral("settingsClose"), QStringLiteral("permissionPicker"),
                                   QStringLiteral("effortPicker"), QStringLiteral("modelPicker"),
                                   QStringLiteral("accountRow")};
        int last = -1;
        for (const QString &name : expected) {
            const int at = order.indexOf(name);
            QVERIFY2(at > last, qPrintable(order.join(u' ')));
            last = at;
        }
        if (screen.find(QStringLiteral("chromeRow"))->isVisible())
            QVERIFY2(order.indexOf(QStringLiteral("chromeSwitch")) > last, qPrintable(order.join(u' ')));
        ChatViewKit::shootBoth(*screen.view, QStringLiteral("keyboard_settings_focus"));

        // Shift+Tab goes back one; Space opens the picker's menu; Escape closes the menu only.
        while (focusedName(window) != QStringLiteral("modelPicker"))
            QTest::keyClick(window, Qt::Key_Tab);
        QTest::keyClick(window, Qt::Key_Backtab);
        QCOMPARE(focusedName(window), QStringLiteral("effortPicker"));
        QObject *menu = screen.view->contentItem()->findChild<QObject *>(QStringLiteral("effortMenu"));
        QVERIFY(menu);
        QTest::keyClick(window, Qt::Key_Space);
        QTRY_VERIFY(opened(menu));
        ChatViewKit::shootBoth(*screen.view, QStringLiteral("keyboard_settings_effort_menu"));
        QTest::keyClick(window, Qt::Key_Escape);
        QTRY_VERIFY(!visible(menu));
        QVERIFY(screen.vm->settingsShown());

        // A choice closes the menu at once, as a menu does.
        const QString before = ChatViewKit::textOf(screen.find(QStringLiteral("effortPicker"))
                                                       ->findChild<QQuickItem *>(QStringLiteral("pickerValue")));
        QTest::keyClick(window, Qt::Key_Space);
        QTRY_VERIFY(opened(menu));
        QTest::keyClick(window, Qt::Key_Down);   // the first effort, not the current one
        QTest::keyClick(window, Qt::Key_Return);
        QTRY_VERIFY(!visible(menu));
        QTRY_VERIFY(ChatViewKit::textOf(screen.find(QStringLiteral("effortPicker"))
                                            ->findChild<QQuickItem *>(QStringLiteral("pickerValue"))) != before);

        // Escape with the focus in the panel closes it.
        QTRY_VERIFY(screen.find(QStringLiteral("settingsTitle"))->window()->activeFocusItem());
        QTest::keyClick(window, Qt::Key_Escape);
        QTRY_VERIFY(!screen.vm->settingsShown());
    }

    // An alert over the panel: destructive confirmation in red, Escape closes
    // the alert and leaves the panel; Return presses an alert's default button.
    void alertOverThePanel()
    {
        SettingsKit::World w;
        w.signIn();
        w.store().setSelectedChatId(w.crew);
        ChatViewKit::Screen screen(w.crew, QSize(1100, 760));
        QQuickWindow *window = screen.view.get();
        UiTest::click(window, screen.find(QStringLiteral("chatHeaderWho")));
        QTRY_VERIFY(screen.find(QStringLiteral("leaveDeleteButton")));
        auto *ctl = screen.find(QStringLiteral("leaveDeleteSection"))
                        ->property("controller").value<ChatSettingsController *>();
        QQuickItem *row = screen.find(QStringLiteral("leaveDeleteButton"));
        row->forceActiveFocus(Qt::TabFocusReason);
        QTest::keyClick(window, Qt::Key_Space);
        QObject *alert = screen.view->contentItem()->findChild<QObject *>(QStringLiteral("deleteDialog"));
        QTRY_VERIFY(opened(alert));
        auto *confirm = qobject_cast<QQuickItem *>(UiTest::findObject(alert, QStringLiteral("deleteConfirm")));
        QVERIFY(confirm);
        QCOMPARE(confirm->property("kind").toInt(), 3);   // destructive: white on red
        QCOMPARE(confirm->property("labelColor").value<QColor>(), QColor(Qt::white));
        ChatViewKit::shootBoth(*screen.view, QStringLiteral("keyboard_settings_delete_alert"));
        // The destructive alert has no default button: Return does nothing.
        QTest::keyClick(window, Qt::Key_Return);
        QTest::qWait(50);
        QVERIFY(opened(alert));
        QTest::keyClick(window, Qt::Key_Escape);
        QTRY_VERIFY(!visible(alert));
        QVERIFY(screen.vm->settingsShown());
        QVERIFY(ctl && !ctl->property("confirmDelete").toBool());
    }

    // A dialog of the window: Return presses the default button, also with the
    // focus moved to another button; Escape closes it.
    void dialogDefaultButton()
    {
        UiTest::Shell shell;
        shell.startStore();
        shell.store->setLastCrashReport(QStringLiteral("boom"));
        QVERIFY(shell.load());
        QObject *dialog = shell.findAny(QStringLiteral("crashReportDialog"));
        QTRY_VERIFY(opened(dialog));
        auto *ok = qobject_cast<QQuickItem *>(shell.findAny(QStringLiteral("crashOkButton")));
        QVERIFY(ok);
        QCOMPARE(ok->property("kind").toInt(), 1);   // accent
        QTest::keyClick(shell.window, Qt::Key_Tab);
        QCOMPARE(focusedName(shell.window), QStringLiteral("copyReportButton"));
        QVERIFY(ringShown(shell.window));
        QVERIFY(UiTest::saveShot(*shell.window, QStringLiteral("keyboard_crash_dialog")));
        QTest::keyClick(shell.window, Qt::Key_Return);
        QTRY_VERIFY(!visible(dialog));
        QTRY_VERIFY(!shell.store->lastCrashReport());
    }

    // A sheet of the window: Escape closes it.
    void sheetClosesOnEscape()
    {
        UiTest::Shell shell;
        shell.server->addUser(QStringLiteral("ann"));
        shell.signIn(QStringLiteral("ann"));
        QVERIFY(shell.load());
        shell.store->presentModal(QStringLiteral("newChat"));
        QObject *sheet = shell.findAny(QStringLiteral("newChatSheet"));
        QTRY_VERIFY(opened(sheet));
        QTest::keyClick(shell.window, Qt::Key_Escape);
        QTRY_VERIFY(!visible(sheet));
    }
};

QTEST_MAIN(TstKeyboardUi)
#include "tst_keyboard_ui.moc"
