// The Mac panel, its rescue card and the mirrored screen against the local
// chat server, with the real Store signed in as ann and time run virtually.
#include "ChatViewKit.h"

#include "FrameView.h"
#include "RescueModel.h"
#include "ScreenControlController.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QQuickView>
#include <QSignalSpy>

using namespace std::chrono_literals;
using ChatViewKit::shootBoth;
using UiTest::click;

namespace {

// The store's own 4 s host poll only records that it was asked for, so the
// panel's own refreshes can be counted.
class PanelStore : public Store {
public:
    using Store::Store;
    int pollStarts = 0;
    void startHostStatusPolling() override { ++pollStarts; }
};

using PanelShell = UiTest::ShellT<PanelStore>;

// A request the server answered, with the virtual time at which it was logged.
struct Seen {
    QString method;
    QString path;
    // Stays an empty object when the payload is not a JSON object, as with a GET that has no body,
    // so tests can compare it without checking first.
    QJsonObject body;
    // Kept beside the parsed body because parsing hides how a number was written; commandStream()
    // looks here to see that dy went out as a plain integer.
    QByteArray raw;
    // Virtual milliseconds. The clock stands still between advance() calls, so two of these can be
    // compared exactly, however long the real network took.
    qint64 at = 0;
};

// The app's QML file in a window of its own, over the shell's store, in virtual time.
struct Fixture {
    // Declared first and therefore destroyed last: the window and the clock below go before the
    // store and server they work with.
    PanelShell shell;
    // Timing::install() is given this member's address, so the destructor has to uninstall it
    // before the member itself goes.
    Timing clock;
    std::unique_ptr<QQuickView> view;
    // In the order logged. Tests remember its size as a mark before an action and later look at
    // what came after that index.
    QList<Seen> seen;

    // By default everything is online. A test that wants another state passes its own object, and
    // a key left out counts as offline: relaunchOnce() omits rescueOnline and expects the rescue
    // agent shown as offline.
    explicit Fixture(const QJsonObject &host = {{"mac", "studio-mac"}, {"online", true}, {"inputHelperOnline", true},
                                                {"rescueOnline", true}})
    {
        // The order matters: the account must exist before signing in, and the host status is in
        // place before any view asks for it. The log is connected after the sign-in and the
        // virtual clock installed last, so signing in still runs on real time.
        shell.server->addUser(QStringLiteral("ann"));
        shell.server->setHostStatus(host);
        shell.signIn(QStringLiteral("ann"));
        // The server is also the context object, so the connection ends with it. Its log carries
        // other kinds of event too, and the lambda drops whatever is not a request.
        QObject::connect(shell.server.get(), &LocalServer::requestLogged, shell.server.get(),
                         [this](const LocalServer::LogEntry &e) {
                             if (e.event != QLatin1String("request"))
                                 return;
                             seen << Seen{QString::fromLatin1(e.method), e.path,
                                          QJsonDocument::fromJson(e.body).object(), e.body, Timing::instance().nowMs()};
                         });
        // Made virtual before it is installed, so that nothing using Timing sees this clock
        // running in real time.
        clock.setVirtual(true);
        Timing::install(&clock);
    }
    ~Fixture()
    {
        // The window goes first, while the store and the virtual clock its QML objects use still
        // exist. The short wait then runs deferred deletions and late replies before the clock is
        // taken away.
        view.reset();
        QTest::qWait(20);
        Timing::install(nullptr);
    }

    // A bare file name is looked up in the Mac QML folder; a name that starts with "qrc:" is used
    // as it stands, which is how siteSelectionStopsTheLoop() loads a Fleet file.
    void load(const QString &file, QSize size)
    {
        view = std::make_unique<QQuickView>();
        view->engine()->addImportPath(QStringLiteral("qrc:/"));
        // The engine takes ownership of the provider, so it is not deleted here. It has to be
        // registered before setSource(), or icons requested while the file loads would find no
        // provider.
        view->engine()->addImageProvider(QStringLiteral("icon"), new IconProvider);
        // The root item follows the window size; commandStream() relies on this when it resizes
        // the window to give the screen area an exact height.
        view->setResizeMode(QQuickView::SizeRootObjectToView);
        view->resize(size);
        view->setSource(file.startsWith(QLatin1String("qrc:")) ? QUrl(file) : QUrl(QStringLiteral("qrc:/Velloran/Mac/") + file));
        // Printed first because the check below would only say "ready". qInfo keeps the text out
        // of the warnings that init() makes fatal to a test.
        for (const QQmlError &e : view->errors())
            qInfo("%s", qPrintable(e.toString()));
        // Called as a function because the QVERIFY macro would return from load() on failure. This
        // way the failure is recorded, with this file and line, but load() and the calling test
        // carry on.
        QTest::qVerify(view->status() == QQuickView::Ready, "ready", "", __FILE__, __LINE__);
        view->show();
        QTest::qVerify(QTest::qWaitForWindowExposed(view.get()), "exposed", "", __FILE__, __LINE__);
        // Key events and activeFocusItem need an active window. The result of the wait is dropped
        // on purpose, so a window that does not become active is not a failure at this point.
        view->requestActivate();
        (void)QTest::qWaitForWindowActive(view.get());
    }
    // Null when the name is missing and also when the object is not an Item. Qt Quick popups are
    // plain QObjects, so dialogs are looked up with findAny().
    QQuickItem *find(const QString &name) const
    {
        return qobject_cast<QQuickItem *>(UiTest::findObject(view->contentItem(), name));
    }
    QObject *findAny(const QString &name) const { return UiTest::findObject(view->contentItem(), name); }
    // A popup (dialog or menu) is open.
    bool shown(const QString &name) const { return findAny(name) && findAny(name)->property("visible").toBool(); }
    // A missing object and an empty text both give an empty string, so comparing with a non-empty
    // text also proves that the object exists.
    QString text(const QString &name) const { return find(name) ? find(name)->property("text").toString() : QString(); }

    // Matches the whole path, written without a leading slash, and returns copies: a list taken
    // earlier does not grow when further requests are logged.
    QList<Seen> requests(const QString &path) const
    {
        QList<Seen> out;
        for (const Seen &s : seen)
            if (s.path == path)
                out << s;
        return out;
    }
    // The control commands and frame fetches from `from` on.
    QList<Seen> screenRequests(qsizetype from = 0) const
    {
        // The start is an index into seen, not into the control requests. With 12 entries logged,
        // a mark of 12 returns the control requests from seen[12] on and skips any host refresh
        // logged among them.
        QList<Seen> out;
        for (qsizetype i = from; i < seen.size(); ++i)
            if (seen[i].path.startsWith(QLatin1String("api/control/")))
                out << seen[i];
        return out;
    }
    // Lets replies in flight land, then moves virtual time on.
    void advance(std::chrono::milliseconds by)
    {
        // This wait is in real time and has to come first. A delay that starts when a reply
        // arrives would otherwise begin after the jump and not be over when the test expects it.
        QTest::qWait(60);
        clock.advance(by);
        // Gives whatever the jump set off real time to send its request and have it logged, still
        // at the new virtual time.
        QTest::qWait(60);
    }
    void refreshHost()
    {
        // Blocks in a nested event loop until the store's refresh has ended, whatever its outcome;
        // the short wait afterwards lets the view catch up. Virtual time does not move, so the
        // panel's own 8 s loop adds no refresh in between.
        QCoro::waitFor(shell.store->refreshClaudeUsage());
        QTest::qWait(20);
    }
};

QString action(const Seen &s)
{
    // A frame fetch is recognised by its path; the other control requests name their action in the
    // body. A body without one gives an empty string, which matches no expected action.
    return s.path == QLatin1String("api/control/frame") ? QStringLiteral("frame")
                                                        : s.body.value(QStringLiteral("action")).toString();
}

// For fractions of the picture that come out of pixel divisions, where an exact comparison could
// fail on the last bits.
bool near(double a, double b) { return std::abs(a - b) < 1e-9; }

} // namespace

// Each test builds its own Fixture, so server, store, clock and log start fresh and the tests do
// not depend on their order. Two kinds of time are at work: requests travel in real time, awaited
// with QTRY_ macros and qWait(), while the delays of panel and controller pass only through
// advance(). Checks that nothing was sent need both, a jump past the delay and a real wait for the
// request to show up.
class TstMacUi : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Qt Test calls init() by name before each test function, so it is already in force when the
    // Fixture loads its QML.
    void init() { TestSupport::failOnAnyWarning(); }

    // Title, link state and dot from the host status, and the two-failures rule.
    void linkStates()
    {
        // No "mac" key at all: this is the state before any Mac has been seen, distinct from a
        // known Mac that is offline.
        Fixture f(QJsonObject{{"online", false}});
        f.load(QStringLiteral("MacDetailView.qml"), QSize(760, 900));
        // The first refresh is sent by the panel itself on loading, so it has to be waited for
        // before the texts mean anything.
        QTRY_VERIFY(!f.requests(QStringLiteral("api/claude/host")).isEmpty());
        QCOMPARE(f.text("macTitle"), QStringLiteral("No Mac yet"));
        QCOMPARE(f.text("linkLabel"), QStringLiteral("Not connected"));
        QCOMPARE(f.find("linkDot")->property("color").value<QColor>(), Theme::instance()->macLinkColor(2));

        // With a name in the status the same online=false reads "Offline" in orange, and the title
        // switches to the name.
        f.shell.server->setHostStatus(QJsonObject{{"mac", "studio-mac"}, {"online", false}});
        f.refreshHost();
        QCOMPARE(f.text("macTitle"), QStringLiteral("studio-mac"));
        QCOMPARE(f.text("linkLabel"), QStringLiteral("Offline"));
        QCOMPARE(f.find("linkDot")->property("color").value<QColor>(), Theme::instance()->orange());

        f.shell.server->setHostStatus(QJsonObject{{"mac", "studio-mac"}, {"online", true}});
        f.refreshHost();
        QCOMPARE(f.text("linkLabel"), QStringLiteral("Online"));
        QCOMPARE(f.find("linkDot")->property("color").value<QColor>(), Theme::instance()->green());

        // One failure keeps "Online"; the second in a row shows "Offline". No text of its own.
        const QString lastError = f.shell.store->lastError().value_or(QString());
        // The failures are counted in a row, and the successful refresh just before sets the
        // starting point: this one is the first, and the label must not change yet.
        f.shell.server->addFault({.method = "GET", .path = "api/claude/host", .status = 500});
        f.refreshHost();
        QCOMPARE(f.text("linkLabel"), QStringLiteral("Online"));
        // (A dropped GET is retried once by the network stack, so the second failure is a status.)
        f.shell.server->addFault({.method = "GET", .path = "api/claude/host", .status = 503});
        f.refreshHost();
        QCOMPARE(f.text("linkLabel"), QStringLiteral("Offline"));
        QCOMPARE(f.shell.store->lastError().value_or(QString()), lastError);
    }

    // The helper's state drives the dot, the text, the button's tint and the warning.
    void helperStates()
    {
        Fixture f;
        f.load(QStringLiteral("MacDetailView.qml"), QSize(760, 980));
        // Retried because the text depends on the reply to the panel's first refresh; the checks
        // after it can then read the state directly.
        QTRY_COMPARE(f.text("helperStatus"), QStringLiteral("Helper online"));
        QCOMPARE(f.find("helperDot")->property("color").value<QColor>(), Theme::instance()->green());
        // The tolerance leaves room for colours stored in 8 bits: 0.16 becomes 41/255 = 0.1608,
        // and rounding to 8 bits is off by at most 0.5/255, just under 0.002. The same holds for
        // 0.07, stored as 18/255 = 0.0706.
        QVERIFY(std::abs(f.find("liveControlFill")->property("color").value<QColor>().alphaF() - 0.16) < 0.002);
        QVERIFY(!f.find("helperWarning")->isVisible());
        QVERIFY(f.find("liveControlButton")->isEnabled());
        shootBoth(*f.view, QStringLiteral("mac-panel-helper-online"));

        // rescueOnline is left out as well, which is what the rescue checks further down in this
        // test rely on.
        f.shell.server->setHostStatus(QJsonObject{{"mac", "studio-mac"}, {"online", true}, {"inputHelperOnline", false}});
        f.refreshHost();
        QCOMPARE(f.text("helperStatus"), QStringLiteral("Helper offline"));
        QCOMPARE(f.find("helperDot")->property("color").value<QColor>(), Theme::instance()->orange());
        QVERIFY(std::abs(f.find("liveControlFill")->property("color").value<QColor>().alphaF() - 0.07) < 0.002);
        QVERIFY(f.find("helperWarning")->isVisible());
        QVERIFY(!f.find("liveControlButton")->isEnabled());
        // The click goes to the disabled button on purpose. The real wait gives a wrongly opened
        // screen time to appear before the property is read.
        click(f.view.get(), f.find("liveControlButton"));
        QTest::qWait(50);
        QCOMPARE(f.view->rootObject()->property("showLiveControl").toBool(), false);
        // The rescue agent is not reporting in either: its dot, text and warning.
        QCOMPARE(f.text("rescueStatus"), QStringLiteral("Rescue agent offline"));
        QVERIFY(f.find("rescueWarning")->isVisible());
        shootBoth(*f.view, QStringLiteral("mac-panel-helper-offline"));
    }

    // The refresh loop: at once, then 8 s after each refresh ended; hiding stops it.
    void refreshLoop()
    {
        Fixture f;
        // Counts again on each call, so it can be used inside QTRY_COMPARE, which keeps evaluating
        // it until the value fits.
        const auto polls = [&] { return f.requests(QStringLiteral("api/claude/host")).size(); };
        f.load(QStringLiteral("MacDetailView.qml"), QSize(760, 900));
        QTRY_COMPARE(polls(), 1);
        // 7.9 s is just short of the interval and must bring nothing; the 0.1 s that follows
        // completes the 8 s.
        f.advance(7900ms);
        QCOMPARE(polls(), 1);
        f.advance(100ms);
        QTRY_COMPARE(polls(), 2);
        // Exactly 8000, with no tolerance: the real waits inside advance() do not move the virtual
        // clock, so network time does not show in the difference.
        QCOMPARE(f.requests(QStringLiteral("api/claude/host")).last().at - f.requests(QStringLiteral("api/claude/host")).first().at, 8000);
        f.view->rootObject()->setVisible(false);
        // Long enough for three more refreshes, at 8, 16 and 24 s, had the loop survived the
        // hiding.
        f.advance(30s);
        QCOMPARE(polls(), 2);
    }

    // In the Machines pane, selecting a website after the Mac destroys the
    // panel, and its loop sends no more refreshes.
    void siteSelectionStopsTheLoop()
    {
        Fixture f;
        Store &store = *f.shell.store;
        const auto polls = [&] { return f.requests(QStringLiteral("api/claude/host")).size(); };
        const FleetProject site{.name = QStringLiteral("Api"), .healthURL = QStringLiteral("http://127.0.0.2:9/health/api")};
        store.setFleetProjects({site});
        // Chosen before loading, so the pane comes up with the Mac panel already in place.
        store.setSelectedMachine(MachineSelection::mac());
        f.load(QStringLiteral("qrc:/Velloran/Fleet/FleetDetailPane.qml"), QSize(760, 900));
        QTRY_VERIFY(f.find("macDetailView"));
        // A QPointer turns null when its object is destroyed. That is how the test tells a
        // destroyed panel from one that is merely hidden.
        QPointer<QObject> panel = f.find("macDetailView")->property("panel").value<QObject *>();
        QVERIFY(panel);
        QTRY_COMPARE(polls(), 1);
        f.advance(8s);
        QTRY_COMPARE(polls(), 2);

        // Leaves the loop in the middle of its wait, 3 s into 8, so that a pending delay exists at
        // the moment the panel is destroyed.
        f.advance(3s);
        store.setSelectedMachine(MachineSelection::site(site.id));
        QTRY_VERIFY(f.find("siteDetailLoader")->property("item").value<QObject *>());
        QTRY_VERIFY(!panel);
        QVERIFY(!f.find("macDetailView"));
        // The interrupted wait would end 5 s into the first step. Separate steps, rather than one
        // jump of 32 s, give a surviving loop time to receive each reply and start its next wait.
        for (int i = 0; i < 4; ++i)
            f.advance(8s);
        QCOMPARE(polls(), 2);
    }

    // Tab reaches every button of the panel; Return and Space press them;
    // Escape closes the dialogs, the menu and the mirrored screen.
    void panelKeyboard()
    {
        Fixture f;
        f.load(QStringLiteral("MacDetailView.qml"), QSize(760, 1000));
        auto *root = f.view->rootObject();
        // The button is enabled once the host status is in. Before that Tab would skip it, and the
        // chain below would come up one button short.
        QTRY_VERIFY(f.find("liveControlButton")->isEnabled());
        // An empty name when nothing has the focus, so the loops below need no null check.
        const auto focused = [&] {
            QQuickItem *item = f.view->activeFocusItem();
            return item ? item->objectName() : QString();
        };
        // Once around the chain, from wherever the focus starts.
        const QStringList buttons{"liveControlButton", "relaunchButton", "restartButton", "rollbackButton", "versionMenuButton"};
        // The focus may start anywhere and the chain may hold other stops, so buttons are
        // collected as they come up, with at most 10 presses for the 5 of them. The result is
        // compared as a set since the starting point decides the order.
        QStringList reached;
        for (int i = 0; i < 2 * buttons.size() && reached.size() < buttons.size(); ++i) {
            QTest::keyClick(f.view.get(), Qt::Key_Tab);
            if (buttons.contains(focused()) && !reached.contains(focused()))
                reached << focused();
        }
        QCOMPARE(QSet<QString>(reached.begin(), reached.end()), QSet<QString>(buttons.begin(), buttons.end()));
        // Tabs on until the named button has the focus, wherever a closed dialog or window left
        // it. QCOMPARE inside a lambda returns from the lambda alone, so a miss is recorded as a
        // failure while the test goes on.
        const auto focusOn = [&](const char *name) {
            for (int i = 0; i < 2 * buttons.size() && focused() != QLatin1String(name); ++i)
                QTest::keyClick(f.view.get(), Qt::Key_Tab);
            QCOMPARE(focused(), QString::fromLatin1(name));
        };

        // Return on "Relaunch Velloran" sends it.
        focusOn("relaunchButton");
        // Qt Quick Controls set visualFocus when the focus came from the keyboard, not from a
        // click, so this checks the state that draws the focus ring.
        QVERIFY(f.find("relaunchButton")->property("visualFocus").toBool());
        shootBoth(*f.view, QStringLiteral("mac-panel-keyboard-focus"));
        QTest::keyClick(f.view.get(), Qt::Key_Return);
        QTRY_COMPARE(f.requests(QStringLiteral("api/rescue/relaunch")).size(), 1);

        // Space on "Restart the Mac" asks; Escape cancels; Return asks again; the
        // dialog's Tab reaches the confirming button and Space confirms.
        focusOn("restartButton");
        QTest::keyClick(f.view.get(), Qt::Key_Space);
        QTRY_VERIFY(f.shown("restartDialog"));
        // The dialog opens on its cancelling button, so a Return pressed too many does not restart
        // the Mac.
        QTRY_COMPARE(focused(), QStringLiteral("cancelRestartButton"));
        QTest::keyClick(f.view.get(), Qt::Key_Escape);
        QTRY_VERIFY(!f.shown("restartDialog"));
        focusOn("restartButton");
        QTest::keyClick(f.view.get(), Qt::Key_Return);
        QTRY_VERIFY(f.shown("restartDialog"));
        QTRY_COMPARE(focused(), QStringLiteral("cancelRestartButton"));
        // Tab goes round inside the dialog: cancel, confirm, cancel again. Backtab then steps back
        // to confirm, where Space is pressed.
        QTest::keyClick(f.view.get(), Qt::Key_Tab);
        QCOMPARE(focused(), QStringLiteral("confirmRestartButton"));
        QTest::keyClick(f.view.get(), Qt::Key_Tab);
        QCOMPARE(focused(), QStringLiteral("cancelRestartButton"));
        QTest::keyClick(f.view.get(), Qt::Key_Backtab);
        QTest::keyClick(f.view.get(), Qt::Key_Space);
        QTRY_VERIFY(!f.shown("restartDialog"));
        // The total for the whole test: one request shows that the dialog closed earlier with
        // Escape sent nothing.
        QTRY_COMPARE(f.requests(QStringLiteral("api/rescue/restart")).size(), 1);

        // The version menu: opened with Return, an entry chosen with the arrows and Return.
        focusOn("versionMenuButton");
        QTest::keyClick(f.view.get(), Qt::Key_Return);
        QTRY_VERIFY(f.shown("versionMenu"));
        QTest::keyClick(f.view.get(), Qt::Key_Escape);
        QTRY_VERIFY(!f.shown("versionMenu"));
        focusOn("versionMenuButton");
        QTest::keyClick(f.view.get(), Qt::Key_Space);
        QTRY_VERIFY(f.shown("versionMenu"));
        QTest::keyClick(f.view.get(), Qt::Key_Down);
        QTest::keyClick(f.view.get(), Qt::Key_Down);
        QTest::keyClick(f.view.get(), Qt::Key_Return);
        QTRY_VERIFY(f.shown("rollbackDialog"));
        QCOMPARE(f.findAny("rollbackDialog")->property("title").toString(), QStringLiteral("Roll back \u22122?"));
        QTRY_COMPARE(focused(), QStringLiteral("cancelRollbackButton"));
        // The focus is on the cancelling button, so Return closes the dialog without confirming;
        // the wait after it lets a wrongly sent request reach the log.
        QTest::keyClick(f.view.get(), Qt::Key_Return);
        QTRY_VERIFY(!f.shown("rollbackDialog"));
        QTest::qWait(50);
        QCOMPARE(f.requests(QStringLiteral("api/rescue/rollback")).size(), 0);

        // Space on the control button opens the mirrored screen; Escape closes it.
        focusOn("liveControlButton");
        QTest::keyClick(f.view.get(), Qt::Key_Space);
        // The window exists only while the mirrored screen is open, so it is looked up after
        // opening and must be gone from the root's children after closing.
        QTRY_VERIFY(root->findChild<QQuickWindow *>(QStringLiteral("screenControlWindow")));
        auto *window = root->findChild<QQuickWindow *>(QStringLiteral("screenControlWindow"));
        QVERIFY(QTest::qWaitForWindowExposed(window));
        // The new window must be active before Escape is sent to it, just as the panel's window
        // must be made active again before the Tab presses that follow.
        window->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(window));
        QTest::keyClick(window, Qt::Key_Escape);
        QTRY_VERIFY(!root->property("showLiveControl").toBool());
        QTRY_VERIFY(!root->findChild<QQuickWindow *>(QStringLiteral("screenControlWindow")));
        // Return opens it too.
        f.view->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(f.view.get()));
        focusOn("liveControlButton");
        QTest::keyClick(f.view.get(), Qt::Key_Return);
        QTRY_VERIFY(root->property("showLiveControl").toBool());
    }

    // The mirrored screen: Tab reaches every enabled button and the field;
    // Return and Space press them; Escape asks to close, from the field too.
    void screenKeyboard()
    {
        Fixture f;
        // No frame is needed here, since the test concerns the keyboard alone.
        f.shell.server->setScreen({.mode = QStringLiteral("404")});
        f.load(QStringLiteral("ScreenControlView.qml"), QSize(900, 700));
        auto *root = f.view->rootObject();
        auto *ctl = root->property("controller").value<ScreenControlController *>();
        QTRY_VERIFY(f.screenRequests().size() >= 2);
        // The live loop would send screenshots and frames of its own and upset the exact counts
        // below.
        ctl->setLive(false);
        QTest::qWait(200);  // a command of the loop already on its way lands before the presses are counted
        const auto focused = [&] {
            QQuickItem *item = f.view->activeFocusItem();
            return item ? item->objectName() : QString();
        };
        // The send button is missing from the list because the field is empty and the button is
        // disabled until there is text; it is checked separately further down.
        const QStringList stops{"liveButton", "refreshButton", "closeButton", "typeField", "keyReturn", "keyEscape",
                                "keyDelete", "keyTab", "scrollUpButton", "scrollDownButton"};
        QStringList reached;
        // At most 20 presses for the 10 stops, so a stop that cannot be reached ends in a failed
        // comparison and not in an endless loop.
        for (int i = 0; i < 2 * stops.size() && reached.size() < stops.size(); ++i) {
            QTest::keyClick(f.view.get(), Qt::Key_Tab);
            if (stops.contains(focused()) && !reached.contains(focused()))
                reached << focused();
        }
        QCOMPARE(QSet<QString>(reached.begin(), reached.end()), QSet<QString>(stops.begin(), stops.end()));
        const auto focusOn = [&](const QString &name) {
            // Two presses more than twice round, as the chain can be longer than the list. A miss
            // is recorded by the QCOMPARE and the test goes on, as in panelKeyboard().
            for (int i = 0; i < 2 * stops.size() + 2 && focused() != name; ++i)
                QTest::keyClick(f.view.get(), Qt::Key_Tab);
            QCOMPARE(focused(), name);
        };

        // Each key button by Return and by Space; the scroll buttons likewise.
        struct Press {
            const char *button;
            Qt::Key key;
            QJsonObject body;
        };
        // Nothing has been tapped in this test, so the scroll commands carry the middle of the
        // picture, 0.5 and 0.5. Scrolling up is dy 4, scrolling down dy -4.
        const QList<Press> presses{
            {"keyTab", Qt::Key_Return, {{"action", "key"}, {"combo", "tab"}}},
            {"keyEscape", Qt::Key_Space, {{"action", "key"}, {"combo", "escape"}}},
            {"scrollUpButton", Qt::Key_Space, {{"action", "scroll"}, {"fx", 0.5}, {"fy", 0.5}, {"dy", 4}}},
            {"scrollDownButton", Qt::Key_Return, {{"action", "scroll"}, {"fx", 0.5}, {"fy", 0.5}, {"dy", -4}}},
        };
        for (const Press &p : presses) {
            focusOn(QLatin1String(p.button));
            // Matches the first row alone, so the focus picture is saved once.
            if (p.key == Qt::Key_Return && p.body.value(QStringLiteral("action")) == QLatin1String("key"))
                UiTest::saveShot(*f.view, QStringLiteral("mac-screen-keyboard-focus"));
            // Taken after the focus has moved and right before the press, so what follows counts
            // for this press alone.
            const qsizetype mark = f.seen.size();
            QTest::keyClick(f.view.get(), p.key);
            // Exactly one: virtual time stands still, so the follow-up screenshot cannot have gone
            // out yet.
            QTRY_COMPARE(f.screenRequests(mark).size(), 1);
            QCOMPARE(f.screenRequests(mark)[0].body, p.body);
            // Plays the command's follow-up to its end, 0.9 s to the screenshot and 0.7 s to the
            // frame, until sending() drops. Otherwise those requests would be counted with the
            // next press.
            f.advance(900ms);
            f.advance(700ms);
            QTRY_VERIFY(!ctl->sending());
        }
        // The pause button by Space, the send button reached once there is text.
        focusOn(QStringLiteral("liveButton"));
        // Space switches live on and Return switches it off again. Both are read without waiting,
        // as the toggle takes effect inside the key press.
        QTest::keyClick(f.view.get(), Qt::Key_Space);
        QVERIFY(ctl->live());
        QTest::keyClick(f.view.get(), Qt::Key_Return);
        QVERIFY(!ctl->live());
        focusOn(QStringLiteral("typeField"));
        UiTest::typeText(f.view.get(), QStringLiteral("hi"));
        // With text in the field the send button is enabled and becomes the very next stop after
        // it.
        QTest::keyClick(f.view.get(), Qt::Key_Tab);
        QCOMPARE(focused(), QStringLiteral("sendTextButton"));
        qsizetype mark = f.seen.size();
        QTest::keyClick(f.view.get(), Qt::Key_Space);
        QTRY_COMPARE(f.screenRequests(mark).size(), 1);
        QCOMPARE(f.screenRequests(mark)[0].body.value(QStringLiteral("text")).toString(), QStringLiteral("hi"));
        f.advance(900ms);
        f.advance(700ms);
        QTRY_VERIFY(!ctl->sending());

        // Escape asks to close, from a button and from the field.
        QSignalSpy close(root, SIGNAL(closeRequested()));
        focusOn(QStringLiteral("refreshButton"));
        QTest::keyClick(f.view.get(), Qt::Key_Escape);
        QCOMPARE(close.size(), 1);
        focusOn(QStringLiteral("typeField"));
        QTest::keyClick(f.view.get(), Qt::Key_Escape);
        QCOMPARE(close.size(), 2);
        // "Fermer" by Return.
        focusOn(QStringLiteral("closeButton"));
        QTest::keyClick(f.view.get(), Qt::Key_Return);
        QCOMPARE(close.size(), 3);
    }

    // The version menu, the dialog's title and the steps sent; the sent state for 8 s.
    void rollBack()
    {
        Fixture f;
        f.load(QStringLiteral("MacDetailView.qml"), QSize(760, 1000));
        auto *menuButton = f.find("versionMenuButton");
        click(f.view.get(), menuButton);
        // The entries may not exist until the menu has opened, so each retry checks for null
        // before asking for visibility.
        QTRY_VERIFY(f.find("versionOption5") && f.find("versionOption5")->isVisible());
        QStringList labels;
        // Entry n stands for n steps back. The first has wording of its own, and the others use
        // the minus sign U+2212, not a hyphen, so a test written with "-" would not match.
        for (int n = 1; n <= 5; ++n)
            labels << f.text(QStringLiteral("versionOption%1").arg(n));
        QCOMPARE(labels, QStringList({"Previous version (\u22121)", "Go back \u22122", "Go back \u22123",
                                      "Go back \u22124", "Go back \u22125"}));
        // "Go back −3", then Cancel: nothing sent.
        click(f.view.get(), f.find("versionOption3"));
        QTRY_VERIFY(f.shown("rollbackDialog"));
        QCOMPARE(f.findAny("rollbackDialog")->property("title").toString(), QStringLiteral("Roll back \u22123?"));
        click(f.view.get(), f.find("cancelRollbackButton"));
        QTRY_VERIFY(!f.shown("rollbackDialog"));
        // The main button asks for one version again.
        click(f.view.get(), f.find("rollbackButton"));
        QTRY_VERIFY(f.shown("rollbackDialog"));
        // The three steps chosen and cancelled before are not remembered: the main button asks for
        // one version, with its own title.
        QCOMPARE(f.findAny("rollbackDialog")->property("title").toString(), QStringLiteral("Roll back to the previous version?"));
        QTest::keyClick(f.view.get(), Qt::Key_Escape);
        QTRY_VERIFY(!f.shown("rollbackDialog"));
        QTest::qWait(50);
        QCOMPARE(f.requests(QStringLiteral("api/rescue/rollback")).size(), 0);

        click(f.view.get(), menuButton);
        QTRY_VERIFY(f.find("versionOption4") && f.find("versionOption4")->isVisible());
        click(f.view.get(), f.find("versionOption4"));
        QTRY_VERIFY(f.shown("rollbackDialog"));
        QCOMPARE(f.findAny("rollbackDialog")->property("title").toString(), QStringLiteral("Roll back \u22124?"));
        click(f.view.get(), f.find("confirmRollbackButton"));
        QTRY_COMPARE(f.find("rollbackButton")->property("label").toString(), QStringLiteral("Rollback command sent"));
        QCOMPARE(f.requests(QStringLiteral("api/rescue/rollback")).size(), 1);
        // The number of the chosen entry is sent unchanged: entry 4 gives steps 4.
        QCOMPARE(f.requests(QStringLiteral("api/rescue/rollback")).first().body, QJsonObject({{"steps", 4}}));
        QCOMPARE(f.find("rollbackButton")->property("iconName").toString(), QStringLiteral("checkmark"));
        // The sent state locks both ways into a rollback, the button and its menu, and leaves
        // relaunch and restart usable.
        QVERIFY(!f.find("rollbackButton")->isEnabled());
        QVERIFY(!menuButton->isEnabled());
        QVERIFY(f.find("relaunchButton")->isEnabled());
        QVERIFY(f.find("restartButton")->isEnabled());
        shootBoth(*f.view, QStringLiteral("mac-panel-rollback-sent"));
        // Still locked at 7.9 s; the further 0.1 s completes the 8 s and brings the button and its
        // first label back.
        f.advance(7900ms);
        QVERIFY(!f.find("rollbackButton")->isEnabled());
        f.advance(100ms);
        QTRY_VERIFY(f.find("rollbackButton")->isEnabled());
        QVERIFY(menuButton->isEnabled());
        QCOMPARE(f.find("rollbackButton")->property("label").toString(), QStringLiteral("Roll back to previous version"));

        // Confirming the main button's dialog sends one step.
        click(f.view.get(), f.find("rollbackButton"));
        QTRY_VERIFY(f.shown("rollbackDialog"));
        click(f.view.get(), f.find("confirmRollbackButton"));
        // Two in all, the four-step one from above and this one; the cancelled dialogs added none.
        QTRY_COMPARE(f.requests(QStringLiteral("api/rescue/rollback")).size(), 2);
        QCOMPARE(f.requests(QStringLiteral("api/rescue/rollback")).last().body, QJsonObject({{"steps", 1}}));
    }

    // A refused restart shows nothing; 200 {"ok": false} counts as sent.
    void restartAnswers()
    {
        Fixture f;
        f.load(QStringLiteral("MacDetailView.qml"), QSize(760, 1000));
        // Kept as the optional itself, so the comparison later also notices an error appearing
        // where there was none.
        const auto lastError = f.shell.store->lastError();
        f.shell.server->addFault({.method = "POST", .path = "api/rescue/restart", .status = 500, .body = R"({"error":"nope"})"});
        click(f.view.get(), f.find("restartButton"));
        QTRY_VERIFY(f.shown("restartDialog"));
        QCOMPARE(f.findAny("restartDialog")->property("title").toString(), QStringLiteral("Restart the Mac now?"));
        click(f.view.get(), f.find("confirmRestartButton"));
        QTRY_COMPARE(f.requests(QStringLiteral("api/rescue/restart")).size(), 1);
        // The request is logged before the view has dealt with its reply; this wait gives the
        // refusal time to reach the button.
        QTest::qWait(80);
        QCOMPARE(f.find("restartButton")->property("label").toString(), QStringLiteral("Restart the Mac"));
        QVERIFY(f.find("restartButton")->isEnabled());
        QCOMPARE(f.shell.store->lastError(), lastError);

        // "Cancel" sends nothing.
        click(f.view.get(), f.find("restartButton"));
        QTRY_VERIFY(f.shown("restartDialog"));
        click(f.view.get(), f.find("cancelRestartButton"));
        QTRY_VERIFY(!f.shown("restartDialog"));
        QTest::qWait(50);
        // Still the one refused request from above.
        QCOMPARE(f.requests(QStringLiteral("api/rescue/restart")).size(), 1);

        // The HTTP status decides what the button shows; the "ok" in the body is not consulted.
        f.shell.server->addFault({.method = "POST", .path = "api/rescue/restart", .status = 200, .body = R"({"ok":false})"});
        click(f.view.get(), f.find("restartButton"));
        QTRY_VERIFY(f.shown("restartDialog"));
        click(f.view.get(), f.find("confirmRestartButton"));
        QTRY_COMPARE(f.find("restartButton")->property("label").toString(), QStringLiteral("Restart command sent"));
        QVERIFY(!f.find("restartButton")->isEnabled());
    }

    // Relaunch goes at once, even with the rescue agent offline; a double click sends one.
    void relaunchOnce()
    {
        Fixture f(QJsonObject{{"mac", "studio-mac"}, {"online", true}, {"inputHelperOnline", true}});
        f.load(QStringLiteral("MacDetailView.qml"), QSize(760, 1000));
        QTRY_COMPARE(f.text("rescueStatus"), QStringLiteral("Rescue agent offline"));
        QCOMPARE(f.find("rescueDot")->property("color").value<QColor>(), Theme::instance()->orange());
        QVERIFY(f.find("rescueWarning")->isVisible());
        // Holds the answer back for a second of real time, so the state between the click and the
        // reply can be looked at.
        LocalServer::Fault slow{.method = "POST", .path = "api/rescue/relaunch", .delayMs = 1000};
        f.shell.server->addFault(slow);
        auto *button = f.find("relaunchButton");
        // Delivers two clicks in quick succession. The second finds the first request still
        // unanswered and must not send another.
        QTest::mouseDClick(f.view.get(), Qt::LeftButton, {}, UiTest::centre(button));
        QTRY_VERIFY(!button->isEnabled());
        // While the request is on its way the button is already disabled but keeps its usual
        // label; the text changes when the answer is in.
        QCOMPARE(button->property("label").toString(), QStringLiteral("Relaunch Velloran"));
        QTRY_VERIFY_WITH_TIMEOUT(button->property("label").toString() == QStringLiteral("Relaunch command sent"), 4000);
        // Time for a second request to turn up in the log, if the double click had caused one.
        QTest::qWait(300);
        QCOMPARE(f.requests(QStringLiteral("api/rescue/relaunch")).size(), 1);
        QVERIFY(!f.shown("restartDialog"));
        QVERIFY(!button->isEnabled());
        f.advance(8s);
        QTRY_VERIFY(button->isEnabled());
    }

    // The mirrored screen: opening, taps, typing, keys, scrolling and frames.
    void commandStream()
    {
        Fixture f;
        f.shell.server->setScreen({.width = 1200, .height = 800});
        f.load(QStringLiteral("ScreenControlView.qml"), QSize(1000, 800));
        auto *area = f.find("screenArea");
        // Corrects the window height by what the area lacks: an area 640 high in a window 800 high
        // would make the window 860. The geometry below is worked out for an area of 1000 by 700.
        f.view->resize(1000, 800 + int(700 - area->height()));
        QTRY_COMPARE(area->height(), 700.0);
        auto *ctl = f.view->rootObject()->property("controller").value<ScreenControlController *>();
        QVERIFY(ctl);
        // Opening: a screenshot, then at once the frame.
        QCOMPARE(f.text("placeholderText"), QStringLiteral("En attente d'une image de l'écran…"));
        QTRY_VERIFY(ctl->hasFrame());
        // Nothing has advanced the clock so far: the opening screenshot, its frame and the loop's
        // next screenshot go out without any delay between them.
        QTRY_VERIFY(f.screenRequests().size() >= 3);
        QCOMPARE(action(f.screenRequests()[0]), QStringLiteral("screenshot"));
        QCOMPARE(action(f.screenRequests()[1]), QStringLiteral("frame"));
        QCOMPARE(action(f.screenRequests()[2]), QStringLiteral("screenshot"));
        QCOMPARE(f.screenRequests()[1].at, f.screenRequests()[0].at);
        QVERIFY(!f.find("placeholder")->isVisible());
        QCOMPARE(ctl->frameSize(), QSize(1200, 800));
        auto *frame = f.find("frameView");
        // A 1200 by 800 picture in a 1000 by 700 area is limited by the width: its height is 1000
        // * 800 / 1200 = 666.67, which leaves a band of 16.67 above and below.
        QCOMPARE(frame->y(), (700 - 2000.0 / 3) / 2);
        QCOMPARE(frame->height() * 3, 2000.0);

        // Paused, the loop sends nothing.
        click(f.view.get(), f.find("liveButton"));
        QVERIFY(!ctl->live());
        // Lets out what the loop may still have had under way when it was paused; the mark is
        // taken after that, and the next 5 s must stay silent.
        f.advance(1200ms);
        qsizetype mark = f.seen.size();
        f.advance(5s);
        QCOMPARE(f.screenRequests(mark).size(), 0);

        // Takes points in the coordinates of the screen area and maps them to the window, where
        // the mouse event is delivered.
        const auto tapAt = [&](QPointF p) {
            QTest::mouseClick(f.view.get(), Qt::LeftButton, {}, area->mapToScene(p).toPoint());
        };
        // A tap: the aim at once, the click, 0.9 s later a screenshot, 0.7 s later the frame.
        tapAt({500, 350});
        // Read without waiting: the aim is set by the tap itself, before the server has answered.
        QVERIFY(ctl->hasAim());
        auto *crosshair = f.find("crosshair");
        QVERIFY(crosshair->isVisible());
        // The crosshair is placed by its corner, so half its size is added to compare its centre
        // with the tapped point.
        QCOMPARE(crosshair->x() + crosshair->width() / 2, 500.0);
        QCOMPARE(crosshair->y() + crosshair->height() / 2, 350.0);
        QTRY_COMPARE(f.screenRequests(mark).size(), 1);
        QVERIFY(ctl->sending());
        const Seen clickCmd = f.screenRequests(mark)[0];
        QCOMPARE(action(clickCmd), QStringLiteral("click"));
        // keys() is sorted, so this also shows that the click carries no further field.
        QCOMPARE(clickCmd.body.keys(), QStringList({"action", "fx", "fy"}));
        // The fractions refer to the picture, not to the area: fx = 500 / 1000 and fy = (350 -
        // 16.67) / 666.67, both 0.5.
        QVERIFY(near(clickCmd.body["fx"].toDouble(), 0.5) && near(clickCmd.body["fy"].toDouble(), 0.5));
        f.advance(900ms);
        QTRY_COMPARE(f.screenRequests(mark).size(), 2);
        f.advance(700ms);
        QTRY_COMPARE(f.screenRequests(mark).size(), 3);
        QTRY_VERIFY(!ctl->sending());
        const auto after = f.screenRequests(mark);
        QCOMPARE(action(after[1]), QStringLiteral("screenshot"));
        QCOMPARE(action(after[2]), QStringLiteral("frame"));
        // Measured from the log: the screenshot follows the click by 0.9 s and the frame follows
        // the screenshot by 0.7 s, exactly, thanks to the virtual clock.
        QCOMPARE(after[1].at - after[0].at, 900);
        QCOMPARE(after[2].at - after[1].at, 700);

        // A tap in the band: nothing sent, the aim kept.
        mark = f.seen.size();
        // The picture starts at y = 16.67, so y = 10 lies in the band above it. The 2 s that
        // follow would cover a command and its 1.6 s of follow-up.
        tapAt({500, 10});
        f.advance(2s);
        QCOMPARE(f.screenRequests(mark).size(), 0);
        QVERIFY(near(ctl->lastTap().x(), 0.5) && near(ctl->lastTap().y(), 0.5));

        // Typing goes to the aim; the field empties at once.
        auto *field = f.find("typeField");
        // The mark from the tap in the band still serves: that tap sent nothing, and clicking into
        // the field sends nothing either.
        click(f.view.get(), field);
        QTRY_VERIFY(field->hasActiveFocus());
        UiTest::typeText(f.view.get(), QStringLiteral("ls -la"));
        QVERIFY(f.find("sendTextButton")->isEnabled());
        QTest::keyClick(f.view.get(), Qt::Key_Return);
        // Checked right after the key press, before any reply can have come in.
        QCOMPARE(field->property("text").toString(), QString());
        QVERIFY(!f.find("sendTextButton")->isEnabled());
        QTRY_COMPARE(f.screenRequests(mark).size(), 1);
        const QJsonObject typed = f.screenRequests(mark)[0].body;
        QCOMPARE(typed["action"].toString(), QStringLiteral("type"));
        QCOMPARE(typed["text"].toString(), QStringLiteral("ls -la"));
        QVERIFY(near(typed["fx"].toDouble(), 0.5) && near(typed["fy"].toDouble(), 0.5));
        f.advance(900ms);
        QTRY_COMPARE(f.screenRequests(mark).size(), 2);
        f.advance(700ms);
        QTRY_COMPARE(f.screenRequests(mark).size(), 3);

        // Keys and scrolling.
        struct Press {
            const char *button;
            QJsonObject body;
        };
        const QList<Press> presses{
            {"keyEscape", {{"action", "key"}, {"combo", "escape"}}},
            {"keyTab", {{"action", "key"}, {"combo", "tab"}}},
            {"keyReturn", {{"action", "key"}, {"combo", "return"}}},
            {"keyDelete", {{"action", "key"}, {"combo", "delete"}}},
            {"scrollUpButton", {{"action", "scroll"}, {"fx", 0.5}, {"fy", 0.5}, {"dy", 4}}},
            {"scrollDownButton", {{"action", "scroll"}, {"fx", 0.5}, {"fy", 0.5}, {"dy", -4}}},
        };
        for (const Press &p : presses) {
            mark = f.seen.size();
            click(f.view.get(), f.find(QLatin1String(p.button)));
            QTRY_COMPARE(f.screenRequests(mark).size(), 1);
            QCOMPARE(f.screenRequests(mark)[0].body, p.body);
            // Comparing parsed bodies treats 4 and 4.0 as equal, so the bytes are searched for the
            // integer followed by "}" or ",", whichever comes after it. This lets dy be last or
            // not last in the object; on failure the raw body is printed.
            if (p.body.contains(QLatin1String("dy")))
                QVERIFY2(f.screenRequests(mark)[0].raw.contains(QByteArray("\"dy\":") + QByteArray::number(p.body["dy"].toInt()) + QByteArray("}"))
                             || f.screenRequests(mark)[0].raw.contains(QByteArray("\"dy\":") + QByteArray::number(p.body["dy"].toInt()) + QByteArray(",")),
                         f.screenRequests(mark)[0].raw.constData());
            f.advance(900ms);
            QTRY_COMPARE(f.screenRequests(mark).size(), 2);
            f.advance(700ms);
            QTRY_COMPARE(f.screenRequests(mark).size(), 3);
        }
        shootBoth(*f.view, QStringLiteral("mac-screen-frame-aim"));

        // Frames that do not come or do not decode keep the picture.
        const QSize before = ctl->frameSize();
        for (const QString &mode : {QStringLiteral("garbage"), QStringLiteral("404"), QStringLiteral("204"), QStringLiteral("short")}) {
            // Each mode leaves the fetch without a usable picture, in a different way. The
            // requests go out as usual, and the last good frame must stay.
            f.shell.server->setScreen({.width = 1200, .height = 800, .mode = mode});
            mark = f.seen.size();
            click(f.view.get(), f.find("refreshButton"));
            f.advance(700ms);
            // A manual refresh makes two requests, not three: there is no command before the
            // screenshot and the frame.
            QTRY_COMPARE(f.screenRequests(mark).size(), 2);
            // The fetch has been logged, but its reply may still be on the way; the wait gives a
            // bad picture the chance to replace the good one.
            QTest::qWait(100);
            QVERIFY(ctl->hasFrame());
            QCOMPARE(ctl->frameSize(), before);
        }
        // A portrait screen: pillar-boxed, the crosshair on the same spot of the picture.
        f.shell.server->setScreen({.width = 800, .height = 1600});
        click(f.view.get(), f.find("refreshButton"));
        f.advance(700ms);
        QTRY_COMPARE(ctl->frameSize(), QSize(800, 1600));
        // Now the height is the limit: 700 high gives 700 * 800 / 1600 = 350 wide, centred at
        // (1000 - 350) / 2 = 325. The aim is kept as a fraction, so the crosshair moves with the
        // picture: 325 + 0.5 * 350 = 500.
        QCOMPARE(frame->height(), 700.0);
        QCOMPARE(frame->width(), 350.0);
        QCOMPARE(frame->x(), 325.0);
        QCOMPARE(crosshair->x() + crosshair->width() / 2, 325.0 + 0.5 * 350);
        QCOMPARE(crosshair->y() + crosshair->height() / 2, 350.0);
        UiTest::saveShot(*f.view, QStringLiteral("mac-screen-portrait"));
    }

    // The helper offline before any frame; commands and fetches still go.
    void helperOfflineScreen()
    {
        Fixture f(QJsonObject{{"mac", "studio-mac"}, {"online", true}, {"inputHelperOnline", false}});
        // Without a frame the placeholder stays up, so its text can be read and photographed.
        f.shell.server->setScreen({.mode = QStringLiteral("404")});
        f.load(QStringLiteral("ScreenControlView.qml"), QSize(900, 700));
        QCOMPARE(f.text("placeholderText"), QStringLiteral("Le helper d'écran est hors ligne."));
        QCOMPARE(f.find("screenHelperDot")->property("color").value<QColor>(), Theme::instance()->orange());
        // Three requests show that the loop goes past the first screenshot and its failed fetch,
        // and that the helper's state does not hold it back.
        QTRY_VERIFY(f.screenRequests().size() >= 3);
        QVERIFY(f.find("placeholder")->isVisible());
        shootBoth(*f.view, QStringLiteral("mac-screen-helper-offline"));
    }

    // Without a client nothing is sent and the buttons do nothing.
    void noClient()
    {
        Fixture f;
        f.shell.store->setServerURLString(QString());
        f.load(QStringLiteral("ScreenControlView.qml"), QSize(900, 700));
        auto *ctl = f.view->rootObject()->property("controller").value<ScreenControlController *>();
        // Taken after loading, so the count at the end covers the two clicks and the time after
        // them.
        const qsizetype mark = f.seen.size();
        QVERIFY(!ctl->running());
        click(f.view.get(), f.find("keyEscape"));
        click(f.view.get(), f.find("refreshButton"));
        QVERIFY(!ctl->sending());
        // Longer than the 1.6 s a command's follow-up takes, so a delayed request would show up as
        // well.
        f.advance(3s);
        QCOMPARE(f.screenRequests(mark).size(), 0);
    }

    // Closing the window while a click is in flight: the click and its
    // follow-up still arrive; reopening starts afresh.
    void closeMidCommand()
    {
        Fixture f;
        f.load(QStringLiteral("MacDetailView.qml"), QSize(760, 900));
        auto *root = f.view->rootObject();
        QTRY_VERIFY(f.find("liveControlButton")->isEnabled());
        click(f.view.get(), f.find("liveControlButton"));
        QTRY_VERIFY(root->findChild<QQuickWindow *>(QStringLiteral("screenControlWindow")));
        auto *window = root->findChild<QQuickWindow *>(QStringLiteral("screenControlWindow"));
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QVERIFY(window->width() >= 720 && window->height() >= 560);
        // The mirrored screen is a window of its own, but transient for the panel's window, which
        // keeps the two together on the desktop.
        QCOMPARE(window->transientParent(), static_cast<QWindow *>(f.view.get()));
        auto *ctl = window->findChild<ScreenControlController *>();
        QVERIFY(ctl);
        QTRY_VERIFY(ctl->hasFrame());
        QTest::qWait(200);  // the loop's second screenshot lands; the loop then waits
        auto *area = UiTest::findObject(window->contentItem(), QStringLiteral("screenArea"));
        auto *areaItem = qobject_cast<QQuickItem *>(area);
        // Keeps the click unanswered for a second of real time, long enough to close the window in
        // the meantime.
        f.shell.server->addFault({.method = "POST", .path = "api/control/cmd", .delayMs = 1000});
        const qsizetype mark = f.seen.size();
        QTest::mouseClick(window, Qt::LeftButton, {},
                          areaItem->mapToScene(QPointF(areaItem->width() / 2, areaItem->height() / 2)).toPoint());
        QVERIFY(ctl->hasAim());
        click(window, qobject_cast<QQuickItem *>(UiTest::findObject(window->contentItem(), QStringLiteral("closeButton"))));
        QTRY_VERIFY(!root->property("showLiveControl").toBool());
        // From here on window, ctl and areaItem must not be used: they belonged to the closed
        // window. The first two are looked up again after reopening.
        QTRY_VERIFY(!root->findChild<QQuickWindow *>(QStringLiteral("screenControlWindow")));
        // The delayed click lands, then its follow-up screenshot and frame.
        QTRY_VERIFY_WITH_TIMEOUT(!f.screenRequests(mark).isEmpty(), 4000);
        QCOMPARE(action(f.screenRequests(mark)[0]), QStringLiteral("click"));
        // The follow-up keeps its usual delays although the window is gone, so the command's
        // sequence must not depend on the window staying open.
        f.advance(900ms);
        QTRY_COMPARE(f.screenRequests(mark).size(), 2);
        f.advance(700ms);
        QTRY_COMPARE(f.screenRequests(mark).size(), 3);
        QCOMPARE(action(f.screenRequests(mark)[2]), QStringLiteral("frame"));
        QTest::qWait(100);

        // Reopening: the placeholder, no aim, an empty field.
        f.shell.server->setScreen({.mode = QStringLiteral("404")});
        click(f.view.get(), f.find("liveControlButton"));
        QTRY_VERIFY(root->findChild<QQuickWindow *>(QStringLiteral("screenControlWindow")));
        window = root->findChild<QQuickWindow *>(QStringLiteral("screenControlWindow"));
        // A new controller, found in the new window; this is why neither the frame nor the aim of
        // the earlier session may be there.
        ctl = window->findChild<ScreenControlController *>();
        QVERIFY(!ctl->hasFrame() && !ctl->hasAim() && ctl->typeText().isEmpty());
        QVERIFY(UiTest::findObject(window->contentItem(), QStringLiteral("placeholder"))->property("visible").toBool());
        // Escape closes it.
        QVERIFY(QTest::qWaitForWindowExposed(window));
        window->requestActivate();
        QTest::keyClick(window, Qt::Key_Escape);
        QTRY_VERIFY(!root->property("showLiveControl").toBool());
    }
};

// Provides main() with the application object and runs the test slots. The .moc include below is
// needed because the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(TstMacUi)
#include "tst_mac_ui.moc"
