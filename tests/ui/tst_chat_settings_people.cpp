// The settings sheet's people and removal sections over a real Store and the
// local chat server: members and roles of a group, participants with presence
// on a virtual clock, the invite code and its QR, the extra server's section
// and its removal, leaving and deleting, with screenshots.
#include "SettingsKit.h"

#include "HostTestKit.h"
#include "localserver/LsClient.h"

#include "api/Pins.h"
#include "models/IDCodec.h"
#include "platform/ShareService.h"
#include "util/QrCode.h"

#include <QClipboard>
#include <QQmlContext>
#include <QQmlExpression>
#include <QGuiApplication>
#include <QSignalSpy>

using namespace SettingsKit;

namespace {

// An entry counts when its event is "request", its method and path match exactly and its body
// contains the given bytes. An empty body matches every request, so the short form counts all
// calls to a path. The body is matched as raw text, so a caller passes JSON exactly as it is sent,
// without spaces.
int requests(const LocalServer &s, const QByteArray &method, const QString &path, const QByteArray &body = {})
{
    int n = 0;
    for (const auto &e : s.requestLog())
        n += e.event == QLatin1String("request") && e.method == method && e.path == path && e.body.contains(body);
    return n;
}

// Hidden items are skipped, so a row that still exists but is not shown does not count as a
// member. The names come in the order in which itemsNamed finds them, and the tests compare that
// order too.
QStringList memberNames(const Sheet &sheet)
{
    QStringList out;
    for (QQuickItem *i : UiTest::itemsNamed(sheet.view->contentItem(), QStringLiteral("memberName")))
        if (i->isVisible())
            out << i->property("text").toString();
    return out;
}

// Searches below one row only, because names such as "roleValue" or "swipeRemove" repeat in the
// rows of the list. Gives null when nothing matches or the match is not a visual item.
QQuickItem *inside(QQuickItem *root, const QString &name)
{
    return qobject_cast<QQuickItem *>(UiTest::findObject(root, name));
}

void rightClick(QQuickWindow *window, QQuickItem *item)
{
    QTest::mouseClick(window, Qt::RightButton, {}, UiTest::centre(item));
}

// A popup's "opened" turns true only once its enter transition is over, so callers wait for true
// with QTRY_VERIFY. A popup that cannot be found counts as closed.
bool popupOpen(const Sheet &sheet, const QString &name)
{
    QObject *p = sheet.findAny(name);
    return p && p->property("opened").toBool();
}

// Clicks a menu entry once its menu has laid it out.
void clickEntry(Sheet &sheet, const QString &name)
{
    // The lookup is repeated on each try, since the entry may not exist until the menu builds it.
    // The height check matters because a click goes to the entry's centre, which means nothing
    // before layout. On a timeout the macro returns from this helper and no click is sent.
    QQuickItem *entry = nullptr;
    QTRY_VERIFY((entry = qobject_cast<QQuickItem *>(sheet.findAny(name))) && entry->isVisible() && entry->height() > 0);
    UiTest::click(sheet.view.get(), entry);
}

// An extra server numbered 2, served with TLS and pinned; ann and eve, and the
// group "Harbour" (eve owner). Written into the store as a record with its
// token, then connected.
struct Server2 {
    // Owned here, so the server lives exactly as long as this object and goes away with it at the
    // end of the test's scope.
    std::unique_ptr<LocalServer> server;
    // rawGroup is the id the server itself uses. group is the same id encoded with server number
    // 2, which is the form the store, the sheet and the chat lookup take.
    qint64 ann = 0, eve = 0, rawGroup = 0, group = 0;
    ServerProfile profile;

    // The order matters: the server must run before its address and fingerprint can be read, and
    // the pin, profile, token and user id must all be in place before connectServer is called.
    explicit Server2(Store &store)
    {
        LocalServer::Options o;
        o.tls = true;
        o.timeScale = 0;
        o.macHost = false;
        o.firstUserId = 1000;
        o.firstChatId = 200;
        o.firstMessageId = 18000000;
        server = std::make_unique<LocalServer>(o);
        // start answers with an empty result on success. qVerify is called directly, so a failure
        // is recorded against this line without the early return that the QVERIFY macro would add.
        QTest::qVerify(server->start(QStringLiteral("127.0.0.1"), 0).isEmpty(), "server 2", "", __FILE__, __LINE__);
        ann = server->addUser(QStringLiteral("ann"));
        eve = server->addUser(QStringLiteral("eve"));
        rawGroup = server->createGroup(QStringLiteral("Harbour"), eve, {eve, ann});
        profile.serverId = 2;
        profile.name = QStringLiteral("x2");
        profile.url = HostTest::baseText(*server);
        profile.secret = QStringLiteral("s");
        profile.fingerprint = server->fingerprint();
        // The pin is filed under the host and port taken from the profile's URL. The destructor
        // builds its key the same way, so both must keep using profile.url.
        PinRegistry::shared().setPin(*profile.fingerprint, PinRegistry::hostPort(QUrl(profile.url)));
        // Each of the three settings is read, extended and written back, so entries for other
        // servers that the store already holds are kept.
        auto servers = store.extraServers();
        servers.append(profile);
        store.setExtraServers(servers);
        auto tokens = store.serverTokens();
        // The key 2 must equal profile.serverId here and in the user id map below, since it is
        // what ties the token and ann's id to this server's record.
        tokens.insert(2, server->tokenFor(ann));
        store.setServerTokens(tokens);
        auto meIds = store.serverMeId();
        meIds.insert(2, ann);
        store.setServerMeId(meIds);
        // waitFor runs the event loop until the connection attempt has finished, so the
        // constructor returns only after that. Tests still wait for the group to show up in the
        // store.
        QCoro::waitFor(store.connectServer(profile));
        group = IDCodec::encode(rawGroup, 2);
    }
    // The pin registry is shared by the whole process, so the pin is taken out again and cannot
    // carry over to a later server on the same port.
    ~Server2() { PinRegistry::shared().removePin(PinRegistry::hostPort(QUrl(profile.url))); }
};

// Reads the server number out of each conversation id. The tests pass 0 for the primary server and
// 2 for the extra one.
int chatsOfServer(const Store &store, qint64 server)
{
    int n = 0;
    for (const ChatSummary &c : store.chats())
        n += IDCodec::serverId(c.id) == server;
    return n;
}

} // namespace

// Each test slot builds its own World, so accounts, conversations and the store start fresh. Only
// process-wide state can pass from one test to the next, and cleanup resets the two pieces these
// tests change.
class TstChatSettingsPeople : public QObject {
    Q_OBJECT
private slots:
    // QTest calls this after each test function, also when one has failed halfway. That is why the
    // virtual clock and the share service are reset here and not at the end of the tests that set
    // them.
    void cleanup()
    {
        Timing::instance().setVirtual(false);
        ShareService::setShared(nullptr);
    }

    // Drives the crew group as its owner ann. Each change is checked in three places: the sheet,
    // the server's request log and the events that reach bob's own socket.
    void membersAndRolesOfAGroup()
    {
        World w;
        w.signIn();
        Store &store = w.store();
        const qint64 ann = w.c.ann, bob = w.c.bob, agent = w.c.claude;
        // The sheet is built for a conversation id, so the store must know the conversation first.
        QTRY_VERIFY(findChatIn(store, w.crew));
        Sheet sheet(w.crew);
        ChatSettingsController &ctl = *sheet.ctl;
        QVERIFY(sheet.find(QStringLiteral("membersSection"))->isVisible());
        QTRY_COMPARE(memberNames(sheet), (QStringList{"ann", "bob", "Claude Code"}));
        QQuickItem *bobRow = sheet.find(QStringLiteral("member:bob"));
        QQuickItem *annRow = sheet.find(QStringLiteral("member:ann"));
        QQuickItem *agentRow = sheet.find(QStringLiteral("member:Claude Code"));
        // Roles from the server's table.
        QTRY_COMPARE(ChatViewKit::textOf(inside(annRow, QStringLiteral("roleValue"))), QStringLiteral("Owner"));
        // No further wait is needed here: once ann's row shows "Owner" the role table has arrived,
        // and the other rows read from the same table.
        QCOMPARE(ChatViewKit::textOf(inside(bobRow, QStringLiteral("roleValue"))), QStringLiteral("User"));
        QCOMPARE(ChatViewKit::textOf(inside(agentRow, QStringLiteral("roleValue"))), QStringLiteral("User"));
        QVERIFY(sheet.find(QStringLiteral("addMembersButton"))->isVisible());
        ChatViewKit::shootBoth(*sheet.view, QStringLiteral("people_members"));

        // bob's own client hears of each change.
        ls::Ws bobSocket;
        // Opened before the first change, so the event counts below start from zero and miss
        // nothing.
        QVERIFY(bobSocket.open(w.server().wsUrl(w.server().tokenFor(bob))));
        // The conversation id is looked for both inside a "chat" object and in a top-level
        // "chatId". A missing key reads as 0 and does not match, and an event adds at most 1 even
        // if both places match.
        const auto eventsFor = [&](const QString &type) {
            int n = 0;
            for (const QJsonObject &e : bobSocket.ofType(type))
                n += e.value(QStringLiteral("chat")).toObject().value(QStringLiteral("id")).toInteger() == w.crew
                     || e.value(QStringLiteral("chatId")).toInteger() == w.crew;
            return n;
        };

        // "Admin" for bob: one request, the picker follows the reloaded table.
        w.server().clearLogs();
        // The log was just cleared, so the counts below cover this choice alone.
        UiTest::click(sheet.view.get(), inside(bobRow, QStringLiteral("rolePicker")));
        QTRY_VERIFY(popupOpen(sheet, QStringLiteral("roleMenu")));
        clickEntry(sheet, QStringLiteral("role:Admin"));
        QTRY_COMPARE(ChatViewKit::textOf(inside(bobRow, QStringLiteral("roleValue"))), QStringLiteral("Admin"));
        // The three counts work together: there is one role request in total, one naming bob and
        // one naming "Admin", so it must be the same request that carries both.
        QCOMPARE(requests(w.server(), "POST", QStringLiteral("api/groups/%1/role").arg(w.crew)), 1);
        QCOMPARE(requests(w.server(), "POST", QStringLiteral("api/groups/%1/role").arg(w.crew),
                          QStringLiteral("\"user_id\":%1").arg(bob).toUtf8()), 1);
        QCOMPARE(requests(w.server(), "POST", QStringLiteral("api/groups/%1/role").arg(w.crew), "\"role\":\"Admin\""), 1);
        QTRY_COMPARE(eventsFor(QStringLiteral("chatUpdated")), 1);

        // The user's and the agent's rows offer no removal.
        for (QQuickItem *row : {annRow, agentRow}) {
            // Nothing signals that a menu did not open, so the test gives it 50 ms and then looks.
            // The row's swipe must be disabled as well, as it is the second way to the removal.
            rightClick(sheet.view.get(), row);
            QTest::qWait(50);
            QVERIFY(!popupOpen(sheet, QStringLiteral("memberMenu")));
            QVERIFY(!row->property("swipe").value<QObject *>()->property("enabled").toBool());
        }
        // bob's: the right-click entry removes him at once.
        rightClick(sheet.view.get(), bobRow);
        QTRY_VERIFY(popupOpen(sheet, QStringLiteral("memberMenu")));
        QVERIFY(UiTest::saveShot(*sheet.view, QStringLiteral("people_member_menu")));
        clickEntry(sheet, QStringLiteral("removeFromConversation"));
        // The request follows straight from the menu entry, with no dialog in between.
        QTRY_COMPARE(requests(w.server(), "DELETE", QStringLiteral("api/chats/%1/members/%2").arg(w.crew).arg(bob)), 1);
        QTRY_COMPARE(memberNames(sheet), (QStringList{"ann", "Claude Code"}));
        QTRY_COMPARE(eventsFor(QStringLiteral("chatRemoved")), 1);
        // The count is still the 1 from the role change: the removal reaches bob as "chatRemoved"
        // and not as a second "chatUpdated". The wait for that event just above makes this plain
        // comparison meaningful.
        QCOMPARE(eventsFor(QStringLiteral("chatUpdated")), 1);
        QVERIFY(!store.lastError());
        QVERIFY(UiTest::saveShot(*sheet.view, QStringLiteral("people_member_removed")));
        Q_UNUSED(ann);
        Q_UNUSED(agent);
    }

    // A pointer drag to the left reveals "Remove"; a click on it removes the member on the server.
    void swipeRemovesAMember()
    {
        World w;
        // cleo and the group are made before sign-in, so ann's client finds the group among her
        // conversations without relying on a later event.
        const qint64 cleo = w.server().addUser(QStringLiteral("cleo"));
        const qint64 deck = w.server().createGroup(QStringLiteral("Deck"), w.c.ann, {w.c.ann, w.c.bob, cleo});
        w.signIn();
        QTRY_VERIFY(findChatIn(w.store(), deck));
        Sheet sheet(deck);
        QTRY_COMPARE(memberNames(sheet), (QStringList{"ann", "bob", "cleo"}));
        QQuickItem *bobRow = sheet.find(QStringLiteral("member:bob"));
        QObject *swipe = bobRow->property("swipe").value<QObject *>();

        // Press near the trailing edge, over the role, and drag left in small steps.
        const QPoint start = bobRow->mapToScene(QPointF(bobRow->width() - 20, bobRow->height() / 2)).toPoint();
        // The press, the moves and the release all use positions in the window, so the drag stays
        // level with the middle of the row.
        QTest::mousePress(sheet.view.get(), Qt::LeftButton, {}, start);
        // Twenty moves with 5 ms between them, from 10 to 200 pixels left of the press. The last
        // one ends where the button is released, so the release adds no extra jump.
        for (int dx = 10; dx <= 200; dx += 10)
            QTest::mouseMove(sheet.view.get(), start - QPoint(dx, 0), 5);
        QTest::mouseRelease(sheet.view.get(), Qt::LeftButton, {}, start - QPoint(200, 0), 5);
        // A position of -1.0 means the row is pushed fully to the left with its right-hand item
        // exposed; 0.0 is closed. The wait covers the animation after the release.
        QTRY_COMPARE(swipe->property("position").toReal(), -1.0);
        QQuickItem *remove = inside(bobRow, QStringLiteral("swipeRemove"));
        QVERIFY(remove && remove->isVisible());
        // Open, it does not remove by itself.
        QTest::qWait(50);
        // Opening the swipe and removing are separate steps: the count must be 0 here and becomes
        // 1 only after the click on "Remove".
        QCOMPARE(requests(w.server(), "DELETE", QStringLiteral("api/chats/%1/members/%2").arg(deck).arg(w.c.bob)), 0);
        QVERIFY(UiTest::saveShot(*sheet.view, QStringLiteral("people_member_swiped")));

        UiTest::click(sheet.view.get(), remove);
        QTRY_COMPARE(requests(w.server(), "DELETE", QStringLiteral("api/chats/%1/members/%2").arg(deck).arg(w.c.bob)), 1);
        QTRY_COMPARE(memberNames(sheet), (QStringList{"ann", "cleo"}));
        // The member list is also read from the server's own record as ann sees it, so a row that
        // merely vanished from the sheet would not pass.
        QList<qint64> onServer;
        for (const QJsonValue &m : w.server().chat(deck, w.c.ann).value(QStringLiteral("members")).toArray())
            onServer << m.toObject().value(QStringLiteral("id")).toInteger();
        // Three members less bob leaves two, ann and cleo.
        QCOMPARE(onServer.size(), 2);
        QVERIFY(!onServer.contains(w.c.bob));
        QVERIFY(!w.store().lastError());
    }

    // Signs in as bob, who is not an owner or admin of the crew. The sheet offers him the same
    // controls, and the server does the refusing. The two refusals differ: a role change is undone
    // silently, while a removal puts the server's text in the error bar.
    void plainMemberIsRefused()
    {
        World w;
        w.signIn(QStringLiteral("bob"));
        Store &store = w.store();
        QTRY_VERIFY(findChatIn(store, w.crew));
        Sheet sheet(w.crew);
        QQuickItem *annRow = nullptr;
        QTRY_VERIFY((annRow = sheet.find(QStringLiteral("member:ann"))));
        QTRY_COMPARE(ChatViewKit::textOf(inside(annRow, QStringLiteral("roleValue"))), QStringLiteral("Owner"));
        // A plain member gives ann "Admin": refused, nothing said, the role reloaded.
        w.server().clearLogs();
        UiTest::click(sheet.view.get(), inside(annRow, QStringLiteral("rolePicker")));
        QTRY_VERIFY(popupOpen(sheet, QStringLiteral("roleMenu")));
        clickEntry(sheet, QStringLiteral("role:Admin"));
        // The reload of the role table shows up as a GET of the communities. The log was cleared
        // before the click, so the load made when the sheet opened cannot satisfy this wait.
        QTRY_VERIFY(requests(w.server(), "GET", QStringLiteral("api/communities")) >= 1);
        // Only answers with status 403 on the role path are counted, which proves that the server
        // refused the change and that the picker did not simply fail to send it.
        int refused = 0;
        for (const auto &e : w.server().requestLog())
            refused += e.path == QStringLiteral("api/groups/%1/role").arg(w.crew) && e.status == 403;
        QCOMPARE(refused, 1);
        // Gives a late error time to appear before the test claims there is none.
        QTest::qWait(50);
        QVERIFY(!store.lastError());
        QCOMPARE(ChatViewKit::textOf(inside(annRow, QStringLiteral("roleValue"))), QStringLiteral("Owner"));
        // Nor may bob remove ann: the server's text, the row stays.
        rightClick(sheet.view.get(), annRow);
        QTRY_VERIFY(popupOpen(sheet, QStringLiteral("memberMenu")));
        clickEntry(sheet, QStringLiteral("removeFromConversation"));
        // An absent error compares as an empty string, so the wait can go on until the error
        // arrives without reading an empty optional.
        QTRY_COMPARE(store.lastError().value_or(QString()), QStringLiteral("only the owner or an admin can do this"));
        QVERIFY(memberNames(sheet).contains(QStringLiteral("ann")));
    }

    // Follows a direct conversation through bob being online, going offline and leaving. Time in
    // the sheet is held on the virtual clock, so the delay before "Last seen" is stepped through
    // and not waited for.
    void participantsAndPresence()
    {
        World w;
        w.signIn();
        Store &store = w.store();
        QTRY_VERIFY(findChatIn(store, w.direct));
        // Set before the sheet is built, so the sheet works on virtual time from its first moment.
        // It starts at the present time, which keeps it in line with the real time stamps already
        // loaded.
        Timing::instance().setVirtual(true, QDateTime::currentDateTimeUtc());
        Sheet sheet(w.direct);
        QVERIFY(sheet.ctl->participantsLatched());
        QQuickItem *section = sheet.find(QStringLiteral("membersSection"));
        QVERIFY(section->isVisible());
        QCOMPARE(section->property("header").toString(), QStringLiteral("Participants"));
        // The user's own label carries "(you)", but the row is still found under "member:ann", as
        // the swipe check below shows.
        QTRY_COMPARE(memberNames(sheet), (QStringList{"ann (you)", "bob"}));
        QQuickItem *bobRow = sheet.find(QStringLiteral("member:bob"));
        QQuickItem *dot = inside(bobRow, QStringLiteral("memberDot"));
        QQuickItem *line = inside(bobRow, QStringLiteral("memberPresence"));
        QVERIFY(!sheet.find(QStringLiteral("member:ann"))->property("swipe").value<QObject *>()->property("enabled").toBool());

        const qint64 bob = w.c.bob;
        // Pushed straight from the server, so no client of bob's has to be connected for him to
        // appear online.
        w.server().pushEvent({{"type", "presence"}, {"userId", bob}, {"online", true}});
        QTRY_VERIFY(dot->isVisible());
        QCOMPARE(ChatViewKit::textOf(line), QStringLiteral("Connected"));
        ChatViewKit::shootBoth(*sheet.view, QStringLiteral("people_participants"));

        // The last-seen time is 90 seconds before the virtual now. The store treats bob as offline
        // at once, yet the row keeps its dot and "Connected" while the clock stands still. After
        // 60 virtual seconds the dot goes and the line changes to "Last seen".
        const qint64 now = Timing::instance().nowMs();
        w.server().pushEvent({{"type", "presence"}, {"userId", bob}, {"online", false}, {"lastSeen", now - 90000}});
        QTRY_VERIFY(!store.isOnline(bob));
        // Real time, so that any pending update of the row has run before the test checks that
        // nothing changed.
        QTest::qWait(20);
        QVERIFY(dot->isVisible());
        QCOMPARE(ChatViewKit::textOf(line), QStringLiteral("Connected"));
        Timing::instance().advance(std::chrono::seconds(60));
        QTRY_VERIFY(!dot->isVisible());
        // Only the start is compared, because the rest of the text depends on the time.
        QVERIFY2(ChatViewKit::textOf(line).startsWith(QStringLiteral("Last seen")), qPrintable(ChatViewKit::textOf(line)));
        QVERIFY(UiTest::saveShot(*sheet.view, QStringLiteral("people_participants_last_seen")));

        // The trailing swipe reveals "Remove" (a full swipe removes nothing by itself).
        QObject *swipe = bobRow->property("swipe").value<QObject *>();
        QVERIFY(swipe->property("enabled").toBool());
        // Evaluated in the row's own QML context, where "swipe" and the SwipeDelegate enum can be
        // resolved. It opens the row without a pointer drag; the drag itself is covered by
        // swipeRemovesAMember.
        QQmlExpression open(qmlContext(bobRow), bobRow, QStringLiteral("swipe.open(SwipeDelegate.Right)"));
        open.evaluate();
        QVERIFY(!open.hasError());
        QQuickItem *remove = nullptr;
        QTRY_VERIFY((remove = inside(bobRow, QStringLiteral("swipeRemove"))) && remove->isVisible());
        QTRY_COMPARE(swipe->property("position").toReal(), -1.0);
        QVERIFY(UiTest::saveShot(*sheet.view, QStringLiteral("people_participants_swipe")));
        QQmlExpression close(qmlContext(bobRow), bobRow, QStringLiteral("swipe.close()"));
        close.evaluate();
        QTRY_COMPARE(swipe->property("position").toReal(), 0.0);

        // bob leaves: the section stays (latched) with the user alone and the footer.
        QJsonObject record = w.server().chat(w.direct, w.c.ann);
        // The event is the server's real record with bob filtered out, so its other fields stay as
        // they were. Only the pushed event lacks him; the server's own conversation is not
        // changed.
        QJsonArray members;
        for (const QJsonValue &m : record.value(QStringLiteral("members")).toArray())
            if (m.toObject().value(QStringLiteral("id")).toInteger() != bob)
                members.append(m);
        record.insert(QStringLiteral("members"), members);
        w.server().pushEvent({{"type", "chatUpdated"}, {"chat", record}});
        QTRY_COMPARE(memberNames(sheet), QStringList{"ann (you)"});
        // One member alone would not make this a list of participants. The section was latched
        // when the sheet opened with two, so it does not vanish under the user's eyes.
        QVERIFY(section->isVisible());
        QCOMPARE(section->property("footer").toString(), QStringLiteral("Only you are in this conversation now."));
        QVERIFY(UiTest::saveShot(*sheet.view, QStringLiteral("people_participants_alone")));
    }

    // Takes one group's code through its whole life: none, created, copied, regenerated, revoked
    // and created again, with a failed revoke and a failed regeneration on the way. The request
    // counts add up over the test because the log is not cleared.
    void inviteCodeAndQr()
    {
        World w;
        w.signIn();
        Store &store = w.store();
        QTRY_VERIFY(findChatIn(store, w.crew));
        const QString invitePath = QStringLiteral("api/chats/%1/invite").arg(w.crew);
        // The QR is read back from a grab of this window, which holds only what is on screen, so
        // the sheet is made tall.
        Sheet sheet(w.crew, QSize(420, 1300));
        ChatSettingsController &ctl = *sheet.ctl;
        // The first fetch finds no code.
        QTRY_COMPARE(requests(w.server(), "GET", invitePath), 1);
        QTRY_VERIFY(ctl.inviteLoaded());
        QQuickItem *create = sheet.find(QStringLiteral("createInviteButton"));
        QTRY_VERIFY(create->isVisible());
        QVERIFY(!sheet.find(QStringLiteral("inviteQrRow"))->isVisible());

        // Create: a GET, then a POST that makes the code.
        sheet.click(QStringLiteral("createInviteButton"));
        // Checked straight after the click, before the event loop can deliver an answer. The busy
        // state must therefore be set by the click itself, and it disables the button against a
        // second one.
        QVERIFY(ctl.inviteBusy());
        QVERIFY(!create->isEnabled());
        QTRY_VERIFY(ctl.inviteCode().isValid());
        // The first GET came from opening the sheet, the second from "Create", which looks for an
        // existing code before it makes one.
        QCOMPARE(requests(w.server(), "GET", invitePath), 2);
        QCOMPARE(requests(w.server(), "POST", invitePath), 1);
        const QString text = ctl.inviteCode().toString();
        // The text is the code, an "@" and the base address of the server it belongs to. The next
        // check makes sure that the part before the "@" is not empty.
        QVERIFY2(text.endsWith(QStringLiteral("@") + w.c.shell.base()), qPrintable(text));
        QVERIFY(text.indexOf('@') > 0);
        QQuickItem *codeText = sheet.find(QStringLiteral("inviteCodeText"));
        QTRY_VERIFY(codeText->isVisible());
        QCOMPARE(ChatViewKit::textOf(codeText), text);
        QCOMPARE(codeText->property("font").value<QFont>().family(), Theme::instance()->bodyMono().family());
        QCOMPARE(ChatViewKit::textOf(sheet.find(QStringLiteral("copyInviteLabel"))), QStringLiteral("Copy"));
        // The QR of the window reads back as exactly the text.
        QTRY_COMPARE(sheet.find(QStringLiteral("inviteQr"))->findChild<QQuickItem *>(QStringLiteral("qrImage"))
                         ->property("status").toInt(), 1);
        // The image status 1 awaited above is Image.Ready, which only says that the image is
        // loaded. The short wait lets it be painted before the window is grabbed.
        QTest::qWait(30);
        QCOMPARE(decodeQR(sheet.view->grabWindow()).value_or(QString()), text);
        ChatViewKit::shootBoth(*sheet.view, QStringLiteral("people_invite"));

        // Copy: exactly the text, then "Copied".
        sheet.click(QStringLiteral("copyInviteButton"));
        QCOMPARE(QGuiApplication::clipboard()->text(), text);
        QTRY_COMPARE(ChatViewKit::textOf(sheet.find(QStringLiteral("copyInviteLabel"))), QStringLiteral("Copied"));

        // The QR's menu: copy and save, no share on this system.
        rightClick(sheet.view.get(), sheet.find(QStringLiteral("inviteQrRow")));
        QTRY_VERIFY(popupOpen(sheet, QStringLiteral("inviteQrMenu")));
        QVERIFY(qobject_cast<QQuickItem *>(sheet.findAny(QStringLiteral("copyQrImage")))->isVisible());
        QVERIFY(qobject_cast<QQuickItem *>(sheet.findAny(QStringLiteral("saveQrImage")))->isVisible());
        QVERIFY(!qobject_cast<QQuickItem *>(sheet.findAny(QStringLiteral("shareQrImage")))->isVisible());
        QVERIFY(UiTest::saveShot(*sheet.view, QStringLiteral("people_invite_qr_menu")));
        // The clipboard still holds the copied text, so it is emptied first and the image found
        // afterwards can only come from this menu entry.
        QGuiApplication::clipboard()->clear();
        clickEntry(sheet, QStringLiteral("copyQrImage"));
        QTRY_VERIFY(!QGuiApplication::clipboard()->image().isNull());
        QCOMPARE(decodeQR(QGuiApplication::clipboard()->image()).value_or(QString()), text);

        // Regenerate: a new code and "Copy" again.
        sheet.click(QStringLiteral("regenerateInviteButton"));
        QTRY_VERIFY(!ctl.inviteBusy());
        QVERIFY(ctl.inviteCode().toString() != text);
        QCOMPARE(requests(w.server(), "POST", invitePath), 2);
        // "Copied" referred to the old code, so the label has to fall back when the code changes.
        QCOMPARE(ChatViewKit::textOf(sheet.find(QStringLiteral("copyInviteLabel"))), QStringLiteral("Copy"));
        const QString second = ctl.inviteCode().toString();

        // A refused revoke keeps the code and says why.
        w.server().addFault({.method = "DELETE", .path = QStringLiteral("api/chats/*/invite"), .status = 500,
                             .body = R"({"error":"try later"})"});
        // The fault answers a single request: the second revoke below goes through without the
        // fault being cleared.
        sheet.click(QStringLiteral("revokeInviteButton"));
        QTRY_VERIFY(store.lastError().has_value());
        QTRY_VERIFY(!ctl.inviteBusy());
        // The message is a fixed beginning followed by the "error" field of the server's answer.
        QCOMPARE(*store.lastError(), QStringLiteral("Couldn't revoke the invite code: try later"));
        QCOMPARE(ctl.inviteCode().toString(), second);
        QVERIFY(sheet.find(QStringLiteral("inviteCodeText"))->isVisible());
        // With the server working the code goes.
        sheet.click(QStringLiteral("revokeInviteButton"));
        QTRY_VERIFY(!ctl.inviteCode().isValid());
        QTRY_VERIFY(create->isVisible());
        // Both attempts are counted, the refused one and the one that worked.
        QCOMPARE(requests(w.server(), "DELETE", invitePath), 2);

        // A failed rotation shows the code the server still holds.
        sheet.click(QStringLiteral("createInviteButton"));
        QTRY_VERIFY(ctl.inviteCode().isValid());
        const QString third = ctl.inviteCode().toString();
        w.server().addFault({.method = "POST", .path = QStringLiteral("api/chats/*/invite"), .status = 500,
                             .body = R"({"error":"busy"})"});
        sheet.click(QStringLiteral("regenerateInviteButton"));
        // The fault is used up once the POST has reached the server. Waiting for that first keeps
        // the busy check below from passing before the request was even made.
        QTRY_COMPARE(w.server().faultsLeft(), 0);
        QTRY_VERIFY(!ctl.inviteBusy());
        // The POST was refused, so the server still holds the third code and the sheet must not be
        // left empty or with another one.
        QCOMPARE(ctl.inviteCode().toString(), third);
        QCOMPARE(store.lastError().value_or(QString()), QStringLiteral("Couldn't make a new invite code: busy"));
    }

    void inviteOfADirectConversationAndASharingSystem()
    {
        // A share control, where a system has one, offers the QR image.
        struct RecordingShare : ShareService {
            // Keeps each image with its title, so the test can decode what was handed over and no
            // system share sheet is needed.
            QList<QPair<QImage, QString>> shared;
            bool canShareImage() const override { return true; }
            bool shareImage(const QImage &image, const QString &title) override
            {
                shared.append({image, title});
                return true;
            }
        };
        // Installed before the sheet and its controller are built. The test keeps its own pointer
        // to read the recording, and cleanup takes the service out again.
        auto share = std::make_shared<RecordingShare>();
        ShareService::setShared(share);
        World w;
        w.signIn();
        QTRY_VERIFY(findChatIn(w.store(), w.direct));
        Sheet sheet(w.direct);
        ChatSettingsController &ctl = *sheet.ctl;
        // The server has no invites for a direct conversation: the first look is
        // silent; "Create invite code" stays and the server's refusal shows in
        // the error bar, with the sheet still usable.
        QTRY_COMPARE(requests(w.server(), "GET", QStringLiteral("api/chats/%1/invite").arg(w.direct)), 1);
        // The first look counts as finished although it brought no code, which is what lets
        // "Create invite code" appear.
        QTRY_VERIFY(ctl.inviteLoaded());
        QVERIFY(!w.store().lastError().has_value());
        sheet.click(QStringLiteral("createInviteButton"));
        QTRY_COMPARE(requests(w.server(), "POST", QStringLiteral("api/chats/%1/invite").arg(w.direct)), 1);
        QTRY_VERIFY(!ctl.inviteBusy());
        QVERIFY(!ctl.inviteCode().isValid());
        QCOMPARE(w.store().lastError().value_or(QString()),
                 QStringLiteral("Couldn't create an invite code: invites are for groups only"));
        QVERIFY(sheet.find(QStringLiteral("createInviteButton"))->isVisible());
        QVERIFY(sheet.find(QStringLiteral("createInviteButton"))->isEnabled());
        // True because the recording service says it can share images.
        QVERIFY(ctl.inviteQrShareable());
        // The code is put in by hand, as the server makes none for a direct conversation and the
        // share step needs something to draw.
        ctl.setInviteCode(QStringLiteral("abc@http://127.0.0.1:1"));
        ctl.shareInviteQr();
        QCOMPARE(share->shared.size(), 1);
        QCOMPARE(share->shared.first().second, QStringLiteral("Invite QR"));
        // Decoding the recorded image proves that the QR passed on holds the current code.
        QCOMPARE(decodeQR(share->shared.first().first).value_or(QString()), QStringLiteral("abc@http://127.0.0.1:1"));
        // The saved-messages conversation has no invite section.
        Sheet saved(w.saved);
        QVERIFY(!saved.find(QStringLiteral("inviteSection"))->isVisible());
    }

    // Shows the section of an extra server, its invite and its status dot, then removes the
    // server. Cancel and Escape are tried first and must leave the record in place.
    void serverSectionAndRemoval()
    {
        World w;
        w.signIn();
        Store &store = w.store();
        Server2 two(store);
        QTRY_VERIFY(findChatIn(store, two.group));
        // The default here is false and in the check after the failed bootstrap it is true. Each
        // is the opposite of what is expected, so a missing entry for server 2 fails in both
        // places.
        QTRY_VERIFY(store.serverAnswering().value(2, false));
        // Taken before the removal and compared after it, to show that only server 2's
        // conversations go. The lower bound keeps that comparison from being one of 0 with 0.
        const int primaryChats = chatsOfServer(store, 0);
        QVERIFY(primaryChats >= 4);
        // Selected on purpose, so that the removal has a selection to clear.
        store.setSelectedChatId(two.group);
        Sheet sheet(two.group, QSize(420, 1300));
        ChatSettingsController &ctl = *sheet.ctl;
        QVERIFY(sheet.find(QStringLiteral("serverSection"))->isVisible());
        QCOMPARE(ChatViewKit::textOf(sheet.find(QStringLiteral("serverName"))), QStringLiteral("x2"));
        QVERIFY(sheet.find(QStringLiteral("serverLock"))->isVisible());
        // The caption is the bare host, without scheme or port.
        QCOMPARE(ChatViewKit::textOf(sheet.find(QStringLiteral("serverCaption"))), QStringLiteral("127.0.0.1"));
        QCOMPARE(sheet.find(QStringLiteral("serverDot"))->property("color").value<QColor>(), Theme::instance()->green());

        // The invite of server 2's group names server 2.
        sheet.click(QStringLiteral("createInviteButton"));
        QTRY_VERIFY(ctl.inviteCode().isValid());
        const QString text = ctl.inviteCode().toString();
        // The code must carry the address of the server that holds the group, not that of the
        // primary server the user signed in to.
        QVERIFY2(text.endsWith(QStringLiteral("@") + two.profile.url), qPrintable(text));
        QTRY_COMPARE(sheet.find(QStringLiteral("inviteQr"))->findChild<QQuickItem *>(QStringLiteral("qrImage"))
                         ->property("status").toInt(), 1);
        QTest::qWait(30);
        QCOMPARE(decodeQR(sheet.view->grabWindow()).value_or(QString()), text);
        ChatViewKit::shootBoth(*sheet.view, QStringLiteral("people_server"));

        // A failed bootstrap turns the dot red: it follows the last attempt.
        two.server->addFault({.method = "GET", .path = QStringLiteral("api/bootstrap"), .times = 0, .status = 500});
        // The attempt ends even though the bootstrap is answered with 500, so waitFor returns and
        // the result can be read at once.
        QCoro::waitFor(store.connectServer(store.extraServers().first()));
        QVERIFY(!store.serverAnswering().value(2, true));
        QTRY_COMPARE(sheet.find(QStringLiteral("serverDot"))->property("color").value<QColor>(), Theme::instance()->red());
        two.server->clearFaults();

        // The dialog; "Cancel" changes nothing.
        QSignalSpy closed(sheet.view->rootObject(), SIGNAL(closeRequested()));
        sheet.click(QStringLiteral("removeServerButton"));
        QTRY_VERIFY(popupOpen(sheet, QStringLiteral("removeServerDialog")));
        // The controller's flag and the popup must agree: the flag is up while the dialog shows
        // and down once it is dismissed.
        QVERIFY(ctl.confirmRemoveServer());
        QQuickItem *cancel = qobject_cast<QQuickItem *>(sheet.findAny(QStringLiteral("removeServerCancel")));
        // The focus starts on "Cancel", so a stray key press does not confirm the removal.
        QTRY_VERIFY(cancel->hasActiveFocus());
        ChatViewKit::shootBoth(*sheet.view, QStringLiteral("people_remove_server_dialog"));
        UiTest::click(sheet.view.get(), cancel);
        QTRY_VERIFY(!popupOpen(sheet, QStringLiteral("removeServerDialog")));
        QVERIFY(!ctl.confirmRemoveServer());
        QCOMPARE(closed.size(), 0);
        QCOMPARE(store.extraServers().size(), 1);
        // Escape is Cancel too.
        sheet.click(QStringLiteral("removeServerButton"));
        QTRY_VERIFY(popupOpen(sheet, QStringLiteral("removeServerDialog")));
        QTest::keyClick(sheet.view.get(), Qt::Key_Escape);
        QTRY_VERIFY(!ctl.confirmRemoveServer());
        QCOMPARE(store.extraServers().size(), 1);

        // "Remove connection": the sheet closes, nothing is selected, server 2's conversations go.
        w.server().clearLogs();
        sheet.click(QStringLiteral("removeServerButton"));
        QTRY_VERIFY(popupOpen(sheet, QStringLiteral("removeServerDialog")));
        UiTest::click(sheet.view.get(), qobject_cast<QQuickItem *>(sheet.findAny(QStringLiteral("removeServerConfirm"))));
        // No waiting here or in the next four checks: closing the sheet, clearing the selection
        // and dropping the record and its conversations all happen within the click. Only the
        // request to the primary server comes later.
        QCOMPARE(closed.size(), 1);
        QVERIFY(!store.selectedChatId());
        QVERIFY(store.extraServers().isEmpty());
        QCOMPARE(chatsOfServer(store, 2), 0);
        QCOMPARE(chatsOfServer(store, 0), primaryChats);
        // The primary server is told which record to drop by its address in the request body, so
        // the count matches on the "url" field and not on a number.
        const QByteArray url = QStringLiteral("\"url\":\"%1\"").arg(two.profile.url).toUtf8();
        QTRY_COMPARE(requests(w.server(), "DELETE", QStringLiteral("api/servers"), url), 1);
    }

    // Four cases run one after another on the same World and store: leaving a group, deleting a
    // session, a refused delete, and leaving the last conversation of an extra server. Each closes
    // its sheet at the end of its block before the next one opens.
    void leavingAndDeleting()
    {
        World w;
        // bob is the owner, so ann can only leave. The same button reads "Delete conversation" for
        // the agent session further down.
        const qint64 ops = w.server().createGroup(QStringLiteral("Ops"), w.c.bob, {w.c.bob, w.c.ann});
        w.signIn();
        Store &store = w.store();
        QTRY_VERIFY(findChatIn(store, ops));
        {
            // A group owned by bob: ann leaves. bob's own client watches.
            ls::Ws bob;
            QVERIFY(bob.open(w.server().wsUrl(w.server().tokenFor(w.c.bob))));
            Sheet sheet(ops);
            ChatSettingsController &ctl = *sheet.ctl;
            QCOMPARE(ChatViewKit::textOf(sheet.find(QStringLiteral("leaveDeleteLabel"))), QStringLiteral("Leave conversation"));
            QSignalSpy closed(sheet.view->rootObject(), SIGNAL(closeRequested()));
            sheet.click(QStringLiteral("leaveDeleteButton"));
            QTRY_VERIFY(popupOpen(sheet, QStringLiteral("deleteDialog")));
            QObject *dialog = sheet.findAny(QStringLiteral("deleteDialog"));
            QCOMPARE(dialog->property("title").toString(), QStringLiteral("Leave this conversation?"));
            QCOMPARE(dialog->property("message").toString(), QStringLiteral("You'll be removed from this conversation."));
            QCOMPARE(sheet.findAny(QStringLiteral("deleteConfirm"))->property("text").toString(), QStringLiteral("Leave"));
            QTRY_VERIFY(qobject_cast<QQuickItem *>(sheet.findAny(QStringLiteral("deleteCancel")))->hasActiveFocus());
            ChatViewKit::shootBoth(*sheet.view, QStringLiteral("people_leave_dialog"));
            UiTest::click(sheet.view.get(), qobject_cast<QQuickItem *>(sheet.findAny(QStringLiteral("deleteConfirm"))));
            // The sheet asks to be closed at once, without waiting for the server, while the
            // conversation itself goes only after an answer. That is why the next check waits and
            // this one does not.
            QCOMPARE(closed.size(), 1);
            QTRY_VERIFY(!findChatIn(store, ops));
            QVERIFY(!ctl.confirmDelete());
            // The path must match exactly, so a DELETE of one member under the same conversation
            // would not count here.
            QCOMPARE(requests(w.server(), "DELETE", QStringLiteral("api/chats/%1").arg(ops)), 1);
            // bob's socket hears of his group without ann.
            const auto opsUpdate = [&]() -> std::optional<QJsonObject> {
                // Gives the conversation from the first update about Ops, or nothing while none
                // has come, which lets the wait below test the result directly.
                for (const QJsonObject &e : bob.ofType(QStringLiteral("chatUpdated")))
                    if (e.value(QStringLiteral("chat")).toObject().value(QStringLiteral("id")).toInteger() == ops)
                        return e.value(QStringLiteral("chat")).toObject();
                return std::nullopt;
            };
            QTRY_VERIFY(opsUpdate());
            QList<qint64> members;
            for (const QJsonValue &m : opsUpdate()->value(QStringLiteral("members")).toArray())
                members << m.toObject().value(QStringLiteral("id")).toInteger();
            QCOMPARE(members, QList<qint64>{w.c.bob});
            // The group lives on for its owner, so bob must see an update and no removal.
            QVERIFY(bob.ofType(QStringLiteral("chatRemoved")).isEmpty());
        }
        {
            // The agent session W (ann and a bot): deleted. Its sheet is long.
            Sheet sheet(w.W, QSize(420, 1800));
            QCOMPARE(ChatViewKit::textOf(sheet.find(QStringLiteral("leaveDeleteLabel"))), QStringLiteral("Delete conversation"));
            sheet.click(QStringLiteral("leaveDeleteButton"));
            QTRY_VERIFY(popupOpen(sheet, QStringLiteral("deleteDialog")));
            QObject *dialog = sheet.findAny(QStringLiteral("deleteDialog"));
            QCOMPARE(dialog->property("title").toString(), QStringLiteral("Delete this conversation?"));
            QCOMPARE(dialog->property("message").toString(), QStringLiteral("This removes the conversation and its messages."));
            QCOMPARE(sheet.findAny(QStringLiteral("deleteConfirm"))->property("text").toString(), QStringLiteral("Delete"));
            ChatViewKit::shootBoth(*sheet.view, QStringLiteral("people_delete_dialog"));
            UiTest::click(sheet.view.get(), qobject_cast<QQuickItem *>(sheet.findAny(QStringLiteral("deleteConfirm"))));
            QTRY_VERIFY(!findChatIn(store, w.W));
        }
        {
            // A refused delete: the conversation stays and the error says why.
            w.server().addFault({.method = "DELETE", .path = QStringLiteral("api/chats/*"), .status = 500,
                                 .body = R"({"error":"not now"})"});
            // The fault is set before the sheet opens, so the DELETE that follows the confirmation
            // is the request it refuses.
            Sheet sheet(w.direct);
            sheet.click(QStringLiteral("leaveDeleteButton"));
            QTRY_VERIFY(popupOpen(sheet, QStringLiteral("deleteDialog")));
            UiTest::click(sheet.view.get(), qobject_cast<QQuickItem *>(sheet.findAny(QStringLiteral("deleteConfirm"))));
            // Here the server's text is shown as it is, without the fixed beginning that the
            // invite errors have.
            QTRY_COMPARE(store.lastError().value_or(QString()), QStringLiteral("not now"));
            QVERIFY(findChatIn(store, w.direct));
        }
        {
            // Leaving the last conversation of server 2 removes its record too.
            Server2 two(store);
            QTRY_VERIFY(findChatIn(store, two.group));
            // Makes sure that the group is the only conversation of server 2, since the record may
            // go only when the last one is left.
            QCOMPARE(chatsOfServer(store, 2), 1);
            Sheet sheet(two.group);
            sheet.click(QStringLiteral("leaveDeleteButton"));
            QTRY_VERIFY(popupOpen(sheet, QStringLiteral("deleteDialog")));
            UiTest::click(sheet.view.get(), qobject_cast<QQuickItem *>(sheet.findAny(QStringLiteral("deleteConfirm"))));
            // The user never touches "Remove connection" here: leaving the group alone makes the
            // store drop the server's record.
            QTRY_VERIFY(store.extraServers().isEmpty());
            QCOMPARE(chatsOfServer(store, 2), 0);
        }
    }
};

// Supplies the main function that runs the slots. The moc output is included below because the
// Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TstChatSettingsPeople)
#include "tst_chat_settings_people.moc"
