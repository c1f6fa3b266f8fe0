// The app window over a real Store against the local chat server: the gate,
// the main window's columns and tab bar, the error bar, the overlay layers,
// the alerts, the join-code prompt and the cached graphics let go after a switch.
#include "UiTestKit.h"

#include "MacUpdater.h"
#include "util/BuildInfo.h"
#include "QmlPlugins.h"
#include "RootViewModel.h"
#include "store/ListCache.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QQuickStyle>

namespace {

// Records the conversations the window opens.
class OpeningStore : public Store {
public:
    using Store::Store;
    QList<qint64> opened;
    QCoro::Task<> openChat(qint64 chatId) override
    {
        opened.append(chatId);
        co_await Store::openChat(chatId);
    }
};

// A recording state that can be set recording from a test.
class TestVoice : public VoiceRecording {
public:
    TestVoice() : VoiceRecording(static_cast<QObject *>(nullptr)) {}
    void setRecording(std::optional<qint64> chatId) { setActiveChatId(chatId); }
};

QString textOf(QObject *o)
{
    return o ? o->property("text").toString() : QString();
}

bool shown(QObject *o)
{
    return o && o->property("visible").toBool() && (!qobject_cast<QQuickItem *>(o) || qobject_cast<QQuickItem *>(o)->isVisible());
}

// The window in the light design, then in the grey (dark) one as "<name>-dark".
template <class S> bool shotsLightAndDark(S &shell, const QString &name)
{
    const AppDesign design = shell.store->design();
    bool ok = UiTest::saveShot(*shell.window, name);
    shell.store->setDesign(AppDesign::Grey);
    if (!QTest::qWaitFor([] { return Theme::instance()->dark(); }))
        return false;
    ok = UiTest::saveShot(*shell.window, name + QStringLiteral("-dark")) && ok;
    shell.store->setDesign(design);
    return QTest::qWaitFor([] { return !Theme::instance()->dark(); }) && ok;
}

// The lightness of a dialog's title text, in the design the store has now.
double titleLightness(QObject *dialog)
{
    QObject *header = dialog ? dialog->property("header").value<QObject *>() : nullptr;
    return header ? header->property("color").value<QColor>().lightnessF() : -1;
}

template <class S> QQuickItem *press(S &shell, const QString &name)
{
    QQuickItem *item = shell.find(name);
    if (item)
        UiTest::click(shell.window, item);
    return item;
}

} // namespace

class TstShell : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QQuickStyle::setStyle(QStringLiteral("Basic")); }
    void signedOutShowsSignInAndMenu();
    void signInByNameShowsMainWindow();
    void emptyTokenCountsAsSignedIn();
    void tabBarBadgeAndSections();
    void badgeComesWithTheList();
    void errorBarShowsAndClears();
    void joinCodePromptForNewAccount();
    void wrongInviteCodeShowsOnce();
    void crashAlert();
    void keyringNoticeThenJoinLink();
    void overlayLayersStack();
    void languageChangeRebuildsContent();
    void offlineStartShowsStoredList();
    void settledSwitchReleasesCachedGraphics();
};

void TstShell::signedOutShowsSignInAndMenu()
{
    UiTest::Shell shell;
    QVERIFY(shell.load());
    QCOMPARE(shell.window->title(), QStringLiteral("Velloran"));
    QCOMPARE(shell.window->size(), QSize(1000, 700));
    QCOMPARE(shell.window->minimumSize(), QSize(720, 460));
    QVERIFY(shell.find(QStringLiteral("signInButton")));
    QVERIFY(!shell.find(QStringLiteral("bottomTabBar")));
    QVERIFY(shell.find(QStringLiteral("menuBar")));
    // No alert is wanted, so none is made yet.
    for (const char *alert : {"crashReportDialog", "keyringNotice", "joinLinkDialog", "updateAlertDialog"})
        QVERIFY2(!shell.findAny(QLatin1String(alert)), alert);

    QObject *item = shell.findAny(QStringLiteral("checkForUpdatesItem"));
    QVERIFY(item);
    QCOMPARE(textOf(item), QStringLiteral("Check for updates…"));

    // The menu command answers with the update check's alert (the feed of a TLS server).
    LocalServer::Options feedOptions;
    feedOptions.tls = true;
    feedOptions.tlsTestCa = true;
    LocalServer feed(feedOptions);
    QVERIFY(feed.start(QStringLiteral("127.0.0.1"), 0).isEmpty());
    LocalServer::UpdateFeed offer;
    offer.build = 118;
    offer.version = QStringLiteral("2.3");
    feed.setUpdateFeed(offer);
    MacUpdater::setSourceForTesting(QStringLiteral("127.0.0.1:%1").arg(feed.port()), {feed.testCaCertificate()});
    BuildInfo::setForTesting(QStringLiteral("2.3"), QStringLiteral("118"));
    QMetaObject::invokeMethod(item, "triggered");
    QObject *alert = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((alert = shell.findAny(QStringLiteral("updateAlertDialog")))
                                 && alert->property("opened").toBool(), 10000);
    QCOMPARE(textOf(shell.findAny(QStringLiteral("updateAlertText"))), QStringLiteral("You're up to date (build 118)."));
    QCOMPARE(textOf(shell.findAny(QStringLiteral("updateAlertButton0"))), QStringLiteral("OK"));
    QVERIFY(!shell.findAny(QStringLiteral("updateAlertButton1")));
    QTest::keyClick(shell.window, Qt::Key_Escape);
    QTRY_VERIFY(!alert->property("opened").toBool());
    MacUpdater::setSourceForTesting(QString(), {});
    BuildInfo::resetForTesting();
    shell.store->setLanguage(AppLanguage::fromRawValue(QStringLiteral("de")).value());
    QTRY_COMPARE(textOf(shell.findAny(QStringLiteral("checkForUpdatesItem"))), QStringLiteral("Nach Updates suchen…"));
    QVERIFY(UiTest::saveShot(*shell.window, QStringLiteral("shell-signed-out")));
}

void TstShell::signInByNameShowsMainWindow()
{
    UiTest::Shell shell;
    const qint64 ann = shell.server->addUser(QStringLiteral("ann"));
    const qint64 bob = shell.server->addUser(QStringLiteral("bob"));
    shell.server->createGroup(QStringLiteral("Team"), ann, {bob});
    QVERIFY(shell.load());

    QVERIFY(shell.find(QStringLiteral("signInButton")));
    QCoro::waitFor(shell.store->login(QStringLiteral("ann"), std::nullopt));
    QTRY_VERIFY_WITH_TIMEOUT(shell.store->token().has_value(), 10000);
    QTRY_VERIFY(shell.find(QStringLiteral("bottomTabBar")));
    QTRY_VERIFY(shell.find(QStringLiteral("selectPlaceholder")));
    QTRY_VERIFY(shell.find(QStringLiteral("chatList")));
    QTRY_VERIFY(shell.find(QStringLiteral("chatList"))->property("count").toInt() >= 1);
    // The conversation screen is built once, unseen, and gone again.
    QTRY_VERIFY_WITH_TIMEOUT(shell.findAny(QStringLiteral("chatWarmUp"))->property("done").toBool(), 10000);
    QVERIFY(shell.find(QStringLiteral("chatWarmHost"))->childItems().isEmpty());
    QCOMPARE(shell.find(QStringLiteral("leftColumn"))->width(), 320.0);
    QVERIFY(shell.find(QStringLiteral("tabConversation"))->property("selected").toBool());
    QVERIFY(UiTest::saveShot(*shell.window, QStringLiteral("shell-signed-in")));
    // The grey design is dark: the same window in its colours.
    shell.store->setDesign(AppDesign::Grey);
    QTRY_VERIFY(Theme::instance()->dark());
    QVERIFY(UiTest::saveShot(*shell.window, QStringLiteral("shell-signed-in-grey")));
}

void TstShell::emptyTokenCountsAsSignedIn()
{
    UiTest::Shell shell;
    shell.startStore();
    shell.store->setToken(QString());
    QVERIFY(shell.load());
    QTRY_VERIFY(shell.find(QStringLiteral("bottomTabBar")));
    QVERIFY(!shell.find(QStringLiteral("signInButton")));

    // Signed out, a toast still shows over the sign-in screen.
    shell.store->setToken(std::nullopt);
    QTRY_VERIFY(shell.find(QStringLiteral("signInButton")));
    shell.store->showToast(QStringLiteral("Copied"));
    QTRY_COMPARE(textOf(shell.find(QStringLiteral("toastText"))), QStringLiteral("Copied"));
    QVERIFY(!shell.find(QStringLiteral("toastLayer"))->isEnabled());
}

void TstShell::tabBarBadgeAndSections()
{
    UiTest::ShellT<OpeningStore> shell;
    const qint64 ann = shell.server->addUser(QStringLiteral("ann"));
    const qint64 bob = shell.server->addUser(QStringLiteral("bob"));
    const qint64 a = shell.server->createGroup(QStringLiteral("A"), bob, {ann});
    const qint64 b = shell.server->createGroup(QStringLiteral("B"), bob, {ann});
    for (int i = 0; i < 60; ++i) {
        shell.server->postMessage(a, bob, QStringLiteral("a%1").arg(i));
        shell.server->postMessage(b, bob, QStringLiteral("b%1").arg(i));
    }
    shell.signIn(QStringLiteral("ann"));
    QVERIFY(shell.load());
    QTRY_COMPARE(textOf(shell.find(QStringLiteral("unreadBadgeText"))), QStringLiteral("99+"));
    QVERIFY(shell.find(QStringLiteral("unreadBadge"))->isVisible());
    QVERIFY(UiTest::saveShot(*shell.window, QStringLiteral("shell-badge")));

    // Machines keeps the selection; Projects clears it.
    const qsizetype openedBefore = shell.store->opened.size();
    shell.store->setSelectedChatId(a);
    // The selection handler opens it (the conversation screen opens it too).
    QTRY_VERIFY(shell.store->opened.size() > openedBefore);
    QCOMPARE(shell.store->opened.last(), a);
    QTRY_VERIFY(shell.find(QStringLiteral("chatTitle")));
    QVERIFY(press(shell, QStringLiteral("tabFleet")));
    QTRY_VERIFY(shell.find(QStringLiteral("fleetDetailPane")));
    QCOMPARE(shell.store->selectedChatId(), std::optional<qint64>(a));
    QVERIFY(press(shell, QStringLiteral("tabUsage")));
    QTRY_COMPARE(textOf(shell.find(QStringLiteral("chatTitle"))), QStringLiteral("A"));
    QVERIFY(press(shell, QStringLiteral("tabMonitor")));
    QTRY_VERIFY(shell.find(QStringLiteral("monitorPlaceholder")));
    QVERIFY(press(shell, QStringLiteral("tabConversation")));
    QTRY_VERIFY(shell.find(QStringLiteral("selectPlaceholder")));
    QVERIFY(!shell.store->selectedChatId());

    // A section without a tab highlights none.
    shell.store->setSection(AppSection::contacts);
    QTRY_VERIFY(!shell.find(QStringLiteral("tabConversation"))->property("selected").toBool());
    // Work has no tab either; its screen fills the detail area.
    shell.store->setSection(AppSection::work);
    QTRY_VERIFY(shell.find(QStringLiteral("workModule")));
    QVERIFY(shell.find(QStringLiteral("workModule"))->isVisible());
    QVERIFY(UiTest::saveShot(*shell.window, QStringLiteral("shell-work")));

    // The badge follows the counts the store holds (B's: A, opened above, has its
    // count worked out again from what was read in it).
    auto counts = [&](qint64 inB, qint64 rest) {
        QList<ChatSummary> list = shell.store->chats();
        for (int i = 0; i < list.size(); ++i)
            list[i].unread = list[i].id == b ? inB : rest;
        shell.store->setChats(list);
    };
    counts(1, 0);
    QTRY_COMPARE(textOf(shell.find(QStringLiteral("unreadBadgeText"))), QStringLiteral("1"));
    counts(0, 0);
    QTRY_VERIFY(!shell.find(QStringLiteral("unreadBadge"))->isVisible());
}

// Signing in: the unread badge appears with the conversations it counts, never over
// an empty list while the first bootstrap's conversations are still being read.
void TstShell::badgeComesWithTheList()
{
    UiTest::Shell shell;
    const qint64 ann = shell.server->addUser(QStringLiteral("ann"));
    const qint64 bob = shell.server->addUser(QStringLiteral("bob"));
    // Enough conversations that reading their last messages takes several turns.
    for (int i = 0; i < 400; ++i) {
        const qint64 chat = shell.server->createGroup(QStringLiteral("G%1").arg(i), bob, {ann});
        if (i < 7)
            shell.server->postMessage(chat, bob, QStringLiteral("hello %1").arg(i));
    }
    QVERIFY(shell.load());
    auto *vm = qobject_cast<RootViewModel *>(UiTest::findObject(shell.window->contentItem(), QStringLiteral("rootViewModel")));
    QVERIFY(vm);
    const auto listRows = [&] {
        QQuickItem *list = shell.find(QStringLiteral("chatList"));
        return list ? list->property("count").toInt() : 0;
    };
    // Each time the badge changes, the store's list holds the rows it counts; no frame
    // shows it over an empty list.
    QStringList early;
    connect(vm, &RootViewModel::unreadBadgeChanged, this, [&] {
        if (!vm->unreadBadge().isEmpty() && shell.store->chatListModel()->rowCount() < 400)
            early << QStringLiteral("the badge read %1 beside %2 rows")
                         .arg(vm->unreadBadge())
                         .arg(shell.store->chatListModel()->rowCount());
    });
    connect(shell.window, &QQuickWindow::frameSwapped, this, [&] {
        QQuickItem *badge = shell.find(QStringLiteral("unreadBadge"));
        if (badge && badge->isVisible() && listRows() == 0)
            early << QStringLiteral("a frame showed %1 over an empty list").arg(vm->unreadBadge());
    });

    QCoro::waitFor(shell.store->login(QStringLiteral("ann"), std::nullopt));
    QTRY_COMPARE_WITH_TIMEOUT(vm->unreadBadge(), QStringLiteral("7"), 20000);
    QTRY_COMPARE(listRows(), 400);
    QVERIFY(shell.find(QStringLiteral("unreadBadge"))->isVisible());
    QVERIFY2(early.isEmpty(), qPrintable(early.join(u'\n')));
}

void TstShell::errorBarShowsAndClears()
{
    UiTest::Shell shell;
    const qint64 ann = shell.server->addUser(QStringLiteral("ann"));
    const qint64 bob = shell.server->addUser(QStringLiteral("bob"));
    const qint64 chat = shell.server->createGroup(QStringLiteral("Broken"), ann, {bob});
    LocalServer::Fault fault;
    fault.method = "GET";
    fault.path = QStringLiteral("api/chats/%1/messages").arg(chat);
    fault.status = 500;
    fault.body = R"({"error":"boom"})";
    fault.times = 0;
    shell.server->addFault(fault);
    shell.signIn(QStringLiteral("ann"));
    QVERIFY(shell.load());
    QQuickItem *bar = shell.find(QStringLiteral("errorBar"));
    QVERIFY(bar);
    QVERIFY(!bar->isVisible());

    shell.store->setSelectedChatId(chat);
    QTRY_VERIFY_WITH_TIMEOUT(shell.store->lastError().has_value(), 10000);
    QTRY_VERIFY(bar->isVisible());
    QCOMPARE(textOf(shell.find(QStringLiteral("errorText"))), QStringLiteral("boom"));
    QCOMPARE(bar->height(), 32.0);
    // It lies over no title: the conversation's header and the list's start below it.
    QTRY_VERIFY(shell.find(QStringLiteral("chatTitle")));
    const auto below = [&](const char *name) {
        return shell.find(QLatin1String(name))->mapToItem(shell.find(QStringLiteral("rootView")), QPointF(0, 0)).y();
    };
    QCOMPARE(below("mainWindowContent"), 32.0);
    QVERIFY(below("chatTitle") >= 32.0);
    QVERIFY(UiTest::saveShot(*shell.window, QStringLiteral("shell-error-bar")));
    QVERIFY(press(shell, QStringLiteral("errorCloseButton")));
    QTRY_VERIFY(!shell.store->lastError());
    QVERIFY(!bar->isVisible());
    QCOMPARE(below("mainWindowContent"), 0.0);

    shell.store->setLastError(QStringLiteral("again"));
    QTRY_VERIFY(bar->isVisible());
    shell.store->setLastError(std::nullopt);
    QTRY_VERIFY(!bar->isVisible());
}

void TstShell::joinCodePromptForNewAccount()
{
    UiTest::Shell shell;
    shell.signIn(QStringLiteral("zoe"));
    QVERIFY(shell.store->chats().isEmpty());
    QVERIFY(shell.load());
    QObject *prompt = shell.findAny(QStringLiteral("joinCodePrompt"));
    QVERIFY(prompt);
    QTRY_VERIFY(prompt->property("opened").toBool());
    // The menu bar stays live above the prompt: one click on its title opens the
    // menu and leaves the prompt up; a second click closes the menu.
    QQuickItem *bar = shell.find(QStringLiteral("menuBar"));
    QVERIFY(bar);
    QQuickItem *title = nullptr;
    QVERIFY(QMetaObject::invokeMethod(bar, "itemAt", Q_RETURN_ARG(QQuickItem *, title), Q_ARG(int, 0)));
    QVERIFY(title);
    auto *menu = title->property("menu").value<QObject *>();
    QVERIFY(menu);
    UiTest::click(shell.window, title);
    QTRY_VERIFY(menu->property("opened").toBool());
    QVERIFY(prompt->property("opened").toBool());
    UiTest::click(shell.window, title);
    QTRY_VERIFY(!menu->property("visible").toBool());
    QVERIFY(prompt->property("opened").toBool());

    QQuickItem *join = nullptr;
    QTRY_VERIFY((join = qobject_cast<QQuickItem *>(UiTest::findObject(prompt, QStringLiteral("joinButton")))));
    QVERIFY(!join->isEnabled());
    auto *field = qobject_cast<QQuickItem *>(UiTest::findObject(prompt, QStringLiteral("codeField")));
    QVERIFY(field);
    field->forceActiveFocus();
    UiTest::typeText(shell.window, QStringLiteral("   "));
    QVERIFY(!join->isEnabled());
    UiTest::typeText(shell.window, QStringLiteral("nope"));
    QVERIFY(join->isEnabled());
    QTest::keyClick(shell.window, Qt::Key_Return);
    QTRY_VERIFY_WITH_TIMEOUT(shell.store->lastError().has_value(), 10000);
    QObject *error = UiTest::findObject(prompt, QStringLiteral("joinError"));
    QTRY_VERIFY(error && error->property("visible").toBool());
    QVERIFY(prompt->property("opened").toBool());
    QVERIFY(!shell.find(QStringLiteral("errorBar"))->isVisible());
    QVERIFY(shotsLightAndDark(shell, QStringLiteral("shell-join-prompt")));

    QVERIFY(press(shell, QStringLiteral("notNowButton")) || QMetaObject::invokeMethod(
        UiTest::findObject(prompt, QStringLiteral("notNowButton")), "clicked"));
    QTRY_VERIFY(!prompt->property("opened").toBool());
    // The refusal was shown once, under the prompt's button: it goes with the prompt,
    // and the app's error bar does not show it again.
    QTRY_VERIFY(!shell.store->lastError());
    QTest::qWait(50);
    QVERIFY(!shell.find(QStringLiteral("errorBar"))->isVisible());
    shell.store->setChats({});
    QTest::qWait(50);
    QVERIFY(!prompt->property("opened").toBool());
}

// A wrong code in the new-conversation sheet: "Invalid invite code" under its button,
// not in the error bar; closing the sheet takes it along. An error of something else
// still reaches the bar.
void TstShell::wrongInviteCodeShowsOnce()
{
    UiTest::Shell shell;
    const qint64 ann = shell.server->addUser(QStringLiteral("ann"));
    const qint64 bob = shell.server->addUser(QStringLiteral("bob"));
    shell.server->createGroup(QStringLiteral("Team"), ann, {bob});
    shell.signIn(QStringLiteral("ann"));
    QVERIFY(shell.load());
    // Without an agent host the sheet opens on the code.
    shell.store->presentModal(QStringLiteral("newChat"));
    QQuickItem *field = nullptr;
    QTRY_VERIFY((field = shell.find(QStringLiteral("codeField"))) && field->isVisible());
    field->forceActiveFocus();
    UiTest::typeText(shell.window, QStringLiteral("nope"));
    QTest::keyClick(shell.window, Qt::Key_Return);
    QTRY_COMPARE_WITH_TIMEOUT(shell.store->lastError().value_or(QString()), QStringLiteral("Invalid invite code"), 10000);
    QQuickItem *error = shell.find(QStringLiteral("joinError"));
    QTRY_VERIFY(error && error->isVisible());
    QQuickItem *bar = shell.find(QStringLiteral("errorBar"));
    QVERIFY(!bar->isVisible());
    QVERIFY(shotsLightAndDark(shell, QStringLiteral("shell-join-wrong-code")));

    QTest::keyClick(shell.window, Qt::Key_Escape);
    QTRY_COMPARE(shell.store->modalKind(), QString());
    QTRY_VERIFY(!shell.store->lastError());
    QTest::qWait(50);
    QVERIFY(!bar->isVisible());
    // Another failure, once the sheet is gone, is the bar's.
    shell.store->setLastError(QStringLiteral("Something else"));
    QTRY_VERIFY(bar->isVisible());
}

void TstShell::crashAlert()
{
    UiTest::Shell shell;
    shell.startStore();
    QString report = QStringLiteral("⚠️ ");
    for (int i = 0; i < 1000; ++i)
        report += QStringLiteral("e\u0301");
    shell.store->setLastCrashReport(report);
    QVERIFY(shell.load());
    QObject *dialog = shell.findAny(QStringLiteral("crashReportDialog"));
    QVERIFY(dialog);
    QTRY_VERIFY(dialog->property("opened").toBool());
    QCOMPARE(dialog->property("title").toString(), QStringLiteral("L'app a quitté au dernier essai"));
    // "⚠️" and the space are two characters; 598 accented "e" follow.
    QCOMPARE(textOf(UiTest::findObject(dialog, QStringLiteral("crashMessage"))).size(), 3 + 598 * 2);
    QVERIFY(shotsLightAndDark(shell, QStringLiteral("shell-crash-alert")));
    QTest::keyClick(shell.window, Qt::Key_Escape);
    QTRY_VERIFY(!shell.store->lastCrashReport());
    QTRY_VERIFY(!dialog->property("opened").toBool());
}

void TstShell::keyringNoticeThenJoinLink()
{
    // No keyring: the sign-in is kept for this run only, and the window says so once.
    UiTest::Shell shell;
    shell.inst.secrets = std::make_shared<SecretStore>(nullptr);
    SecretStore::setShared(shell.inst.secrets);
    shell.signIn(QStringLiteral("ann"));
    QVERIFY(shell.load());
    QObject *notice = shell.findAny(QStringLiteral("keyringNotice"));
    QVERIFY(notice);
    QTRY_VERIFY(notice->property("opened").toBool());
    QCOMPARE(notice->property("title").toString(), QStringLiteral("Sign-in not remembered"));
    // The new account's join prompt waits until the notice is closed.
    QObject *prompt = shell.findAny(QStringLiteral("joinCodePrompt"));
    QVERIFY(prompt);
    QVERIFY(!prompt->property("opened").toBool());
    QVERIFY(shotsLightAndDark(shell, QStringLiteral("shell-keyring-notice")));
    // The title follows the design: dark text on light, light text on dark.
    const AppDesign design = shell.store->design();
    QVERIFY2(titleLightness(notice) < 0.4, qPrintable(QString::number(titleLightness(notice))));
    shell.store->setDesign(AppDesign::Grey);
    QTRY_VERIFY2(titleLightness(notice) > 0.6, qPrintable(QString::number(titleLightness(notice))));
    shell.store->setDesign(design);
    QTRY_VERIFY(titleLightness(notice) < 0.4);
    QTest::keyClick(shell.window, Qt::Key_Escape);
    QTRY_VERIFY(!notice->property("opened").toBool());
    QTRY_VERIFY(prompt->property("opened").toBool());

    // A join link from outside asks first.
    shell.store->openInviteLink(QUrl(QStringLiteral("velloran://join?server=http%3A%2F%2F127.0.0.1%3A9")));
    QObject *join = shell.findAny(QStringLiteral("joinLinkDialog"));
    QVERIFY(join);
    QTRY_VERIFY(join->property("opened").toBool());
    QCOMPARE(textOf(UiTest::findObject(join, QStringLiteral("joinAddress"))), QStringLiteral("http://127.0.0.1:9"));
    QTRY_VERIFY(!prompt->property("opened").toBool());  // the link's question alone
    QVERIFY(shotsLightAndDark(shell, QStringLiteral("shell-join-link")));
    QTest::keyClick(shell.window, Qt::Key_Escape);
    QTRY_VERIFY(!join->property("opened").toBool());
    QTRY_VERIFY(prompt->property("opened").toBool());
    QVERIFY(!notice->property("opened").toBool());  // once per run
    // Back after the alert, the prompt has the keys: Escape closes it.
    QTest::keyClick(shell.window, Qt::Key_Escape);
    QTRY_VERIFY(!prompt->property("opened").toBool());
}

void TstShell::overlayLayersStack()
{
    UiTest::ShellT<Store> shell;
    auto voice = std::make_unique<TestVoice>();
    TestVoice *recording = voice.get();
    shell.startStore(std::move(voice));
    shell.store->setToken(QString());
    QVERIFY(shell.load());

    shell.store->presentModal(QStringLiteral("image"), QUrl(shell.server->baseUrl().toString() + QStringLiteral("media/none.png")));
    InAppBanner banner;
    banner.id = QUuid::createUuid();
    banner.title = QStringLiteral("<b>x</b>");
    banner.text = QString(300, QLatin1Char('w')) + QStringLiteral(" end");
    shell.store->setInAppBanner(banner);
    shell.store->showToast(QStringLiteral("Copied"));
    recording->setRecording(10002);

    QTRY_VERIFY(shell.find(QStringLiteral("imageOverlay")));
    QQuickItem *image = shell.find(QStringLiteral("imageLayer"));
    QQuickItem *bannerItem = shell.find(QStringLiteral("banner"));
    QQuickItem *toast = shell.find(QStringLiteral("toastLayer"));
    QQuickItem *rec = shell.find(QStringLiteral("recordingLayer"));
    QVERIFY(image && bannerItem && toast && rec);
    QCOMPARE(image->z(), 29.0);
    QCOMPARE(bannerItem->z(), 30.0);
    QCOMPARE(toast->z(), 35.0);
    QCOMPARE(rec->z(), 40.0);
    QVERIFY2(rec->property("wanted").toBool(), "recording layer not wanted");
    QVERIFY(rec->isVisible());
    QCOMPARE(rec->opacity(), 1.0);  // at once, no fade in

    QQuickItem *card = shell.find(QStringLiteral("bannerCard"));
    QVERIFY(card->width() <= 460);
    QCOMPARE(textOf(shell.find(QStringLiteral("bannerTitle"))), QStringLiteral("<b>x</b>"));
    QCOMPARE(shell.find(QStringLiteral("bannerTitle"))->property("textFormat").toInt(), int(Qt::PlainText));
    QCOMPARE(shell.find(QStringLiteral("bannerText"))->property("lineCount").toInt(), 2);

    recording->setRecording(std::nullopt);
    QTRY_VERIFY(!rec->isVisible());
    QVERIFY(shotsLightAndDark(shell, QStringLiteral("shell-overlays")));

    // The image that cannot load keeps its spinner; close still works.
    QTRY_VERIFY(shell.find(QStringLiteral("imageSpinner"))->isVisible());
    QVERIFY(press(shell, QStringLiteral("imageCloseButton")));
    QTRY_COMPARE(shell.store->modalKind(), QString());
}

void TstShell::languageChangeRebuildsContent()
{
    UiTest::Shell shell;
    shell.startStore();
    shell.store->setToken(QString());
    QVERIFY(shell.load());
    QTRY_VERIFY(shell.find(QStringLiteral("rootView")));
    QPointer<QQuickItem> before = shell.find(QStringLiteral("rootView"));
    shell.store->setSection(AppSection::fleet);
    shell.voice->setStore(nullptr);
    shell.store->setLanguage(AppLanguage::fromRawValue(QStringLiteral("fr")).value());
    QTRY_VERIFY(!before);
    QTRY_VERIFY(shell.find(QStringLiteral("rootView")));
    QCOMPARE(shell.voice->store(), shell.store.get());
    QCOMPARE(shell.store->section(), AppSection(AppSection::fleet));
    QVERIFY(shell.find(QStringLiteral("fleetDetailPane")));
}

// Signed in, with the server refusing connections: the window opens on the list
// stored by the last bootstrap, with the connecting spinner.
void TstShell::offlineStartShowsStoredList()
{
    QTemporaryDir cache;
    qputenv("XDG_CACHE_HOME", QFile::encodeName(cache.path()));
    UiTest::Shell shell(UiTest::Shell::virtualOptions(), false);
    const QString base = QStringLiteral("http://127.0.0.1:9");
    const User ann{.id = 1, .username = QStringLiteral("ann")};
    ListCache::Rows rows;
    for (int i = 0; i < 3; ++i) {
        const User other{.id = 2 + i, .username = QStringLiteral("member %1").arg(i)};
        ChatSummary c;
        c.id = 10 + i;
        c.kind = QStringLiteral("direct");
        c.members = {ann, other};
        c.createdAt = 1000;
        Message m;
        m.id = 100 + i;
        m.chatId = c.id;
        m.senderId = other.id;
        m.senderName = other.username;
        m.text = QStringLiteral("stored line %1").arg(i);
        m.createdAt = QDateTime::currentMSecsSinceEpoch() - 60'000 * (i + 1);
        c.lastMessage = m;
        rows.chats << c;
        rows.users << other;
    }
    QDir().mkpath(ListCache::folder());
    QFile file(ListCache::path(base, ann.id));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(ListCache::encode(base, ann.id, rows));
    file.close();
    shell.inst.defaults().setValue(QStringLiteral("primaryBaseURL"), base);
    shell.inst.defaults().setValue(QStringLiteral("me"), Json::encode(ann));
    QCoro::waitFor(shell.inst.keyring->write(QStringLiteral("token"), QStringLiteral("t")));

    QVERIFY(shell.load());
    QTRY_COMPARE(shell.find(QStringLiteral("chatList"))->property("count").toInt(), 3);
    QQuickItem *spinner = shell.find(QStringLiteral("connectingSpinner"));
    QVERIFY(spinner->isVisible());
    QVERIFY(!shell.store->didBootstrap());
    // Pointing at the spinner says what it waits for.
    QObject *tip = spinner->findChild<QObject *>(QStringLiteral("connectingTip"));
    QVERIFY(tip && !tip->property("visible").toBool());
    // The refused connection says so in the error bar, which takes its room above the
    // content: the list moves down once, and stays.
    QTRY_VERIFY(shell.find(QStringLiteral("errorBar"))->isVisible());
    QCOMPARE(shell.find(QStringLiteral("sectionScreen"))->mapToItem(shell.find(QStringLiteral("rootView")), QPointF(0, 0)).y(),
             shell.find(QStringLiteral("errorBar"))->height());
    QTest::mouseMove(shell.window, spinner->mapToScene(QPointF(8, 8)).toPoint());
    QTRY_VERIFY(tip->property("visible").toBool());
    QCOMPARE(tip->property("text").toString(), QStringLiteral("Connecting…"));
    QVERIFY(UiTest::saveShot(*shell.window, QStringLiteral("shell-connecting-tip")));
    QTest::mouseMove(shell.window, spinner->mapToScene(QPointF(8, 200)).toPoint());
    QTRY_VERIFY(!tip->property("visible").toBool());
    QTRY_VERIFY_WITH_TIMEOUT(shell.findAny(QStringLiteral("chatWarmUp"))->property("done").toBool(), 10000);
    QVERIFY(UiTest::saveShot(*shell.window, QStringLiteral("shell-offline-stored-list")));
    shell.engine.reset();
    shell.store.reset();
    ListCache::waitForWrites();
    qunsetenv("XDG_CACHE_HOME");
}

// A screen switch lets the window's cached graphics go once it has settled: quick
// steps through conversations release nothing until the last one has been shown a
// while, and the screen looks the same once the renderer has rebuilt what it needs.
void TstShell::settledSwitchReleasesCachedGraphics()
{
    UiTest::Shell shell;
    const qint64 ann = shell.server->addUser(QStringLiteral("ann"));
    const qint64 bob = shell.server->addUser(QStringLiteral("bob"));
    const qint64 a = shell.server->createGroup(QStringLiteral("A"), bob, {ann});
    const qint64 b = shell.server->createGroup(QStringLiteral("B"), bob, {ann});
    for (int i = 0; i < 20; ++i) {
        shell.server->postMessage(a, bob, QStringLiteral("a%1").arg(i));
        shell.server->postMessage(b, bob, QStringLiteral("b%1").arg(i));
    }
    shell.signIn(QStringLiteral("ann"));
    QVERIFY(shell.load());
    QObject *release = shell.findAny(QStringLiteral("graphicsCacheRelease"));
    QVERIFY(release);
    QSignalSpy released(release, SIGNAL(triggered()));
    const int settle = release->property("interval").toInt();

    shell.store->setSelectedChatId(a);
    QTRY_COMPARE(textOf(shell.find(QStringLiteral("chatTitle"))), QStringLiteral("A"));
    QTest::qWait(settle / 2);
    shell.store->setSelectedChatId(b);
    QTRY_COMPARE(textOf(shell.find(QStringLiteral("chatTitle"))), QStringLiteral("B"));
    QTest::qWait(settle * 2 / 3);
    QCOMPARE(released.size(), 0);
    // Before the release: the screen as it stands, with nothing focused (no caret).
    shell.window->contentItem()->forceActiveFocus();
    QTest::qWait(200);
    const QImage before = shell.window->grabWindow();
    QTRY_COMPARE_WITH_TIMEOUT(released.size(), 1, settle * 2);
    const QImage after = shell.window->grabWindow();
    QCOMPARE(after.size(), before.size());
    qsizetype differ = 0;
    for (int y = 0; y < after.height(); ++y)
        for (int x = 0; x < after.width(); ++x)
            differ += after.pixel(x, y) != before.pixel(x, y);
    QVERIFY2(differ * 1000 < qsizetype(after.width()) * after.height(), qPrintable(QString::number(differ)));
    QVERIFY(UiTest::saveShot(*shell.window, QStringLiteral("shell-after-cache-release")));
    // Nothing more until the next switch.
    QTest::qWait(settle + 500);
    QCOMPARE(released.size(), 1);
}

QTEST_MAIN(TstShell)
#include "tst_shell.moc"
