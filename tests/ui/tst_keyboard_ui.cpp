// The keyboard in the app's sheets, opened as the app opens them: Tab and
// Shift+Tab walk a sheet's controls in their visual order and show a focus
// ring; Space opens a picker and a choice closes it; Return presses a dialog's
// default button wherever the focus is; Escape closes the topmost popup first,
// then the sheet.
#include "HostTestKit.h"
#include "KeyboardKit.h"
#include "SettingsKit.h"

#include "chat/ConversationListModel.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QQmlProperty>

namespace {

using namespace KeyboardKit;

// The focus ring of the focused control is on screen, at full strength.
bool ringShown(QQuickWindow *window)
{
    for (QQuickItem *item = window->activeFocusItem(); item; item = item->parentItem())
        if (auto *ring = qobject_cast<QQuickItem *>(UiTest::findObject(item, QStringLiteral("focusRing"))))
            return ring->isVisible() && drawnOpacity(ring) > 0.9;
    return false;
}

// Ann and a conversation with bob: a new account without one gets the join
// prompt over the window first.
void withAConversation(LocalServer &server)
{
    const qint64 ann = server.addUser(QStringLiteral("ann"));
    server.createDirect(ann, server.addUser(QStringLiteral("bob")));
}

int postsTo(const LocalServer &server, const QString &path)
{
    int n = 0;
    for (const auto &e : server.requestLog())
        if (e.event == QLatin1String("request") && e.method == "POST" && e.path == path)
            ++n;
    return n;
}

// Return in the empty code field joins nothing and leaves `popup` open; Escape
// then closes it.
void returnJoinsNothingThenEscapeCloses(UiTest::Shell &shell, QObject *popup)
{
    shell.server->clearLogs();
    QVERIFY(tabTo(shell.window, QStringLiteral("codeField")));
    QTest::keyClick(shell.window, Qt::Key_Return);
    QTest::qWait(100);
    QVERIFY(opened(popup));
    QCOMPARE(postsTo(*shell.server, QStringLiteral("api/chats/join")), 0);
    QTest::keyClick(shell.window, Qt::Key_Escape);
    QTRY_VERIFY(!visible(popup));
}

// Time runs only when a test advances it, for as long as this lives.
struct VirtualTime {
    VirtualTime() { Timing::instance().setVirtual(true, QDateTime::currentDateTimeUtc()); }
    ~VirtualTime() { Timing::instance().setVirtual(false); }
    // Runs a conversation's opening to its end: its pause, its focus attempts.
    static void finishOpening(ChatViewModel *vm)
    {
        for (int i = 0; i < 12 && !vm->appeared(); ++i) {
            QTest::qWait(20);
            Timing::instance().advance(std::chrono::milliseconds(40));
        }
        for (int i = 0; i < 8; ++i) {
            Timing::instance().advance(std::chrono::milliseconds(80));
            QTest::qWait(5);
        }
    }
};

bool inside(QQuickItem *area, QQuickItem *item) { return area && item && (area == item || area->isAncestorOf(item)); }

ChatViewModel *openScreen(UiTest::Shell &shell)
{
    QQuickItem *loader = shell.find(QStringLiteral("chatLoader"));
    QObject *chat = loader ? loader->property("item").value<QObject *>() : nullptr;
    return chat ? chat->property("vm").value<ChatViewModel *>() : nullptr;
}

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

    // A dialog of the window: Return presses its default button while no button
    // shows the focus ring, and the button the keyboard reached once one does.
    void dialogDefaultButton()
    {
        for (const bool tabbed : {false, true}) {
            UiTest::Shell shell;
            shell.startStore();
            shell.store->setLastCrashReport(QStringLiteral("boom"));
            QGuiApplication::clipboard()->clear();
            QVERIFY(shell.load());
            QObject *dialog = shell.findAny(QStringLiteral("crashReportDialog"));
            QTRY_VERIFY(opened(dialog));
            auto *ok = qobject_cast<QQuickItem *>(shell.findAny(QStringLiteral("crashOkButton")));
            QVERIFY(ok);
            QCOMPARE(ok->property("kind").toInt(), 1);   // accent
            if (tabbed) {
                QTest::keyClick(shell.window, Qt::Key_Tab);
                QCOMPARE(focusedName(shell.window), QStringLiteral("copyReportButton"));
                QVERIFY(ringShown(shell.window));
                QVERIFY(UiTest::saveShot(*shell.window, QStringLiteral("keyboard_crash_dialog")));
            }
            QTest::keyClick(shell.window, Qt::Key_Return);
            QTRY_VERIFY(!visible(dialog));
            QTRY_VERIFY(!shell.store->lastCrashReport());
            // "Copier le rapport" put the report on the clipboard; "OK" did not.
            QCOMPARE(QGuiApplication::clipboard()->text(), tabbed ? QStringLiteral("boom") : QString());
        }
    }

    // The new agent-conversation sheet: Tab goes Cancel, Create (once a name
    // lets it create), the name; Return without a name creates nothing.
    void newAIChatSheet()
    {
        UiTest::Shell shell;
        withAConversation(*shell.server);
        shell.server->setAgentUser(shell.server->addUser(QStringLiteral("Claude Code")));
        shell.signIn(QStringLiteral("ann"));
        QVERIFY(shell.load());
        shell.store->presentModal(QStringLiteral("newAIChat"));
        QObject *sheet = shell.findAny(QStringLiteral("newAIChatSheet"));
        QTRY_VERIFY(opened(sheet));
        QTRY_VERIFY(shell.find(QStringLiteral("nameField")) && shell.find(QStringLiteral("nameField"))->hasActiveFocus());
        QString fault = tabRound(shell.window, sheet, {"cancelButton", "nameField"});
        QVERIFY2(fault.isEmpty(), qPrintable(fault));
        shell.server->clearLogs();
        QVERIFY(tabTo(shell.window, QStringLiteral("nameField")));
        QTest::keyClick(shell.window, Qt::Key_Return);
        QTest::qWait(100);
        QVERIFY(opened(sheet));
        QCOMPARE(postsTo(*shell.server, QStringLiteral("api/chats")), 0);

        UiTest::typeText(shell.window, QStringLiteral("Trip"));
        fault = tabRound(shell.window, sheet, {"cancelButton", "createButton", "nameField"});
        QVERIFY2(fault.isEmpty(), qPrintable(fault));
        QTest::keyClick(shell.window, Qt::Key_Escape);
        QTRY_VERIFY(!visible(sheet));
        QCOMPARE(shell.store->modalKind(), QString());
    }

    // The new-conversation sheet's machine picker, a machine's folder browser
    // and the invite branch: each step's Tab order; Escape closes the access
    // level menu first, then the sheet; Return without a code joins nothing.
    void newChatSheetSteps()
    {
        UiTest::Shell shell;
        const qint64 ann = shell.server->addUser(QStringLiteral("ann"));
        shell.server->createDirect(ann, shell.server->addUser(QStringLiteral("bot"), true));
        shell.server->setAgentUser(shell.server->addUser(QStringLiteral("claude")));
        shell.server->setHostStatus({{"online", true}, {"platform", "macos"}});
        shell.server->setRunnerSwitch({.op = "ls", .mode = "raw",
            .raw = QStringLiteral(R"({"id":"$ID","kind":"r","path":"/Users/ann","parent":"/Users","dirs":[{"n":"a","p":"/Users/ann/a"}]})")});
        shell.signIn(QStringLiteral("ann"));
        QVERIFY(shell.load());
        shell.store->presentModal(QStringLiteral("newChat"));
        QObject *sheet = shell.findAny(QStringLiteral("newChatSheet"));
        QTRY_VERIFY(opened(sheet));
        QTRY_VERIFY(shell.find(QStringLiteral("machineList")) && shell.find(QStringLiteral("machineList"))->hasActiveFocus());
        QString fault = tabRound(shell.window, sheet, {"pickerCancel", "machineRow0", "joinByCodeButton"});
        QVERIFY2(fault.isEmpty(), qPrintable(fault));
        ChatViewKit::shootBoth(*shell.window, QStringLiteral("keyboard_machine_picker"));

        // The list's current row takes the focus; Return opens the machine's folders.
        QVERIFY(tabTo(shell.window, QStringLiteral("machineRow0")));
        QTest::keyClick(shell.window, Qt::Key_Return);
        QTRY_VERIFY(shell.find(QStringLiteral("folderRow_a")) && shell.find(QStringLiteral("folderRow_a"))->isVisible());
        fault = tabRound(shell.window, sheet, {"browserBack", "startHereButton", "permissionPicker", "upALevel",
                                               "newFolderHere", "folderList"});
        QVERIFY2(fault.isEmpty(), qPrintable(fault));
        QVERIFY(tabTo(shell.window, QStringLiteral("upALevel")));
        ChatViewKit::shootBoth(*shell.window, QStringLiteral("keyboard_folder_browser"));

        // "New folder here" asks for the name over the sheet. Return presses
        // "Create", which closes the question and, with no name, creates nothing;
        // Escape closes it too. The sheet stays, with the keyboard.
        QVERIFY(tabTo(shell.window, QStringLiteral("newFolderHere")));
        QTest::keyClick(shell.window, Qt::Key_Space);
        QObject *folderDialog = shell.findAny(QStringLiteral("newFolderDialog"));
        QTRY_VERIFY(opened(folderDialog));
        QTRY_COMPARE(focusedName(shell.window), QStringLiteral("newFolderField"));
        fault = tabRound(shell.window, folderDialog, {"newFolderField", "newFolderCancel", "newFolderCreate"});
        QVERIFY2(fault.isEmpty(), qPrintable(fault));
        QVERIFY(tabTo(shell.window, QStringLiteral("newFolderCancel")));
        QTest::keyClick(shell.window, Qt::Key_Return);
        QTRY_VERIFY(!visible(folderDialog));
        QVERIFY(opened(sheet));
        QTRY_VERIFY(shell.window->activeFocusItem() && sheetItem(sheet)->isAncestorOf(shell.window->activeFocusItem()));
        QTest::qWait(100);
        QVERIFY(!HostTest::ops(*shell.server).contains(QStringLiteral("mkdir")));
        QVERIFY(tabTo(shell.window, QStringLiteral("newFolderHere")));
        QTest::keyClick(shell.window, Qt::Key_Space);
        QTRY_VERIFY(opened(folderDialog));
        QTest::keyClick(shell.window, Qt::Key_Escape);
        QTRY_VERIFY(!visible(folderDialog));
        QVERIFY(opened(sheet));
        QTRY_VERIFY(shell.window->activeFocusItem() && sheetItem(sheet)->isAncestorOf(shell.window->activeFocusItem()));

        QVERIFY(tabTo(shell.window, QStringLiteral("permissionPicker")));
        QTest::keyClick(shell.window, Qt::Key_Space);
        QObject *menu = shell.findAny(QStringLiteral("permissionPicker"))->property("popup").value<QObject *>();
        QTRY_VERIFY(opened(menu));
        QTest::keyClick(shell.window, Qt::Key_Escape);
        QTRY_VERIFY(!visible(menu));
        QVERIFY(opened(sheet));
        QTest::keyClick(shell.window, Qt::Key_Escape);
        QTRY_VERIFY(!visible(sheet));
        QCOMPARE(shell.store->modalKind(), QString());

        // The invite branch, reached with Space on its button.
        shell.store->presentModal(QStringLiteral("newChat"));
        QTRY_VERIFY(opened(sheet));
        QTRY_VERIFY(shell.find(QStringLiteral("machineList")) && shell.find(QStringLiteral("machineList"))->hasActiveFocus());
        QVERIFY(tabTo(shell.window, QStringLiteral("joinByCodeButton")));
        QTest::keyClick(shell.window, Qt::Key_Space);
        QTRY_VERIFY(shell.find(QStringLiteral("codeField")) && shell.find(QStringLiteral("codeField"))->hasActiveFocus());
        fault = tabRound(shell.window, sheet, {"inviteCancel", "codeField", "qrInputButton"});
        QVERIFY2(fault.isEmpty(), qPrintable(fault));

        // The QR alert over the sheet: Return presses its "OK", Escape closes it;
        // the sheet stays either way.
        QImage blank(60, 60, QImage::Format_RGB32);
        blank.fill(Qt::white);
        for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Escape}) {
            QGuiApplication::clipboard()->setImage(blank);
            QVERIFY(tabTo(shell.window, QStringLiteral("qrInputButton")));
            QTest::keyClick(shell.window, Qt::Key_Space);
            QObject *qrMenu = shell.findAny(QStringLiteral("qrInputMenu"));
            QTRY_VERIFY(opened(qrMenu));
            QTest::keyClick(shell.window, Qt::Key_Down);
            QTest::keyClick(shell.window, Qt::Key_Down);   // "Paste QR code"
            QTest::keyClick(shell.window, Qt::Key_Return);
            QObject *alert = shell.findAny(QStringLiteral("qrAlert"));
            QTRY_VERIFY(opened(alert));
            QTRY_COMPARE(focusedName(shell.window), QStringLiteral("qrAlertOk"));
            QTest::keyClick(shell.window, key);
            QTRY_VERIFY(!visible(alert));
            QVERIFY(opened(sheet));
            QTRY_VERIFY(shell.window->activeFocusItem() && sheetItem(sheet)->isAncestorOf(shell.window->activeFocusItem()));
        }
        returnJoinsNothingThenEscapeCloses(shell, sheet);
    }

    // A sheet over the docked settings: Tab stays in it, Escape closes it and
    // leaves the panel open.
    void subSheetOverThePanel()
    {
        SettingsKit::World w;
        w.signIn();
        w.store().setSelectedChatId(w.crew);
        ChatViewKit::Screen screen(w.crew, QSize(1100, 760));
        QQuickWindow *window = screen.view.get();
        UiTest::click(window, screen.find(QStringLiteral("chatHeaderWho")));
        QTRY_VERIFY(screen.find(QStringLiteral("addMembersButton")));
        screen.find(QStringLiteral("addMembersButton"))->forceActiveFocus(Qt::TabFocusReason);
        QTest::keyClick(window, Qt::Key_Space);
        QObject *host = screen.view->contentItem()->findChild<QObject *>(QStringLiteral("addMembersHost"));
        QTRY_VERIFY(opened(host));
        QTRY_VERIFY(window->activeFocusItem() && sheetItem(host)->isAncestorOf(window->activeFocusItem()));
        const QString fault = tabRound(window, host, {"cancelButton", "candidateRow"});
        QVERIFY2(fault.isEmpty(), qPrintable(fault));
        QTest::keyClick(window, Qt::Key_Escape);
        QTRY_VERIFY(!visible(host));
        QVERIFY(screen.vm->settingsShown());
    }

    // Another user's profile: Tab goes "Done", "Conversation"; Escape closes it.
    void profileSheet()
    {
        UiTest::Shell shell;
        withAConversation(*shell.server);
        shell.server->addUser(QStringLiteral("jan"));
        shell.signIn(QStringLiteral("ann"));
        QVERIFY(shell.load());
        QTRY_VERIFY(shell.store->user(QStringLiteral("jan")));
        shell.store->setProfileUser(*shell.store->user(QStringLiteral("jan")));
        QObject *sheet = shell.findAny(QStringLiteral("profileSheet"));
        QTRY_VERIFY(opened(sheet));
        QTRY_VERIFY(shell.window->activeFocusItem() && sheetItem(sheet)->isAncestorOf(shell.window->activeFocusItem()));
        const QString fault = tabRound(shell.window, sheet, {"sheetDone", "sheetConversation"});
        QVERIFY2(fault.isEmpty(), qPrintable(fault));
        QTest::keyClick(shell.window, Qt::Key_Escape);
        QTRY_VERIFY(!visible(sheet));
        QVERIFY(!shell.store->profileUser());
    }

    // The add-site form: Tab through its fields and buttons; Return adds
    // nothing while "Add" is disabled and adds the site once it is enabled;
    // Escape cancels.
    void addSiteForm()
    {
        UiTest::Shell shell;
        withAConversation(*shell.server);
        shell.signIn(QStringLiteral("ann"));
        QVERIFY(shell.load());
        shell.store->setSection(AppSection::fleet);
        QTRY_VERIFY(shell.find(QStringLiteral("addSiteButton")) && shell.find(QStringLiteral("addSiteButton"))->isVisible());
        shell.find(QStringLiteral("addSiteButton"))->forceActiveFocus(Qt::TabFocusReason);
        QTest::keyClick(shell.window, Qt::Key_Space);
        QObject *sheet = shell.findAny(QStringLiteral("addSiteSheet"));
        QTRY_VERIFY(opened(sheet));
        QTRY_COMPARE(focusedName(shell.window), QStringLiteral("nameField"));
        QString fault = tabRound(shell.window, sheet, {"nameField", "urlField", "tokenField", "serverField",
                                                       "repoField", "cancelButton"});
        QVERIFY2(fault.isEmpty(), qPrintable(fault));
        const qsizetype before = shell.store->fleetProjects().size();
        QTest::keyClick(shell.window, Qt::Key_Return);
        QTest::qWait(50);
        QVERIFY(opened(sheet));

        QVERIFY(tabTo(shell.window, QStringLiteral("nameField")));
        UiTest::typeText(shell.window, QStringLiteral("Shop"));
        QTest::keyClick(shell.window, Qt::Key_Tab);
        UiTest::typeText(shell.window, QStringLiteral("https://shop.test/health"));
        fault = tabRound(shell.window, sheet, {"nameField", "urlField", "tokenField", "serverField", "repoField",
                                               "cancelButton", "addButton"});
        QVERIFY2(fault.isEmpty(), qPrintable(fault));
        QTest::keyClick(shell.window, Qt::Key_Return);
        QTRY_VERIFY(!visible(sheet));
        QCOMPARE(shell.store->fleetProjects().size(), before + 1);
        QCOMPARE(shell.store->fleetProjects().last().name, QStringLiteral("Shop"));

        shell.find(QStringLiteral("addSiteButton"))->forceActiveFocus(Qt::TabFocusReason);
        QTest::keyClick(shell.window, Qt::Key_Space);
        QTRY_VERIFY(opened(sheet));
        QTest::keyClick(shell.window, Qt::Key_Escape);
        QTRY_VERIFY(!visible(sheet));
        QCOMPARE(shell.store->fleetProjects().size(), before + 1);
    }

    // The add-account sheet of the usage tab: Tab goes "Close", "Start sign-in";
    // Escape closes it.
    void addAccountSheet()
    {
        UiTest::Shell shell;
        withAConversation(*shell.server);
        shell.signIn(QStringLiteral("ann"));
        QVERIFY(shell.load());
        shell.store->setSection(AppSection::usage);
        QTRY_VERIFY(shell.find(QStringLiteral("addAccountButton")) && shell.find(QStringLiteral("addAccountButton"))->isVisible());
        shell.find(QStringLiteral("addAccountButton"))->forceActiveFocus(Qt::TabFocusReason);
        QTest::keyClick(shell.window, Qt::Key_Space);
        QObject *sheet = shell.findAny(QStringLiteral("addAccountSheet"));
        QTRY_VERIFY(opened(sheet));
        QTRY_COMPARE(focusedName(shell.window), QStringLiteral("startSignInButton"));
        const QString fault = tabRound(shell.window, sheet, {"closeSheetButton", "startSignInButton"});
        QVERIFY2(fault.isEmpty(), qPrintable(fault));
        QTest::keyClick(shell.window, Qt::Key_Escape);
        QTRY_VERIFY(!visible(sheet));
    }

    // A new account's join prompt: Tab goes "Not now", the code, the QR button;
    // Return without a code joins nothing; Escape closes it.
    void joinPrompt()
    {
        UiTest::Shell shell;
        shell.signIn(QStringLiteral("zoe"));
        QVERIFY(shell.load());
        QObject *prompt = shell.findAny(QStringLiteral("joinCodePrompt"));
        QTRY_VERIFY(opened(prompt));
        QTRY_COMPARE(focusedName(shell.window), QStringLiteral("codeField"));
        const QString fault = tabRound(shell.window, prompt, {"notNowButton", "codeField", "qrInputButton"});
        QVERIFY2(fault.isEmpty(), qPrintable(fault));
        returnJoinsNothingThenEscapeCloses(shell, prompt);
    }

    // The question before a join link: "Cancel" has the focus and Tab goes to
    // "Join"; Space on "Cancel" declines; Return joins wherever the focus is.
    void joinLinkQuestion()
    {
        UiTest::Shell shell;
        const qint64 ann = shell.server->addUser(QStringLiteral("ann"));
        shell.server->createDirect(ann, shell.server->addUser(QStringLiteral("bob")));
        shell.signIn(QStringLiteral("ann"));
        QVERIFY(shell.load());
        LocalServer other(UiTest::Shell::virtualOptions());
        QVERIFY(other.start(QStringLiteral("127.0.0.1"), 0).isEmpty());
        const QUrl link(QStringLiteral("velloran://join?server=") + QString::fromLatin1(QUrl::toPercentEncoding(
                            other.baseUrl().toString().chopped(1))));

        shell.store->openInviteLink(link);
        QObject *dialog = shell.findAny(QStringLiteral("joinLinkDialog"));
        QTRY_VERIFY(opened(dialog));
        QTRY_COMPARE(focusedName(shell.window), QStringLiteral("joinCancelButton"));
        const QString fault = tabRound(shell.window, dialog, {"joinCancelButton", "joinConfirmButton"});
        QVERIFY2(fault.isEmpty(), qPrintable(fault));
        QVERIFY(tabTo(shell.window, QStringLiteral("joinCancelButton")));
        QTest::keyClick(shell.window, Qt::Key_Space);
        QTRY_VERIFY(!visible(dialog));
        QTest::qWait(100);
        QVERIFY(other.requestLog().isEmpty());

        shell.store->openInviteLink(link);
        QTRY_VERIFY(opened(dialog));
        QTRY_COMPARE(focusedName(shell.window), QStringLiteral("joinCancelButton"));
        QTest::keyClick(shell.window, Qt::Key_Return);
        QTRY_VERIFY(!visible(dialog));
        QTRY_VERIFY_WITH_TIMEOUT(!other.requestLog().isEmpty(), 10000);
    }

    // The Mac's sheet from the usage tab: "Close" has the focus and Tab reaches the
    // panel's buttons; the logout question over it closes on Escape alone, then
    // Escape closes the sheet.
    void managedMachineSheet()
    {
        UiTest::Shell shell;
        const qint64 ann = shell.server->addUser(QStringLiteral("ann"));
        shell.server->createDirect(ann, shell.server->addUser(QStringLiteral("Web"), true));
        shell.server->setAgentUser(shell.server->addUser(QStringLiteral("claude")));
        shell.server->setHostStatus(QJsonObject{{"online", true}, {"platform", "macos"},
                                                {"usage", QJsonObject{{"email", "ann@x.io"}}}});
        HostTest::host(*shell.server).signIn = {true, QStringLiteral("ann@x.io"), QStringLiteral("max"), QString()};
        shell.signIn(QStringLiteral("ann"));
        QCoro::waitFor(shell.store->refreshClaudeUsage());
        QVERIFY(shell.load());
        shell.store->setSection(AppSection::usage);
        QQuickItem *row = nullptr;
        QTRY_VERIFY((row = shell.find(QStringLiteral("machineRow"))) && row->isVisible());
        row->forceActiveFocus(Qt::TabFocusReason);
        QTest::keyClick(shell.window, Qt::Key_Space);
        QObject *sheet = shell.findAny(QStringLiteral("managedSheet"));
        QTRY_VERIFY(opened(sheet));
        QTRY_COMPARE(focusedName(shell.window), QStringLiteral("closeManagedButton"));
        QTRY_VERIFY(shell.find(QStringLiteral("logoutButton")) && shell.find(QStringLiteral("logoutButton"))->isVisible());
        const QString fault = tabRound(shell.window, sheet, {"closeManagedButton", "logoutButton"});
        QVERIFY2(fault.isEmpty(), qPrintable(fault));

        QVERIFY(tabTo(shell.window, QStringLiteral("logoutButton")));
        QTest::keyClick(shell.window, Qt::Key_Space);
        QObject *question = shell.findAny(QStringLiteral("logoutDialog"));
        QTRY_VERIFY(opened(question));
        QTest::keyClick(shell.window, Qt::Key_Escape);
        QTRY_VERIFY(!visible(question));
        QVERIFY(opened(sheet));
        QTRY_VERIFY(shell.window->activeFocusItem() && sheetItem(sheet)->isAncestorOf(shell.window->activeFocusItem()));
        QTest::keyClick(shell.window, Qt::Key_Escape);
        QTRY_VERIFY(!visible(sheet));
    }

    // The invite QR in the docked settings: Tab reaches it with a ring; Space
    // opens its menu and Escape closes the menu alone; the menu key opens it
    // too, and a choice copies the image.
    void inviteQrMenu()
    {
        SettingsKit::World w;
        w.signIn();
        UiTest::Shell &shell = w.c.shell;
        QVERIFY(shell.load());
        shell.window->resize(1100, 760);
        w.store().setSelectedChatId(w.crew);
        QQuickWindow *window = shell.window;
        QQuickItem *who = nullptr;
        QTRY_VERIFY((who = shell.find(QStringLiteral("chatHeaderWho"))) && who->isVisible());
        UiTest::click(window, who);
        QQuickItem *create = nullptr;
        QTRY_VERIFY((create = shell.find(QStringLiteral("createInviteButton"))) && create->isVisible());
        create->forceActiveFocus(Qt::TabFocusReason);
        QTest::keyClick(window, Qt::Key_Space);
        QTRY_VERIFY(shell.find(QStringLiteral("inviteQrRow"))->isVisible());
        shell.find(QStringLiteral("settingsClose"))->forceActiveFocus(Qt::TabFocusReason);
        QVERIFY(tabTo(window, QStringLiteral("inviteQrRow")));
        QVERIFY(ringAround(window, window->activeFocusItem()));
        // Tab scrolls the panel so that the focused row shows whole.
        QQuickItem *scroller = shell.find(QStringLiteral("settingsScroller"));
        QQuickItem *qr = shell.find(QStringLiteral("inviteQrRow"));
        const QRectF seen = scroller->mapRectToScene(QRectF(0, 0, scroller->width(), scroller->height()));
        QTRY_VERIFY2(seen.contains(qr->mapRectToScene(QRectF(0, 0, qr->width(), qr->height()))),
                     qPrintable(QString::number(scroller->property("contentY").toReal())));
        QVERIFY(UiTest::saveShot(*window, QStringLiteral("keyboard_invite_qr")));

        QObject *menu = shell.findAny(QStringLiteral("inviteQrMenu"));
        QVERIFY(menu);
        QTest::keyClick(window, Qt::Key_Space);
        QTRY_VERIFY(opened(menu));
        QTest::keyClick(window, Qt::Key_Escape);
        QTRY_VERIFY(!visible(menu));
        QObject *chat = shell.find(QStringLiteral("chatLoader"))->property("item").value<QObject *>();
        QVERIFY(chat->property("vm").value<ChatViewModel *>()->settingsShown());

        QGuiApplication::clipboard()->clear();
        QTRY_COMPARE(focusedName(window), QStringLiteral("inviteQrRow"));
        QTest::keyClick(window, Qt::Key_Menu);
        QTRY_VERIFY(opened(menu));
        QTest::keyClick(window, Qt::Key_Down);   // "Copy QR image"
        QTest::keyClick(window, Qt::Key_Return);
        QTRY_VERIFY(!visible(menu));
        QTRY_VERIFY(!QGuiApplication::clipboard()->image().isNull());
        QVERIFY(chat->property("vm").value<ChatViewModel *>()->settingsShown());
    }

    // The Machines tab and the Mac's panel beside it: Tab reaches the list, whose
    // current row shows the ring; Return opens the Mac; Tab reaches the panel's
    // buttons; the version menu closes on Escape and leaves the panel.
    void machinesListAndMacPanel()
    {
        UiTest::Shell shell;
        const qint64 ann = shell.server->addUser(QStringLiteral("ann"));
        shell.server->createDirect(ann, shell.server->addUser(QStringLiteral("bob")));
        shell.server->setHostStatus({{"mac", "studio-mac"}, {"online", true}, {"inputHelperOnline", true},
                                     {"rescueOnline", true}});
        shell.signIn(QStringLiteral("ann"));
        QVERIFY(shell.load());
        shell.store->setSection(AppSection::fleet);
        QQuickItem *add = nullptr;
        QTRY_VERIFY((add = shell.find(QStringLiteral("addSiteButton"))) && add->isVisible());
        QTRY_VERIFY(!UiTest::itemsNamed(shell.window->contentItem(), QStringLiteral("macRow")).isEmpty());
        QVERIFY(!opened(shell.findAny(QStringLiteral("joinCodePrompt"))));
        add->forceActiveFocus(Qt::TabFocusReason);
        QTest::keyClick(shell.window, Qt::Key_Tab);
        QCOMPARE(focusedName(shell.window), QStringLiteral("machinesList"));
        QVERIFY(ringAround(shell.window, shell.window->activeFocusItem()));
        QVERIFY(UiTest::saveShot(*shell.window, QStringLiteral("keyboard_machines_list")));
        QTest::keyClick(shell.window, Qt::Key_Return);
        QTRY_VERIFY(shell.find(QStringLiteral("macDetailView")));

        QStringList reached;
        for (int i = 0; i < 40; ++i) {
            QTest::keyClick(shell.window, Qt::Key_Tab);
            const QString name = focusedName(shell.window);
            if (name.endsWith(QLatin1String("Button")) && !reached.contains(name)) {
                reached << name;
                QVERIFY2(ringAround(shell.window, shell.window->activeFocusItem()), qPrintable(name));
            }
        }
        for (const char *name : {"liveControlButton", "relaunchButton", "restartButton", "rollbackButton", "versionMenuButton"})
            QVERIFY2(reached.contains(QLatin1String(name)), qPrintable(reached.join(u' ')));
        QVERIFY(tabTo(shell.window, QStringLiteral("relaunchButton")));
        ChatViewKit::shootBoth(*shell.window, QStringLiteral("keyboard_mac_relaunch_focus"));
        QVERIFY(tabTo(shell.window, QStringLiteral("versionMenuButton")));
        QTest::keyClick(shell.window, Qt::Key_Space);
        QObject *menu = shell.findAny(QStringLiteral("versionMenu"));
        QTRY_VERIFY(opened(menu));
        QTest::keyClick(shell.window, Qt::Key_Escape);
        QTRY_VERIFY(!visible(menu));
        QVERIFY(shell.find(QStringLiteral("macDetailView")));
    }

    // The docked settings opened while the conversation still opens keep the
    // keyboard: the opening's late focus request leaves them alone, Tab walks the
    // panel and Escape closes it. The compose field then gets the keyboard; with
    // the panel open again, Escape closes it from the compose field too, and Tab
    // there moves the focus on instead of typing a tab.
    void lateFocusLeavesTheDockedPanel()
    {
        VirtualTime time;
        SettingsKit::World w;
        w.server().postMessage(w.W, w.c.ann, QStringLiteral("ship the cart page"));
        w.signIn();
        UiTest::Shell &shell = w.c.shell;
        QVERIFY(shell.load());
        shell.window->resize(1100, 760);
        QQuickWindow *window = shell.window;
        w.store().setSelectedChatId(w.W);
        ChatViewModel *vm = nullptr;
        QTRY_VERIFY((vm = openScreen(shell)) && vm->timeline() && vm->timeline()->rowCount() > 0);
        QQuickItem *who = shell.find(QStringLiteral("chatHeaderWho"));
        QTRY_VERIFY(who->isVisible());
        QVERIFY(!vm->appeared());   // the opening waits for its pause
        UiTest::click(window, who);
        QQuickItem *slot = shell.find(QStringLiteral("settingsSlot"));
        QTRY_VERIFY(inside(slot, window->activeFocusItem()));

        VirtualTime::finishOpening(vm);
        QVERIFY(vm->appeared());
        QTest::qWait(50);
        QVERIFY2(inside(slot, window->activeFocusItem()), qPrintable(focusedName(window)));
        QTest::keyClick(window, Qt::Key_Tab);
        QVERIFY2(inside(slot, window->activeFocusItem()), qPrintable(focusedName(window)));
        QCOMPARE(vm->composeState()->draft(), QString());
        QQuickItem *input = shell.find(QStringLiteral("composeInput"));
        QTest::keyClick(window, Qt::Key_Escape);
        QTRY_VERIFY(!vm->settingsShown());
        QTRY_VERIFY(input->hasActiveFocus());

        UiTest::click(window, who);
        QTRY_VERIFY(vm->settingsShown() && inside(slot, window->activeFocusItem()));
        UiTest::click(window, input);
        QTRY_VERIFY(input->hasActiveFocus());
        QTest::keyClick(window, Qt::Key_Escape);
        QTRY_VERIFY(!vm->settingsShown());
        QVERIFY(input->hasActiveFocus());

        UiTest::typeText(window, QStringLiteral("go"));
        for (const Qt::Key key : {Qt::Key_Tab, Qt::Key_Backtab}) {
            input->forceActiveFocus();
            QTest::keyClick(window, key);
            QVERIFY(!input->hasActiveFocus());
        }
        QCOMPARE(vm->composeState()->draft(), QStringLiteral("go"));
    }

    // The conversation list: "+" and the list take Tab, each with its ring, and
    // Return on "+" opens the new-conversation sheet. Up and Down select the row
    // above or below, and the list keeps the keyboard while each one opens.
    void conversationListKeys()
    {
        VirtualTime time;
        UiTest::Shell shell;
        const qint64 ann = shell.server->addUser(QStringLiteral("ann"));
        for (const char *name : {"bob", "cleo", "dan"}) {
            const qint64 chat = shell.server->createDirect(ann, shell.server->addUser(QLatin1String(name)));
            shell.server->postMessage(chat, ann, QStringLiteral("hi ") + QLatin1String(name));
        }
        shell.signIn(QStringLiteral("ann"));
        QVERIFY(shell.load());
        QQuickItem *list = nullptr;
        QTRY_VERIFY((list = shell.find(QStringLiteral("chatList"))) && list->property("count").toInt() == 3);
        auto *rows = qobject_cast<ConversationListModel *>(list->property("model").value<QObject *>());
        QVERIFY(rows);

        shell.find(QStringLiteral("searchField"))->forceActiveFocus(Qt::TabFocusReason);
        QTest::keyClick(shell.window, Qt::Key_Backtab);
        QCOMPARE(focusedName(shell.window), QStringLiteral("composeButton"));
        QVERIFY(ringAround(shell.window, shell.window->activeFocusItem()));
        QTest::keyClick(shell.window, Qt::Key_Return);
        QObject *sheet = shell.findAny(QStringLiteral("newChatSheet"));
        QTRY_VERIFY(opened(sheet));
        QTest::keyClick(shell.window, Qt::Key_Escape);
        QTRY_VERIFY(!visible(sheet));

        QVERIFY(tabTo(shell.window, QStringLiteral("chatList")));
        auto current = [&] { return list->property("currentItem").value<QQuickItem *>(); };
        QVERIFY(current());
        QVERIFY(ringAround(shell.window, current()));
        ChatViewKit::shootBoth(*shell.window, QStringLiteral("keyboard_conversation_list"));
        // The first Down takes the ringed row, the next ones the rows below; Up goes back.
        for (const auto &[key, row] : {std::pair{Qt::Key_Down, 0}, {Qt::Key_Down, 1}, {Qt::Key_Down, 2},
                                       {Qt::Key_Down, 2}, {Qt::Key_Up, 1}}) {
            QTest::keyClick(shell.window, key);
            QCOMPARE(shell.store->selectedChatId(), std::optional<qint64>(rows->chatIdAt(row)));
            ChatViewModel *vm = nullptr;
            QTRY_VERIFY((vm = openScreen(shell)) && vm->chatId() == rows->chatIdAt(row));
            VirtualTime::finishOpening(vm);
            QVERIFY(vm->appeared());
            QCOMPARE(focusedName(shell.window), QStringLiteral("chatList"));
            QVERIFY(ringAround(shell.window, current()));
        }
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
