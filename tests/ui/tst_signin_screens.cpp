// The first-run sign-in screen in the whole window, over a real Store, the
// local chat server with its account site, and the test browser.
#include "KeyboardKit.h"
#include "QmlPlugins.h"
#include "TestBrowser.h"
#include "UiTestKit.h"

#include "api/CloudAccount.h"
#include "platform/DesktopWebAuthSession.h"
#include "core/Service.h"
#include "models/BuildConfig.h"
#include "state/ServerState.h"

#include "Theme.h"

#include <QDesktopServices>
#include <QTest>

namespace {

// A missing item reads as empty text, so comparing it with real text fails cleanly instead of
// dereferencing null. An empty result alone does not prove that the item exists.
QString textOf(QQuickItem *item) { return item ? item->property("text").toString() : QString(); }

// Adds an account site and a CloudAccount to the ordinary window shell. The browser is shared with
// the account, so a test can switch its mode or deliver a callback after the account was made.
struct SignInShell : UiTest::Shell {
    std::shared_ptr<TestBrowser> browser = std::make_shared<TestBrowser>();
    std::shared_ptr<CloudAccount> account;

    SignInShell()
    {
        // An empty return means the site started. Port 0 asks the system for a free port, so the
        // address is known only afterwards and is read back through cloudBaseUrl().
        QTest::qVerify(server->startCloud(QStringLiteral("127.0.0.1"), 0).isEmpty(), "cloud", "", __FILE__, __LINE__);
        Config::setCloudBaseForTesting(server->cloudBaseUrl().toString());
        startStore();
        account = std::make_shared<CloudAccount>(inst.secrets, browser);
        store->setCloudAccount(account);
    }
    // The base address is set through a static call and would outlive this shell, so it is cleared
    // here before the next test builds its own.
    ~SignInShell() { Config::setCloudBaseForTesting({}); }
};

// Stands in for the desktop's browser: records the pages it is asked to open.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    // Kept in order of opening: the size tells how many sign-ins reached the browser, and last()
    // is the page of the newest one.
    QList<QUrl> opened;
public slots:
    // QDesktopServices calls this by the name given to setUrlHandler, so it must stay a slot
    // called "open" that takes a single QUrl.
    void open(const QUrl &u) { opened.append(u); }
};

} // namespace

class TstSignInScreens : public QObject {
    Q_OBJECT
private slots:
    void firstRunSignsInThroughTheBrowser()
    {
        SignInShell shell;
        const qint64 owner = shell.server->addUser(QStringLiteral("owner"));
        const qint64 team = shell.server->createGroup(QStringLiteral("Team"), owner, {owner});
        // The group's invite and the connectionCode in the account's server entry below are both
        // "k1". That match ties the account to Team, which the chat list is expected to show at
        // the end.
        shell.server->service().state.chats[team].invite = QStringLiteral("k1");
        shell.server->setCloudAccount({"grace@example.org", "pw", "Grace",
                                       {QJsonObject{{"id", "p"}, {"name", "P"}, {"url", shell.base()}, {"connectionCode", "k1"}}}});
        shell.server->setCloudSwitches({.approveAs = "grace@example.org"});
        shell.store->setServerURLString(QString());  // a first run: no server known yet
        QVERIFY(shell.load());

        QQuickItem *button = shell.find(QStringLiteral("signInButton"));
        QVERIFY(button);
        QCOMPARE(textOf(button), QStringLiteral("Sign in with Velloran"));
        QCOMPARE(textOf(shell.find(QStringLiteral("caption"))),
                 QStringLiteral("You'll sign in on 127.0.0.1 — your servers connect automatically."));
        QCOMPARE(shell.find(QStringLiteral("logo"))->width(), 104.0);
        // The block sits above the middle.
        QQuickItem *logo = shell.find(QStringLiteral("logo"));
        QQuickItem *caption = shell.find(QStringLiteral("caption"));
        // Both edges are taken in scene coordinates, because logo and caption may have different
        // parents. With a window 800 high and a block from 200 to 500, the middle is 350, which is
        // less than 400 and passes.
        const qreal top = logo->mapToScene(QPointF(0, 0)).y();
        const qreal bottom = caption->mapToScene(QPointF(0, caption->height())).y();
        QVERIFY((top + bottom) / 2 < shell.window->height() / 2.0);
        QVERIFY(button->width() <= 340.0);
        QCOMPARE(UiTest::findObject(button, QStringLiteral("signInButtonFill"))->property("color").value<QColor>(),
                 Theme::instance()->accentColor());
        QVERIFY(UiTest::saveShot(*shell.window, QStringLiteral("signin-first-run")));

        // Once the browser has handed the sign-in back, the button says so with its
        // spinner while the account's servers connect (held up here for a moment).
        shell.server->addFault({.path = QStringLiteral("api/login"), .delayMs = 1500});
        // The login delay must be in force before this click. It leaves about 1.5 seconds in which
        // to check the finishing state and take its picture.
        UiTest::click(shell.window, button);
        QTRY_VERIFY(shell.find(QStringLiteral("signInSpinnerText")) && shell.find(QStringLiteral("signInSpinnerText"))->isVisible());
        QCOMPARE(textOf(shell.find(QStringLiteral("signInSpinnerText"))), QStringLiteral("Signing in…"));
        QVERIFY(shell.find(QStringLiteral("signInSpinner"))->isVisible());
        QVERIFY(!button->isEnabled());
        // Cancel belongs to the wait for the browser. Once the browser has answered it is hidden,
        // although the button is still disabled.
        QVERIFY(!shell.find(QStringLiteral("cancelButton"))->isVisible());
        QTest::qWait(300);  // the spinner fades in
        QVERIFY(UiTest::saveShot(*shell.window, QStringLiteral("signin-finishing")));
        // The failure message joins the store's error and the local hint, since a failed sign-in
        // may report itself in either line. The longer timeout also has to cover the delay added
        // to the login.
        QTRY_VERIFY2_WITH_TIMEOUT(shell.store->token().has_value(),
                                  qPrintable(shell.store->lastError().value_or(QString()) + " / " +
                                             textOf(shell.find(QStringLiteral("localHint")))),
                                  10000);
        QTRY_VERIFY(shell.find(QStringLiteral("bottomTabBar")));
        QCOMPARE(shell.browser->pages.size(), 1);
        QCOMPARE(shell.store->me()->username, QStringLiteral("Grace"));
        // The address may sit in the plain defaults, but the token must not: the account was given
        // inst.secrets for that, and the next check guards the separation.
        QCOMPARE(shell.inst.defaults().string(CloudAccount::kEmailKey), QStringLiteral("grace@example.org"));
        QVERIFY(!shell.inst.defaults().contains(CloudAccount::kTokenKey));
        QTRY_VERIFY(shell.find(QStringLiteral("chatList")));
        QTRY_VERIFY(shell.find(QStringLiteral("chatList"))->property("count").toInt() >= 1);
        QVERIFY(UiTest::saveShot(*shell.window, QStringLiteral("signin-first-run-done")));
    }

    void browserOutcomes()
    {
        // One shell goes through all the outcomes in turn, so state carries over: the page count
        // keeps growing, and each outcome must leave the button enabled for the next click.
        SignInShell shell;
        shell.store->setDesign(AppDesign(AppDesign::Grey));
        // Hold leaves the opened page unanswered, so the screen stays in its waiting state until
        // the test cancels or delivers a callback itself.
        shell.browser->mode = TestBrowser::Mode::Hold;
        QVERIFY(shell.load());
        QQuickItem *button = shell.find(QStringLiteral("signInButton"));
        QQuickItem *cancel = shell.find(QStringLiteral("cancelButton"));
        QVERIFY(!cancel->isVisible());

        // Waiting: the spinner and Cancel; a second click opens no second page.
        UiTest::click(shell.window, button);
        QTRY_VERIFY(cancel->isVisible());
        QVERIFY(!button->isEnabled());
        // The "Signing in…" text is reserved for the time after the browser has answered, so it
        // must stay hidden during this wait.
        QVERIFY(!shell.find(QStringLiteral("signInSpinnerText"))->isVisible());
        UiTest::click(shell.window, button);
        QCOMPARE(shell.browser->pages.size(), 1);
        QVERIFY(UiTest::saveShot(*shell.window, QStringLiteral("signin-waiting-dark")));
        UiTest::click(shell.window, cancel);
        // Cancelling is reported by the screen's own hint and is not an error of the store. That
        // is why lastError stays empty and the signInError line stays hidden.
        QTRY_COMPARE(textOf(shell.find(QStringLiteral("localHint"))), QStringLiteral("Sign-in was cancelled."));
        QVERIFY(button->isEnabled());
        QCOMPARE(shell.store->lastError(), std::nullopt);
        QVERIFY(!shell.find(QStringLiteral("signInError"))->isVisible());
        QVERIFY(UiTest::saveShot(*shell.window, QStringLiteral("signin-cancelled-dark")));
        shell.store->setDesign(AppDesign(AppDesign::Classic));

        // An exchange refused: the site's text.
        UiTest::click(shell.window, button);
        // The cancelled page is still in the list, so this attempt makes it two. Waiting for the
        // count ensures that a sign-in is pending when the callback is delivered.
        QTRY_COMPARE(shell.browser->pages.size(), 2);
        shell.browser->deliver(QUrl(QStringLiteral("velloran://auth?code=nope")));
        QTRY_COMPARE(textOf(shell.find(QStringLiteral("localHint"))), QStringLiteral("Invalid code"));
        QVERIFY(button->isEnabled());

        // An account without servers: the store's text in the other red line.
        shell.server->setCloudAccount({"ada@x.org", "pw", "", {}});
        shell.server->setCloudSwitches({.approveAs = "ada@x.org"});
        shell.browser->mode = TestBrowser::Mode::Follow;
        UiTest::click(shell.window, button);
        QTRY_COMPARE(textOf(shell.find(QStringLiteral("signInError"))),
                     QStringLiteral("No servers are linked to this 127.0.0.1 account yet."));
        // The previous attempt left "Invalid code" in this line. A new attempt has to clear it, or
        // two messages would show at once.
        QVERIFY(textOf(shell.find(QStringLiteral("localHint"))).isEmpty());
        QTRY_VERIFY(button->isEnabled());
        QVERIFY(UiTest::saveShot(*shell.window, QStringLiteral("signin-no-servers")));
    }

    // The keyboard alone: Tab reaches "Sign in with Velloran" with its ring and
    // Return presses it; Tab then reaches "Cancel", and Return presses that.
    void returnPressesTheFocusedButton()
    {
        SignInShell shell;
        // With the page held, the sign-in stays pending and Cancel remains on screen long enough
        // for Tab to reach it.
        shell.browser->mode = TestBrowser::Mode::Hold;
        QVERIFY(shell.load());
        QVERIFY(KeyboardKit::tabTo(shell.window, QStringLiteral("signInButton")));
        QVERIFY(KeyboardKit::ringAround(shell.window, shell.find(QStringLiteral("signInButton"))));
        QVERIFY(UiTest::saveShot(*shell.window, QStringLiteral("signin-button-focus")));
        QTest::keyClick(shell.window, Qt::Key_Return);
        QTRY_COMPARE(shell.browser->pages.size(), 1);
        QTRY_VERIFY(shell.find(QStringLiteral("cancelButton"))->isVisible());
        QVERIFY(KeyboardKit::tabTo(shell.window, QStringLiteral("cancelButton")));
        QTest::keyClick(shell.window, Qt::Key_Return);
        QTRY_COMPARE(textOf(shell.find(QStringLiteral("localHint"))), QStringLiteral("Sign-in was cancelled."));
        // Still one page: the Return that pressed Cancel must not also have pressed the sign-in
        // button again.
        QCOMPARE(shell.browser->pages.size(), 1);
    }

    // The system browser: the page goes to the desktop, the callback comes back
    // as an outside URL through the app shell.
    void desktopBrowserOutcomes()
    {
        // The catcher and the clock are declared outside the inner block, so the shell that uses
        // them is gone before the clock is uninstalled and the URL handler removed.
        UrlCatcher catcher;
        QDesktopServices::setUrlHandler("http", &catcher, "open");
        Timing timing;
        timing.setVirtual(true);
        Timing::install(&timing);
        {
            SignInShell shell;
            auto desk = std::make_shared<DesktopWebAuthSession>();
            // The same session object goes to the account, which starts sign-ins on it, and to the
            // controller, which hands it URLs from outside. With two separate objects a callback
            // would never meet its pending sign-in.
            shell.account = std::make_shared<CloudAccount>(shell.inst.secrets, desk);
            shell.store->setCloudAccount(shell.account);
            shell.controller->setWebAuth(desk);
            shell.server->setCloudAccount({"ada@x.org", "pw", "Ada", {}});
            QVERIFY(shell.load());
            QQuickItem *button = shell.find(QStringLiteral("signInButton"));
            QQuickItem *hint = shell.find(QStringLiteral("localHint"));

            // A callback with no sign-in pending changes nothing.
            shell.controller->openUrlFromOutside(QStringLiteral("velloran://auth?code=x"));
            SignInTest::settle();
            QVERIFY(button->isEnabled());
            QCOMPARE(textOf(hint), QString());
            QVERIFY(shell.server->cloudRequestLog().isEmpty());

            // Nothing delivered: cancelled after 10 virtual minutes.
            UiTest::click(shell.window, button);
            // The page must have been opened before the clock moves, so that the wait is already
            // running when its whole limit passes in one step.
            QTRY_COMPARE(catcher.opened.size(), 1);
            QVERIFY(shell.find(QStringLiteral("cancelButton"))->isVisible());
            timing.advance(DesktopWebAuthSession::kWaitLimit);
            QTRY_COMPARE(textOf(hint), QStringLiteral("Sign-in was cancelled."));
            QVERIFY(button->isEnabled());
            QCOMPARE(shell.store->lastError(), std::nullopt);

            // A code issued for another challenge: the exchange refuses it.
            TestBrowser other;
            shell.server->setCloudSwitches({.approveAs = "ada@x.org"});
            // The verifier made here is thrown away once its challenge is in the page address. The
            // site issues a real code for that challenge, but the account's own pending verifier
            // cannot match it.
            const QUrl foreign = QCoro::waitFor(
                other.start(shell.account->pageUrl(CloudAccount::challengeFor(CloudAccount::newVerifier()), "x"),
                            QStringLiteral("velloran")));
            UiTest::click(shell.window, button);
            QTRY_COMPARE(catcher.opened.size(), 2);
            shell.controller->openUrlFromOutside(foreign.toString(QUrl::FullyEncoded));
            QTRY_COMPARE(textOf(hint), QStringLiteral("Invalid code"));
            QVERIFY(!shell.account->isSignedIn());

            // The right callback through the shell: signed in, the store's text for an account without servers.
            UiTest::click(shell.window, button);
            QTRY_COMPARE(catcher.opened.size(), 3);
            // This time the other browser visits the very page the app opened, so the code it
            // brings back belongs to the pending verifier and the exchange succeeds.
            const QUrl callback = QCoro::waitFor(other.start(catcher.opened.last(), QStringLiteral("velloran")));
            shell.controller->openUrlFromOutside(callback.toString(QUrl::FullyEncoded));
            QTRY_COMPARE(textOf(shell.find(QStringLiteral("signInError"))),
                         QStringLiteral("No servers are linked to this 127.0.0.1 account yet."));
            // Signing in to the account and connecting to a server are separate steps: the account
            // stays signed in although the store reports that no servers are linked.
            QVERIFY(shell.account->isSignedIn());
        }
        Timing::install(nullptr);
        QDesktopServices::unsetUrlHandler("http");
    }
};

QTEST_MAIN(TstSignInScreens)
#include "tst_signin_screens.moc"
