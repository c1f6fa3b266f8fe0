// The conversation settings sheet over a real Store and the local chat server:
// which sections each kind of conversation gets, the hosting rows and the
// address lookup, the Claude pickers, the account move, photo and name, and
// the group's agent switch, with screenshots.
#include "SettingsKit.h"

#include "HostTestKit.h"

#include "models/IDCodec.h"

#include <QImage>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QScopeGuard>
#include <QTemporaryDir>

using namespace SettingsKit;
using ChatViewKit::requestsWith;

namespace {

// Reads the "text" entry of each map in order. An item without that key still gives an empty
// string, so a malformed row shows up as a mismatch in the compared list and not as a shorter one.
QStringList texts(const QVariantList &items)
{
    QStringList out;
    for (const QVariant &i : items)
        out << i.toMap().value(QStringLiteral("text")).toString();
    return out;
}

// The PATCH requests of one conversation whose body holds `body`.
int patches(const LocalServer &s, qint64 chat, const QByteArray &body)
{
    int n = 0;
    // Each entry adds its condition as 0 or 1. The body is matched as raw bytes, so a needle such
    // as "title":"Crew 2" relies on compact JSON with no space after the colon, while the bare
    // word title matches any body that mentions it.
    for (const auto &e : s.requestLog())
        n += e.event == QLatin1String("request") && e.method == "PATCH"
             && e.path == QStringLiteral("api/chats/%1").arg(chat) && e.body.contains(body);
    return n;
}

// Counts the POST requests whose path equals `path` exactly. Paths in the log are compared without
// a leading slash, so callers must pass them in the form "api/chats/…".
int posts(const LocalServer &s, const QString &path)
{
    int n = 0;
    for (const auto &e : s.requestLog())
        n += e.event == QLatin1String("request") && e.method == "POST" && e.path == path;
    return n;
}

// The account operations a server got (the sheet's preference sync and .env list left out).
QStringList accountOps(const LocalServer &s)
{
    // Starts from the full operation list and drops every occurrence of the three background ones,
    // keeping the rest in order. That lets the account test compare exact sequences even when the
    // sheet's own sync lands between two steps of a move.
    QStringList out = HostTest::ops(s);
    out.removeAll(QStringLiteral("getprefs"));
    out.removeAll(QStringLiteral("models"));
    out.removeAll(QStringLiteral("listenvfiles"));
    return out;
}

// Blocking GET: the wait spins the event loop for up to ten seconds, which also lets a server
// living in this process answer. The outcome of the wait is not checked, so after a timeout the
// caller gets whatever bytes have arrived. The reply is declared after the manager and is
// therefore destroyed before it.
QByteArray fetch(const QUrl &url)
{
    QNetworkAccessManager nam;
    std::unique_ptr<QNetworkReply> reply(nam.get(QNetworkRequest(url)));
    QTest::qWaitFor([&] { return reply->isFinished(); }, 10000);
    return reply->readAll();
}

} // namespace

// Every slot builds its own World or Fleet, so the tests do not depend on their order. What
// outlives a slot is process-wide state such as Timing, the shared resolver and the StoreForeign
// instance; a test that changes those itself has to put them back, as movingTheAccount does with
// scope guards.
class TstChatSettingsUi : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls init() before each test slot, so the warning rule is set again for every one
    // of them and not just once for the class.
    void init() { TestSupport::failOnAnyWarning(); }

    void sectionsAndTitles()
    {
        World w;
        w.signIn();
        Store &store = w.store();
        // The chats must have reached the store before sheets are opened on them. The log is
        // cleared only after that, so the getprefs counts below start at zero and belong to the
        // sheets alone.
        QTRY_VERIFY(findChatIn(store, w.direct));
        w.server().clearLogs();
        {
            // Each sheet lives in its own block and is destroyed before the next one opens, so no
            // two sheets are alive at once and the request counts stay attributable.
            Sheet sheet(w.W);
            QVERIFY(sheet.ctl);
            QCOMPARE(sheet.ctl->title(), QStringLiteral("Project info"));
            QCOMPARE(ChatViewKit::textOf(sheet.find(QStringLiteral("settingsTitle"))), QStringLiteral("Project info"));
            QCOMPARE(sheet.ctl->sections(), (QStringList{"photoName", "claude", "project", "envFiles", "hosting",
                                                          "invite", "leaveDelete"}));
            QCOMPARE(sheet.ctl->nameDraft(), QStringLiteral("webshop"));
            QCOMPARE(sheet.ctl->participantLine(), QStringLiteral("1 participant"));
            QTRY_COMPARE(w.getprefs(w.W), 1);
            // Shown again (as when a docked preview that covered it closes): one more sync.
            sheet.view->rootObject()->setVisible(false);
            sheet.view->rootObject()->setVisible(true);
            QTRY_COMPARE(w.getprefs(w.W), 2);
            // QTRY_COMPARE returns the moment the count reaches 2 and would miss a third request
            // arriving just after. The short wait followed by a plain compare is what catches a
            // doubled sync.
            QTest::qWait(50);
            QCOMPARE(w.getprefs(w.W), 2);
        }
        {
            Sheet sheet(w.crew);
            QCOMPARE(sheet.ctl->title(), QStringLiteral("Conversation info"));
            QCOMPARE(sheet.ctl->sections(), (QStringList{"photoName", "hosting", "agentSwitch", "members", "invite",
                                                          "leaveDelete"}));
            QCOMPARE(sheet.ctl->participantLine(), QStringLiteral("2 participants"));
            QVERIFY(!sheet.find(QStringLiteral("claudeSection"))->isVisible());
            QVERIFY(sheet.find(QStringLiteral("agentSwitchSection"))->isVisible());
        }
        {
            Sheet sheet(w.saved);
            QCOMPARE(sheet.ctl->title(), QStringLiteral("Conversation info"));
            QCOMPARE(sheet.ctl->sections(), (QStringList{"photoName", "hosting", "leaveDelete"}));
        }
        {
            // A person's direct conversation: participants, no Claude, no project, no sync.
            Sheet sheet(w.direct);
            QCOMPARE(sheet.ctl->title(), QStringLiteral("Conversation info"));
            QCOMPARE(sheet.ctl->sections(), (QStringList{"photoName", "hosting", "participants", "invite",
                                                          "leaveDelete"}));
            QCOMPARE(sheet.ctl->participantLine(), QString());
            QVERIFY(sheet.find(QStringLiteral("nameField"))->isVisible());
            QVERIFY(!sheet.find(QStringLiteral("machineRow"))->isVisible());
        }
        // A request that should not happen cannot be waited for, so the test gives a stray one
        // time to arrive and then checks that the count is still zero for all three conversations
        // that have no Claude section.
        QTest::qWait(50);
        for (qint64 chat : {w.crew, w.saved, w.direct})
            QCOMPARE(w.getprefs(chat), 0);
    }

    void dockedBesideTheTimeline()
    {
        World w;
        // Posted before sign-in so that the conversation has at least one row to load; the wait on
        // rowCount() below depends on it.
        w.server().postMessage(w.W, w.c.ann, QStringLiteral("ship the cart page"));
        w.server().setHostStatus({{"online", true}, {"mac", "Ann's Mac"}, {"platform", "macos"}});
        w.signIn();
        Store &store = w.store();
        // Blocks until the host status has been fetched, so the machine name set above is known to
        // the store before the screen is built.
        QCoro::waitFor(store.refreshClaudeUsage());
        store.setSelectedChatId(w.W);
        ChatViewKit::Screen screen(w.W, QSize(1100, 760));
        QTRY_VERIFY(screen.vm->timeline()->rowCount() > 0);
        // The opening's own preference sync goes first, so the sheet's are counted after it.
        QTRY_COMPARE(w.getprefs(w.W), 1);
        // Clicking the header is the real way in: it sets settingsShown at once, which is why the
        // next line needs no retry, while the sheet's items may appear a little later and are
        // waited for.
        UiTest::click(screen.view.get(), screen.find(QStringLiteral("chatHeaderWho")));
        QVERIFY(screen.vm->settingsShown());
        QTRY_VERIFY(screen.find(QStringLiteral("settingsTitle")));
        QCOMPARE(ChatViewKit::textOf(screen.find(QStringLiteral("settingsTitle"))), QStringLiteral("Project info"));
        // One sync from opening the conversation plus one from the sheet makes 2. Reopening the
        // sheet further down brings it to 3.
        QTRY_COMPARE(w.getprefs(w.W), 2);
        QTRY_COMPARE(ChatViewKit::textOf(screen.find(QStringLiteral("machineRow"))->findChild<QQuickItem *>(QStringLiteral("rowTitle"))),
                     QStringLiteral("Ann's Mac"));
        ChatViewKit::shootBoth(*screen.view, QStringLiteral("settings_docked"));

        // The close button closes; opening again builds a fresh sheet that syncs again.
        UiTest::click(screen.view.get(), screen.find(QStringLiteral("settingsClose")));
        QTRY_VERIFY(!screen.vm->settingsShown());
        // Closing has to clear the store's record of which conversation shows its settings as well
        // as the view model's flag.
        QVERIFY(!store.chatSettingsChatId());
        UiTest::click(screen.view.get(), screen.find(QStringLiteral("chatHeaderWho")));
        QTRY_COMPARE(w.getprefs(w.W), 3);
    }

    void hostingRows()
    {
        World w;
        w.server().setHostStatus({{"online", true}, {"mac", "Ann's Mac"}, {"platform", "macos"}});
        w.signIn();
        Store &store = w.store();
        // The status is awaited before the sheet is built, so the machine title, icon and online
        // state can be checked at once with no retries.
        QCoro::waitFor(store.refreshClaudeUsage());
        Sheet sheet(w.W);
        ChatSettingsController &ctl = *sheet.ctl;
        QCOMPARE(ctl.machineTitle(), QStringLiteral("Ann's Mac"));
        QCOMPARE(ctl.machineIcon(), QStringLiteral("laptopcomputer"));
        QVERIFY(ctl.machineOnline());
        QVERIFY(ctl.serverOnline());
        QCOMPARE(ctl.ipText(), QStringLiteral("127.0.0.1"));
        QCOMPARE(ctl.connectionKind(), QStringLiteral("This device (local)"));
        QVERIFY(sheet.find(QStringLiteral("browseFilesRow"))->isVisible());
        QVERIFY(sheet.find(QStringLiteral("chromeRow"))->isVisible());
        // The dot is looked up once and kept. The later colour check therefore also requires the
        // same item to change colour; a row that rebuilt its dot would leave this pointer stale.
        auto *dot = sheet.find(QStringLiteral("serverRow"))->findChild<QQuickItem *>(QStringLiteral("statusDot"));
        QCOMPARE(dot->property("color").value<QColor>(), Theme::instance()->green());

        // The server stops taking the link: "Offline" in red.
        w.server().setRefuseUpgrades(503);
        w.server().closeSockets(0, 1001);
        QTRY_VERIFY(!ctl.serverOnline());
        QCOMPARE(dot->property("color").value<QColor>(), Theme::instance()->red());
        QCOMPARE(ChatViewKit::textOf(sheet.find(QStringLiteral("serverRow"))->findChild<QQuickItem *>(QStringLiteral("statusText"))),
                 QStringLiteral("Offline"));

        // A Linux host: a terminal, no file browser, no Chrome, the short footers.
        w.server().setHostStatus({{"online", true}, {"mac", "build-box"}, {"platform", "linux"}});
        // The chat link is still refused at this point, so the test fetches the new host status
        // itself and does not wait for the server to announce it.
        QCoro::waitFor(store.refreshClaudeUsage());
        QTRY_COMPARE(ctl.machineIcon(), QStringLiteral("terminal"));
        QVERIFY(!sheet.find(QStringLiteral("browseFilesRow"))->isVisible());
        QVERIFY(!sheet.find(QStringLiteral("chromeRow"))->isVisible());
        QCOMPARE(sheet.find(QStringLiteral("projectSection"))->property("footer").toString(),
                 QStringLiteral("CLAUDE.md holds project instructions Claude reads automatically every run."));
        QCOMPARE(sheet.find(QStringLiteral("claudeSection"))->property("footer").toString(),
                 QStringLiteral("Access & effort apply to the next run. Moving the account restarts the Claude context — "
                                "the visible history stays."));
    }

    // A server host named by a public text whose address is on the LAN: public
    // until the lookup answers, then LAN; the answer for a host no longer shown is dropped.
    void addressLookup()
    {
        World w;
        w.signIn();
        Store &store = w.store();
        // The extra server exists only as a record in the store; no LocalServer is started for it.
        // The conversation is likewise inserted directly, because the test is about how the
        // address is described and not about reaching the host.
        ServerProfile far;
        far.serverId = 7;
        far.name = QStringLiteral("far");
        far.url = QStringLiteral("http://[::1]:1");
        far.secret = QStringLiteral("s");
        store.mutateExtraServers([&](auto &l) { l.append(far); });
        ChatSummary chat;
        // Packs the server's own conversation number 5 together with server id 7. The second part
        // must equal far.serverId, since that is how the sheet finds the record whose address it
        // shows.
        chat.id = IDCodec::encode(5, 7);
        chat.title = QStringLiteral("far group");
        chat.kind = QStringLiteral("group");
        store.upsertChat(chat);
        w.resolver->table.insert(QStringLiteral("::1"), QStringLiteral("192.168.1.7"));
        // Holding the resolver keeps the lookup asked but unanswered, which makes the state before
        // the answer stable enough to check. Both the table entry and the hold must be in place
        // before the sheet is built, as opening it starts the lookup.
        w.resolver->hold();
        Sheet sheet(chat.id);
        ChatSettingsController &ctl = *sheet.ctl;
        QTRY_VERIFY(w.resolver->asked.contains(QStringLiteral("::1")));
        QCOMPARE(ctl.connectionKind(), QStringLiteral("Internet (public)"));
        QCOMPARE(ctl.ipText(), QStringLiteral("::1"));
        QVERIFY(ctl.hasChatServer());
        QVERIFY(ctl.sections().contains(QStringLiteral("server")));
        w.resolver->release();
        QTRY_COMPARE(ctl.connectionKind(), QStringLiteral("Local network (LAN)"));
        QCOMPARE(ctl.ipText(), QStringLiteral("192.168.1.7"));
        QCOMPARE(ChatViewKit::textOf(sheet.find(QStringLiteral("ipRow"))->findChild<QQuickItem *>(QStringLiteral("rowValue"))),
                 QStringLiteral("192.168.1.7"));

        // The server record goes: the primary's host is shown; a late answer for
        // the old host is dropped.
        w.resolver->hold();
        // The entry for the primary's host goes in before the server record is removed, because
        // the removal itself triggers the new lookup.
        w.resolver->table.insert(QStringLiteral("127.0.0.1"), QStringLiteral("127.0.0.1"));
        store.setExtraServers({});
        QTRY_VERIFY(w.resolver->asked.contains(QStringLiteral("127.0.0.1")));
        QCOMPARE(ctl.ipText(), QStringLiteral("192.168.1.7"));
        w.resolver->release();
        QTRY_COMPARE(ctl.ipText(), QStringLiteral("127.0.0.1"));
        QCOMPARE(ctl.connectionKind(), QStringLiteral("This device (local)"));
        QVERIFY(!ctl.sections().contains(QStringLiteral("server")));
    }

    void claudePickers()
    {
        World w;
        w.signIn();
        Store &store = w.store();
        Sheet sheet(w.W);
        ChatSettingsController &ctl = *sheet.ctl;
        QTRY_COMPARE(w.getprefs(w.W), 1);
        // The sync is under way (its model list asked for): choices made from now on stay.
        QTRY_VERIFY(requestsWith(w.server(), QString(), "models") > 0);
        QCOMPARE(texts(ctl.permissionItems()), (QStringList{"Ask permission", "Dangerous"}));
        QCOMPARE(texts(ctl.effortItems()), (QStringList{"Low  (L)", "Medium  (M)", "High  (H)", "Extra high  (E)", "Max  (X)"}));
        auto *permIcon = sheet.find(QStringLiteral("permissionPicker"))->findChild<QQuickItem *>(QStringLiteral("pickerIcon"));
        QCOMPARE(permIcon->property("name").toString(), QStringLiteral("hand.raised"));

        // Choosing from the menu: the icon turns at once, the host is told.
        sheet.click(QStringLiteral("permissionPicker"));
        QObject *menu = sheet.findAny(QStringLiteral("permissionMenu"));
        QVERIFY(menu);
        QTRY_VERIFY(menu->property("opened").toBool());
        QObject *dangerous = sheet.findAny(QStringLiteral("permission:dangerous"));
        QVERIFY(dangerous);
        // Emits the menu item's signal directly, with no mouse event. The handlers run before the
        // call returns, so the icon check on the next line can be a plain compare and shows that
        // the change does not wait for the host.
        QMetaObject::invokeMethod(dangerous, "triggered");
        QCOMPARE(permIcon->property("name").toString(), QStringLiteral("exclamationmark.triangle.fill"));
        // The lambda is called inside the macro's expression, which is evaluated again on each
        // retry, so the request log is scanned afresh every time until the matching operation
        // appears.
        QTRY_VERIFY([&] {
            for (const QJsonObject &r : ChatViewKit::controlRequests(w.server(), w.W))
                if (r.value("op").toString() == QLatin1String("setperm") && r.value("perm").toString() == QLatin1String("dangerous"))
                    return true;
            return false;
        }());
        QMetaObject::invokeMethod(sheet.findAny(QStringLiteral("effort:high")), "triggered");
        QTRY_VERIFY([&] {
            for (const QJsonObject &r : ChatViewKit::controlRequests(w.server(), w.W))
                if (r.value("op").toString() == QLatin1String("seteffort") && r.value("effort").toString() == QLatin1String("high"))
                    return true;
            return false;
        }());
        QCOMPARE(store.ccEffort(w.W), Config::CCEffort(Config::CCEffort::high));
        QTRY_COMPARE(ChatViewKit::textOf(sheet.find(QStringLiteral("effortPicker"))->findChild<QQuickItem *>(QStringLiteral("pickerValue"))),
                     QStringLiteral("High  (H)"));

        // The inherit entry reads the default's name; a stored model the host no longer offers comes last, selected.
        QCOMPARE(ctl.modelItems().first().toMap().value("text").toString(), store.defaultModelName() + QStringLiteral(" (default)"));
        // The choice is written straight into the store, as if saved earlier. The picker has to
        // add an entry for it; otherwise the selected model would be absent from its own menu.
        store.mutateCcModelChoice([&](auto &m) { m.insert(w.W, QStringLiteral("claude-retired-1")); });
        const QVariantMap last = ctl.modelItems().last().toMap();
        QCOMPARE(last.value("value").toString(), QStringLiteral("claude-retired-1"));
        QVERIFY(last.value("selected").toBool());
        QCOMPARE(ChatViewKit::textOf(sheet.find(QStringLiteral("modelPicker"))->findChild<QQuickItem *>(QStringLiteral("pickerValue"))),
                 QStringLiteral("claude-retired-1"));

        // The usage of the conversation's server, as one line.
        QVERIFY(!sheet.find(QStringLiteral("usageRow"))->isVisible());
        ClaudeUsage usage;
        // Percentages are shown as whole numbers: 42.5 rounds up to 43 and 12.4 down to 12, giving
        // "5h 43% · 7d 12%". The empty second field of each window adds nothing to the line.
        usage.fiveHour = ClaudeUsageWindow{42.5, std::nullopt};
        usage.sevenDay = ClaudeUsageWindow{12.4, std::nullopt};
        store.setClaudeUsage(usage);
        QTRY_VERIFY(sheet.find(QStringLiteral("usageRow"))->isVisible());
        QCOMPARE(ctl.usageLine(), QStringLiteral("5h 43% \u00B7 7d 12%"));
        QVERIFY(UiTest::saveShot(*sheet.view, QStringLiteral("settings_claude")));
    }

    void movingTheAccount()
    {
        // Shortens the pause between reply checks from the 400 ms restored below to 3 ms, so the
        // several operations of each move finish quickly.
        Timing::instance().ccReplyInterval = std::chrono::milliseconds(3);
        HostTest::Fleet f;
        for (LocalServer *s : {f.p.server.get(), f.one.server.get(), f.two.server.get()})
            s->setHostStatus({{"online", true}});
        StoreForeign::setInstance(f.p.store.get());
        HostResolver::setShared(std::make_shared<TableResolver>());
        // The guard also runs when a failing check returns early from the test. Being declared
        // after the fleet, it runs before the fleet is destroyed, so the shared instance never
        // points at a dead store. The inner block in turn ends the sheet's life before the guard
        // fires.
        const auto restore = qScopeGuard([] {
            HostResolver::setShared(nullptr);
            StoreForeign::setInstance(nullptr);
            Timing::instance().ccReplyInterval = std::chrono::milliseconds(400);
        });
        {
            Sheet sheet(f.C);
            ChatSettingsController &ctl = *sheet.ctl;
            QCOMPARE(ctl.accountLabel(), QStringLiteral("bob@x.com"));
            // The account in use, bob, is not offered as a target, and adding an account always
            // closes this list.
            QCOMPARE(texts(ctl.accountMenuItems()), (QStringList{"Move to dave@x.com", "Move to Carol@x.com", "Add account…"}));
            sheet.click(QStringLiteral("accountRow"));
            QObject *menu = sheet.findAny(QStringLiteral("accountMenu"));
            QTRY_VERIFY(menu && menu->property("opened").toBool());
            QVERIFY(UiTest::saveShot(*sheet.view, QStringLiteral("settings_account_menu")));
            // Cleared after the menu is open, so the exact operation lists below cover the move
            // alone and not the work of opening the sheet.
            f.clearLogs();

            QMetaObject::invokeMethod(sheet.findAny(QStringLiteral("moveTo:Carol@x.com")), "triggered");
            // Checked without waiting: the busy flag must be raised within the click itself, so
            // the row is already disabled and cannot start a second move.
            QVERIFY(ctl.switchingAccount());
            QVERIFY(!sheet.find(QStringLiteral("accountRow"))->isEnabled());
            QVERIFY(sheet.find(QStringLiteral("accountSpinner"))->isVisible());
            QTRY_VERIFY_WITH_TIMEOUT(!ctl.switchingAccount(), 20000);
            // The running machine is asked for its accounts, lacks Carol, receives her by import
            // and only then is told to switch. The export comes from the second extra server, the
            // one that has her, so a move can involve two hosts.
            QCOMPARE(accountOps(*f.p.server), (QStringList{"acctlist", "acctimport", "setaccount"}));
            QCOMPARE(HostTest::ops(*f.two.server), QStringList{"acctexport"});
            for (LocalServer *s : {f.p.server.get(), f.one.server.get(), f.two.server.get()})
                QCOMPARE(HostTest::gets(*s, QStringLiteral("api/claude/host")).size(), 1);
            QTRY_COMPARE(ctl.accountLabel(), QStringLiteral("Carol@x.com"));
            QVERIFY(!ctl.accountError().isValid());

            // dave is not on the Mac: the alert says so; "Close" clears it.
            f.clearLogs();
            QMetaObject::invokeMethod(sheet.findAny(QStringLiteral("moveTo:dave@x.com")), "triggered");
            QTRY_VERIFY_WITH_TIMEOUT(!ctl.switchingAccount(), 20000);
            // With dave the move ends after the first step: the list shows he is missing, no
            // import or switch follows, and neither of the other servers receives an account
            // operation.
            QCOMPARE(accountOps(*f.p.server), QStringList{"acctlist"});
            QVERIFY(accountOps(*f.one.server).isEmpty());
            QVERIFY(accountOps(*f.two.server).isEmpty());
            QCOMPARE(ctl.accountError().toString(), L(QStringLiteral("This account isn't available on the Mac yet — add it first")));
            QObject *alert = sheet.findAny(QStringLiteral("accountAlert"));
            QTRY_VERIFY(alert->property("opened").toBool());
            QVERIFY(UiTest::saveShot(*sheet.view, QStringLiteral("settings_account_alert")));
            QCOMPARE(ctl.accountLabel(), QStringLiteral("Carol@x.com"));
            UiTest::click(sheet.view.get(), qobject_cast<QQuickItem *>(sheet.findAny(QStringLiteral("accountAlertClose"))));
            QTRY_VERIFY(!ctl.accountError().isValid());
            QTRY_VERIFY(!alert->property("visible").toBool());

            // The Mac's status names Carol for it: back on the Mac's own sign-in, the
            // status stops naming it and the row reads the Mac's account.
            f.p.server->setHostStatus({{"online", true}, {"chatAccounts", QJsonObject{{QString::number(f.C), "Carol@x.com"}}}});
            f.clearLogs();
            QMetaObject::invokeMethod(sheet.findAny(QStringLiteral("moveTo:bob@x.com")), "triggered");
            QTRY_VERIFY_WITH_TIMEOUT(!ctl.switchingAccount(), 20000);
            QVERIFY(!ctl.accountError().isValid());
            QCOMPARE(ctl.accountLabel(), QStringLiteral("bob@x.com"));
            QCOMPARE(HostTest::gets(*f.p.server, QStringLiteral("api/claude/host")).size(), 1);

            // A host that answers yes and keeps the conversation where it was: the alert
            // says so once its reports have had their time (virtual here).
            f.clearLogs();
            // Replaces the answer to setaccount with a fixed positive one, so the host claims
            // success while the account it reports stays the same.
            f.p.server->setRunnerSwitch({.op = "setaccount", .mode = "raw", .raw = R"({"id":"$ID","kind":"r","ok":true})"});
            // From here on time advances only through advance(). The nested guard returns to real
            // time even if a check below fails, and runs before the sheet is destroyed.
            Timing::instance().setVirtual(true, QDateTime::currentDateTimeUtc());
            const auto real = qScopeGuard([] { Timing::instance().setVirtual(false); });
            QMetaObject::invokeMethod(sheet.findAny(QStringLiteral("moveTo:Carol@x.com")), "triggered");
            // Each round moves virtual time on by 20 ms and gives the event loop 2 ms of real time
            // for network traffic. The cap of 2000 rounds allows 40 seconds of virtual time in
            // roughly 4 real seconds, and the check after the loop tells a finished move from an
            // exhausted cap.
            for (int i = 0; i < 2000 && ctl.switchingAccount(); ++i) {
                Timing::instance().advance(std::chrono::milliseconds(20));
                QTest::qWait(2);
            }
            QVERIFY(!ctl.switchingAccount());
            QCOMPARE(ctl.accountError().toString(),
                     L(QStringLiteral("The machine running this conversation did not move it to %@")).replace(QStringLiteral("%@"), QStringLiteral("Carol@x.com")));
            // A move that takes effect reads the host status once, as above. Here it is read three
            // times before the sheet gives up and reports that nothing moved.
            QCOMPARE(HostTest::gets(*f.p.server, QStringLiteral("api/claude/host")).size(), 3);
            QTRY_VERIFY(alert->property("opened").toBool());
            ChatViewKit::shootBoth(*sheet.view, QStringLiteral("settings_account_ignored"));
            QCOMPARE(ctl.accountLabel(), QStringLiteral("bob@x.com"));
            f.p.server->clearRunnerSwitches();
        }
    }

    void photoAndName()
    {
        World w;
        w.signIn();
        QTemporaryDir dir;
        const QString big = dir.filePath(QStringLiteral("big.png"));
        QImage image(4000, 3000, QImage::Format_RGB32);
        image.fill(QColor(40, 120, 200));
        QVERIFY(image.save(big));
        // The name says PNG but the content is plain text, so the photo must be rejected on what
        // it decodes to and not on its extension.
        const QString fake = dir.filePath(QStringLiteral("x.png"));
        QFile text(fake);
        QVERIFY(text.open(QIODevice::WriteOnly));
        text.write("not a picture\n");
        text.close();
        const QString avatarPath = QStringLiteral("api/chats/%1/avatar").arg(w.W);
        {
            Sheet sheet(w.W);
            ChatSettingsController &ctl = *sheet.ctl;
            QVERIFY(sheet.find(QStringLiteral("cameraBadge"))->isVisible());
            ctl.setPhoto(QUrl::fromLocalFile(fake));
            QTest::qWait(200);
            QVERIFY(!ctl.uploadingPhoto());
            QCOMPARE(posts(w.server(), avatarPath), 0);

            // While the upload runs the spinner covers the avatar's badge.
            bool spinnerShown = false;
            // The busy state can be over between two polls of a QTRY macro, so the spinner is
            // sampled from the change signal itself. The badge must be hidden in the same moment
            // for the flag to end up true.
            QObject::connect(&ctl, &ChatSettingsController::stateChanged, &ctl, [&] {
                if (ctl.uploadingPhoto())
                    spinnerShown = sheet.find(QStringLiteral("photoSpinner"))->isVisible()
                                   && !sheet.find(QStringLiteral("cameraBadge"))->isVisible();
            });
            ctl.setPhoto(QUrl::fromLocalFile(big));
            QTRY_COMPARE_WITH_TIMEOUT(posts(w.server(), avatarPath), 1, 20000);
            // The server logs the POST before the client has handled the reply, so the end of the
            // upload needs a wait of its own before the picture is fetched back.
            QTRY_VERIFY(!ctl.uploadingPhoto());
            QVERIFY(spinnerShown);
            const QImage served = QImage::fromData(fetch(w.server().baseUrl().resolved(QUrl(avatarPath))));
            // The longer side is brought down to 512 and the ratio kept: 4000 by 3000 scaled by
            // 0.128 gives 512 by 384.
            QCOMPARE(served.size(), QSize(512, 384));
        }
        {
            // ann owns "Crew": blanks and the same title send nothing; a new one is sent on close.
            Sheet sheet(w.crew);
            ChatSettingsController &ctl = *sheet.ctl;
            QSignalSpy closed(&ctl, &ChatSettingsController::closeRequested);
            QVERIFY(sheet.find(QStringLiteral("nameField"))->isVisible());
            QVERIFY(sheet.find(QStringLiteral("cameraBadge"))->isVisible());
            // The draft is compared after trimming: three blanks become empty and "  Crew  "
            // becomes the current title, so neither counts as a rename.
            for (const QString &typed : {QStringLiteral("   "), QStringLiteral("  Crew  ")}) {
                ctl.setNameDraft(typed);
                ctl.saveName();
            }
            QTest::qWait(100);
            QCOMPARE(patches(w.server(), w.crew, "title"), 0);
            auto *field = sheet.find(QStringLiteral("nameField"));
            // The field is emptied and focused first, because typed keys go to the focused item
            // and would otherwise be added to the existing title.
            field->setProperty("text", QString());
            field->forceActiveFocus();
            UiTest::typeText(sheet.view.get(), QStringLiteral("Crew 2"));
            QCOMPARE(ctl.nameDraft(), QStringLiteral("Crew 2"));
            // The close button does two things here: it asks for the sheet to be closed, exactly
            // once, and it saves the pending name without any separate confirmation.
            sheet.click(QStringLiteral("settingsClose"));
            QCOMPARE(closed.size(), 1);
            QTRY_COMPARE(patches(w.server(), w.crew, "\"title\":\"Crew 2\""), 1);
            QTRY_COMPARE(findChatIn(w.store(), w.crew)->title.value_or(QString()), QStringLiteral("Crew 2"));
            // Back to the title the sheet opened with: nothing is sent.
            ctl.setNameDraft(QStringLiteral("Crew"));
            ctl.saveName();
            QTest::qWait(100);
            // The count is still the single rename from before. The stored title is now "Crew 2",
            // so this shows that the draft is measured against the title at opening and not
            // against the latest one.
            QCOMPARE(patches(w.server(), w.crew, "title"), 1);
        }
    }

    void plainMemberSeesNoControls()
    {
        World w;
        // Bob belongs to the group without owning it, which is the case where the name turns into
        // plain text and the photo cannot be changed.
        w.signIn(QStringLiteral("bob"));
        QTRY_VERIFY(findChatIn(w.store(), w.crew));
        Sheet sheet(w.crew);
        QVERIFY(!sheet.ctl->nameEditable());
        QVERIFY(!sheet.find(QStringLiteral("nameField"))->isVisible());
        QCOMPARE(ChatViewKit::textOf(sheet.find(QStringLiteral("nameText"))), QStringLiteral("Crew"));
        QVERIFY(!sheet.find(QStringLiteral("cameraBadge"))->isVisible());
        // A tap on the avatar opens nothing.
        sheet.click(QStringLiteral("settingsAvatar"));
        QVERIFY(!sheet.ctl->showPhotoImporter());
    }

    void agentSwitch()
    {
        World w;
        w.signIn();
        Sheet sheet(w.crew);
        ChatSettingsController &ctl = *sheet.ctl;
        QVERIFY(!ctl.tovakOn());
        auto *toggle = sheet.find(QStringLiteral("tovakSwitch"));
        sheet.click(QStringLiteral("tovakSwitch"));
        // The full pair with its value is matched, so a request switching the agent off would not
        // satisfy this check.
        QTRY_COMPARE(patches(w.server(), w.crew, "\"tovakAgent\":true"), 1);
        QTRY_VERIFY(ctl.tovakOn());
        QVERIFY(toggle->property("checked").toBool());
        // Changed on the server with nobody touching the sheet. The controller has to pick it up
        // first and the switch then follows it, which also shows that the earlier click did not
        // cut the switch off from the controller's value.
        w.server().setTovakAgent(w.crew, false);
        QTRY_VERIFY(!ctl.tovakOn());
        QTRY_VERIFY(!toggle->property("checked").toBool());
    }

    void groupOnAnExtraServer()
    {
        World w;
        auto one = HostTest::makeServer(500, 100, 9000000, 0, false);
        const qint64 ann1 = one->addUser(QStringLiteral("ann"));
        const qint64 eve1 = one->addUser(QStringLiteral("eve"));
        // This id is in the extra server's own numbering. The store uses a combined id for the
        // same group, so it cannot be passed to the sheet directly.
        const qint64 rawGroup = one->createGroup(QStringLiteral("Harbour"), ann1, {ann1, eve1});
        w.signIn();
        Store &store = w.store();
        QVERIFY(QCoro::waitFor(store.addServer(QStringLiteral("harbour"), HostTest::baseText(*one))));
        qint64 group = 0;
        // Finds the combined id by scanning the store for a conversation on server 1, the id the
        // newly added server is expected to get, whose decoded number equals rawGroup. The scan
        // repeats until the new server's conversations have arrived.
        QTRY_VERIFY_WITH_TIMEOUT([&] {
            for (const ChatSummary &c : store.chats())
                if (IDCodec::serverId(c.id) == 1 && IDCodec::decode(c.id).real == rawGroup)
                    group = c.id;
            return group != 0;
        }(), 10000);
        // The link to the extra server must be up before the sheet opens, since serverOnline() is
        // checked below without a retry.
        QTRY_VERIFY(store.extraWSConnected().value(1, false));
        one->clearLogs();
        Sheet sheet(group);
        ChatSettingsController &ctl = *sheet.ctl;
        QCOMPARE(ctl.title(), QStringLiteral("Conversation info"));
        // Compared with the group on the primary server, the only difference is the additional
        // "server" section just before "leaveDelete".
        QCOMPARE(ctl.sections(), (QStringList{"photoName", "hosting", "agentSwitch", "members", "invite", "server",
                                              "leaveDelete"}));
        QVERIFY(ctl.serverOnline());
        QVERIFY(!sheet.find(QStringLiteral("machineRow"))->isVisible());
        QCOMPARE(ctl.connectionKind(), QStringLiteral("This device (local)"));
        QTest::qWait(50);
        // A plain group has no Claude preferences to sync, so after a short wait its server must
        // have received no operation of any kind.
        QCOMPARE(HostTest::ops(*one).size(), 0);
        ChatViewKit::shootBoth(*sheet.view, QStringLiteral("settings_group_server1"));
    }
};

QTEST_MAIN(TstChatSettingsUi)
#include "tst_chat_settings_ui.moc"
