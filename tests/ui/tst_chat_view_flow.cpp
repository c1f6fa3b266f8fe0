// The conversation screen's flows over a real Store and the local chat server:
// opening at the first unread message with its read marks, leaving early, read
// marks while the app is in the background, older pages, drafts per
// conversation; the rows, typing line and scrolling of the timeline; the idle
// reset bar; the compose frame's sheets and paste probe; the deploy chip's
// sources and senders.
#include "ChatViewKit.h"

#include "chat/ChatWarmUp.h"

#include "core/Service.h"
#include "state/ServerState.h"
#include "util/Format.h"

#include <QAbstractItemModelTester>
#include <QBuffer>
#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

using namespace ChatViewKit;

namespace {

QDateTime local(int y, int mo, int d, int h = 10, int mi = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi), Qt::LocalTime);
}

// Moves the server's clock so that its next message is stamped `at`.
void serverClockTo(LocalServer &server, const QDateTime &at)
{
    server.advanceClock(at.toMSecsSinceEpoch() - server.clockMs());
}

std::optional<qint64> unreadOf(Store &store, qint64 chat)
{
    const ChatSummary *c = findChatIn(store, chat);
    return c ? c->unread : std::nullopt;
}

// The scene y of the top of the row showing `messageId`, or NaN when it is not built.
qreal rowTop(Screen &screen, qint64 messageId)
{
    QQuickItem *item = rowItem(screen.find(QStringLiteral("timelineList")),
                               screen.vm->timeline()->rowForMessage(messageId));
    return item ? item->mapToScene(QPointF(0, 0)).y() : qQNaN();
}

// The visible timeline's top edge in scene coordinates.
qreal listTop(Screen &screen)
{
    QQuickItem *list = screen.find(QStringLiteral("timelineList"));
    return list->mapToScene(QPointF(0, 0)).y();
}

// The message rows wholly inside the visible timeline, by id, with their scene tops.
QHash<qint64, qreal> rowsInView(Screen &screen)
{
    QQuickItem *list = screen.find(QStringLiteral("timelineList"));
    TimelineModel *model = screen.vm->timeline();
    const qreal top = listTop(screen), bottom = top + list->height();
    QHash<qint64, qreal> out;
    for (int r = 0; r < model->rowCount(); ++r) {
        const qint64 id = model->messageIdAt(r);
        QQuickItem *item = rowItem(list, r);
        if (!id || !item || !item->isVisible())
            continue;
        const qreal y = item->mapToScene(QPointF(0, 0)).y();
        if (y >= top && y + item->height() <= bottom)
            out.insert(id, y);
    }
    return out;
}

// Whether the 6-point anchor below the typing row meets the visible timeline.
bool anchorInView(Screen &screen)
{
    QQuickItem *list = screen.find(QStringLiteral("timelineList"));
    QQuickItem *anchor = screen.find(QStringLiteral("bottomAnchor"));
    if (!anchor)
        return false;
    const qreal y = anchor->mapToScene(QPointF(0, 0)).y();
    const qreal top = listTop(screen);
    return y < top + list->height() && y + anchor->height() > top;
}

// The scene y of an item's bottom edge.
qreal bottomOf(QQuickItem *item) { return item->mapToScene(QPointF(0, item->height())).y(); }

int olderPageGets(const LocalServer &server, qint64 chat)
{
    int n = 0;
    for (const auto &e : server.requestLog())
        n += e.event == QLatin1String("request") && e.method == "GET"
             && e.path == QStringLiteral("api/chats/%1/messages").arg(chat) && e.target.contains("before=");
    return n;
}

} // namespace

class TstChatViewFlow : public QObject {
    Q_OBJECT
private slots:
    void init() { Timing::instance().setVirtual(true, QDateTime::currentDateTimeUtc()); }
    void cleanup()
    {
        Timing::instance().setVirtual(false);
        Fmt::setLocaleOverride(std::nullopt);
    }

    // Group 42 holds 1–60; ann has read up to 55 and 56–60 are alice's. The
    // opening scrolls to 56 ten times, 40 ms apart, then marks read once and
    // focuses the input. Leaving right after the history came still marks it.
    void openingAtTheFirstUnread_data()
    {
        QTest::addColumn<bool>("leaveEarly");
        QTest::newRow("stays") << false;
        QTest::newRow("leaves right after the history") << true;
    }
    void openingAtTheFirstUnread()
    {
        QFETCH(bool, leaveEarly);
        Crew c(false);
        LocalServer &server = *c.shell.server;
        const qint64 team = server.createGroup(QStringLiteral("Team"), c.ann, {c.ann, c.alice, c.bob});
        const qint64 other = server.createDirect(c.ann, c.bob);
        QCOMPARE(team, 42);
        QCOMPARE(other, 43);
        for (int i = 1; i <= 60; ++i)
            server.postMessage(team, i <= 55 ? (i % 2 ? c.bob : c.ann) : c.alice,
                               i <= 55 ? QStringLiteral("line %1").arg(i)
                                       : QStringLiteral("news %1\nsecond line\nthird line\nfourth line").arg(i));
        server.service().state.chats[team].reads[c.ann].lastReadId = 55;
        c.shell.signIn(QStringLiteral("ann"));
        Store &store = *c.shell.store;
        store.setSelectedChatId(team);

        auto screen = std::make_unique<Screen>(team, QSize(1000, 500));
        QSignalSpy anchors(screen->vm, &ChatViewModel::anchorRow);
        QAbstractItemModelTester tester(screen->vm->timeline(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        // Virtual time runs in 40 ms steps while the history comes in real time: each
        // step ends at most one wait, so the scrolls are 40 ms apart.
        auto step = [&] {
            QTest::qWait(10);
            const qsizetype before = anchors.count();
            Timing::instance().advance(40ms);
            return anchors.count() - before;
        };
        for (int i = 0; i < 500 && anchors.isEmpty(); ++i)
            QVERIFY(step() <= 1);
        QCOMPARE(anchors.count(), 1);
        QCOMPARE(screen->vm->timeline()->shownMessages().first().id, 11);
        QCOMPARE(screen->vm->timeline()->newestMessageId(), 60);
        QVERIFY(screen->vm->hasMore());

        if (leaveEarly) {
            // Another conversation selected 40 ms after the history came: the screen goes.
            screen.reset();
            for (int i = 0; i < 20; ++i)
                Timing::instance().advance(40ms);
            QTRY_COMPARE(readFrames(server, team, 60), 1);
            QTest::qWait(100);
            QCOMPARE(anchors.count(), 1);
            QCOMPARE(readFrames(server, team), 1);
            QCOMPARE(unreadOf(store, team), 0);
            return;
        }

        // Ten waits in all, each followed by a scroll to 56; then the opening is over.
        const int row56 = screen->vm->timeline()->rowForMessage(56);
        while (anchors.count() < 10) {
            QVERIFY(!screen->vm->appeared());
            QCOMPARE(step(), 1);
        }
        for (const auto &args : anchors)
            QCOMPARE(args.first().toInt(), row56);
        QVERIFY(screen->vm->appeared());
        QTest::qWait(50);
        // 56 stands at the top edge of the visible timeline.
        QVERIFY(qAbs(rowTop(*screen, 56) - listTop(*screen)) <= 1.0);
        shootBoth(*screen->view, QStringLiteral("opening_first_unread"));
        QTRY_COMPARE(readFrames(server, team, 60), 1);
        QCOMPARE(readFrames(server, team), 1);
        QCOMPARE(unreadOf(store, team), 0);
        for (int i = 0; i < 6; ++i)
            Timing::instance().advance(80ms);
        QTRY_VERIFY(screen->find(QStringLiteral("composeInput"))->hasActiveFocus());
        QVERIFY(screen->vm->composeState()->inputFocused());

        // In the background a new message is counted, not read; coming back reads it.
        store.setAppActive(false);
        QCOMPARE(server.postMessage(team, c.alice, QStringLiteral("61")).value(QStringLiteral("id")).toInteger(), 61);
        QTRY_COMPARE(screen->vm->timeline()->newestMessageId(), 61);
        QTRY_COMPARE(unreadOf(store, team), 1);
        QTRY_VERIFY(!c.shell.notifier->delivered(team).isEmpty());
        QTest::qWait(50);
        QCOMPARE(readFrames(server, team, 61), 0);
        QVERIFY(!c.shell.notifier->delivered(team).isEmpty());
        store.setAppActive(true);
        QTRY_COMPARE(readFrames(server, team, 61), 1);
        QCOMPARE(unreadOf(store, team), 0);

        // Scrolling up to the spinner loads the page before 11 once; the rows in
        // view stay where they are and the spinner goes. Out of view it stands still.
        QQuickItem *list = screen->find(QStringLiteral("timelineList"));
        QQuickItem *spinner = screen->find(QStringLiteral("olderSpinner"));
        QVERIFY(screen->vm->hasMore() && spinner->isVisible());
        QVERIFY(!spinner->property("running").toBool());
        LocalServer::Fault older;
        older.method = "GET";
        older.path = QStringLiteral("api/chats/42/messages");
        older.delayMs = 1500;
        server.addFault(older);
        const QPointF over = list->mapToScene(QPointF(list->width() / 2, list->height() / 2));
        for (int i = 0; i < 100 && spinner->mapToItem(list, QPointF(0, spinner->height())).y() < 0; ++i) {
            wheel(screen->view.get(), over, 120);
            QTest::qWait(30);
        }
        QVERIFY(spinner->isVisible());
        QVERIFY(spinner->property("running").toBool());
        QTRY_VERIFY(!list->property("moving").toBool());
        QVERIFY(screen->vm->timeline()->rowForMessage(1) < 0);
        const QHash<qint64, qreal> before = rowsInView(*screen);
        QVERIFY(before.size() >= 3);
        QTRY_VERIFY_WITH_TIMEOUT(screen->vm->timeline()->rowForMessage(1) >= 0, 10000);
        QTRY_VERIFY(!screen->vm->hasMore());
        QTRY_VERIFY(!spinner->isVisible());
        QTest::qWait(50);
        for (auto it = before.cbegin(); it != before.cend(); ++it)
            QVERIFY2(qAbs(rowTop(*screen, it.key()) - it.value()) <= 1.0,
                     qPrintable(QStringLiteral("%1 moved from %2 to %3").arg(it.key()).arg(it.value())
                                    .arg(rowTop(*screen, it.key()))));
        shootBoth(*screen->view, QStringLiteral("older_page_rows_kept"));
        QCOMPARE(olderPageGets(server, team), 1);
        bool exact = false;
        for (const auto &e : server.requestLog())
            exact |= e.event == QLatin1String("request") && e.target == "/api/chats/42/messages?limit=50&before=11";
        QVERIFY(exact);

        // Drafts are kept per conversation.
        screen->find(QStringLiteral("composeInput"))->forceActiveFocus();
        UiTest::typeText(screen->view.get(), QStringLiteral("hello"));
        QCOMPARE(screen->vm->composeState()->draft(), QStringLiteral("hello"));
        screen.reset();
        {
            Screen second(other);
            second.find(QStringLiteral("composeInput"))->forceActiveFocus();
            UiTest::typeText(second.view.get(), QStringLiteral("bye"));
            QCOMPARE(second.vm->composeState()->draft(), QStringLiteral("bye"));
        }
        // Back in 42, its text shows before its history arrives.
        LocalServer::Fault slow;
        slow.method = "GET";
        slow.path = QStringLiteral("api/chats/42/messages");
        slow.delayMs = 1500;
        server.addFault(slow);
        {
            Screen back(team);
            QCOMPARE(textOf(back.find(QStringLiteral("composeInput"))), QStringLiteral("hello"));
            back.vm->composeState()->setDraft(QString());
        }
        {
            Screen again(team);
            QCOMPARE(textOf(again.find(QStringLiteral("composeInput"))), QString());
        }
        Screen second(other);
        QCOMPARE(textOf(second.find(QStringLiteral("composeInput"))), QStringLiteral("bye"));
        server.clearFaults();
    }

    // Opened at its first unread message with the rest short enough that the
    // view ends at the newest end: the typing line and a new message stay in
    // view with no scroll asked for. Once the user reads older messages, an
    // arrival leaves the rows where they are and the jump button shows.
    // The warm-up builds the screen unseen over a stand-in conversation: the window
    // looks the same while it is drawn and after, the keyboard stays where it was,
    // and neither the store nor the server sees anything: no request, no socket
    // frame, nothing read, no draft, no selection.
    void warmUpLeavesNoTrace()
    {
        Crew c(false);
        LocalServer &server = *c.shell.server;
        const qint64 team = server.createGroup(QStringLiteral("Team"), c.ann, {c.ann, c.alice});
        for (int i = 1; i <= 5; ++i)
            server.postMessage(team, c.alice, QStringLiteral("unread %1").arg(i));
        c.shell.signIn(QStringLiteral("ann"));
        Store &store = *c.shell.store;
        QCOMPARE(unreadOf(store, team), 5);

        // A window like the list column: a field with the keyboard, and the warm-up's host.
        QTemporaryDir dir;
        QFile page(dir.filePath(QStringLiteral("Column.qml")));
        QVERIFY(page.open(QIODevice::WriteOnly));
        page.write("import QtQuick\nimport QtQuick.Controls.Basic\nimport Velloran.Chat\n"
                   "Rectangle {\n  color: \"white\"\n"
                   // No blinking cursor: the window's pictures are compared.
                   "  TextField { objectName: \"search\"; x: 16; y: 16; width: 200; focus: true;"
                   " cursorDelegate: Item {} }\n"
                   "  Item { id: host; objectName: \"host\"\n"
                   "    ChatWarmUp { objectName: \"warmUp\"; host: host } }\n}\n");
        page.close();
        QQuickView view;
        view.engine()->addImportPath(QStringLiteral("qrc:/"));
        view.engine()->addImageProvider(QStringLiteral("icon"), new IconProvider);
        view.setResizeMode(QQuickView::SizeRootObjectToView);
        view.resize(1000, 700);
        view.setSource(QUrl::fromLocalFile(page.fileName()));
        QCOMPARE(view.status(), QQuickView::Ready);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        auto *search = qobject_cast<QQuickItem *>(UiTest::findObject(view.rootObject(), QStringLiteral("search")));
        auto *host = qobject_cast<QQuickItem *>(UiTest::findObject(view.rootObject(), QStringLiteral("host")));
        auto *warm = qobject_cast<ChatWarmUp *>(UiTest::findObject(view.rootObject(), QStringLiteral("warmUp")));
        QVERIFY(search && host && warm);
        QTRY_VERIFY(search->hasActiveFocus());
        QTest::qWait(50);

        const auto logged = [&] {
            int n = 0;
            for (const auto &e : server.requestLog())
                n += e.event == QLatin1String("request");
            for (const auto &f : server.frameLog())
                n += f.dir == QLatin1String("in");
            return n;
        };
        const int before = logged();
        const auto reads = store.reads();
        const auto drafts = store.chatDrafts();
        const auto seen = store.seenDeploy();
        const QImage shown = view.grabWindow();

        QImage whileBuilt;
        qsizetype builtItems = 0;
        connect(warm, &ChatWarmUp::drawn, this, [&] {
            builtItems = host->childItems().size();
            whileBuilt = view.grabWindow();
        });
        warm->start();
        QTRY_VERIFY_WITH_TIMEOUT(warm->done(), 10000);
        QCOMPARE(builtItems, 1);  // the screen was really made and drawn
        QVERIFY(host->childItems().isEmpty());
        // Whatever an opening would wait for has had its time.
        for (int i = 0; i < 20; ++i)
            Timing::instance().advance(80ms);
        QTest::qWait(200);

        if (whileBuilt != shown) {
            whileBuilt.save(QStringLiteral(VELLORAN_BINARY_DIR "/ui-shots/warm_up_while_built.png"));
            shown.save(QStringLiteral(VELLORAN_BINARY_DIR "/ui-shots/warm_up_before.png"));
        }
        QCOMPARE(whileBuilt, shown);
        QCOMPARE(view.grabWindow(), shown);
        QVERIFY(search->hasActiveFocus());
        QCOMPARE(logged(), before);
        QCOMPARE(unreadOf(store, team), 5);
        QCOMPARE(store.reads(), reads);
        QCOMPARE(store.chatDrafts(), drafts);
        QCOMPARE(store.seenDeploy(), seen);
        QCOMPARE(store.selectedChatId(), std::nullopt);
        QCOMPARE(store.messages().contains(ChatViewModel::standInChatId), false);
    }

    void newestEndFollowedAfterOpeningAtUnread()
    {
        Crew c(false);
        LocalServer &server = *c.shell.server;
        const qint64 team = server.createGroup(QStringLiteral("Team"), c.ann, {c.ann, c.alice, c.bob});
        for (int i = 1; i <= 40; ++i)
            server.postMessage(team, i <= 38 ? (i % 2 ? c.bob : c.ann) : c.alice, QStringLiteral("line %1").arg(i));
        server.service().state.chats[team].reads[c.ann].lastReadId = 38;
        c.shell.signIn(QStringLiteral("ann"));
        c.shell.store->setSelectedChatId(team);

        Screen screen(team, QSize(800, 500));
        QSignalSpy anchors(screen.vm, &ChatViewModel::anchorRow);
        QTRY_COMPARE(screen.vm->timeline()->newestMessageId(), 40);
        screen.finishOpening();
        QVERIFY(screen.vm->appeared());
        QCOMPARE(anchors.count(), 10);
        QCOMPARE(anchors.last().first().toInt(), screen.vm->timeline()->rowForMessage(39));
        QQuickItem *list = screen.find(QStringLiteral("timelineList"));
        QQuickItem *jump = screen.find(QStringLiteral("jumpToNewest"));
        const qreal listBottom = listTop(screen) + list->height();
        // 39 and 40 cannot reach the top edge: the view stands at its end.
        QVERIFY(anchorInView(screen));
        QVERIFY(screen.vm->property("atBottom").toBool());

        // bob types: his line shows in full under the newest row.
        server.pushEvent(QJsonObject{{QStringLiteral("type"), QStringLiteral("typing")},
                                     {QStringLiteral("chatId"), team},
                                     {QStringLiteral("user"), server.user(c.bob)}});
        QQuickItem *typing = screen.find(QStringLiteral("typingLine"));
        QTRY_VERIFY(typing->isVisible());
        QTRY_VERIFY(bottomOf(typing) <= listBottom + 0.5);
        QVERIFY(anchorInView(screen));
        QVERIFY(screen.vm->property("atBottom").toBool());

        // A tall new message from alice: in full, the end still in view, no jump button.
        server.postMessage(team, c.alice, QStringLiteral("news 41\nsecond line\nthird line\nfourth line"));
        QTRY_COMPARE(screen.vm->timeline()->newestMessageId(), 41);
        QTRY_VERIFY(rowItem(list, screen.vm->timeline()->rowForMessage(41)));
        QTRY_VERIFY(bottomOf(rowItem(list, screen.vm->timeline()->rowForMessage(41))) <= listBottom + 0.5);
        QTRY_VERIFY(anchorInView(screen));
        QVERIFY(screen.vm->property("atBottom").toBool());
        QTest::qWait(300);
        QVERIFY(!jump->isVisible());
        QVERIFY(rowsInView(screen).contains(41));
        shootBoth(*screen.view, QStringLiteral("end_followed_after_unread"));

        // Reading older messages: an arrival moves nothing and the jump button shows.
        const QPointF over = list->mapToScene(QPointF(list->width() / 2, list->height() / 2));
        for (int i = 0; i < 4; ++i) {
            wheel(screen.view.get(), over, 120);
            QTest::qWait(30);
        }
        QTRY_VERIFY(!list->property("moving").toBool());
        QTRY_VERIFY(!screen.vm->property("atBottom").toBool());
        const QHash<qint64, qreal> before = rowsInView(screen);
        QVERIFY(!before.isEmpty());
        server.postMessage(team, c.alice, QStringLiteral("news 42"));
        QTRY_COMPARE(screen.vm->timeline()->newestMessageId(), 42);
        QTest::qWait(100);
        QCOMPARE(rowsInView(screen), before);
        QVERIFY(!screen.vm->property("atBottom").toBool());
        QTRY_VERIFY(jump->isVisible());

        // The button brings the end back, the newest message in full, and goes.
        UiTest::click(screen.view.get(), jump);
        QTRY_VERIFY(screen.vm->property("atBottom").toBool());
        QTRY_VERIFY(!jump->isVisible());
        QVERIFY(anchorInView(screen));
        QVERIFY(rowsInView(screen).contains(42));
    }

    // An agent session left at its newest end stays there while the user sends
    // and the agent works: the status, queue and build bars come and go above the
    // compose field, a queued prompt is edited to more lines while the agent's
    // messages come in, and each send and reply shows in full, with no jump
    // button at any point.
    void newestEndKeptThroughBarsAndSends()
    {
        Crew c;
        LocalServer &server = *c.shell.server;
        const qint64 session = server.createDirect(c.ann, c.bot);
        qint64 last = 0;
        for (int i = 1; i <= 30; ++i)
            last = server.postMessage(session, c.bot, QStringLiteral("line %1\nsecond line").arg(i))
                       .value(QStringLiteral("id")).toInteger();
        server.service().state.chats[session].reads[c.ann].lastReadId = last;   // read: it opens at its end
        c.shell.signIn(QStringLiteral("ann"));
        Store &store = *c.shell.store;
        store.setSelectedChatId(session);
        Screen screen(session, QSize(700, 520));
        TimelineModel *model = screen.vm->timeline();
        QTRY_VERIFY(model->newestMessageId() > 0);
        screen.finishOpening();
        QTRY_VERIFY(screen.vm->isSession());
        QQuickItem *list = screen.find(QStringLiteral("timelineList"));
        QQuickItem *jump = screen.find(QStringLiteral("jumpToNewest"));
        // The newest row whole above the bars, the anchor in view, no jump button.
        const auto atEnd = [&] {
            QQuickItem *newest = rowItem(list, model->rowCount() - 1);
            return newest && anchorInView(screen) && screen.vm->property("atBottom").toBool() && !jump->isVisible()
                   && bottomOf(newest) <= listTop(screen) + list->height() + 0.5;
        };
        const auto settled = [&](const char *step) {
            QTRY_VERIFY2(atEnd(), step);
            QTest::qWait(200);
            QVERIFY2(atEnd(), step);
        };
        const auto send = [&](const QString &text) {
            screen.vm->composeState()->setDraft(text);
            screen.vm->sendDraft();
        };
        settled("opened");
        server.holdTurns(session, true);
        send(QStringLiteral("question"));
        QTRY_VERIFY(screen.vm->bars()->working());
        settled("working");
        send(QStringLiteral("and then"));
        QTRY_COMPARE(screen.vm->bars()->backlogCount(), 1);
        settled("queued");
        server.setBuild(session, QStringLiteral("building"), 40, QStringLiteral("app"));
        QTRY_VERIFY(screen.vm->bars()->buildVisible());
        settled("building");
        shootBoth(*screen.view, QStringLiteral("end_kept_with_bars"));
        // Rows near the end change their height in place (a queued prompt edited to
        // more lines, then to one) while the agent's progress comes in below them.
        const qint64 queued = screen.vm->bars()->firstBacklogId().toLongLong();
        for (const QString &text : {QStringLiteral("and then\nwith\nthree more\nlines"), QStringLiteral("and then")}) {
            const QList<Message> shown = model->shownMessages();
            const auto it = std::find_if(shown.begin(), shown.end(), [&](const Message &m) { return m.id == queued; });
            QVERIFY(it != shown.end());
            QVERIFY(QCoro::waitFor(store.editMessage(*it, text)));
            server.agentPost(session, QStringLiteral("Step done: ") + text.left(8));
            settled("edited");
        }
        server.setBuild(session, QStringLiteral("done"), 100, QStringLiteral("app"));
        server.holdTurns(session, false);
        QTRY_VERIFY(!screen.vm->bars()->working() && screen.vm->bars()->backlogCount() == 0);
        settled("answered");
        const qint64 before = model->newestMessageId();
        send(QStringLiteral("thanks"));
        QTRY_VERIFY(model->newestMessageId() > before && !screen.vm->bars()->working());
        settled("sent again");
        Timing::instance().advance(91s);   // the finished build's line is cleared
        QTRY_VERIFY(!screen.vm->bars()->buildVisible());
        settled("build cleared");
        shootBoth(*screen.view, QStringLiteral("end_kept_after_replies"));
    }

    // Crew's rows over three days as the window shows them, the typing line, an
    // unsent message at the end, the jump button and scrolling to a message.
    void rowsTypingAndScrolling()
    {
        Timing::instance().setVirtual(true, local(2025, 3, 14, 10));
        Fmt::setLocaleOverride(QLocale(QLocale::English, QLocale::UnitedStates));
        Crew c;
        LocalServer &server = *c.shell.server;
        auto post = [&](qint64 sender, const QString &text, const QDateTime &at) {
            serverClockTo(server, at);
            return server.postMessage(c.crew, sender, text).value(QStringLiteral("id")).toInteger();
        };
        const qint64 a1 = post(c.bob, QStringLiteral("A1"), local(2025, 3, 12, 9, 0));
        post(c.bob, QStringLiteral("A2"), local(2025, 3, 12, 9, 1));
        post(c.cleo, QStringLiteral("B1"), local(2025, 3, 12, 9, 2));
        const qint64 a3 = post(c.bob, QStringLiteral("A3"), local(2025, 3, 12, 9, 3));
        post(c.bob, QStringLiteral("A4"), local(2025, 3, 13, 9, 0));
        const qint64 control = post(c.bot, QStringLiteral("\x02" "CCCTL {\"op\":\"status\"}"), local(2025, 3, 13, 9, 1));
        const qint64 mine = post(c.ann, QStringLiteral("mine"), local(2025, 3, 13, 9, 2));
        post(c.dan, QStringLiteral("\x02" "CCSYSMia reset the context"), local(2025, 3, 14, 9, 0));
        const qint64 c1 = post(c.cleo, QStringLiteral("C1"), local(2025, 3, 14, 9, 1));
        serverClockTo(server, local(2025, 3, 14, 10));
        c.shell.signIn(QStringLiteral("ann"));
        Store &store = *c.shell.store;
        store.setSelectedChatId(c.crew);

        Screen screen(c.crew, QSize(700, 430));
        TimelineModel *model = screen.vm->timeline();
        QAbstractItemModelTester tester(model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QTRY_COMPARE(model->newestMessageId(), c1);
        screen.finishOpening();
        QSignalSpy resets(model, &QAbstractItemModel::modelReset);

        // Top to bottom, with what each row shows.
        QQuickItem *list = screen.find(QStringLiteral("timelineList"));
        QStringList shown;
        for (int r = 0; r < model->rowCount(); ++r) {
            QMetaObject::invokeMethod(list, "positionViewAtIndex", Q_ARG(int, r), Q_ARG(int, 0));
            QQuickItem *row = rowItem(list, r);
            QVERIFY(row);
            const QModelIndex i = model->index(r);
            const QString kind = model->data(i, TimelineModel::KindRole).toString();
            if (kind == QLatin1String("day")) {
                shown << QStringLiteral("day:") + textOf(qobject_cast<QQuickItem *>(row->findChild<QObject *>(
                                                          QStringLiteral("dayLabel"))));
            } else if (kind == QLatin1String("note")) {
                auto *note = qobject_cast<QQuickItem *>(row->findChild<QObject *>(QStringLiteral("noteText")));
                QVERIFY(note);
                // Centred across the row.
                QVERIFY(qAbs(note->mapToItem(row, QPointF(note->width() / 2, 0)).x() - row->width() / 2) < 2);
                shown << QStringLiteral("note:") + textOf(note);
            } else {
                auto *bubble = qobject_cast<QQuickItem *>(UiTest::findObject(row, QStringLiteral("bubble")));
                auto *sender = qobject_cast<QQuickItem *>(UiTest::findObject(row, QStringLiteral("senderLine")));
                QVERIFY(bubble);
                QString s = model->data(i, TimelineModel::TextRole).toString();
                if (sender && sender->isVisible())
                    s += u'|' + textOf(sender->childItems().value(0));
                // Mine stands on the trailing side.
                const qreal middle = bubble->mapToItem(row, QPointF(bubble->width() / 2, 0)).x();
                if (middle > row->width() / 2)
                    s += QStringLiteral("|trailing");
                shown << s;
            }
        }
        const QString day12 = Fmt::day(local(2025, 3, 12));
        QCOMPARE(shown, (QStringList{QStringLiteral("day:") + day12, "A1|bob", "A2", "B1|cleo", "A3|bob",
                                     "day:Yesterday", "A4|bob", "mine|trailing", "day:Today",
                                     "note:Mia reset the context", "C1|cleo"}));
        QCOMPARE(model->rowForMessage(control), -1);
        QCOMPARE(model->data(model->index(model->rowForMessage(mine)), TimelineModel::IsMineRole).toBool(), true);
        QCOMPARE(model->rowForMessage(a1), 1);
        // Back down to the newest end with the wheel.
        const QPointF middle = list->mapToScene(QPointF(list->width() / 2, list->height() / 2));
        for (int i = 0; i < 40 && !list->property("atYEnd").toBool(); ++i) {
            wheel(screen.view.get(), middle, -120);
            QTest::qWait(30);
        }
        QTRY_VERIFY(!list->property("moving").toBool());
        QTRY_VERIFY(screen.vm->property("atBottom").toBool());

        // Three people typing: one accent italic line under the newest row, gone 5 s later.
        for (qint64 who : {c.cleo, c.bob, c.dan})
            server.pushEvent(QJsonObject{{QStringLiteral("type"), QStringLiteral("typing")},
                                         {QStringLiteral("chatId"), c.crew},
                                         {QStringLiteral("user"), server.user(who)}});
        QQuickItem *typing = screen.find(QStringLiteral("typingLine"));
        QTRY_COMPARE(textOf(typing), QStringLiteral("bob, cleo, dan are typing…"));
        QVERIFY(typing->property("font").value<QFont>().italic());
        QCOMPARE(typing->property("color").value<QColor>().name(), Theme::instance()->accentText().name());
        QTRY_VERIFY(typing->isVisible());
        QTest::qWait(100);
        QVERIFY(typing->mapToScene(QPointF(0, 0)).y()
                >= rowTop(screen, c1) + rowItem(list, model->rowForMessage(c1))->height());
        shootBoth(*screen.view, QStringLiteral("timeline_rows_typing"));
        // The store drops a mark on its check 5.2 s after it came.
        Timing::instance().advance(5200ms);
        QTRY_VERIFY(!typing->isVisible());
        QCOMPARE(screen.vm->typingLine(), QString());

        // "x" sent while the server holds the reply: at the end, under the one "Today".
        LocalServer::Fault slow;
        slow.method = "POST";
        slow.path = QStringLiteral("api/chats/%1/messages").arg(c.crew);
        slow.delayMs = 1500;
        server.addFault(slow);
        screen.vm->composeState()->setDraft(QStringLiteral("x"));
        screen.vm->sendDraft();
        QCOMPARE(model->newestMessageId() < 0, true);
        QCOMPARE(model->data(model->index(model->rowCount() - 1), TimelineModel::TextRole).toString(),
                 QStringLiteral("x"));
        int todays = 0;
        for (int r = 0; r < model->rowCount(); ++r)
            todays += model->data(model->index(r), TimelineModel::DayLabelRole).toString() == QLatin1String("Today");
        QCOMPARE(todays, 1);
        QTRY_VERIFY(model->newestMessageId() > 0);

        // Away from the end, the 40 x 40 button brings it back and goes.
        const QPointF over = list->mapToScene(QPointF(list->width() / 2, list->height() / 2));
        for (int i = 0; i < 5; ++i) {
            wheel(screen.view.get(), over, 120);
            QTest::qWait(30);
        }
        QTRY_VERIFY(!screen.vm->property("atBottom").toBool());
        QQuickItem *jump = screen.find(QStringLiteral("jumpToNewest"));
        QTRY_VERIFY(jump->isVisible());
        QCOMPARE(QSizeF(jump->width(), jump->height()), QSizeF(40, 40));
        QTest::qWait(300);
        shootBoth(*screen.view, QStringLiteral("timeline_jump_button"));
        UiTest::click(screen.view.get(), jump);
        QTRY_VERIFY(screen.vm->property("atBottom").toBool());
        QTRY_VERIFY(!jump->isVisible());

        // A scroll request centres its row and is cleared; an unknown id moves nothing.
        screen.vm->setScrollTarget(a3);
        QVERIFY(!screen.vm->scrollTarget().isValid());
        QTest::qWait(400);
        const qreal centre = rowTop(screen, a3) + rowItem(list, model->rowForMessage(a3))->height() / 2;
        QVERIFY(qAbs(centre - (listTop(screen) + list->height() / 2)) < 2);
        const qreal at = list->property("contentY").toReal();
        screen.vm->setScrollTarget(9999);
        QVERIFY(!screen.vm->scrollTarget().isValid());
        QTest::qWait(300);
        QCOMPARE(list->property("contentY").toReal(), at);
        QCOMPARE(resets.count(), 0);
    }

    // An hour after ann's last activity in a session holding context: the idle
    // bar, with no other event; its close, its plain reset.
    void idleResetBar()
    {
        Crew c;
        LocalServer &server = *c.shell.server;
        const qint64 session = server.createDirect(c.ann, c.bot);
        const qint64 start = Timing::instance().nowMs();
        const qint64 hour = 3600000;
        serverClockTo(server, QDateTime::fromMSecsSinceEpoch(start - hour + 3000));
        server.postMessage(session, c.ann, QStringLiteral("go"));
        serverClockTo(server, QDateTime::fromMSecsSinceEpoch(start - hour + 3500));
        server.postMessage(session, c.bot, QStringLiteral("done\n\x02" "CCTOK=1200,0,0"));
        serverClockTo(server, QDateTime::fromMSecsSinceEpoch(start));
        c.shell.signIn(QStringLiteral("ann"));
        Store &store = *c.shell.store;
        store.setSelectedChatId(session);
        auto to = [&](qint64 at) { Timing::instance().advance(std::chrono::milliseconds(at - Timing::instance().nowMs())); };
        // The requests to reset the context (the opening asks for the preferences too).
        const auto clears = [&] {
            QList<QJsonObject> out = controlRequests(server, session);
            out.removeIf([](const QJsonObject &r) { return r.value(QStringLiteral("op")).toString() != QLatin1String("clear"); });
            return out;
        };
        {
            Screen screen(session, QSize(700, 560));
            QTRY_VERIFY(screen.vm->timeline()->rowCount() > 0);
            screen.finishOpening();
            QTRY_COMPARE(screen.vm->bars()->contextText(), QStringLiteral("1.2k"));
            QVERIFY(!screen.vm->bars()->showIdleReset());
            // ann writes again from elsewhere: the hour starts over from that message.
            serverClockTo(server, QDateTime::fromMSecsSinceEpoch(start - hour + 4000));
            server.postMessage(session, c.ann, QStringLiteral("one more"));
            QTRY_COMPARE(store.userActivityAt(screen.vm->chat()), start - hour + 4000);
            to(start + 3000);
            QTest::qWait(50);
            QVERIFY(!screen.vm->bars()->showIdleReset());
            to(start + 3999);
            QTest::qWait(50);
            QVERIFY(!screen.vm->bars()->showIdleReset());
            QVERIFY(!screen.find(QStringLiteral("idleText"))->isVisible());
            to(start + 4000);
            QTRY_VERIFY(screen.find(QStringLiteral("idleText"))->isVisible());
            QCOMPARE(textOf(screen.find(QStringLiteral("idleText"))),
                     QStringLiteral("Pour économiser sur votre usage Claude Code, nous vous conseillons de "
                                    "réinitialiser votre contexte maintenant."));
            QCOMPARE(textOf(screen.find(QStringLiteral("idleResetText"))), QStringLiteral("Réinitialiser"));
            QCOMPARE(screen.find(QStringLiteral("idleResetText"))->property("color").value<QColor>(), QColor(Qt::white));
            QVERIFY(screen.find(QStringLiteral("idleKeep"))->findChild<QObject *>());
            QCOMPARE(UiTest::accessibleName(screen.find(QStringLiteral("idleClose"))).toString(),
                     QStringLiteral("Continuer sans réinitialiser"));
            QTest::qWait(300);
            shootBoth(*screen.view, QStringLiteral("idle_reset_bar"));
            UiTest::click(screen.view.get(), screen.find(QStringLiteral("idleClose")));
            QVERIFY(screen.vm->bars()->idleResetDismissed());
            QTRY_VERIFY(!screen.find(QStringLiteral("idleText"))->isVisible());
            QCOMPARE(clears().size(), 0);
        }
        Screen screen(session, QSize(700, 560));
        QTRY_VERIFY(screen.find(QStringLiteral("idleText"))->isVisible());
        UiTest::click(screen.view.get(), screen.find(QStringLiteral("idleReset")));
        QTRY_VERIFY(!screen.find(QStringLiteral("idleText"))->isVisible());
        QTRY_COMPARE(clears().size(), 1);
        const QJsonObject clear = clears().first();
        QCOMPARE(clear.value(QStringLiteral("op")).toString(), QStringLiteral("clear"));
        QCOMPARE(clear.value(QStringLiteral("chatId")).toInteger(), session);
        QCOMPARE(clear.value(QStringLiteral("name")).toString(), QStringLiteral("ann"));
        QVERIFY(!clear.contains(QStringLiteral("seed")));
        QTRY_COMPARE(textOf(screen.find(QStringLiteral("contextText"))), QStringLiteral("Context 0 token"));
        Screen again(session, QSize(700, 560));
        QTRY_VERIFY(again.vm->timeline()->rowCount() > 0);
        again.finishOpening();
        QVERIFY(!again.vm->bars()->showIdleReset());
        QVERIFY(!again.find(QStringLiteral("idleText"))->isVisible());
    }

    // The review sheets open while their lists hold something and empty them on
    // any dismissal; the paste probe runs on each return to the window.
    void composeFrameSheetsAndPaste()
    {
        Crew c;
        c.shell.server->postMessage(c.crew, c.bob, QStringLiteral("hello"));
        c.shell.signIn(QStringLiteral("ann"));
        QGuiApplication::clipboard()->clear();
        Screen screen(c.crew, QSize(800, 600));
        QTRY_VERIFY(screen.vm->timeline()->rowCount() > 0);
        screen.finishOpening();
        QVERIFY(!screen.vm->composeState()->canPasteImage());

        QImage img(40, 30, QImage::Format_RGB32);
        img.fill(Qt::red);
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        img.save(&buffer, "PNG");
        screen.vm->stageFiles({PendingFile::make("notes", QStringLiteral("a.txt"))});
        screen.vm->stageImages({PendingImage::make(png), PendingImage::make(png)});
        screen.vm->composeState()->setImageCaption(QStringLiteral("x"));
        QObject *imageSheet = UiTest::findObject(screen.view->rootObject(), QStringLiteral("imageSheet"));
        QObject *fileSheet = UiTest::findObject(screen.view->rootObject(), QStringLiteral("fileSheet"));
        QTRY_VERIFY(imageSheet->property("opened").toBool());
        QTest::keyClick(screen.view.get(), Qt::Key_Escape);
        QTRY_COMPARE(screen.vm->composeState()->pendingImageCount(), 0);
        QCOMPARE(screen.vm->composeState()->imageCaption(), QString());
        QCOMPARE(screen.vm->composeState()->pendingFileCount(), 1);
        // The file sheet, untouched, comes next; its own Escape empties it.
        QTRY_VERIFY(fileSheet->property("opened").toBool());
        screen.vm->composeState()->setFileCaption(QStringLiteral("y"));
        QTest::keyClick(screen.view.get(), Qt::Key_Escape);
        QTRY_COMPARE(screen.vm->composeState()->pendingFileCount(), 0);
        QCOMPARE(screen.vm->composeState()->fileCaption(), QString());

        // An image copied while another window is in front is pasteable on return.
        QWindow other;
        other.resize(100, 100);
        other.show();
        other.requestActivate();
        QTRY_VERIFY(!screen.view->isActive());
        auto *mime = new QMimeData;
        mime->setImageData(img);
        QGuiApplication::clipboard()->setMimeData(mime);
        QTest::qWait(50);
        QVERIFY(!screen.vm->composeState()->canPasteImage());
        screen.view->requestActivate();
        QTRY_VERIFY(screen.view->isActive());
        QTRY_VERIFY(screen.vm->composeState()->canPasteImage());
        QGuiApplication::clipboard()->clear();
    }

    // The chip's three sources, its menu and who may deploy.
    void deployChipSourcesAndSenders()
    {
        Crew c;
        LocalServer &server = *c.shell.server;
        const qint64 a = server.createDirect(c.ann, c.bot);
        const qint64 b = server.createDirect(c.ann, c.alice);
        server.postMessage(a, c.ann, QStringLiteral("ship it"));
        const QString site = QStringLiteral("http://127.0.0.1:%1/demo-site/").arg(server.port());
        server.postMessage(a, c.bot, QStringLiteral("Deployed\n[DEPLOY] {\"kind\":\"web\",\"url\":\"%1\"}").arg(site));
        server.postMessage(b, c.alice, QStringLiteral("hi"));
        server.postMessage(c.crew, c.bob, QStringLiteral("hello"));
        c.shell.signIn(QStringLiteral("ann"));
        Store *store = c.shell.store.get();
        QTemporaryDir pages;
        const QUrl page = standInPreviewPage(pages);
        auto menuTexts = [](QObject *menu) {
            QStringList out;
            const int n = menu->property("count").toInt();
            for (int i = 0; i < n; ++i) {
                QQuickItem *item = nullptr;
                QMetaObject::invokeMethod(menu, "itemAt", Q_RETURN_ARG(QQuickItem *, item), Q_ARG(int, i));
                if (item && item->property("visible").toBool())
                    out << item->property("text").toString();
            }
            return out;
        };
        auto menuItem = [](QObject *menu, const QString &text) -> QObject * {
            const int n = menu->property("count").toInt();
            for (int i = 0; i < n; ++i) {
                QQuickItem *item = nullptr;
                QMetaObject::invokeMethod(menu, "itemAt", Q_RETURN_ARG(QQuickItem *, item), Q_ARG(int, i));
                if (item && item->property("text").toString() == text)
                    return item;
            }
            return nullptr;
        };
        auto openMenu = [](Screen &screen) {
            QObject *menu = UiTest::findObject(screen.view->rootObject(), QStringLiteral("deployMenu"));
            QTest::mouseClick(screen.view.get(), Qt::RightButton, {},
                              screen.find(QStringLiteral("deployChip"))->mapToScene(QPointF(10, 10)).toPoint());
            QTest::qWaitFor([&] { return menu->property("opened").toBool(); });
            return menu;
        };
        {
            // Unseen: filled, "safari.fill", pulsing.
            Screen screen(a, QSize(1000, 600), page);
            QTRY_VERIFY(screen.vm->header()->deployUnseen());
            QQuickItem *chip = screen.find(QStringLiteral("deployChip"));
            QCOMPARE(chip->property("color").value<QColor>(), Theme::instance()->accentColor());
            QCOMPARE(screen.find(QStringLiteral("deployChipIcon"))->property("name").toString(), QStringLiteral("safari.fill"));
            qreal peak = 1;
            for (int i = 0; i < 20; ++i) {
                QTest::qWait(50);
                peak = std::max(peak, chip->scale());
            }
            QVERIFY(peak > 1.02);
            QVERIFY(peak <= 1.06);
            const auto latest = store->latestDeploy(a);
            QVERIFY(latest);
            UiTest::click(screen.view.get(), chip);
            QVERIFY(screen.vm->previewShown());
            QCOMPARE(store->seenDeploy().value(a), latest->msgId);
            QVERIFY(!screen.vm->header()->deployUnseen());
            QTRY_COMPARE(chip->scale(), 1.0);
        }
        QVERIFY(!store->previewRequest());

        {
            // B has no deploy of its own: the quiet chip offers A's, previewed for B.
            Screen screen(b, QSize(1000, 600), page);
            QTRY_VERIFY(screen.vm->header()->deployShown());
            QVERIFY(!screen.vm->header()->deployUnseen());
            QObject *menu = openMenu(screen);
            QVERIFY(menu->property("opened").toBool());
            QCOMPARE(menuTexts(menu), (QStringList{QStringLiteral("Aperçu + retours"), QStringLiteral("Ouvrir dans Safari")}));
            QVERIFY(UiTest::saveShot(*screen.view, QStringLiteral("deploy_menu_web")));
            QMetaObject::invokeMethod(menuItem(menu, QStringLiteral("Ouvrir dans Safari")), "triggered");
            QCOMPARE(c.shell.opener->opened.value(c.shell.opener->opened.size() - 1), QUrl(site));
            QMetaObject::invokeMethod(menu, "close");
            UiTest::click(screen.view.get(), screen.find(QStringLiteral("deployChip")));
            QVERIFY(screen.vm->previewShown());
            QCOMPARE(screen.vm->previewUrl(), QUrl(site));
            QCOMPARE(store->previewRequest()->chatId, b);
        }

        // An app deploy in A: "Update", and its menu holds only "Installer".
        server.postMessage(a, c.bot, QStringLiteral("[DEPLOY] {\"kind\":\"app\",\"url\":\"HTTPS://example.invalid/app.zip\"}"));
        {
            Screen screen(a, QSize(1000, 600), page);
            QTRY_COMPARE(textOf(screen.find(QStringLiteral("deployChipText"))), QStringLiteral("Update"));
            QCOMPARE(screen.find(QStringLiteral("deployChipIcon"))->property("name").toString(),
                     QStringLiteral("arrow.down.app.fill"));
            QObject *menu = openMenu(screen);
            QVERIFY(menu->property("opened").toBool());
            QCOMPARE(menuTexts(menu), QStringList{QStringLiteral("Installer")});
            QMetaObject::invokeMethod(menuItem(menu, QStringLiteral("Installer")), "triggered");
            QCOMPARE(c.shell.opener->opened.last(), QUrl(QStringLiteral("https://example.invalid/app.zip")));
            QTRY_VERIFY(!screen.vm->header()->deployUnseen());
        }

        // In Crew a person's deploy line is an ordinary message; the bot's counts.
        const QString other = QStringLiteral("http://127.0.0.1:%1/elsewhere/").arg(server.port());
        const int notices = int(c.shell.notifier->posted.size());
        Screen screen(c.crew, QSize(1000, 600), page);
        QTRY_VERIFY(screen.vm->timeline()->rowCount() > 0);
        server.postMessage(c.crew, c.alice, QStringLiteral("Deployed\n[DEPLOY] {\"kind\":\"web\",\"url\":\"%1\"}").arg(other));
        QTRY_VERIFY(screen.vm->timeline()->shownMessages().last().senderId == c.alice);
        QTest::qWait(100);
        QVERIFY(!store->deployByChat().contains(c.crew));
        QVERIFY(!store->latestDeploy(c.crew));
        QVERIFY(!screen.vm->header()->deployUnseen());
        for (int i = notices; i < c.shell.notifier->posted.size(); ++i)
            QVERIFY(!c.shell.notifier->posted.at(i).identifier.startsWith(QStringLiteral("deploy-")));
        UiTest::click(screen.view.get(), screen.find(QStringLiteral("deployChip")));
        QVERIFY(screen.vm->previewUrl() != QUrl(other));
        screen.vm->closePreview();
        server.postMessage(c.crew, c.bot, QStringLiteral("Deployed\n[DEPLOY] {\"kind\":\"web\",\"url\":\"%1\"}").arg(other));
        QTRY_VERIFY(screen.vm->header()->deployUnseen());
        QVERIFY(store->deployByChat().contains(c.crew));
        UiTest::click(screen.view.get(), screen.find(QStringLiteral("deployChip")));
        QCOMPARE(screen.vm->previewUrl(), QUrl(other));
        screen.view.reset();

        // A fresh start over the same installation keeps it seen.
        c.shell.controller.reset();
        AppController::setInstance(nullptr);
        StoreForeign::setInstance(nullptr);
        c.shell.store.reset();
        store = &c.shell.startStore();
        QTRY_VERIFY_WITH_TIMEOUT(store->latestDeploy(a).has_value(), 10000);
        {
            Screen screenA(a, QSize(1000, 600), page);
            QTRY_VERIFY(screenA.vm->header()->deployShown());
            QVERIFY(!screenA.vm->header()->deployUnseen());
            QCOMPARE(screenA.find(QStringLiteral("deployChip"))->property("color").value<QColor>(),
                     Theme::instance()->material());
        }
    }
};

QTEST_MAIN(TstChatViewFlow)
#include "tst_chat_view_flow.moc"
