// The new-conversation sheet in the whole window over a real Store, the local
// chat server P (the Mac host) and an extra server 2 (a Linux host): from "+"
// to a new session, the failures, a start that outlives its sheet, the invite
// branch when no machine is known, and the group-creation panel.
#include "UiTestKit.h"

#include "../integration/HostTestKit.h"

#include "QmlPlugins.h"

#include <QQuickView>

using namespace Qt::StringLiterals;

namespace {

// Folder "a" comes with an empty "d" list and "b" with no "d" at all. newSessionOnServer2 uses the
// difference: "a" opens without another request, while "b" has to be asked for.
const QString kHomeReply = uR"({"id":"$ID","kind":"r","path":"/home/t","parent":"/home","dirs":[{"n":"a","p":"/home/t/a","d":[]},{"n":"b","p":"/home/t/b"}]})"_s;

// Accepts null, so a lookup can be polled until the item exists. isVisible() already covers hidden
// parents, while the opacity is that of the item itself.
bool shown(QQuickItem *item)
{
    return item && item->isVisible() && item->opacity() > 0;
}

// A visible text item below `root` that reads exactly `text`.
QQuickItem *textItem(QQuickItem *root, const QString &text)
{
    // A hidden item ends the search of its whole branch, as its children are hidden with it. A
    // null root gives null, which lets Fixture::text() run while no sheet is open.
    if (!root || !root->isVisible())
        return nullptr;
    const QVariant t = root->property("text");
    // The type check keeps out controls that merely have a "text" property, such as a button, so
    // that the item found is the one drawing the text.
    if (t.isValid() && t.toString() == text && root->inherits("QQuickText"))
        return root;
    for (QQuickItem *child : root->childItems())
        if (QQuickItem *found = textItem(child, text))
            return found;
    return nullptr;
}

// The light design, then the grey (dark) one as "<name>-dark".
bool shots(QQuickWindow &window, const QString &name)
{
    Theme::instance()->setDesign(u"Light"_s);
    QTest::qWait(250);
    bool ok = UiTest::saveShot(window, name);
    Theme::instance()->setDesign(u"Grey"_s);
    QTest::qWait(250);
    // saveShot() stands before "&& ok", so the dark picture is still taken when the light one
    // failed, and either failure is reported.
    ok = UiTest::saveShot(window, name + u"-dark"_s) && ok;
    Theme::instance()->setDesign(u"Light"_s);
    QTest::qWait(100);
    return ok;
}

// Filters the control requests in the order they are given. Clearing the server's log starts the
// count anew, so the sizes compared in the tests are counts since the last clearLogs().
QList<QJsonObject> requestsOf(const LocalServer &s, const QString &op)
{
    QList<QJsonObject> out;
    for (const auto &p : HostTest::controlRequests(s))
        if (p.request.value("op").toString() == op)
            out << p.request;
    return out;
}

// The window over P (ann, a bot carrier, the agent user) with the Mac host online
// unless `hostOnline` is false, and optionally the extra server 2.
struct Fixture {
    UiTest::Shell shell;
    qint64 ann = 0, bot = 0, agent = 0;
    std::unique_ptr<LocalServer> x;
    qint64 xAnn = 0, xBot = 0, carrier = 0;

    // Users, the direct conversation and the host status are set up before signIn(), so the Store
    // meets a finished server at its first contact. With `hostOnline` false no status is set,
    // which is how noMachineKnown gets its empty machine list.
    explicit Fixture(bool hostOnline = true, double timeScale = 0)
        : shell(options(timeScale))
    {
        ann = shell.server->addUser(u"ann"_s);
        bot = shell.server->addUser(u"bot"_s, true);
        agent = shell.server->addUser(u"claude"_s);
        shell.server->setAgentUser(agent);
        shell.server->createDirect(ann, bot);
        if (hostOnline)
            shell.server->setHostStatus({{"online", true}, {"platform", "macos"}});
        shell.signIn(u"ann"_s);
    }
    // Static because it is called while `shell` is being initialised, before any member of the
    // Fixture can be used.
    static LocalServer::Options options(double timeScale)
    {
        LocalServer::Options o;
        o.timeScale = timeScale;
        return o;
    }

    // Extra server 2: a Linux host whose carrier is conversation 76, or an
    // instance with no conversation at all.
    void addExtra(bool withCarrier = true)
    {
        LocalServer::Options o;
        o.timeScale = 0;
        o.platform = u"linux"_s;
        o.macHost = false;
        // The ids start well away from the other server's, so an id used on the wrong server does
        // not match by accident. With the first conversation at 76, the carrier is 76 and the next
        // one created is 77.
        o.firstUserId = 1000;
        o.firstChatId = 76;
        o.firstMessageId = 9000000;
        x = std::make_unique<LocalServer>(o);
        // Port 0 lets the system pick a free port. start() returns an error text, so an empty one
        // means success.
        QVERIFY(x->start(u"127.0.0.1"_s, 0).isEmpty());
        xAnn = x->addUser(u"ann"_s);
        xBot = x->addUser(u"b2"_s, true);
        // Without a conversation `carrier` stays 0 and the server still connects, a case that
        // failures() needs.
        if (withCarrier)
            carrier = x->createDirect(xAnn, xBot);
        ServerProfile p;
        // This number is the key for everything about the server: its token, its connection state,
        // the name machineRow2 and the conversation ids encoded in the Store.
        p.serverId = 2;
        p.name = u"linux-box"_s;
        p.url = HostTest::baseText(*x);
        p.secret = u"s"_s;
        Store &s = *shell.store;
        // The profile and its token are stored before connectServer() runs, and the wait for the
        // socket follows, so a test starts with a machine that is really connected.
        s.setExtraServers({p});
        s.setServerTokens({{2, x->tokenFor(xAnn)}});
        QCoro::waitFor(s.connectServer(p));
        QTRY_VERIFY(s.extraWSConnected().value(2));
        // Drops the traffic of connecting, so the tests count just their own requests.
        x->clearLogs();
    }

    QQuickItem *find(const QString &name) { return shell.find(name); }
    // Null once the sheet has been destroyed, which the cast and textItem() both pass on without
    // trouble.
    QQuickItem *sheet() { return qobject_cast<QQuickItem *>(shell.findAny(u"newChatBranch"_s)); }
    QQuickItem *text(const QString &t) { return textItem(sheet(), t); }
    QObject *browserModel() { return shell.findAny(u"folderBrowserModel"_s); }
    void open()
    {
        // Opens the sheet through the Store's modal state, so the tests do not depend on the "+"
        // button.
        shell.store->presentModal(u"newChat"_s);
        QTRY_VERIFY(shown(sheet()));
        QTest::qWait(300);  // the popup's entry transition
    }
    void click(const QString &name)
    {
        QQuickItem *item = nullptr;
        // The item is looked up again on each try, because a page or popup may create it only
        // after the previous click. The assignment inside the condition keeps the item that was
        // finally shown.
        QTRY_VERIFY((item = qobject_cast<QQuickItem *>(shell.findAny(name))) && shown(item));
        UiTest::click(shell.window, item);
    }
};

} // namespace

class TstNewChat : public QObject {
    Q_OBJECT
private slots:
    void init() { Timing::instance().ccReplyPolls = 75; }
    // Runs after each test even when it failed, so the short reply times and the design of one
    // test do not leak into the next through the shared instances.
    void cleanup()
    {
        Timing::instance().ccReplyInterval = std::chrono::milliseconds(400);
        Timing::instance().ccReplyPolls = 75;
        Theme::instance()->setDesign(u"Light"_s);
    }

    // "+" → the Linux server → walk → new folder → "Dangerous" → "Start here".
    void newSessionOnServer2()
    {
        Fixture f;
        f.addExtra();
        // The canned reply answers only "~". Folder "b" must also exist on the host itself,
        // because listing it and creating "x" inside it are not covered by that reply.
        HostTest::host(*f.x).makeFolder(u"/home/t/b"_s);
        f.x->setRunnerSwitch({.op = "ls", .mode = "raw", .raw = kHomeReply, .path = "~"});
        QVERIFY(f.shell.load());
        f.open();

        QVERIFY(f.text(u"New project"_s));
        QVERIFY(f.text(u"Which machine?"_s));
        QVERIFY(f.text(u"Pick where this project lives. The next step chooses a folder on that machine."_s));
        QVERIFY(f.text(u"Join with invite code or QR"_s));
        QQuickItem *mac = f.find(u"machineRow0"_s);
        QQuickItem *linux = f.find(u"machineRow2"_s);
        QVERIFY(mac && linux);
        // Both rows must be green, so the later failures cannot be blamed on a machine that was
        // never connected.
        for (QQuickItem *row : {mac, linux}) {
            auto *dot = qobject_cast<QQuickItem *>(UiTest::findObject(row, u"statusDot"_s));
            QCOMPARE(dot->property("color").value<QColor>(), Theme::instance()->green());
        }
        QCOMPARE(UiTest::findObject(mac, u"machineIcon"_s)->property("name").toString(), u"desktopcomputer"_s);
        QCOMPARE(UiTest::findObject(linux, u"machineIcon"_s)->property("name").toString(), u"server.rack"_s);
        QVERIFY(textItem(mac, u"This Mac"_s));
        QVERIFY(textItem(linux, u"linux-box"_s));
        QVERIFY(textItem(linux, u"127.0.0.1"_s));
        QVERIFY(shots(*f.shell.window, u"newchat-picker"_s));

        UiTest::click(f.shell.window, linux);
        QTRY_VERIFY(f.text(u"Reading folders…"_s));
        QVERIFY(f.text(u"Choose a folder"_s));
        QTRY_VERIFY(shown(f.find(u"folderLevel"_s)));
        auto sent = HostTest::controlRequests(*f.x);
        QCOMPARE(sent.size(), 1);
        // The request travels through conversation 76 under the server's own id, not the encoded
        // id used in the Store.
        QCOMPARE(sent[0].carrier, qint64(76));
        QCOMPARE(sent[0].request.value("op").toString(), u"ls"_s);
        QCOMPARE(sent[0].request.value("path").toString(), u"~"_s);
        QCOMPARE(sent[0].request.value("kind").toString(), u"q"_s);
        QCOMPARE(f.find(u"currentPath"_s)->property("text").toString(), u"/home/t"_s);
        QVERIFY(f.text(u"Up a level"_s));
        QVERIFY(f.text(u"Subfolders"_s));
        QVERIFY(f.find(u"folderRow_a"_s) && f.find(u"folderRow_b"_s));
        QVERIFY(shots(*f.shell.window, u"newchat-browser"_s));

        f.click(u"folderRow_a"_s);
        QTRY_VERIFY(f.text(u"No subfolders"_s));
        QCOMPARE(f.find(u"currentPath"_s)->property("text").toString(), u"/home/t/a"_s);
        f.click(u"upALevel"_s);
        QTRY_COMPARE(f.find(u"currentPath"_s)->property("text").toString(), u"/home/t"_s);
        // Still one request: "a" was known to be empty and "Up a level" returned to a listing
        // already read.
        QCOMPARE(HostTest::controlRequests(*f.x).size(), 1);
        f.click(u"folderRow_b"_s);
        QTRY_COMPARE(f.find(u"currentPath"_s)->property("text").toString(), u"/home/t/b"_s);
        // "b" came without a "d" list, so opening it sends the second request, this time with its
        // full path.
        QCOMPARE(requestsOf(*f.x, u"ls"_s).size(), 2);
        QCOMPARE(requestsOf(*f.x, u"ls"_s)[1].value("path").toString(), u"/home/t/b"_s);

        // The new-folder alert.
        f.click(u"newFolderHere"_s);
        auto *dialog = f.shell.findAny(u"newFolderDialog"_s);
        QTRY_VERIFY(dialog->property("opened").toBool());
        QCOMPARE(dialog->property("title").toString(), u"New folder"_s);
        QCOMPARE(f.shell.findAny(u"newFolderMessage"_s)->property("text").toString(), u"Inside /home/t/b"_s);
        auto *field = qobject_cast<QQuickItem *>(f.shell.findAny(u"newFolderField"_s));
        // Typing has to wait for the focus, as key events sent earlier would go to another item.
        QTRY_VERIFY(field->hasActiveFocus());
        UiTest::typeText(f.shell.window, u"  x "_s);
        QCOMPARE(f.browserModel()->property("newFolderName").toString(), u"  x "_s);
        // Typed keys cannot bring a line break into the name, so it is set on the model. The model
        // keeps the raw text; the "mkdir" request below must carry it trimmed, "  x \n" becoming
        // "x".
        f.browserModel()->setProperty("newFolderName", u"  x \n"_s);  // a pasted line break
        QVERIFY(shots(*f.shell.window, u"newchat-newfolder"_s));
        f.click(u"newFolderCreate"_s);
        // A closing dialog can stay visible during its exit transition while "opened" is already
        // false, so either state counts as closed.
        QVERIFY(!dialog->property("visible").toBool() || !dialog->property("opened").toBool());
        QTRY_VERIFY(f.find(u"folderRow_x"_s));
        const auto mkdirs = requestsOf(*f.x, u"mkdir"_s);
        QCOMPARE(mkdirs.size(), 1);
        QCOMPARE(mkdirs[0].value("path").toString(), u"/home/t/b"_s);
        QCOMPARE(mkdirs[0].value("name").toString(), u"x"_s);
        // After the folder is created the same level is read again, and that is where the new row
        // comes from; the browser stays in "/home/t/b" and does not enter "x".
        QCOMPARE(requestsOf(*f.x, u"ls"_s).last().value("path").toString(), u"/home/t/b"_s);
        QCOMPARE(f.find(u"currentPath"_s)->property("text").toString(), u"/home/t/b"_s);

        // "Dangerous", then "Start here".
        auto *picker = f.find(u"permissionPicker"_s);
        picker->forceActiveFocus();
        // The choice is made by keyboard on the focused picker, and the explanation below it must
        // change along with the model.
        QTest::keyClick(f.shell.window, Qt::Key_Down);
        QTRY_COMPARE(f.browserModel()->property("permission").toString(), u"dangerous"_s);
        QVERIFY(f.text(u"Claude does anything — runs shell, edits files — without asking. ⚠️"_s));
        // From here the log holds the start alone, so one "new" request and a fresh bootstrap can
        // be proved.
        f.x->clearLogs();
        auto *start = f.find(u"startHereButton"_s);
        QVERIFY(start->isEnabled());
        UiTest::click(f.shell.window, start);
        QTRY_COMPARE(start->property("text").toString(), u"Starting…"_s);
        // The button is disabled while the host works, which keeps a second click from sending
        // another "new".
        QVERIFY(!start->isEnabled());
        // The new conversation is 77 on server 2. The encoded id puts the server number above the
        // lower 40 bits: 2 * 1099511627776 + 77 = 2199023255629. Selection and permission must
        // both use this id.
        const qint64 expected = IDCodec::encode(77, 2);
        QCOMPARE(expected, qint64(2199023255629));
        QTRY_COMPARE_WITH_TIMEOUT(f.shell.store->modalKind(), QString(), 10000);
        QCOMPARE(f.shell.store->selectedChatId(), std::optional<qint64>(expected));
        QCOMPARE(f.shell.store->ccPermissions().value(expected), Config::CCPermission(Config::CCPermission::dangerous));
        const auto news = requestsOf(*f.x, u"new"_s);
        QCOMPARE(news.size(), 1);
        QCOMPARE(news[0].value("path").toString(), u"/home/t/b"_s);
        QCOMPARE(news[0].value("perm").toString(), u"dangerous"_s);
        // The new conversation reaches the list through another bootstrap from server 2.
        QVERIFY(!HostTest::gets(*f.x, u"api/bootstrap"_s).isEmpty());
        QTRY_VERIFY(!f.shell.findAny(u"newChatBranch"_s));
    }

    // A silent host, a grey machine, a machine without a carrier, a silent "new".
    void failures()
    {
        // Eight polls 40 ms apart give up after about 320 ms; the values set by cleanup(), 75
        // polls at 400 ms, would take 30 seconds for each silent host.
        Timing::instance().ccReplyInterval = std::chrono::milliseconds(40);
        Timing::instance().ccReplyPolls = 8;
        Fixture f;
        f.addExtra(false);  // answering, but no conversation to carry commands
        f.shell.server->setRunnerSwitch({.op = "ls", .mode = "never"});
        QVERIFY(f.shell.load());
        f.open();

        f.click(u"machineRow0"_s);
        QTRY_VERIFY(f.text(u"Reading folders…"_s));
        QTRY_VERIFY_WITH_TIMEOUT(shown(f.find(u"unreachable"_s)), 10000);
        QVERIFY(f.text(u"Can't reach this machine"_s));
        QVERIFY(f.text(u"Make sure it's online and signed in, then try again."_s));
        QVERIFY(shots(*f.shell.window, u"newchat-unreachable"_s));
        // One request for a whole failed attempt: the polls look for the reply and do not send the
        // command again. "Retry" then adds exactly one more.
        QCOMPARE(requestsOf(*f.shell.server, u"ls"_s).size(), 1);
        UiTest::click(f.shell.window, qobject_cast<QQuickItem *>(UiTest::findObject(f.find(u"unreachable"_s), u"emptyButton"_s)));  // "Retry"
        QTRY_VERIFY(f.text(u"Reading folders…"_s));
        QTRY_VERIFY_WITH_TIMEOUT(shown(f.find(u"unreachable"_s)), 10000);
        QCOMPARE(requestsOf(*f.shell.server, u"ls"_s).size(), 2);

        // Back to the picker; the machine with no conversation is unreachable at once.
        f.click(u"browserBack"_s);
        f.click(u"machineRow2"_s);
        QTRY_VERIFY_WITH_TIMEOUT(shown(f.find(u"unreachable"_s)), 10000);
        // With no conversation to carry a command nothing is sent, so the failure appears without
        // any request in the log.
        QVERIFY(HostTest::controlRequests(*f.x).isEmpty());
        f.click(u"browserBack"_s);

        // A machine that does not answer cannot be opened, by click or by Return.
        f.shell.store->setExtraWSConnected({});
        f.shell.store->setServerAnswering({});
        auto *grey = f.find(u"machineRow2"_s);
        QTRY_COMPARE(qobject_cast<QQuickItem *>(UiTest::findObject(grey, u"statusDot"_s))->property("color").value<QColor>(),
                     Theme::instance()->secondaryText());
        auto *stack = f.find(u"newChatStack"_s);
        UiTest::click(f.shell.window, grey);
        auto *list = f.find(u"machineList"_s);
        list->forceActiveFocus();
        // The index is the position in the list, not the server number: 0 is the Mac and 1 is
        // server 2.
        list->setProperty("currentIndex", 1);
        QTest::keyClick(f.shell.window, Qt::Key_Return);
        // Nothing is expected to happen, so the test waits a while before looking. A depth of 1
        // means the picker is still the only page on the stack.
        QTest::qWait(300);
        QCOMPARE(stack->property("depth").toInt(), 1);

        // A host that never answers "new": the sheet closes, the selection stays.
        HostTest::host(*f.shell.server).makeFolder(u"/Users/ann/w"_s);
        // The "never" rule for "ls" has to go first, so that this time the folder is read and the
        // failure can only come from "new".
        f.shell.server->clearRunnerSwitches();
        f.shell.server->setRunnerSwitch({.op = "ls", .mode = "raw",
            .raw = uR"({"id":"$ID","kind":"r","path":"/Users/ann/w","dirs":[]})"_s, .path = "~"});
        f.shell.server->setRunnerSwitch({.op = "new", .mode = "never"});
        list->setProperty("currentIndex", 0);
        QTest::keyClick(f.shell.window, Qt::Key_Return);
        QTRY_VERIFY(shown(f.find(u"folderLevel"_s)));
        // Remembered before the start, because a failed start must leave exactly this selection,
        // whatever it was.
        const auto before = f.shell.store->selectedChatId();
        f.click(u"startHereButton"_s);
        QTRY_COMPARE_WITH_TIMEOUT(f.shell.store->modalKind(), QString(), 10000);
        QCOMPARE(f.shell.store->selectedChatId(), before);
        QCOMPARE(requestsOf(*f.shell.server, u"new"_s).size(), 1);
    }

    // The sheet closes while the host works; the image overlay opens; the late
    // reply selects the conversation and leaves the overlay alone.
    void lateFinish()
    {
        // Uses a time scale of 1.0 instead of the Fixture's usual 0, so the host's delay of 3000
        // ms is long enough for the sheet to be closed and the image opened in between.
        Fixture f(true, 1.0);
        HostTest::host(*f.shell.server).makeFolder(u"/Users/ann/w"_s);
        f.shell.server->setRunnerSwitch({.op = "ls", .mode = "raw",
            .raw = uR"({"id":"$ID","kind":"r","path":"/Users/ann/w","dirs":[]})"_s, .path = "~"});
        f.shell.server->setRunnerSwitch({.op = "new", .delayMs = 3000});
        // With the 75 polls set by init() this waits up to 7.5 seconds, longer than the host's 3
        // second delay; a shorter limit would give up before the reply.
        Timing::instance().ccReplyInterval = std::chrono::milliseconds(100);
        QVERIFY(f.shell.load());
        f.open();
        f.click(u"machineRow0"_s);
        QTRY_VERIFY_WITH_TIMEOUT(shown(f.find(u"folderLevel"_s)), 10000);
        const auto before = f.shell.store->selectedChatId();
        f.click(u"startHereButton"_s);
        QTRY_COMPARE(f.find(u"startHereButton"_s)->property("text").toString(), u"Starting…"_s);
        QTest::keyClick(f.shell.window, Qt::Key_Escape);
        QTRY_COMPARE(f.shell.store->modalKind(), QString());
        // Waits until the sheet's items are destroyed, not just hidden, so what finishes later
        // must do so without them.
        QTRY_VERIFY(!f.shell.findAny(u"newChatBranch"_s));
        const QUrl image(f.shell.server->baseUrl().toString() + u"media/none.png"_s);
        f.shell.store->presentModal(u"image"_s, image);
        QCOMPARE(f.shell.store->modalKind(), u"image"_s);
        QTRY_VERIFY_WITH_TIMEOUT(f.shell.store->selectedChatId() != before, 15000);
        const qint64 id = *f.shell.store->selectedChatId();
        // The selected id must also be in the list, or the window would point at a conversation it
        // cannot show.
        QVERIFY(std::any_of(f.shell.store->chats().cbegin(), f.shell.store->chats().cend(),
                            [id](const ChatSummary &c) { return c.id == id; }));
        // Gives a late attempt to close the modal time to show itself before the image is checked
        // once more.
        QTest::qWait(200);
        QCOMPARE(f.shell.store->modalKind(), u"image"_s);
    }

    // No machine known: the invite branch alone; the host coming online brings the picker.
    void noMachineKnown()
    {
        Fixture f(false);
        QVERIFY(f.shell.store->claudeClients().isEmpty());
        QVERIFY(f.shell.load());
        f.open();
        QVERIFY(shown(f.find(u"inviteBranch"_s)));
        QVERIFY(f.text(u"New conversation"_s));
        QVERIFY(f.text(u"Join another conversation"_s));
        QVERIFY(shown(f.find(u"inviteCancel"_s)));
        // The picker's stack is not just hidden but absent while no machine is known.
        QVERIFY(!f.find(u"newChatStack"_s));
        QVERIFY(shots(*f.shell.window, u"newchat-invite"_s));

        f.shell.server->setHostStatus({{"online", true}, {"platform", "macos"}});
        // The refresh brings the new host status into the Store. The open sheet has to change
        // branches by itself, with the modal kind still "newChat" and no second opening.
        QCoro::waitFor(f.shell.store->refreshClaudeUsage());
        QTRY_VERIFY(shown(f.find(u"newChatStack"_s)));
        QTRY_VERIFY(!f.find(u"inviteBranch"_s));
        QCOMPARE(f.shell.store->modalKind(), u"newChat"_s);

        // "Join with invite code or QR" switches for good; "Cancel" closes.
        f.click(u"joinByCodeButton"_s);
        QTRY_VERIFY(shown(f.find(u"inviteBranch"_s)));
        f.click(u"inviteCancel"_s);
        QTRY_COMPARE(f.shell.store->modalKind(), QString());
    }

    // The group panel opened on its own.
    void groupCreation()
    {
        UiTest::Shell shell;
        const qint64 ann = shell.server->addUser(u"ann"_s);
        const qint64 bob = shell.server->addUser(u"bob"_s);
        shell.server->addUser(u"cleo"_s);
        const qint64 agent = shell.server->addUser(u"claude"_s);
        shell.server->setAgentUser(agent);
        const qint64 ci = shell.server->addUser(u"ci"_s, true);
        shell.server->createDirect(ann, bob);
        shell.signIn(u"ann"_s);

        QQuickView view;
        view.engine()->addImportPath(u"qrc:/"_s);
        view.engine()->addImageProvider(u"icon"_s, new IconProvider);
        view.setResizeMode(QQuickView::SizeRootObjectToView);
        view.resize(440, 520);
        view.setSource(QUrl(u"qrc:/Velloran/NewChat/GroupCreateView.qml"_s));
        QCOMPARE(view.status(), QQuickView::Ready);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QQuickItem *root = view.rootObject();
        QObject *vm = UiTest::findObject(root, u"groupCreateModel"_s);
        // The string form is needed because QQuickItem has no such C++ signals; they are looked up
        // on the loaded object at run time.
        QSignalSpy close(root, SIGNAL(closeRequested()));
        QSignalSpy cancelled(root, SIGNAL(cancelled()));

        QStringList listed;
        auto *list = qobject_cast<QQuickItem *>(UiTest::findObject(root, u"memberList"_s));
        for (const QString &n : {u"bob"_s, u"cleo"_s, u"ci"_s, u"ann"_s, u"claude"_s})
            if (UiTest::findObject(list, u"memberRow_"_s + n))
                listed << n;
        // `listed` follows the order of the names above, not that of the rows, so this checks who
        // is offered: the bot is, while ann herself and the agent user are not.
        QCOMPARE(listed, (QStringList{u"bob"_s, u"cleo"_s, u"ci"_s}));
        auto *create = qobject_cast<QQuickItem *>(UiTest::findObject(root, u"groupCreate"_s));
        auto *field = qobject_cast<QQuickItem *>(UiTest::findObject(root, u"groupTitleField"_s));
        UiTest::click(&view, field);
        // Two spaces and a tab: a title of blanks must keep the button disabled even with a member
        // picked.
        UiTest::typeText(&view, u"  \t"_s);
        UiTest::click(&view, qobject_cast<QQuickItem *>(UiTest::findObject(list, u"memberRow_bob"_s)));
        QVERIFY(!create->isEnabled());
        // Three Backspaces remove the three blanks. They reach the title field only because
        // clicking a member row leaves the focus there, which the check for " Team " confirms.
        QTest::keyClick(&view, Qt::Key_Backspace);
        QTest::keyClick(&view, Qt::Key_Backspace);
        QTest::keyClick(&view, Qt::Key_Backspace);
        UiTest::typeText(&view, u" Team "_s);
        QCOMPARE(vm->property("title").toString(), u" Team "_s);
        UiTest::click(&view, qobject_cast<QQuickItem *>(UiTest::findObject(list, u"memberRow_ci"_s)));
        QTRY_VERIFY(create->isEnabled());
        // A second click on a row takes the member out again. With ci left the button stays
        // enabled, and once ci is gone too it is disabled although the title is filled in.
        UiTest::click(&view, qobject_cast<QQuickItem *>(UiTest::findObject(list, u"memberRow_bob"_s)));
        QTRY_VERIFY(create->isEnabled());  // ci still picked
        UiTest::click(&view, qobject_cast<QQuickItem *>(UiTest::findObject(list, u"memberRow_ci"_s)));
        QTRY_VERIFY(!create->isEnabled());
        // Both are picked again, bob before ci, for the request checked below.
        UiTest::click(&view, qobject_cast<QQuickItem *>(UiTest::findObject(list, u"memberRow_bob"_s)));
        UiTest::click(&view, qobject_cast<QQuickItem *>(UiTest::findObject(list, u"memberRow_ci"_s)));
        QTRY_VERIFY(create->isEnabled());
        QCOMPARE(UiTest::findObject(UiTest::findObject(list, u"memberRow_bob"_s), u"pickMark"_s)->property("name").toString(),
                 u"checkmark.circle.fill"_s);
        QCOMPARE(UiTest::findObject(UiTest::findObject(list, u"memberRow_cleo"_s), u"pickMark"_s)->property("name").toString(),
                 u"circle"_s);
        Theme::instance()->setDesign(u"Light"_s);
        QTest::qWait(250);
        QVERIFY(UiTest::saveShot(view, u"newchat-group"_s));
        Theme::instance()->setDesign(u"Grey"_s);
        QTest::qWait(250);
        QVERIFY(UiTest::saveShot(view, u"newchat-group-dark"_s));
        Theme::instance()->setDesign(u"Light"_s);

        shell.server->clearLogs();
        UiTest::click(&view, create);
        QTRY_COMPARE(close.size(), 1);
        QJsonObject body;
        // If no such request was logged, `body` stays empty and the comparisons fail. The title is
        // sent trimmed, and ann's own id is not among the members.
        for (const auto &e : shell.server->requestLog())
            if (e.event == "request"_L1 && e.method == "POST" && e.path == "api/chats"_L1)
                body = QJsonDocument::fromJson(e.body).object();
        QCOMPARE(body.value("kind").toString(), u"group"_s);
        QCOMPARE(body.value("title").toString(), u"Team"_s);
        QCOMPARE(body.value("memberIds").toArray(), (QJsonArray{bob, ci}));
        const auto group = shell.store->selectedChatId();
        QVERIFY(group);
        QVERIFY(std::any_of(shell.store->chats().cbegin(), shell.store->chats().cend(),
                            [&](const ChatSummary &c) { return c.id == *group; }));

        // A refused create closes too and selects nothing.
        shell.store->setSelectedChatId(std::nullopt);
        shell.server->addFault({.method = "POST", .path = "api/chats", .status = 500});
        // The title and the picks are still in place after the first create, so the same button
        // can be pressed again once it is enabled.
        QTRY_VERIFY(create->isEnabled());
        UiTest::click(&view, create);
        QTRY_COMPARE(close.size(), 2);
        QCOMPARE(shell.store->selectedChatId(), std::nullopt);
        // A refused create reports closing, not cancelling. Escape then raises "cancelled" alone,
        // with the count of closings unchanged at 2.
        QCOMPARE(cancelled.size(), 0);
        QTest::keyClick(&view, Qt::Key_Escape);
        QCOMPARE(cancelled.size(), 1);
        QCOMPARE(close.size(), 2);
    }
};

QTEST_MAIN(TstNewChat)
#include "tst_new_chat.moc"
