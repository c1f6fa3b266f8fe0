// The account panel inside the join-by-code view, the pairing sheet and the
// sign-in screen's name and invite steps, over a real Store, the local chat
// server with its account site, and the offscreen window.
#include "QmlPlugins.h"
#include "TestBrowser.h"
#include "QrImageProvider.h"
#include "UiTestKit.h"

#include "api/CloudAccount.h"
#include "api/Pins.h"
#include "core/Service.h"
#include "models/BuildConfig.h"
#include "signin/LoginViewModel.h"
#include "state/ServerState.h"
#include "util/Localization.h"
#include "util/QrCode.h"

#include "Theme.h"

#include <QJsonDocument>
#include <QQmlEngine>
#include <QQuickView>
#include <QTemporaryDir>
#include <QTest>

namespace {

// An absent object reads as an empty string, just like one without text, so a comparison with real
// text fails cleanly instead of dereferencing null.
QString textOf(QObject *o) { return o ? o->property("text").toString() : QString(); }

// Matches the whole path, written without a leading slash, and ignores the method. The log's order
// is kept, so tests clear the log before a step when they count only that step's requests.
QList<LocalServer::LogEntry> requests(const QList<LocalServer::LogEntry> &log, const QString &path)
{
    QList<LocalServer::LogEntry> out;
    for (const auto &e : log)
        if (e.path == path)
            out.append(e);
    return out;
}

// A body that is not a JSON object gives an empty object. Comparing the whole object, as the login
// checks do, also catches keys that should not have been sent.
QJsonObject bodyOf(const LocalServer::LogEntry &e) { return QJsonDocument::fromJson(e.body).object(); }

// The URL doubles as the id. All four keys are needed: accountPanel shows a list being refused
// when an entry has no connectionCode.
QJsonObject entry(const QString &url, const QString &code)
{
    return {{"id", url}, {"name", "S"}, {"url", url}, {"connectionCode", code}};
}

// A QML page written to a temporary file and shown in its own window.
struct Page {
    QQuickView view;

    explicit Page(const QString &file, const QVariantMap &properties = {})
    {
        // Everything up to setSource() must come before it: initial properties are applied while
        // the root object is created, and the page's imports and image URLs are resolved as it
        // loads.
        view.setInitialProperties(properties);
        view.engine()->addImportPath(QStringLiteral("qrc:/"));
        // The engine takes ownership of its image providers, so neither is deleted here.
        view.engine()->addImageProvider(QStringLiteral("icon"), new IconProvider);
        view.engine()->addImageProvider(QStringLiteral("qr"), new QrImageProvider);
        view.setSource(QUrl::fromLocalFile(QStringLiteral(VELLORAN_UI_PAGES "/") + file));
        view.show();
        // Calling qVerify() directly records a failure without returning, so the constructor runs
        // to its end even if the window never appears.
        QTest::qVerify(QTest::qWaitForWindowExposed(&view), "exposed", "", __FILE__, __LINE__);
    }
    // Searches from the root at each call and keeps nothing, so items that appear or are replaced
    // after a click are found.
    QObject *find(const QString &name) { return UiTest::findObject(view.rootObject(), name); }
    QQuickItem *item(const QString &name) { return qobject_cast<QQuickItem *>(find(name)); }
    // isVisible() is the effective visibility, so a hidden ancestor makes an item not shown. A
    // missing item also counts as not shown, which lets !shown() cover parts the page never
    // created.
    bool shown(const QString &name)
    {
        QQuickItem *i = item(name);
        return i && i->isVisible();
    }
    void click(const QString &name) { UiTest::click(&view, item(name)); }
    // Replaces a field's text by typing.
    void type(const QString &name, const QString &text)
    {
        QQuickItem *field = item(name);
        field->forceActiveFocus();
        // The QML field is only known here as a QQuickItem, so its method is called by name. The
        // call is direct within one thread, so the selection exists before the first key arrives.
        QMetaObject::invokeMethod(field, "selectAll");
        // Typing replaces the selection, but an empty text sends no key and would leave the old
        // text in place; Delete removes it.
        if (text.isEmpty())
            QTest::keyClick(&view, Qt::Key_Delete);
        else
            UiTest::typeText(&view, text);
    }
};

const QString kJoinPage = QStringLiteral("JoinPage.qml");

// A Shell whose server also runs the account site. The site listens on port 0, meaning any free
// port, so its address is known only after startCloud() and is then handed to Config. That
// override is process-wide, which is why the destructor clears it: the next test must not be
// pointed at a site that is gone.
struct PanelShell : UiTest::Shell {
    std::shared_ptr<TestBrowser> browser = std::make_shared<TestBrowser>();
    std::shared_ptr<CloudAccount> account;

    PanelShell()
    {
        QTest::qVerify(server->startCloud(QStringLiteral("127.0.0.1"), 0).isEmpty(), "cloud", "", __FILE__, __LINE__);
        Config::setCloudBaseForTesting(server->cloudBaseUrl().toString());
        startStore();
        account = std::make_shared<CloudAccount>(inst.secrets, browser);
        store->setCloudAccount(account);
    }
    ~PanelShell() { Config::setCloudBaseForTesting({}); }
};

// Starts a second, independent server with one group that can be joined by the given code. The
// caller picks the first ids; message ids start at a hundred times the first chat id, so 20001
// gives 2000100. start() returns an error text, empty on success, and a failure comes back as
// null, which the caller must check.
std::unique_ptr<LocalServer> groupServer(qint64 firstUser, qint64 firstChat, const QString &code)
{
    LocalServer::Options o;
    o.timeScale = 0;
    o.firstUserId = firstUser;
    o.firstChatId = firstChat;
    o.firstMessageId = firstChat * 100;
    auto s = std::make_unique<LocalServer>(o);
    if (!s->start(QStringLiteral("127.0.0.1"), 0).isEmpty())
        return nullptr;
    const qint64 owner = s->addUser(QStringLiteral("owner"));
    const qint64 team = s->createGroup(QStringLiteral("Team"), owner, {owner});
    // The invite is written straight into the server's state, so the test knows the code without
    // asking for one.
    s->service().state.chats[team].invite = code;
    return s;
}

// Saves the window twice, as name and name-dark, and ends on Classic so that the next steps run in
// that design. The QVERIFYs leave only this helper: after a failure the calling test carries on,
// already marked as failed.
void shots(QQuickView &view, const QString &name)
{
    QVERIFY(UiTest::saveShot(view, name));
    Theme::instance()->setDesign(QStringLiteral("Grey"));
    QVERIFY(UiTest::saveShot(view, name + QStringLiteral("-dark")));
    Theme::instance()->setDesign(QStringLiteral("Classic"));
}

} // namespace

// Each test builds its own shell and pages, but the theme, language, pin registry and cloud base
// belong to the process. A test that changes one of them has to put it back or reload it, or later
// tests see the change.
class TstSignInPanels : public QObject {
    Q_OBJECT
private slots:
    // One page is taken through the panel's whole life: signed out, form, refused replies,
    // sign-in, syncs, expired session, signed out again. The steps build on each other's state,
    // such as the field texts, the server count and doneCount, so they cannot be reordered freely.
    void accountPanel()
    {
        PanelShell shell;
        shell.signIn(QStringLiteral("ann"));
        auto Q = groupServer(1000, 20001, QStringLiteral("k2"));
        QVERIFY(Q);
        const QString q = Q->baseUrl().toString().chopped(1);
        shell.server->setCloudAccount({"ada@x.org", "pw", "Ada", {entry(q, "k2")}});
        // Differs from the site's "Ada" on purpose of the later check: name() still being "Old
        // name" after sign-in shows that a stored name is not overwritten.
        shell.inst.defaults().setValue(CloudAccount::kNameKey, QStringLiteral("Old name"));
        // Held by pointer so that the page can be closed before the German one is opened.
        auto page = std::make_unique<Page>(kJoinPage);
        Page &p = *page;

        // Signed out: "or", then one button naming the site.
        QVERIFY(p.shown(QStringLiteral("orSeparator")));
        QVERIFY(p.shown(QStringLiteral("expandButton")));
        // The label carries only the host of the cloud base set by PanelShell, not its port.
        QCOMPARE(textOf(p.find(QStringLiteral("expandLabel"))), QStringLiteral("Sign in with 127.0.0.1"));
        QVERIFY(p.shown(QStringLiteral("qrInputButton")));
        shots(p.view, QStringLiteral("account-panel-signed-out"));

        p.click(QStringLiteral("expandButton"));
        QTRY_VERIFY(p.shown(QStringLiteral("emailField")));
        QVERIFY(p.shown(QStringLiteral("passwordField")));
        QCOMPARE(p.find(QStringLiteral("emailField"))->property("placeholderText").toString(), QStringLiteral("Email"));
        QCOMPARE(p.find(QStringLiteral("passwordField"))->property("placeholderText").toString(), QStringLiteral("Password"));
        QVERIFY(!p.item(QStringLiteral("accountSignInButton"))->isEnabled());

        // Return in the empty password field still signs in, with e-mail "".
        p.item(QStringLiteral("passwordField"))->forceActiveFocus();
        QTest::keyClick(&p.view, Qt::Key_Return);
        QTRY_COMPARE(requests(shell.server->cloudRequestLog(), "api/app/login").size(), 1);
        QCOMPARE(bodyOf(requests(shell.server->cloudRequestLog(), "api/app/login").first()).value("email").toString(),
                 QString());
        QTRY_COMPARE(textOf(p.find(QStringLiteral("formStatus"))), QStringLiteral("Wrong e-mail or password."));

        // A wrong password: the site's text, red and centred; both fields keep their text.
        p.type(QStringLiteral("emailField"), QStringLiteral("ada@x.org"));
        p.type(QStringLiteral("passwordField"), QStringLiteral("nope"));
        QVERIFY(p.item(QStringLiteral("accountSignInButton"))->isEnabled());
        // The attempt with the empty e-mail is still in the log; without clearing, the count below
        // would be 2.
        shell.server->clearCloudLog();
        p.click(QStringLiteral("accountSignInButton"));
        QTRY_COMPARE(requests(shell.server->cloudRequestLog(), "api/app/login").size(), 1);
        // The same text was already there from the first attempt, so it is the request count above
        // that proves a new one was made.
        QTRY_COMPARE(textOf(p.find(QStringLiteral("formStatus"))), QStringLiteral("Wrong e-mail or password."));
        QCOMPARE(p.find(QStringLiteral("formStatus"))->property("color").value<QColor>(), Theme::instance()->redText());
        QCOMPARE(p.find(QStringLiteral("formStatus"))->property("horizontalAlignment").toInt(), int(Qt::AlignHCenter));
        QCOMPARE(textOf(p.find(QStringLiteral("emailField"))), QStringLiteral("ada@x.org"));
        QCOMPARE(textOf(p.find(QStringLiteral("passwordField"))), QStringLiteral("nope"));
        shots(p.view, QStringLiteral("account-panel-form"));

        // Replies that are no sign-in: the form's status; nothing stored.
        struct Row {
            int status;
            QByteArray body;
            QString expected;  // empty: the strict reader's own description
        };
        // The HTTP status alone does not make a sign-in. A token without an e-mail fails even with
        // 201, as does an e-mail without a token with 200. An error text wins over the token
        // beside it, and a body that is not JSON shows the reader's message.
        const QList<Row> rows = {
            {201, R"({"token":"t"})", QStringLiteral("Sign-in failed.")},
            {201, R"({"token":"t","error":"nope"})", QStringLiteral("nope")},
            {500, "<html><body>Internal error</body></html>", QString()},
            {200, R"({"email":"ada@x.org"})", QStringLiteral("Sign-in failed.")},
        };
        for (const Row &r : rows) {
            // One fault is queued for one click and must be used up by it, since the sign-in after
            // the loop expects the site's real answer.
            shell.server->addCloudFault({.method = "POST", .path = "api/app/login", .status = r.status, .body = r.body});
            p.click(QStringLiteral("accountSignInButton"));
            QTRY_VERIFY(!p.find(QStringLiteral("formStatus"))->property("text").toString().isEmpty());
            // The status may still hold the previous row's text, so it is read only once the
            // button is enabled again.
            QTRY_VERIFY(p.item(QStringLiteral("accountSignInButton"))->isEnabled());
            const QString status = textOf(p.find(QStringLiteral("formStatus")));
            if (r.expected.isEmpty())
                QVERIFY2(status != QStringLiteral("Sign-in failed.") && status != QStringLiteral("Wrong e-mail or password."),
                         qPrintable(status));
            else
                QCOMPARE(status, r.expected);
            QVERIFY(!shell.account->isSignedIn());
            QVERIFY(p.shown(QStringLiteral("formBlock")));
        }

        // Success with blanks around the e-mail: sent and stored trimmed, the old
        // name kept, then the sync with its spinner adds Q and says so.
        QObject *vm = p.find(QStringLiteral("accountPanel"))->property("vm").value<QObject *>();
        QVERIFY(vm);
        // The view model is known only as a QObject here, so the connection is made by signal and
        // slot name; noteBusy() therefore has to be a declared slot.
        connect(vm, SIGNAL(busyChanged()), this, SLOT(noteBusy()));
        // Set before the click, because noteBusy() ignores changes while there is no page.
        m_page = &p;
        m_spinner.clear();
        p.type(QStringLiteral("emailField"), QStringLiteral(" ada@x.org "));
        p.type(QStringLiteral("passwordField"), QStringLiteral("pw"));
        shell.server->clearCloudLog();
        p.click(QStringLiteral("accountSignInButton"));
        // This text comes at the end of the sync that follows the sign-in, so the checks below
        // need no waiting of their own.
        QTRY_COMPARE(textOf(p.find(QStringLiteral("signedInStatus"))), QStringLiteral("1 server added."));
        QCOMPARE(bodyOf(requests(shell.server->cloudRequestLog(), "api/app/login").first()).value("email").toString(),
                 QStringLiteral("ada@x.org"));
        QCOMPARE(shell.account->email(), std::optional<QString>("ada@x.org"));
        QCOMPARE(shell.account->name(), std::optional<QString>("Old name"));
        QCOMPARE(textOf(p.find(QStringLiteral("accountLabel"))), QStringLiteral("ada@x.org"));
        QCOMPARE(textOf(p.find(QStringLiteral("passwordField"))), QString());
        // Samples are taken only while the signed-in block is visible, so a true here belongs to
        // the sync and not to the login request before it.
        QVERIFY(m_spinner.contains(true));
        // Counts the page's "done" notices. It goes to 1 for the added server and must stay there
        // through the syncs below that add nothing.
        QCOMPARE(p.view.rootObject()->property("doneCount").toInt(), 1);
        QCOMPARE(shell.store->extraServers().size(), 1);
        // The guest login at Q uses the chat name "ann" and the entry's code, not the account's
        // "Ada" or "Old name".
        QCOMPARE(bodyOf(requests(Q->requestLog(), "api/login/guest").first()),
                 QJsonObject({{"name", "ann"}, {"code", "k2"}}));
        QCOMPARE(textOf(p.find(QStringLiteral("syncButton"))), QStringLiteral("Sync my servers"));
        shots(p.view, QStringLiteral("account-panel-signed-in"));

        // Syncs with nothing new, or a list that does not decode.
        shell.server->addCloudFault({.method = "GET", .path = "api/my-servers", .status = 403, .body = R"({"servers":[]})"});
        p.click(QStringLiteral("syncButton"));
        QTRY_COMPARE(textOf(p.find(QStringLiteral("signedInStatus"))), QStringLiteral("Everything is already up to date."));
        shell.server->addCloudFault({.method = "GET", .path = "api/my-servers", .status = 200,
                                     .body = "{\"servers\":[{\"id\":\"a\",\"name\":\"n\",\"url\":\"http:/" "/127.0.0.1:1\"}]}"});
        p.click(QStringLiteral("syncButton"));
        // The entry has no connectionCode, and the message names the missing key. Only that part
        // is compared, as the rest is the decoder's wording.
        QTRY_VERIFY(textOf(p.find(QStringLiteral("signedInStatus"))).contains(QStringLiteral("connectionCode")));
        QCOMPARE(shell.store->extraServers().size(), 1);
        QCOMPARE(p.view.rootObject()->property("doneCount").toInt(), 1);

        // A panel made while signed in with a session: one quiet sync when shown.
        shell.server->clearCloudLog();
        {
            Page second(kJoinPage);
            QTRY_COMPARE(requests(shell.server->cloudRequestLog(), "api/my-servers").size(), 1);
            QVERIFY(second.shown(QStringLiteral("signedInBlock")));
            QTRY_VERIFY(second.item(QStringLiteral("syncButton"))->isEnabled());
            // Unlike a press of the button, which reports "Everything is already up to date.", the
            // automatic sync leaves no text. Waiting for the button first makes sure the sync has
            // ended.
            QCOMPARE(textOf(second.find(QStringLiteral("signedInStatus"))), QString());
        }

        // The site ends the session: signed out, the panel keeps its layout until "Sign out".
        shell.server->addCloudFault({.method = "GET", .path = "api/my-servers", .status = 401,
                                     .body = R"({"servers":[]})"});
        p.click(QStringLiteral("syncButton"));
        QTRY_COMPARE(textOf(p.find(QStringLiteral("signedInStatus"))),
                     QStringLiteral("Session expired — please sign in again."));
        QVERIFY(!shell.account->isSignedIn());
        // The account is already signed out while the block still shows, so the layout follows the
        // panel's own state and the message stays readable.
        QVERIFY(p.shown(QStringLiteral("signedInBlock")));
        p.click(QStringLiteral("signOutButton"));
        QTRY_VERIFY(p.shown(QStringLiteral("formBlock")));
        // The field keeps the e-mail exactly as typed, blanks included; trimming applied only to
        // what was sent and stored. The password was emptied on success.
        QCOMPARE(textOf(p.find(QStringLiteral("emailField"))), QStringLiteral(" ada@x.org "));
        QCOMPARE(textOf(p.find(QStringLiteral("formStatus"))), QString());
        // Cleared before the page is destroyed, so that a late busyChanged cannot make noteBusy()
        // touch a dead page.
        m_page = nullptr;
        page.reset();

        // In German: the texts among the translation tables' keys in German, the others as written.
        shell.store->setLanguage(AppLanguage::fromRawValue(QStringLiteral("de")).value());
        {
            Page de(kJoinPage);
            de.click(QStringLiteral("expandButton"));
            QTRY_VERIFY(de.shown(QStringLiteral("emailField")));
            QCOMPARE(de.find(QStringLiteral("emailField"))->property("placeholderText").toString(), L(QStringLiteral("Email")));
            // Guards the comparison above: without a German entry both sides would read "Email"
            // and the check would prove nothing.
            QVERIFY(L(QStringLiteral("Email")) != QStringLiteral("Email"));
            QCOMPARE(de.find(QStringLiteral("passwordField"))->property("placeholderText").toString(), QStringLiteral("Password"));
            QVERIFY(UiTest::saveShot(de.view, QStringLiteral("account-panel-form-de")));
        }
        // L() takes no store, so the language is shared by the process, and the tests that follow
        // compare English texts.
        shell.store->setLanguage(AppLanguage::fromRawValue(QStringLiteral("en")).value());
    }

    void pairingSheet()
    {
        LocalServer::Options o = UiTest::Shell::virtualOptions();
        o.tls = true;
        UiTest::Shell shell(o);
        shell.signIn(QStringLiteral("ann"));
        const QString hostPort = QStringLiteral("127.0.0.1:%1").arg(shell.server->port());
        // The pin is filed under host and port in a registry shared by the process; the last block
        // below reloads it before using a plain server.
        PinRegistry::shared().setPin(shell.server->fingerprint(), hostPort);
        QCOMPARE(shell.store->api()->base.scheme(), QStringLiteral("https"));

        const QString sheet = QStringLiteral("PairingPage.qml");
        {
            Page p(sheet, {{QStringLiteral("serverId"), 0}});
            QTRY_VERIFY(p.shown(QStringLiteral("pairingCode")));
            // 1 is the Ready status. A window grabbed earlier could lack the code.
            QTRY_COMPARE(p.item(QStringLiteral("pairingCode"))->property("status").toInt(), 1);
            QQuickItem *code = p.item(QStringLiteral("pairingCode"));
            QTRY_COMPARE(code->width(), 220.0);
            QTRY_COMPARE(code->height(), 220.0);
            const QImage shot = p.view.grabWindow();
            // Decodes what is really on screen rather than the image's source. Scene coordinates
            // are used as pixels, which matches at a device pixel ratio of 1.
            const auto text = decodeQR(shot.copy(code->mapRectToScene(QRectF(0, 0, 220, 220)).toRect()));
            QVERIFY(text);
            const QJsonObject payload = QJsonDocument::fromJson(text->toUtf8()).object();
            QCOMPARE(payload.value("v").toInt(), 1);
            QCOMPARE(payload.value("url").toString(), shell.store->api()->base.toString());
            QCOMPARE(payload.value("fp").toString(), shell.server->fingerprint());
            const QString digits = textOf(p.find(QStringLiteral("pairingCodeText")));
            // The code travels as a JSON string; a number would read as empty here and would lose
            // leading zeros. The digits under the QR must be the same ones.
            QCOMPARE(payload.value("code").toString(), digits);
            QVERIFY(QRegularExpression(QStringLiteral("^\\d{6}$")).match(digits).hasMatch());
            QCOMPARE(p.find(QStringLiteral("pairingCodeText"))->property("readOnly").toBool(), true);
            QCOMPARE(p.find(QStringLiteral("pairingCodeText"))->property("selectByMouse").toBool(), true);
            QCOMPARE(textOf(p.find(QStringLiteral("pairingHint"))),
                     QStringLiteral("On the new device, scan this QR (or enter the code and server URL). One use, "
                                    "valid 10 minutes."));
            // Opening the sheet asks for exactly one code, although size, image and text settle in
            // several steps.
            QCOMPARE(requests(shell.server->requestLog(), "api/pair/code").size(), 1);
            shots(p.view, QStringLiteral("pairing-sheet"));
            p.click(QStringLiteral("pairingDone"));
            QCOMPARE(p.view.rootObject()->property("closes").toInt(), 1);
        }
        {
            // No such server: red "Server unreachable", no request.
            shell.server->clearLogs();
            // Only server 0 exists in this shell, so the lookup for 9 fails locally and the
            // request log stays empty.
            Page p(sheet, {{QStringLiteral("serverId"), 9}});
            QTRY_COMPARE(textOf(p.find(QStringLiteral("pairingError"))), QStringLiteral("Server unreachable"));
            QCOMPARE(p.find(QStringLiteral("pairingError"))->property("color").value<QColor>(), Theme::instance()->redText());
            QVERIFY(!p.shown(QStringLiteral("pairingCode")));
            QVERIFY(!p.shown(QStringLiteral("pairingSpinner")));
            QVERIFY(requests(shell.server->requestLog(), "api/pair/code").isEmpty());
            p.click(QStringLiteral("pairingDone"));
            QCOMPARE(p.view.rootObject()->property("closes").toInt(), 1);
        }
        {
            // A plain server: its refusal in red.
            PinRegistry::reloadForTesting();
            UiTest::Shell plain;
            plain.signIn(QStringLiteral("ann"));
            Page p(sheet, {{QStringLiteral("serverId"), 0}});
            QTRY_COMPARE(textOf(p.find(QStringLiteral("pairingError"))), QStringLiteral("TLS is off on this server"));
            shots(p.view, QStringLiteral("pairing-sheet-error"));
        }
    }

    void nameAndInviteSteps()
    {
        UiTest::Shell shell;
        shell.startStore();
        const qint64 owner = shell.server->addUser(QStringLiteral("owner"));
        const qint64 team = shell.server->createGroup(QStringLiteral("Team"), owner, {owner});
        shell.server->service().state.chats[team].invite = QStringLiteral("k1");
        const QString steps = QStringLiteral("StepsPage.qml");
        Page p(steps);
        auto *vm = qobject_cast<LoginViewModel *>(p.view.rootObject()->property("vm").value<QObject *>());
        QVERIFY(vm);

        // The name field capitalises each word as typed; "Continue" needs a name.
        QVERIFY(!p.item(QStringLiteral("nameContinueButton"))->isEnabled());
        p.item(QStringLiteral("nameField"))->forceActiveFocus();
        UiTest::typeText(&p.view, QStringLiteral("ann  lee"));
        // Each word is capitalised while typing and both blanks survive. The login request at the
        // end carries this same text as its username.
        QCOMPARE(textOf(p.find(QStringLiteral("nameField"))), QStringLiteral("Ann  Lee"));
        QVERIFY(p.item(QStringLiteral("nameContinueButton"))->isEnabled());
        QVERIFY(p.shown(QStringLiteral("nameStepAccount")));
        QCOMPARE(textOf(p.find(QStringLiteral("greeting"))), QStringLiteral("Hi Ann  Lee"));

        // The invite step: "Join" needs more than blanks; a code without "@" gives the hint.
        p.type(QStringLiteral("inviteField"), QStringLiteral(" \t"));
        QVERIFY(!p.item(QStringLiteral("inviteJoinButton"))->isEnabled());
        p.type(QStringLiteral("inviteField"), QStringLiteral("k1"));
        p.click(QStringLiteral("inviteJoinButton"));
        // "k1" has no server part, so the view model answers by itself: it never becomes busy, and
        // the server's log, untouched since the start, is still empty.
        QCOMPARE(vm->localHint(),
                 QStringLiteral("This code doesn't name its server. Ask for the full invite (code@server) or its QR."));
        QVERIFY(!vm->busy());
        QVERIFY(shell.server->requestLog().isEmpty());
        QVERIFY(p.shown(QStringLiteral("qrInputButton")));
        shots(p.view, QStringLiteral("signin-steps"));
        // The code field inside its box shows the focus ring while it has the keyboard.
        p.item(QStringLiteral("inviteField"))->forceActiveFocus(Qt::TabFocusReason);
        // The search starts at the field, so the ring of some other control cannot satisfy the
        // check.
        QVERIFY(qobject_cast<QQuickItem *>(UiTest::findObject(p.item(QStringLiteral("inviteField")), QStringLiteral("focusRing")))->isVisible());
        shots(p.view, QStringLiteral("signin-steps-focused"));

        // A code read into the empty field joins at once, its line break kept.
        vm->setInviteCode(QString());
        const QString invite = QStringLiteral("k1@") + shell.base() + QStringLiteral("\n");
        // Emits the button's signal by name, as a finished scan would. Handlers in the same thread
        // run before the call returns, so the code and the busy state can be checked at once.
        QMetaObject::invokeMethod(p.item(QStringLiteral("qrInputButton")), "codeRead", Q_ARG(QString, invite));
        QCOMPARE(vm->inviteCode(), invite);
        QVERIFY(vm->busy());
        QTRY_VERIFY(!vm->busy());
        QVERIFY(shell.store->token());
        QCOMPARE(bodyOf(requests(shell.server->requestLog(), "api/login").first()),
                 QJsonObject({{"username", "Ann  Lee"}}));

        // "Back" goes to the name step.
        p.click(QStringLiteral("backButton"));
        QCOMPARE(vm->step(), LoginViewModel::NameStep);
    }

    void invitedServerKnown()
    {
        UiTest::Shell shell;
        shell.startStore();
        // Must be stored before the page is created. The extra path shows that the line names only
        // the host.
        shell.inst.defaults().setValue(QStringLiteral("guestServerURL"), shell.base() + QStringLiteral("/path"));
        const QString step = QStringLiteral("InvitedStepPage.qml");
        Page p(step);
        QCOMPARE(textOf(p.find(QStringLiteral("invitedLine"))),
                 QStringLiteral("Sign in on 127.0.0.1 with the name you were invited under."));
        QVERIFY(p.shown(QStringLiteral("invitedContinueButton")));
        // The server is already known, so no code is asked for.
        QVERIFY(!p.shown(QStringLiteral("codeRow")));
        p.click(QStringLiteral("invitedContinueButton"));
        QTRY_VERIFY(shell.store->token());
        QCOMPARE(bodyOf(requests(shell.server->requestLog(), "api/login").first()), QJsonObject({{"username", "Bea"}}));
        // With a session the host is no longer named.
        QTRY_VERIFY(!p.shown(QStringLiteral("invitedLine")));
    }

    void pairCodeField()
    {
        UiTest::Shell shell;
        shell.startStore();
        Page p(QStringLiteral("PairCodePage.qml"));
        QCOMPARE(p.find(QStringLiteral("pairCodeInput"))->property("placeholderText").toString(),
                 QStringLiteral("Pairing code (or scan)"));
        p.item(QStringLiteral("pairCodeInput"))->forceActiveFocus();
        UiTest::typeText(&p.view, QStringLiteral("aBc 12-34 ✓"));
        // The field filters nothing: letters, blanks, the dash and the check mark all reach the
        // page's own property, even though a pairing code is six digits.
        QCOMPARE(p.view.rootObject()->property("owned").toString(), QStringLiteral("aBc 12-34 ✓"));
    }

public slots:
    // Kept out of the private slots because Qt Test would run it there as a test. It records
    // whether the spinner shows at each busy change, but only while the signed-in block is
    // visible.
    void noteBusy()
    {
        if (m_page && m_page->shown(QStringLiteral("signedInBlock")))
            m_spinner.append(m_page->shown(QStringLiteral("syncSpinner")));
    }

private:
    // Not owned; null whenever busy changes are not to be sampled.
    Page *m_page = nullptr;
    QList<bool> m_spinner;
};

// The class with Q_OBJECT lives in a .cpp file, so moc's output has to be included after it.
QTEST_MAIN(TstSignInPanels)
#include "tst_signin_panels.moc"
