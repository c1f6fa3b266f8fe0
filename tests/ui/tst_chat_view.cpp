// The conversation screen offscreen over a real Store and the local chat
// server: opening and read marking, the kept draft, the header, the bars and
// the compose stand-in, with screenshots in light and dark.
#include "ChatViewKit.h"

#include <QAbstractItemModelTester>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <algorithm>

using namespace ChatViewKit;

// Plays user sessions against the conversation screen and checks the results in the view model, in
// the QML items found by object name, in the Store and in the logs of the local server. A slot
// seeds history on a fresh Crew's server, signs in as ann so the Store fills from there, then
// opens a Screen, usually waiting for timeline rows before calling finishOpening(). Input then
// arrives as clicks, keys, view model calls or posts from the server's side. Immediate effects are
// compared directly; those that need the event loop or the server are awaited with QTRY macros.
// The slots share no fixture, but the Timing and Theme singletons live on across them, so a slot
// must not leave those changed.
class TstChatView : public QObject {
    Q_OBJECT
private slots:
    // Qt Test runs this before each slot and cleanup() after it, also when the slot failed, so a
    // slot never inherits another's clock. The virtual clock starts at the present UTC time and is
    // moved by Timing's advance(); QTest::qWait() still waits in real time.
    void init() { Timing::instance().setVirtual(true, QDateTime::currentDateTimeUtc()); }
    void cleanup() { Timing::instance().setVirtual(false); }

    // The draft and the selected chat go into the Store before the Screen exists, because the test
    // is about what the screen picks up while opening. The Screen lives in an inner block so that
    // it is destroyed before the final look at the stored drafts.
    void opensMarksReadAndKeepsDraft()
    {
        Crew c;
        for (int i = 0; i < 60; ++i)
            c.shell.server->postMessage(c.crew, i % 2 ? c.alice : c.bob, QStringLiteral("line %1").arg(i + 1));
        c.shell.signIn(QStringLiteral("ann"));
        Store &store = *c.shell.store;
        store.mutateChatDrafts([&](auto &d) { d.insert(c.crew, QStringLiteral("hello")); });
        store.setSelectedChatId(c.crew);
        {
            Screen screen(c.crew);
            QVERIFY(screen.vm);
            // The kept text shows before the history arrives.
            QCOMPARE(textOf(screen.find(QStringLiteral("composeInput"))), QStringLiteral("hello"));
            // The tester checks the model's rules on its change signals and reports a breach as a
            // test failure. Attached before the rows are awaited, it also watches the older page
            // and the sent message arrive. It is declared after the Screen and so is destroyed
            // before the model it watches.
            QAbstractItemModelTester tester(screen.vm->timeline(), QAbstractItemModelTester::FailureReportingMode::QtTest);
            QTRY_VERIFY(screen.vm->timeline()->rowCount() > 0);
            screen.finishOpening();
            QVERIFY(screen.vm->appeared());
            QVERIFY(screen.vm->hasMore());
            QCOMPARE(screen.vm->timeline()->newestMessageId(), 60);
            QTRY_VERIFY(screen.find(QStringLiteral("composeInput"))->hasActiveFocus());
            QCOMPARE(textOf(screen.find(QStringLiteral("chatTitle"))), QStringLiteral("Crew"));
            QCOMPARE(textOf(screen.find(QStringLiteral("chatSubtitle"))), QStringLiteral("4 participants"));
            // The read frame for the newest message went out.
            QTRY_VERIFY([&] {
                // The lambda is called inside the macro's expression, so each retry scans the log
                // anew. The direction is the server's: "in" is a frame it received from the
                // client.
                for (const auto &f : c.shell.server->frameLog())
                    if (f.dir == QLatin1String("in") && f.payload.contains("\"read\"") && f.payload.contains("60"))
                        return true;
                return false;
            }());
            QVERIFY(UiTest::saveShot(*screen.view, QStringLiteral("chat_opened_light")));
            Theme::instance()->setDesign(QStringLiteral("Grey"));
            // A short real wait lets the scene repaint in the new design before it is grabbed.
            QTest::qWait(30);
            QVERIFY(UiTest::saveShot(*screen.view, QStringLiteral("chat_opened_dark")));
            // Theme is a singleton, so the design is put back here; otherwise the later shots, in
            // this slot and the next ones, would be taken in the dark design.
            Theme::instance()->setDesign(QString());

            // Scrolling up to the spinner loads the page before 11.
            auto *list = screen.find(QStringLiteral("timelineList"));
            QVERIFY(list);
            // Moving the list to its top is the whole trigger; nothing asks the view model for
            // more. Message 1 getting a row proves the older page arrived, and as it is the oldest
            // one, hasMore() must then turn false.
            QMetaObject::invokeMethod(list, "positionViewAtBeginning");
            QTRY_VERIFY(screen.vm->timeline()->rowForMessage(1) >= 0);
            QTRY_VERIFY(!screen.vm->hasMore());
            // Loading the older page must not pull the view back to the newest end. The jump
            // button is visible in this state, and clicking it makes atBottom true again.
            QVERIFY(!screen.vm->property("atBottom").toBool());
            QVERIFY(screen.find(QStringLiteral("jumpToNewest"))->isVisible());
            UiTest::click(screen.view.get(), screen.find(QStringLiteral("jumpToNewest")));
            QTRY_VERIFY(screen.vm->property("atBottom").toBool());

            // Return sends; the draft is cleared and stays cleared.
            screen.vm->composeState()->setDraft(QStringLiteral("hi"));
            // Key events go to the window and from there to the item with active focus, so the
            // input has to hold the focus before Return is pressed, whatever the click on the jump
            // button did to it.
            screen.find(QStringLiteral("composeInput"))->forceActiveFocus();
            QTest::keyClick(screen.view.get(), Qt::Key_Return);
            QTRY_VERIFY(screen.vm->timeline()->shownMessages().last().text == QLatin1String("hi"));
            QCOMPARE(screen.vm->composeState()->draft(), QString());
            // Shift+Return breaks the line.
            screen.vm->composeState()->setDraft(QStringLiteral("a"));
            auto *input = screen.find(QStringLiteral("composeInput"));
            // The draft was set from code, so the cursor is placed by hand after the "a". The line
            // break goes in at the cursor: at position 1 the result is "a\n", at position 0 it
            // would be "\na".
            input->setProperty("cursorPosition", 1);
            QTest::keyClick(screen.view.get(), Qt::Key_Return, Qt::ShiftModifier);
            QCOMPARE(screen.vm->composeState()->draft(), QStringLiteral("a\n"));
            // Emptied while the screen is still open, so that closing it has no text to keep. The
            // check after the block would otherwise find "a\n" stored for this chat.
            screen.vm->composeState()->setDraft(QString());
        }
        // Looks for the key itself: an emptied draft must leave no entry behind, not an entry with
        // empty text.
        QVERIFY(!store.chatDrafts().contains(c.crew));
    }

    // Covers the life of a scroll request: it is used up inside setScrollTarget(), since
    // scrollTarget() is already invalid on the next line without any wait. That holds for message
    // 5 of the 40 and also for 9999, which no message has, so an unknown id cannot stay pending.
    // Where the list comes to rest is measured in pinnedBar() and queuedBarCentresFromTheTop().
    void scrollTargetCentresAndClears()
    {
        Crew c;
        for (int i = 0; i < 40; ++i)
            c.shell.server->postMessage(c.crew, c.bob, QStringLiteral("row %1").arg(i + 1));
        c.shell.signIn(QStringLiteral("ann"));
        Screen screen(c.crew);
        QTRY_VERIFY(screen.vm->timeline()->rowCount() > 0);
        screen.finishOpening();
        screen.vm->setScrollTarget(5);
        QVERIFY(!screen.vm->scrollTarget().isValid());
        screen.vm->setScrollTarget(9999);
        QVERIFY(!screen.vm->scrollTarget().isValid());
    }

    void agentBars()
    {
        Crew c;
        // A direct chat with the bot is what the view model reports as a session, and that brings
        // the agent bars and the effort hotkeys. The one message posted below gives the timeline
        // the row the opening waits for.
        const qint64 session = c.shell.server->createDirect(c.ann, c.bot);
        c.shell.server->postMessage(session, c.ann, QStringLiteral("build it"));
        c.shell.signIn(QStringLiteral("ann"));
        Store &store = *c.shell.store;
        Screen screen(session, QSize(700, 600));
        QTRY_VERIFY(screen.vm->timeline()->rowCount() > 0);
        screen.finishOpening();
        QTRY_VERIFY(screen.vm->isSession());
        // A fresh context: the 3-point sliver.
        store.mutateCcContextStats([&](auto &all) { all[session] = CCContextStat{0, 0, 0, 0}; });
        QTRY_COMPARE(textOf(screen.find(QStringLiteral("contextText"))), QStringLiteral("Context 0 token"));
        QCOMPARE(textOf(screen.find(QStringLiteral("contextPercent"))), QStringLiteral("0%"));
        // With zero tokens the gauge keeps a width of 3, so an empty context still shows a mark
        // instead of nothing.
        QCOMPARE(screen.find(QStringLiteral("contextGauge"))->width(), 3.0);
        // Larger counts are shortened to whole thousands, 123456 to "123k", while the 4520 in
        // modelAndEffortMenu() keeps one decimal and reads "4.5k".
        store.mutateCcContextStats([&](auto &all) { all[session] = CCContextStat{123456, 0, 0, 0}; });
        QTRY_COMPARE(textOf(screen.find(QStringLiteral("contextText"))), QStringLiteral("Context 123k token"));
        QCOMPARE(textOf(screen.find(QStringLiteral("contextPercent"))), QStringLiteral("12%"));

        // One row per build phase: the name of the shot, the status put into the Store and the
        // line expected from it. The percentage is part of the text only while building: 42
        // appears as "42%", but the 80 of the deploying row shows in the bar's fill alone.
        const struct {
            const char *shot;
            BuildStatus status;
            QString line;
        } steps[] = {
            {"build_waiting", {QStringLiteral("waiting"), {}, {}}, QStringLiteral("Waiting for build to finish…")},
            {"build_building", {QStringLiteral("building"), 42, QStringLiteral("app")}, QStringLiteral("Compiling app… 42%")},
            {"build_deploying", {QStringLiteral("deploying"), 80, QStringLiteral("web")}, QStringLiteral("Deploying web…")},
        };
        for (const auto &step : steps) {
            store.mutateBuilds([&](auto &all) { all[session] = step.status; });
            QTRY_COMPARE(textOf(screen.find(QStringLiteral("buildLine"))), step.line);
            // Gives the bar time to settle after the text has changed. The last round matters
            // beyond its shot, as the fill is measured right after the loop.
            QTest::qWait(300);
            QVERIFY(UiTest::saveShot(*screen.view, QString::fromLatin1(step.shot)));
        }
        // The loop ended on the deploying row with 80 percent, so the fill must be 0.8 of its
        // track; a track 500 wide would need a fill of 400.
        QCOMPARE(screen.find(QStringLiteral("buildFill"))->width(), screen.find(QStringLiteral("buildTrack"))->width() * 0.8);
        // No entry for the session means no build, and that alone hides the line.
        store.mutateBuilds([&](auto &all) { all.remove(session); });
        QTRY_VERIFY(!screen.find(QStringLiteral("buildLine"))->isVisible());

        // Effort hotkeys: typed into the focused input, taken with no text focus.
        auto seteffort = [&] {
            // Counts the logged requests whose body mentions the word; the comparison yields 0 or
            // 1 and is added as a number. The counts below are running totals since the server
            // started, not per key.
            int n = 0;
            for (const auto &e : c.shell.server->requestLog())
                n += e.event == QLatin1String("request") && e.body.contains("seteffort");
            return n;
        };
        auto *input = screen.find(QStringLiteral("composeInput"));
        // The same key is pressed twice, first with the input focused and then without. The first
        // press must become text and leave the effort alone; the draft is then cleared so that the
        // second press starts from an empty input.
        input->forceActiveFocus();
        QTest::keyClick(screen.view.get(), Qt::Key_H, Qt::NoModifier);
        QCOMPARE(screen.vm->composeState()->draft(), QStringLiteral("h"));
        screen.vm->composeState()->setDraft(QString());
        // Moves the active focus to the root item, away from the input. Without this the next H
        // would be typed again instead of being taken as a hotkey.
        screen.view->rootObject()->forceActiveFocus();
        QVERIFY(!input->hasActiveFocus());
        QTest::keyClick(screen.view.get(), Qt::Key_H, Qt::NoModifier);
        // The badge changes in the Store as soon as the key is handled, so it is compared without
        // waiting. The request needs the event loop to reach the server and is awaited.
        QCOMPARE(store.ccBadgeEffort(session), Config::CCEffort(Config::CCEffort::high));
        QTRY_COMPARE(seteffort(), 1);
        // L on its own would set the effort to low, so a modified L that got through would show as
        // a change from high.
        for (auto mod : {Qt::ShiftModifier, Qt::ControlModifier, Qt::AltModifier, Qt::MetaModifier}) {
            QTest::keyClick(screen.view.get(), Qt::Key_L, mod);
            QCOMPARE(store.ccBadgeEffort(session), Config::CCEffort(Config::CCEffort::high));
        }
        // Caps Lock gives the text "L" without a Shift modifier, so the key code and the modifiers
        // have to decide, not the letter's case. The event is built by hand because keyClick()
        // derives the text from the key. sendEvent() does not take ownership, so it can live on
        // the stack.
        QKeyEvent caps(QEvent::KeyPress, Qt::Key_L, Qt::NoModifier, QStringLiteral("L"));
        QCoreApplication::sendEvent(screen.view.get(), &caps);
        QCOMPARE(store.ccBadgeEffort(session), Config::CCEffort(Config::CCEffort::low));
        // Two requests in total: one for H and one for this L. The four modified presses in
        // between have added none.
        QTRY_COMPARE(seteffort(), 2);
        QVERIFY(UiTest::saveShot(*screen.view, QStringLiteral("agent_bars")));
    }

    void pinnedBar()
    {
        Crew c;
        for (int i = 0; i < 60; ++i)
            c.shell.server->postMessage(c.crew, c.bob, QStringLiteral("row %1").arg(i + 1));
        // The only message from ann, placed between 60 earlier and 30 later rows so that there is
        // history on both sides and the list has room to centre it.
        c.shell.server->postMessage(c.crew, c.ann, QStringLiteral("see https://www.Example.com/Guide"));
        for (int i = 0; i < 30; ++i)
            c.shell.server->postMessage(c.crew, c.bob, QStringLiteral("later %1").arg(i + 1));
        c.shell.signIn(QStringLiteral("ann"));
        Store &store = *c.shell.store;
        Screen screen(c.crew);
        QTRY_VERIFY(screen.vm->timeline()->rowCount() > 0);
        screen.finishOpening();
        QVERIFY(!screen.find(QStringLiteral("pinnedBar"))->isVisible());

        Message see;
        // Ann sent a single message here, so the sender is enough to find it. The copy taken from
        // the timeline carries the id the server gave it, which the row lookup and the request
        // path below use.
        for (const Message &m : screen.vm->timeline()->shownMessages())
            if (m.senderId == c.ann)
                see = m;
        store.setPinned(see, true);
        QTRY_VERIFY(screen.vm->pinned()->shown());
        QVERIFY(screen.find(QStringLiteral("pinnedBar"))->isVisible());
        QCOMPARE(textOf(screen.find(QStringLiteral("pinnedSender"))), QStringLiteral("You"));
        QCOMPARE(textOf(screen.find(QStringLiteral("pinnedText"))), QStringLiteral("see example.com/guide"));
        shootBoth(*screen.view, QStringLiteral("pinned_bar"));

        // A click on the card centres the pinned message and clears the request.
        auto *list = screen.find(QStringLiteral("timelineList"));
        // The row index is looked up while the view rests, to be compared with what lies in the
        // middle after the click.
        const int row = screen.vm->timeline()->rowForMessage(see.id);
        // Two signals are expected from one click: one when the target is set and one when it is
        // cleared again. Both have fired by the time click() returns.
        QSignalSpy scrolls(screen.vm, &ChatViewModel::scrollTargetChanged);
        UiTest::click(screen.view.get(), screen.find(QStringLiteral("pinnedCard")));
        QCOMPARE(scrolls.count(), 2);
        QVERIFY(!screen.vm->scrollTarget().isValid());
        // The request is already cleared here, but the list may still be moving towards the row.
        QTest::qWait(400);
        // Returns the row found dy away from the middle of the visible list. indexAt() expects
        // content coordinates, so the scroll offset contentY is added to half the height; it
        // answers -1 where no row lies.
        auto rowAt = [&](qreal dy) {
            int r = -1;
            QMetaObject::invokeMethod(list, "indexAt", Q_RETURN_ARG(int, r), Q_ARG(qreal, list->width() / 2),
                                      Q_ARG(qreal, list->property("contentY").toReal() + list->height() / 2 + dy));
            return r;
        };
        // The exact middle can fall between two rows or just beside the target, so three points 12
        // apart are tried and one hit is enough.
        QVERIFY(rowAt(-12) == row || rowAt(0) == row || rowAt(12) == row);

        // A refused unpin keeps the card and leaves the server's error in the store.
        LocalServer::Fault locked;
        // Answers the unpin request with status 500 and a JSON error; the star stands for the
        // message id. The fault is spent after one request, which is why the second click below
        // goes through.
        locked.method = "POST";
        locked.path = QStringLiteral("api/messages/*/unpin");
        locked.status = 500;
        locked.body = R"({"error":"locked"})";
        c.shell.server->addFault(locked);
        UiTest::click(screen.view.get(), screen.find(QStringLiteral("pinnedUnpin")));
        // The text comes from the "error" field of the reply's body. lastError() is optional, and
        // value_or() lets the comparison run while nothing has been reported yet.
        QTRY_COMPARE(store.lastError().value_or(QString()), QStringLiteral("locked"));
        QVERIFY(screen.vm->pinned()->shown());
        // Still the two signals of the earlier click: the unpin button sits with the card but must
        // not also start a scroll.
        QCOMPARE(scrolls.count(), 2);
        UiTest::click(screen.view.get(), screen.find(QStringLiteral("pinnedUnpin")));
        QTRY_VERIFY(!screen.vm->pinned()->shown());
        // Both attempts reached the server, the refused one and the one that succeeded, so the
        // client neither retried by itself nor swallowed the second click.
        QCOMPARE(requestsWith(*c.shell.server, QStringLiteral("api/messages/%1/unpin").arg(see.id)), 2);
        QVERIFY(!screen.find(QStringLiteral("pinnedBar"))->isVisible());

        // A photo without caption, pinned by someone else.
        Message photo = see;
        // No message has this id, so the card has to be drawn from the pinned copy in the chat
        // summary and cannot look the message up in the history.
        photo.id = 9999;
        photo.senderId = c.bob;
        photo.senderName = QStringLiteral("bob");
        photo.text.clear();
        // The media field is optional and has to hold a value before its kind can be set through
        // the arrow. With the text cleared, the card has only the kind to describe and falls back
        // to the photo label.
        photo.media = MediaInfo{};
        photo.media->kind = QStringLiteral("image");
        // Written straight into the Store's chat list, without the server, which knows nothing of
        // this message.
        store.mutateChats([&](ChatList &all) {
            for (ChatSummary &chat : all)
                if (chat.id == c.crew)
                    chat.pinnedMessage = photo;
        });
        QTRY_COMPARE(screen.vm->pinned()->sender(), QStringLiteral("bob"));
        QCOMPARE(screen.vm->pinned()->text(), QStringLiteral("📷 Photo"));
    }

    // The card follows its message: bob's edit shows on it, his delete takes it
    // away, and so does an unpin made elsewhere; a conversation not open follows too.
    void pinnedCardFollowsItsMessage()
    {
        Crew c;
        // The ids are kept from the server's replies because the edits, pins and deletes below
        // address the messages by them.
        const qint64 plan = c.shell.server->postMessage(c.crew, c.bob, QStringLiteral("Launch plan v1"))["id"].toInteger();
        const qint64 other = c.shell.server->postMessage(c.crew, c.cleo, QStringLiteral("Checklist"))["id"].toInteger();
        const qint64 direct = c.shell.server->createDirect(c.ann, c.bob);
        const qint64 aside = c.shell.server->postMessage(direct, c.bob, QStringLiteral("Just between us"))["id"].toInteger();
        c.shell.signIn(QStringLiteral("ann"));
        Store &store = *c.shell.store;
        // A second client with bob's own token. What he does goes through the server and comes
        // back to ann's Store as it would from another device, with no local shortcut.
        // QCoro::waitFor() runs an event loop until the call is done, but ann's side may learn of
        // it later, hence the QTRY checks.
        const Api bob(QUrl(c.shell.base()), c.shell.server->tokenFor(c.bob));
        QCoro::waitFor(bob.setPinned(plan, true));
        QCoro::waitFor(bob.setPinned(aside, true));
        auto pinnedIn = [&](qint64 chat) {
            const ChatSummary *s = findChatIn(store, chat);
            return s && s->pinnedMessage ? s->pinnedMessage->text : QStringLiteral("<none>");
        };
        QTRY_COMPARE(pinnedIn(direct), QStringLiteral("Just between us"));
        store.setSelectedChatId(c.crew);
        Screen screen(c.crew, QSize(800, 600));
        QTRY_VERIFY(screen.vm->pinned()->shown());
        screen.finishOpening();
        QCOMPARE(textOf(screen.find(QStringLiteral("pinnedText"))), QStringLiteral("Launch plan v1"));

        QCoro::waitFor(bob.edit(plan, QStringLiteral("Launch plan v2")));
        QTRY_COMPARE(textOf(screen.find(QStringLiteral("pinnedText"))), QStringLiteral("Launch plan v2"));
        // The edit has to land in the summary's own copy of the pinned message too, not just in
        // the card.
        QCOMPARE(pinnedIn(c.crew), QStringLiteral("Launch plan v2"));
        shootBoth(*screen.view, QStringLiteral("pinned_card_edited"));
        QCoro::waitFor(bob.deleteMessage(plan));
        // Deleting is enough to remove the pin; no unpin request is sent for it.
        QTRY_VERIFY(!screen.vm->pinned()->shown());
        QVERIFY(!screen.find(QStringLiteral("pinnedBar"))->isVisible());
        QCOMPARE(pinnedIn(c.crew), QStringLiteral("<none>"));

        // Pinned and unpinned from bob's side.
        QCoro::waitFor(bob.setPinned(other, true));
        QTRY_COMPARE(textOf(screen.find(QStringLiteral("pinnedText"))), QStringLiteral("Checklist"));
        QCoro::waitFor(bob.setPinned(other, false));
        QTRY_VERIFY(!screen.find(QStringLiteral("pinnedBar"))->isVisible());

        // A conversation whose history is not loaded: its pin follows anyway.
        store.mutateMessages([&](auto &all) { all.remove(direct); });
        // The chat's messages have just been removed from the Store, so there is no loaded history
        // to take the new text from; it can only show if the event updates the summary's pinned
        // copy directly.
        QCoro::waitFor(bob.edit(aside, QStringLiteral("Just between us, edited")));
        QTRY_COMPARE(pinnedIn(direct), QStringLiteral("Just between us, edited"));
        QCoro::waitFor(bob.deleteMessage(aside));
        QTRY_COMPARE(pinnedIn(direct), QStringLiteral("<none>"));
    }

    void modelAndEffortMenu()
    {
        Crew c;
        const qint64 session = c.shell.server->createDirect(c.ann, c.bot);
        c.shell.server->postMessage(session, c.ann, QStringLiteral("build it"));
        const qint64 direct = c.shell.server->createDirect(c.ann, c.bob);
        c.shell.server->postMessage(direct, c.bob, QStringLiteral("hi"));
        c.shell.signIn(QStringLiteral("ann"));
        Store &store = *c.shell.store;
        {
            // A person's conversation shows no context bar until numbers come.
            QTRY_VERIFY(findChatIn(store, direct));
            // The chat must be in the Store before its screen opens, hence the wait above. This
            // Screen is confined to the block so that it is gone when the session's screen opens.
            Screen screen(direct, QSize(700, 500));
            QTRY_VERIFY(screen.vm->timeline());
            QVERIFY(!screen.find(QStringLiteral("modelBadge"))->isVisible());
            // The numbers alone bring the context bar up, in a chat that is no agent session.
            store.mutateCcContextStats([&](auto &all) { all[direct] = CCContextStat{4520, 0, 0, 0}; });
            QTRY_VERIFY(screen.find(QStringLiteral("modelBadge"))->isVisible());
            QCOMPARE(textOf(screen.find(QStringLiteral("contextText"))), QStringLiteral("Context 4.5k token"));
        }
        Screen screen(session, QSize(700, 600));
        QTRY_VERIFY(screen.vm->timeline()->rowCount() > 0);
        screen.finishOpening();
        QTRY_VERIFY(screen.vm->bars()->contextShown());
        // The opening fetched the session's preferences and the host's models by
        // itself: the default model is the host's, with no settings sheet opened.
        for (int i = 0; i < 100 && store.defaultModelName() != QLatin1String("Opus 4.8"); ++i) {
            // Work scheduled on the virtual clock stands still until the clock is advanced, while
            // the network needs real time, so both are stepped together. The loop stops as soon as
            // the name is there and gives up after 100 rounds: ten virtual seconds, but only about
            // one real second.
            Timing::instance().advance(100ms);
            QTest::qWait(10);
        }
        QCOMPARE(store.defaultModelName(), QStringLiteral("Opus 4.8"));
        // Counted over the whole slot, so the person's chat opened earlier did not ask for
        // preferences, and the session asked once.
        QCOMPARE(requestsWith(*c.shell.server, QString(), "getprefs"), 1);

        QStringList efforts;
        for (const QVariant &item : screen.vm->bars()->effortItems())
            efforts << item.toMap().value(QStringLiteral("text")).toString();
        QCOMPARE(efforts, (QStringList{"Low  (L)", "Medium  (M)", "High  (H)", "Extra high  (E)", "Max  (X)"}));
        // The first entry stands for using the default. Nothing has been chosen for this session
        // yet, so it is the selected one and carries the default model's name.
        const QVariantMap inherit = screen.vm->bars()->modelItems().first().toMap();
        QCOMPARE(inherit.value(QStringLiteral("text")).toString(), QStringLiteral("Opus 4.8 (default)"));
        QVERIFY(inherit.value(QStringLiteral("selected")).toBool());
        QCOMPARE(screen.vm->bars()->modelMenuTitle(), QStringLiteral("Model · Opus 4.8"));
        QCOMPARE(screen.vm->bars()->effortMenuTitle(), QStringLiteral("Effort · Medium"));

        // The badge opens the menu; its "Model" and "Effort" entries open their
        // submenus every time, and a choice closes the whole menu. The badge follows
        // the choice at once, and the choice is posted.
        auto *badge = screen.find(QStringLiteral("modelBadge"));
        UiTest::click(screen.view.get(), badge);
        auto *menu = UiTest::findObject(screen.view->rootObject(), QStringLiteral("prefsMenu"));
        QVERIFY(menu);
        QTRY_VERIFY(menu->property("opened").toBool());
        QVERIFY(UiTest::saveShot(*screen.view, QStringLiteral("model_menu")));
        // Finds the visible menu entry that opens the given submenu, walking the items breadth
        // first. It starts at the window's content item because Qt Quick popups are placed in an
        // overlay beside the root object, not below it.
        const auto entryOf = [&](const char *submenu) -> QQuickItem * {
            QObject *sub = UiTest::findObject(screen.view->rootObject(), QLatin1String(submenu));
            QList<QQuickItem *> items{screen.view->contentItem()};
            while (!items.isEmpty()) {
                QQuickItem *item = items.takeFirst();
                // The test on sub is needed: an item without a subMenu property yields a null
                // pointer, so with a submenu that was not found the first visible item would count
                // as a match.
                if (sub && item->isVisible() && item->property("subMenu").value<QObject *>() == sub)
                    return item;
                items << item->childItems();
            }
            return nullptr;
        };
        // Plays one full choice: open the menu if needed, open the submenu, click the item and
        // wait until both are gone. It returns nothing because the QVERIFY macros leave a function
        // with a plain return.
        const auto choose = [&](const char *submenu, const QString &item) {
            // The first call finds the menu still open from the screenshot. Later calls find it
            // closed by the previous choice, and clicking the badge opens it again.
            if (!menu->property("opened").toBool())
                UiTest::click(screen.view.get(), badge);
            QTRY_VERIFY(menu->property("opened").toBool());
            QQuickItem *entry = nullptr;
            // The assignment is repeated on each try until the entry exists and is visible; the
            // extra parentheses mark it as intended.
            QTRY_VERIFY((entry = entryOf(submenu)));
            UiTest::click(screen.view.get(), entry);
            QObject *sub = UiTest::findObject(screen.view->rootObject(), QLatin1String(submenu));
            QTRY_VERIFY(sub->property("opened").toBool());
            QVERIFY(menu->property("visible").toBool());
            QQuickItem *choice = nullptr;
            // The null test comes first, so isVisible() is not called before the item has been
            // found.
            QTRY_VERIFY((choice = qobject_cast<QQuickItem *>(UiTest::findObject(screen.view->rootObject(), item)))
                        && choice->isVisible());
            UiTest::click(screen.view.get(), choice);
            // Waits on visible rather than opened: in Qt Quick Controls opened already drops when
            // closing begins, while visible stays true until the closing is finished. The next
            // choose() thus starts from a menu that is fully closed.
            QTRY_VERIFY(!sub->property("visible").toBool());
            QTRY_VERIFY(!menu->property("visible").toBool());
        };
        choose("modelMenu", QStringLiteral("modelItem:claude-sonnet-4-6"));
        QTRY_COMPARE(screen.vm->bars()->badgeModel(), QStringLiteral("claude-sonnet-4-6"));
        QCOMPARE(screen.vm->bars()->modelMenuTitle(), QStringLiteral("Model · Sonnet 4.6"));
        QTRY_COMPARE(requestsWith(*c.shell.server, QString(), "setmodel"), 1);
        // The chosen model's name appears in exactly one request, so the choice was posted once.
        QCOMPARE(requestsWith(*c.shell.server, QString(), "claude-sonnet-4-6"), 1);
        choose("effortMenu", QStringLiteral("effortItem:xhigh"));
        QCOMPARE(screen.vm->bars()->badgeEffort(), QStringLiteral("xhigh"));
        QTRY_COMPARE(requestsWith(*c.shell.server, QString(), "seteffort"), 1);
        QCOMPARE(screen.vm->bars()->effortMenuTitle(), QStringLiteral("Effort · Extra high"));
        // A second effort choice straight after the first makes sure that the submenu can be
        // opened again.
        choose("effortMenu", QStringLiteral("effortItem:low"));
        QCOMPARE(screen.vm->bars()->badgeEffort(), QStringLiteral("low"));
        QVERIFY(UiTest::saveShot(*screen.view, QStringLiteral("model_badge_after")));
    }

    void dockedPreviewAndSettings()
    {
        Crew c;
        const qint64 a = c.shell.server->createDirect(c.ann, c.bot);
        c.shell.server->postMessage(a, c.ann, QStringLiteral("ship it"));
        // The address points at the local server's own port, which is known only once it runs. The
        // preview name, the requested address and the opener are all compared with this string.
        const QString site = QStringLiteral("http://127.0.0.1:%1/demo-site/").arg(c.shell.server->port());
        // The deploy is announced inside a normal agent message, as a line with the marker
        // followed by JSON. Its kind decides the chip: "web" gives "Preview", while the "app"
        // posted near the end gives "Update".
        c.shell.server->agentPost(a, QStringLiteral("Deployed\n[DEPLOY] {\"kind\":\"web\",\"url\":\"%1\"}").arg(site));
        c.shell.signIn(QStringLiteral("ann"));
        Store &store = *c.shell.store;
        store.setSelectedChatId(a);

        // The preview slot shows a small page with a text field in place of the web view.
        QTemporaryDir dir;
        // The file lives in a temporary directory declared before the Screen, so it outlasts the
        // view that loads it.
        QFile page(dir.filePath(QStringLiteral("Page.qml")));
        QVERIFY(page.open(QIODevice::WriteOnly));
        // The page declares url, name, chatId and closed(). Emitting closed() is what ends the
        // preview when its grey square is tapped. The text field is there for the focus check
        // further down.
        page.write("import QtQuick\nimport QtQuick.Controls.Basic\n"
                   "Rectangle {\n  id: page\n  property url url\n  property string name\n  property double chatId\n"
                   "  signal closed()\n  color: \"#f4f4f4\"\n"
                   "  Text { x: 16; y: 16; text: parent.url; textFormat: Text.PlainText }\n"
                   "  TextField { objectName: \"note\"; x: 16; y: 48; width: 200 }\n"
                   "  Rectangle { objectName: \"previewClose\"; anchors.right: parent.right; width: 24; height: 24;"
                   " color: \"#888888\"; TapHandler { onTapped: page.closed() } }\n}\n");
        // Closing flushes the written text to disk; the QML engine reads the file by its address
        // and must find it complete.
        page.close();

        Screen screen(a, QSize(1100, 700), QUrl::fromLocalFile(page.fileName()));
        QTRY_VERIFY(screen.vm->timeline()->rowCount() > 0);
        screen.finishOpening();
        QTRY_VERIFY(screen.vm->header()->deployUnseen());
        QCOMPARE(textOf(screen.find(QStringLiteral("deployChipText"))), QStringLiteral("Preview"));
        const auto latest = store.latestDeploy(a);
        QVERIFY(latest);

        auto *column = screen.find(QStringLiteral("conversationColumn"));
        // With nothing docked, the conversation fills the window's 1100. Docking narrows it to 420
        // and leaves 680 beside it.
        QCOMPARE(column->width(), 1100.0);
        QVERIFY(!screen.find(QStringLiteral("dockedBar"))->isVisible());
        UiTest::click(screen.view.get(), screen.find(QStringLiteral("deployChip")));
        QVERIFY(screen.vm->previewShown());
        QVERIFY(!screen.vm->settingsShown());
        QCOMPARE(screen.vm->previewUrl(), QUrl(site));
        QVERIFY(!screen.vm->header()->deployUnseen());
        // Opening the preview records the deploy's message id as seen, which is what takes the
        // unseen mark off the chip.
        QCOMPARE(store.seenDeploy().value(a), latest->msgId);
        QTRY_COMPARE(column->width(), 420.0);
        QTRY_VERIFY(screen.find(QStringLiteral("previewName")));
        QCOMPARE(textOf(screen.find(QStringLiteral("previewName"))), site.mid(7));
        QCOMPARE(textOf(screen.find(QStringLiteral("dockedTitle"))), screen.vm->header()->title());
        QVERIFY(screen.find(QStringLiteral("dockedBar"))->isVisible());
        shootBoth(*screen.view, QStringLiteral("docked_preview"));

        // Typing into the page's field is typing, not an effort hotkey.
        auto *note = screen.find(QStringLiteral("note"));
        QVERIFY(note);
        // This chat is an agent session, so H would be taken as an effort hotkey if the field did
        // not have the active focus. The page is not part of the compose area, so the rule has to
        // hold for text fields in general.
        UiTest::click(screen.view.get(), note);
        QTRY_VERIFY(note->hasActiveFocus());
        QTest::keyClick(screen.view.get(), Qt::Key_H);
        QCOMPARE(note->property("text").toString(), QStringLiteral("h"));
        QCOMPARE(requestsWith(*c.shell.server, QString(), "seteffort"), 0);

        // Settings asked for while the preview is docked wait behind it.
        UiTest::click(screen.view.get(), screen.find(QStringLiteral("chatHeaderWho")));
        QVERIFY(screen.vm->settingsShown());
        // The request is remembered in settingsShown() while the slot stays hidden. Closing the
        // preview then uncovers the settings without a second click.
        QVERIFY(!screen.find(QStringLiteral("settingsSlot"))->isVisible());
        UiTest::click(screen.view.get(), screen.find(QStringLiteral("previewClose")));
        QVERIFY(!screen.vm->previewShown());
        QVERIFY(screen.find(QStringLiteral("settingsSlot"))->isVisible());
        // One docked pane gives way to the other, so the conversation does not return to full
        // width in between.
        QCOMPARE(column->width(), 420.0);
        shootBoth(*screen.view, QStringLiteral("docked_settings"));
        // "Retour" closes both.
        UiTest::click(screen.view.get(), screen.find(QStringLiteral("deployChip")));
        QVERIFY(screen.vm->previewShown());
        // The settings are still open underneath the preview that has just been reopened, so this
        // one click has two things to close.
        UiTest::click(screen.view.get(), screen.find(QStringLiteral("dockedBack")));
        QVERIFY(!screen.vm->previewShown());
        QVERIFY(!screen.vm->settingsShown());
        QTRY_COMPARE(column->width(), 1100.0);

        // The menu's outside open hands the address to the system's opener.
        auto *menu = UiTest::findObject(screen.view->rootObject(), QStringLiteral("deployMenu"));
        QVERIFY(menu);
        // mouseClick() takes window coordinates, so a point 10 by 10 inside the chip is mapped to
        // the scene first.
        QTest::mouseClick(screen.view.get(), Qt::RightButton, {},
                          screen.find(QStringLiteral("deployChip"))->mapToScene(QPointF(10, 10)).toPoint());
        QTRY_VERIFY(menu->property("opened").toBool());
        QVERIFY(UiTest::saveShot(*screen.view, QStringLiteral("deploy_menu")));
        QMetaObject::invokeMethod(menu, "close");
        // Called directly after the menu has been closed; the menu itself is only opened for its
        // screenshot.
        screen.vm->header()->openDeployExternally();
        // Compares the complete list: a single entry also proves that the earlier left click on
        // the chip stayed inside the preview and did not go to the system.
        QCOMPARE(c.shell.opener->opened, QList<QUrl>{QUrl(site)});

        // An app deploy: "Update", handed to the opener with its scheme lower-cased.
        c.shell.server->agentPost(a, QStringLiteral("[DEPLOY] {\"kind\":\"app\",\"url\":\"HTTPS://example.invalid/app.zip\"}"));
        QTRY_COMPARE(textOf(screen.find(QStringLiteral("deployChipText"))), QStringLiteral("Update"));
        UiTest::click(screen.view.get(), screen.find(QStringLiteral("deployChip")));
        QCOMPARE(c.shell.opener->opened.last(), QUrl(QStringLiteral("https://example.invalid/app.zip")));
        // An app deploy goes to the opener alone; a click on the chip shows no preview for it.
        QVERIFY(!screen.vm->previewShown());

        // Leaving the conversation closes its preview.
        store.setPreviewRequest(WebPreviewRequest::make(QUrl(site), QStringLiteral("x"), a));
        QTRY_VERIFY(screen.find(QStringLiteral("previewSlot")));
        // Destroys the view while the Screen object stays, so no item may be looked up through it
        // from here on. The request just placed in the Store belongs to this chat and must go with
        // the view.
        screen.view.reset();
        QVERIFY(!store.previewRequest());
    }

    void headerAndKeysOutsideSessions()
    {
        Crew c;
        // Set before signing in, so the flag is already there when the chat loads; it adds the
        // second part of the subtitle.
        c.shell.server->setTovakAgent(c.crew, true);
        c.shell.server->postMessage(c.crew, c.bob, QStringLiteral("hello"));
        const qint64 session = c.shell.server->createDirect(c.ann, c.bot);
        c.shell.server->postMessage(session, c.ann, QStringLiteral("go"));
        // A direct chat of ann with herself, used for the singular form "1 participant".
        const qint64 saved = c.shell.server->createDirect(c.ann, c.ann);
        c.shell.signIn(QStringLiteral("ann"));
        Store &store = *c.shell.store;
        auto seteffort = [&] { return requestsWith(*c.shell.server, QString(), "seteffort"); };
        {
            Screen screen(c.crew);
            QTRY_VERIFY(screen.vm->timeline()->rowCount() > 0);
            screen.finishOpening();
            QCOMPARE(textOf(screen.find(QStringLiteral("chatSubtitle"))),
                     QStringLiteral("4 participants · Brightpilot active"));
            // Switched while the screen is open: the subtitle has to be rebuilt at once, not on
            // the next opening. The count is translated, the second part stays as it is.
            store.setLanguage(AppLanguage::fromRawValue(QStringLiteral("de")).value());
            QTRY_COMPARE(textOf(screen.find(QStringLiteral("chatSubtitle"))),
                         QStringLiteral("4 Teilnehmer · Brightpilot active"));
            // The later checks in this slot compare English texts, so the language goes back
            // first.
            store.setLanguage(AppLanguage::fromRawValue(QStringLiteral("en")).value());
            // Not an agent session: the letter keys pass untouched.
            screen.view->rootObject()->forceActiveFocus();
            QTest::keyClick(screen.view.get(), Qt::Key_H);
            // Nothing should happen, and that cannot be awaited with QTRY. The pause gives a
            // wrongly sent request time to reach the log before the count is read.
            QTest::qWait(50);
            QCOMPARE(seteffort(), 0);
            QCOMPARE(store.ccBadgeEffort(c.crew), Config::CCEffort(Config::CCEffort::medium));
            // The header docks the settings; a second click keeps them open.
            UiTest::click(screen.view.get(), screen.find(QStringLiteral("chatHeaderWho")));
            UiTest::click(screen.view.get(), screen.find(QStringLiteral("chatHeaderWho")));
            // The second click must not act as a toggle; the settings still belong to this chat.
            QCOMPARE(store.chatSettingsChatId(), std::optional<qint64>(c.crew));
            QVERIFY(screen.find(QStringLiteral("settingsSlot"))->isVisible());
            QTRY_COMPARE(screen.find(QStringLiteral("conversationColumn"))->width(), 420.0);
            QCOMPARE(textOf(screen.find(QStringLiteral("dockedTitle"))), QStringLiteral("Crew"));
            UiTest::click(screen.view.get(), screen.find(QStringLiteral("dockedBack")));
            QVERIFY(!store.chatSettingsChatId());
        }
        {
            Screen screen(saved, QSize(600, 400));
            // finishOpening() is not needed here, as only the header is looked at.
            QTRY_COMPARE(textOf(screen.find(QStringLiteral("chatSubtitle"))), QStringLiteral("1 participant"));
        }
        {
            // The agent at work: a spinner right of the title.
            Screen screen(session, QSize(700, 500));
            QTRY_VERIFY(screen.vm->timeline()->rowCount() > 0);
            screen.finishOpening();
            QVERIFY(!screen.find(QStringLiteral("workingSpinner"))->isVisible());
            // The spinner reacts to the agent's progress message arriving while the screen is
            // open; beforehand it is checked to be hidden.
            c.shell.server->agentPost(session, QStringLiteral("💭 Claude is working…\nreading"));
            QTRY_VERIFY(screen.find(QStringLiteral("workingSpinner"))->isVisible());
            QVERIFY(UiTest::saveShot(*screen.view, QStringLiteral("header_working")));
        }
        // With the session's screen gone, its keys are gone too.
        QWindow other;
        other.show();
        QVERIFY(QTest::qWaitForWindowExposed(&other));
        // The key goes to a window that has nothing to do with the chat. A handler that outlived
        // its screen and still listened to the whole application would change the effort or post a
        // request, and both are checked.
        QTest::keyClick(&other, Qt::Key_H);
        QTest::qWait(50);
        QCOMPARE(seteffort(), 0);
        QCOMPARE(store.ccBadgeEffort(session), Config::CCEffort(Config::CCEffort::medium));
    }

    void statusAndQueuedBars()
    {
        Crew c;
        const qint64 session = c.shell.server->createDirect(c.ann, c.bot);
        c.shell.server->postMessage(session, c.ann, QStringLiteral("hello"));
        c.shell.signIn(QStringLiteral("ann"));
        Screen screen(session, QSize(700, 600));
        QTRY_VERIFY(screen.vm->timeline()->rowCount() > 0);
        screen.finishOpening();
        QTRY_VERIFY(screen.vm->isSession());
        // Set before the first prompt; otherwise the agent's turn could end before the working
        // state has been looked at.
        c.shell.server->holdTurns(session, true);
        // Sends through the view model with the same draft a user would type, so no focus or key
        // events are involved.
        auto send = [&](const QString &text) {
            screen.vm->composeState()->setDraft(text);
            screen.vm->sendDraft();
        };

        // A held turn: working, with the newest status line of the bot's message.
        send(QStringLiteral("first"));
        QTRY_VERIFY(screen.vm->bars()->working());
        // The line is the newest progress line of the agent's working message: the
        // held turn's own, then a newer one.
        QTRY_COMPARE(textOf(screen.find(QStringLiteral("statusLine"))), QStringLiteral("Reading the project"));
        // The last progress line counts, with its tabs and spaces trimmed; the marker line after
        // it is not shown. The literal is split after \x02 because a hex escape takes in all hex
        // digits that follow, and the C's would become part of the number.
        c.shell.server->agentPost(session, QStringLiteral("💭 Claude is working…\nfirst step\n\t  second step \t\n\x02" "CCMSG=1"));
        QTRY_COMPARE(textOf(screen.find(QStringLiteral("statusLine"))), QStringLiteral("second step"));
        QCOMPARE(c.shell.store->ccStatusLine(session), std::optional<QString>(QStringLiteral("second step")));
        QVERIFY(screen.find(QStringLiteral("stopButton"))->isVisible());
        // The working bars move: their heights change over half a second.
        QQuickItem *bars = screen.find(QStringLiteral("statusBars"));
        QVERIFY(bars && bars->isVisible());
        // Reads the current heights of the bars. Children without width are skipped, since a QML
        // Repeater is itself a child item of the row and would be counted with them.
        const auto heights = [bars] {
            QList<qreal> h;
            for (QQuickItem *b : bars->childItems())
                if (b->width() > 0)
                    h << b->height();
            return h;
        };
        QCOMPARE(heights().size(), 5);
        // Six samples, the first and five more at 100 ms steps. One that differs from the first is
        // enough, as an animation may pass the same heights again.
        QList<QList<qreal>> seen{heights()};
        for (int i = 0; i < 5; ++i) {
            QTest::qWait(100);
            seen << heights();
        }
        QVERIFY2(std::any_of(seen.cbegin(), seen.cend(), [&](const QList<qreal> &h) { return h != seen.first(); }),
                 "the working bars did not move");
        QTest::qWait(300);
        shootBoth(*screen.view, QStringLiteral("agent_status"));

        // Stop: "Stopping…" at once, the request carries the conversation; the
        // turn's end removes the bar.
        UiTest::click(screen.view.get(), screen.find(QStringLiteral("stopButton")));
        // Compared without waiting: the text has to change from the click itself, before the
        // server has answered.
        QCOMPARE(textOf(screen.find(QStringLiteral("statusLine"))), QStringLiteral("Stopping…"));
        // The control request travels inside a message: its JSON is escaped there.
        auto stops = [&] {
            // Counts the requests that carry both the stop operation and this chat's id. The raw
            // strings keep the backslashes, because the JSON is text inside another JSON body: the
            // search is for \"op\":\"stop\", not for "op":"stop".
            int n = 0;
            for (const auto &e : c.shell.server->requestLog())
                n += e.event == QLatin1String("request") && e.body.contains("CCCTL")
                     && e.body.contains(R"(\"op\":\"stop\")")
                     && e.body.contains(QStringLiteral(R"(\"chatId\":%1)").arg(session).toUtf8());
            return n;
        };
        QTRY_COMPARE(stops(), 1);
        QTRY_VERIFY(!screen.vm->bars()->working());
        // The flag has to fall with the end of the turn, or the next turn would begin as if it
        // were already being stopped.
        QVERIFY(!screen.vm->bars()->stopRequested());
        // Idle: the bars stand still.
        const QList<qreal> idle = heights();
        QTest::qWait(500);
        QCOMPARE(heights(), idle);

        // The next held turn shows the stop button again; two prompts wait behind it.
        send(QStringLiteral("second"));
        // Stopping ended one turn but did not lift the hold, so this prompt is held as well.
        QTRY_VERIFY(screen.vm->bars()->working());
        QTRY_VERIFY(screen.find(QStringLiteral("stopButton"))->isVisible());
        send(QStringLiteral("P1"));
        send(QStringLiteral("P2"));
        // "second" is the turn that is running and does not count; P1 and P2 wait behind it.
        QTRY_COMPARE(screen.vm->bars()->backlogCount(), 2);
        QCOMPARE(textOf(screen.find(QStringLiteral("backlogText"))),
                 QStringLiteral("2 messages queued — handled one by one, in order"));
        QTest::qWait(300);
        QVERIFY(UiTest::saveShot(*screen.view, QStringLiteral("queued_bar")));
        QSignalSpy scrolls(screen.vm, &ChatViewModel::scrollTargetChanged);
        UiTest::click(screen.view.get(), screen.find(QStringLiteral("backlogText")));
        // Set and cleared once, as with the pinned card.
        QCOMPARE(scrolls.count(), 2);
        // Releasing for one turn at a time: P1 taken, then P2.
        c.shell.server->holdTurns(session, false);
        // Holding again right after the release, with no event loop in between, lets the running
        // turn end and catches the next one. P1 thus leaves the queue and becomes the held turn,
        // so the count goes from 2 to 1 and not to 0.
        c.shell.server->holdTurns(session, true);
        QTRY_COMPARE(screen.vm->bars()->backlogCount(), 1);
        QCOMPARE(textOf(screen.find(QStringLiteral("backlogText"))), QStringLiteral("1 message queued — runs next"));
        c.shell.server->holdTurns(session, false);
        QTRY_COMPARE(screen.vm->bars()->backlogCount(), 0);
        QTRY_VERIFY(!screen.find(QStringLiteral("backlogText"))->isVisible());
    }

    // "n messages queued" brings the first queued prompt to the same place from the top
    // of the history as from its newest end, though the rows passed on the way were not
    // laid out when the move began.
    void queuedBarCentresFromTheTop()
    {
        Crew c;
        const qint64 session = c.shell.server->createDirect(c.ann, c.bot);
        // Three-line messages make the history much taller than the 600 high window, so its top
        // and its newest end are far apart. A check further down confirms that the queued prompt
        // is out of view from the top.
        for (int i = 0; i < 18; ++i)
            c.shell.server->postMessage(session, i % 2 ? c.bot : c.ann,
                                        QStringLiteral("message %1\nits second line\nand its third").arg(i + 1));
        c.shell.signIn(QStringLiteral("ann"));
        Screen screen(session, QSize(700, 600));
        QTRY_VERIFY(screen.vm->timeline()->rowCount() > 0);
        screen.finishOpening();
        QTRY_VERIFY(screen.vm->isSession());
        c.shell.server->holdTurns(session, true);
        auto send = [&](const QString &text) {
            screen.vm->composeState()->setDraft(text);
            screen.vm->sendDraft();
        };
        // This prompt becomes the held turn, so the two sent after it are the ones that queue.
        send(QStringLiteral("start"));
        QTRY_VERIFY(screen.vm->bars()->working());
        QStringList lines;
        for (int i = 0; i < 10; ++i)
            lines << QStringLiteral("line %1 of the long prompt").arg(i + 1);
        // The joined text is also the key by which promptCentre() recognises the row, so no other
        // message may have the same text.
        const QString longPrompt = lines.join(QLatin1Char('\n'));
        send(longPrompt);
        send(QStringLiteral("short prompt"));
        QTRY_COMPARE(screen.vm->bars()->backlogCount(), 2);
        QTest::qWait(300);

        auto *list = screen.find(QStringLiteral("timelineList"));
        QVERIFY(list);
        // The long prompt's row: its centre from the list's top.
        const auto promptCentre = [&]() -> qreal {
            // Searches the list's content breadth first for the text item of the long prompt. A
            // ListView builds rows only near the visible part, so the row may not exist at all,
            // and the result is then -1.
            auto *content = list->property("contentItem").value<QQuickItem *>();
            QList<QQuickItem *> todo{content};
            while (!todo.isEmpty()) {
                QQuickItem *item = todo.takeFirst();
                if (item->objectName() == QLatin1String("messageText") && item->property("plainText").toString() == longPrompt) {
                    QQuickItem *row = item;
                    // Climbs from the text item to the direct child of the content item, which is
                    // the whole row. Measuring the text alone would give a different middle.
                    while (row->parentItem() && row->parentItem() != content)
                        row = row->parentItem();
                    // Mapped into the list's coordinates: a row 200 high whose top lies 150 below
                    // the list's top gives 250. A row above the view gives a negative value, so a
                    // negative result means out of view in either case.
                    return row->mapToItem(list, QPointF(0, row->height() / 2)).y();
                }
                todo << item->childItems();
            }
            return -1;
        };
        const auto jump = [&] {
            UiTest::click(screen.view.get(), screen.find(QStringLiteral("backlogText")));
            QTest::qWait(1200);  // the move and its corrections
            return promptCentre();
        };
        // The jump from the newest end sets the reference that the jump from the top is compared
        // with.
        const qreal fromEnd = jump();
        QVERIFY(fromEnd >= 0);
        // Up to the top with the wheel, as the user scrolls.
        const QPointF over = list->mapToScene(QPointF(list->width() / 2, list->height() / 2));
        // Stops as soon as the list reports its beginning and after 80 turns at the latest. The
        // short wait lets each wheel event take effect before the next.
        for (int i = 0; i < 80 && !list->property("atYBeginning").toBool(); ++i) {
            wheel(screen.view.get(), over, 360);
            QTest::qWait(20);
        }
        // The wheel's flick comes to rest at the top. Under load the view can keep it
        // flagged as moving there until the next input; a press ends it, so the
        // test ends it as a press would once the list rests.
        qreal lastY = list->property("contentY").toReal();
        // Runs on the real clock, which the virtual one does not affect, and measures how long
        // contentY has stayed unchanged.
        QElapsedTimer still;
        still.start();
        // Ends when the list no longer reports movement or when its position has been still for
        // more than 500 ms, and fails after ten seconds. Each change of contentY restarts the
        // timer, so a slow flick is not mistaken for rest.
        QVERIFY(QTest::qWaitFor([&] {
            const qreal y = list->property("contentY").toReal();
            if (y != lastY) {
                lastY = y;
                still.restart();
            }
            return !list->property("moving").toBool() || still.elapsed() > 500;
        }, 10000));
        if (list->property("moving").toBool())
            QMetaObject::invokeMethod(list, "cancelFlick");
        QTRY_VERIFY(!list->property("moving").toBool());
        QTest::qWait(300);
        // The second jump proves something only if the prompt is out of view now: either its row
        // is not built or above the top, or its middle lies below the list's lower edge.
        QVERIFY(promptCentre() < 0 || promptCentre() > list->height());
        const qreal fromTop = jump();
        // The two positions may differ by up to 3, which leaves room for rounding but not for a
        // row whose height was estimated wrongly on the way. The message prints both values and
        // the list's height.
        QVERIFY2(qAbs(fromTop - fromEnd) <= 3,
                 qPrintable(QStringLiteral("from the top %1, from the end %2 (list %3 high)")
                                .arg(fromTop).arg(fromEnd).arg(list->height())));
        QVERIFY(UiTest::saveShot(*screen.view, QStringLiteral("queued_jump_from_top")));
        c.shell.server->holdTurns(session, false);
    }
};

// Supplies main(), which creates the application object and runs the private slots. The include
// after it is needed because a class with Q_OBJECT declared in a source file has its moc output
// compiled into that same file, after the class.
QTEST_MAIN(TstChatView)
#include "tst_chat_view.moc"
