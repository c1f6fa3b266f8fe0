// What a bubble derives from its message and the store, over a real Store fed
// with records: senders, widths, time placement, copyable text, the quote of an
// answered prompt, and the timeline's rows following the agent state.
#include "StoreTestKit.h"

#include "chat/BubbleInfo.h"
#include "chat/TimelineModel.h"
#include "util/Timing.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTest>

namespace {

// The fields are filled by position: after id and name come six empty braces, so a field added to
// User or moved within it has to be followed here.
User user(qint64 id, const QString &name) { return User{id, name, {}, {}, {}, {}, {}, {}}; }

// Every message built here lands in conversation 42 unless told otherwise, the id the two timeline
// tests give their conversation, so messages and summary meet in the store without more arguments.
Message msg(qint64 id, qint64 sender, const QString &name, const QString &text, qint64 chat = 42)
{
    Message m;
    m.id = id;
    m.chatId = chat;
    m.senderId = sender;
    m.senderName = name;
    m.text = text;
    // Each id is one minute later than the one before, so id order and time order agree: id 10 is
    // dated 600'000 ms after the base. A test that needs the two to differ must set createdAt
    // itself.
    m.createdAt = 1'700'000'000'000 + id * 60'000;
    // A negative id marks a copy that is not sent yet, as msg(-3, ...) in answeredPrompt does.
    m.isPending = id < 0;
    return m;
}

// Width and height stay unset when left out, which is how a file or a voice message is built
// below; zero would be a different case, a size that is given but unusable.
MediaInfo media(const QString &kind, std::optional<qint64> w = std::nullopt, std::optional<qint64> h = std::nullopt)
{
    MediaInfo m;
    m.kind = kind;
    m.url = QStringLiteral("/media/a");
    m.width = w;
    m.height = h;
    return m;
}

// No check in these tests looks at a colour. derive() takes two palettes, and the same one is
// passed for both.
const StylePalette kPalette{Qt::blue, Qt::gray, Qt::blue};

} // namespace

class TstBubbleInfo : public QObject {
    Q_OBJECT
private slots:
    // Messages go straight into derive() and are never put into the store, so their ids need not
    // be unique: 40 is used both for the album of files and for the emoji text. The empty
    // PromptIndex keeps quotes out of the results.
    void derivedValues()
    {
        StoreFixture fx;
        auto store = fx.start();
        store->setMe(user(1, "ann"));
        store->setAgentId(4);
        // The agent's id 4 is not in this list, so the second sender case shows that isBot holds
        // for the agent as well, while the first shows that a listed bot is not taken for the
        // agent.
        store->setBotIds({5});
        const PromptIndex none;

        // Senders: every bot is "Claude"; a person keeps their name.
        BubbleInfo bot = Bubble::derive(*store, msg(20, 5, "proj-bot", "hi"), none, kPalette, kPalette, false);
        QVERIFY(bot.isBot && !bot.isAgent);
        QCOMPARE(bot.displayName, QStringLiteral("Claude"));
        BubbleInfo agent = Bubble::derive(*store, msg(21, 4, "Claude Code", "hi"), none, kPalette, kPalette, false);
        QVERIFY(agent.isBot && agent.isAgent);
        QCOMPARE(Bubble::derive(*store, msg(22, 2, "alice", "hi"), none, kPalette, kPalette, false).displayName,
                 QStringLiteral("alice"));

        // Widths, time placement and copying by attachment.
        struct Case {
            // The name is what a failed check prints; all the rows share the same four check
            // lines, which could not tell them apart otherwise.
            const char *name;
            Message m;
            double width;
            bool inlineTime, mediaOnly, copyable;
        };
        Message album3 = msg(30, 2, "alice", "");
        album3.album = QList<MediaInfo>{media("image", 10, 10), media("image", 10, 10), media("image", 10, 10)};
        Message landscape = msg(31, 2, "alice", "");
        landscape.media = media("image", 1000, 500);
        Message portrait = msg(32, 2, "alice", "caption");
        portrait.media = media("image", 600, 1200);
        // A voice message has no text of its own. Its transcript alone makes it copyable, while
        // the picture without a caption and the file, which have neither, are not.
        Message voice = msg(33, 2, "alice", "");
        voice.media = media("audio");
        voice.transcript = QStringLiteral("hello there");
        Message file = msg(34, 2, "alice", "");
        file.media = media("file");
        Message files = msg(40, 2, "alice", "");
        files.album = QList<MediaInfo>{media("file"), media("file")};
        // The capital letter matters: kinds are compared exactly, so this is not a picture and
        // gets the width of a file chip, 256, rather than the 266 of a landscape picture.
        Message odd = msg(41, 2, "alice", "");
        odd.media = media("Image");
        // With a single picture beside a text, the expected values are those of the plain text
        // row: full width 380, time inline, not media only.
        Message albumOne = msg(35, 2, "alice", "text");
        albumOne.album = QList<MediaInfo>{media("image", 10, 10)};
        // Single attachments are their display size plus 6: a 1000 x 500 picture is shown 260 wide
        // and gives 266, a 600 x 1200 one is shown 200 wide and gives 206, a voice message 220 and
        // 226. The album of files is 250 plus 24. In the last two rows a pipe alone leaves the
        // time inline, but a real table moves it out although the width stays 380.
        const QList<Case> cases{
            {"album of three", album3, 266, false, false, false},
            {"landscape picture", landscape, 266, false, true, false},
            {"portrait with caption", portrait, 206, true, false, true},
            {"voice with transcript", voice, 226, false, true, true},
            // A file chip is 250 wide: 3 points of bubble either side, or the
            // bubble's padding around a list of chips.
            {"file", file, 256, false, true, false},
            {"kind shown as a file", odd, 256, false, true, false},
            {"album of files", files, 274, false, false, false},
            {"album of one with text", albumOne, 380, true, false, true},
            {"text", msg(36, 2, "alice", "a | b"), 380, true, false, true},
            {"table", msg(37, 2, "alice", "a|b\n-|-\n1|2"), 380, false, false, true},
        };
        for (const Case &c : cases) {
            const BubbleInfo info = Bubble::derive(*store, c.m, none, kPalette, kPalette, false);
            // The widths are doubles compared exactly, which works because the expected values are
            // whole numbers. A derivation that gave fractions would need a tolerance here.
            QVERIFY2(info.bubbleMaxWidth == c.width, c.name);
            QVERIFY2(info.inlineTime == c.inlineTime, c.name);
            QVERIFY2(info.mediaOnly == c.mediaOnly, c.name);
            QVERIFY2(info.hasCopyableText == c.copyable, c.name);
        }
        const BubbleInfo v = Bubble::derive(*store, voice, none, kPalette, kPalette, false);
        QCOMPARE(v.copyableText, QStringLiteral("hello there"));
        QVERIFY(v.isMediaMessage);
        // A link in the shown text; a mention alone is none.
        QVERIFY(Bubble::derive(*store, msg(38, 2, "alice", "see example.com"), none, kPalette, kPalette, false)
                    .messageHasLink);
        QVERIFY(!Bubble::derive(*store, msg(39, 2, "alice", "@bob"), none, kPalette, kPalette, false).messageHasLink);
        // Emoji alone: no styled blocks.
        const BubbleInfo emoji = Bubble::derive(*store, msg(40, 2, "alice", "👍 🎉"), none, kPalette, kPalette, false);
        QVERIFY(emoji.emojiOnly);
        QVERIFY(emoji.blocks.isEmpty());
    }

    // A reply quotes the prompt it answers only when that prompt is loaded and is not the latest
    // one before the reply. The checks below change one condition at a time from the first case,
    // which returns 10; 0 means no quote.
    void answeredPrompt()
    {
        StoreFixture fx;
        auto store = fx.start();
        store->setMe(user(1, "ann"));
        store->setAgentId(4);
        store->setBotIds({5});
        auto reply = [](qint64 id, qint64 answers) {
            Message m = msg(id, 5, "proj-bot", "done");
            CCMeta meta;
            meta.answers = answers;
            m.meta = meta;
            return m;
        };
        // The literal is in two parts because a hexadecimal escape takes every hex digit that
        // follows: in "\x02CCCTL" the three letters C would become part of the escape.
        Message control = msg(13, 1, "ann", QStringLiteral("\x02") + QStringLiteral("CCCTL {}"));
        Message voicePrompt = msg(14, 1, "ann", "");
        voicePrompt.transcript = QStringLiteral("spoken");
        // Between them these hold two real prompts, 10 and 12. For reply 20 the latest prompt is
        // therefore 12 and its own prompt 10 is an older one; for reply 21 both are 12.
        const QList<Message> loaded{msg(10, 1, "ann", "first"), msg(11, 5, "proj-bot", "x"), msg(12, 1, "ann", "second"),
                                    control, reply(20, 10), reply(21, 12), msg(-3, 1, "ann", "unsent")};
        const PromptIndex index(*store, loaded);
        // 12 is the latest prompt before 20: the reply to 10 quotes it.
        QCOMPARE(Bubble::answeredPromptId(*store, reply(20, 10), true, index), 10);
        QCOMPARE(Bubble::quoteText(*index.byId(10)), QStringLiteral("first"));
        // The reply to the latest prompt needs no quote; neither do these.
        QCOMPARE(Bubble::answeredPromptId(*store, reply(21, 12), true, index), 0);
        // The same reply that gave 10 above: only the flag differs, and it switches the quote off.
        QCOMPARE(Bubble::answeredPromptId(*store, reply(20, 10), false, index), 0);
        // Message 20 is loaded, but it is the bot's own reply and not a prompt.
        QCOMPARE(Bubble::answeredPromptId(*store, reply(20, 20), true, index), 0);
        QCOMPARE(Bubble::answeredPromptId(*store, reply(20, 0), true, index), 0);
        QCOMPARE(Bubble::answeredPromptId(*store, reply(20, 9), true, index), 0);  // not loaded
        Message replied = reply(20, 10);
        // The meta still says the reply answers 10, which would be quoted. An explicit reply
        // snippet comes first, so the bubble does not get a second quote.
        replied.replyTo = ReplySnippet{12, 1, QStringLiteral("ann"), QStringLiteral("second")};
        QCOMPARE(Bubble::answeredPromptId(*store, replied, true, index), 0);
        // Neither the control message nor the unsent copy counts as the latest prompt.
        const PromptIndex withControl(*store, {msg(10, 1, "ann", "first"), control, reply(20, 10)});
        // Before reply 20 stand prompt 10 and control message 13. Were 13 counted as the latest
        // prompt, 10 would look like an older one and the result would be 10 instead of 0.
        QCOMPARE(Bubble::answeredPromptId(*store, reply(20, 10), true, withControl), 0);
        // The quote of a prompt with no text: its transcript, else "…".
        QCOMPARE(Bubble::quoteText(voicePrompt), QStringLiteral("spoken"));
        QCOMPARE(Bubble::quoteText(msg(15, 1, "ann", "")), QStringLiteral("\u2026"));
    }

    void rowsFollowAgentState()
    {
        // The mark's start and its end are both measured on the Timing clock, so the test can let
        // the mark run out by moving that clock instead of waiting.
        Timing::instance().setVirtual(true, QDateTime::currentDateTimeUtc());
        StoreFixture fx;
        auto store = fx.start();
        store->setMe(user(1, "ann"));
        store->setBotIds({5});
        ChatSummary s;
        s.id = 42;
        s.kind = QStringLiteral("direct");
        s.members = {user(1, "ann"), user(5, "proj-bot")};
        store->setChats({s});
        // Neither prompt has a reply yet, so both are still open when the mark is set; that is
        // what lets one be worked on while the other waits.
        store->setMessages({{42, {msg(10, 1, "ann", "P1"), msg(11, 1, "ann", "P2")}}});
        // The model holds a bare pointer to the store. It is declared after the store, so it is
        // destroyed first.
        TimelineModel model(store.get(), 42);
        // The tester listens to the model's signals for the rest of the test and fails it when
        // they contradict the rows, for instance when a row appears without an announced
        // insertion.
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        // Rows are looked up by message id, since a row number says nothing about which message it
        // holds. The numbers are reused below only until a message is added.
        const int p1 = model.rowForMessage(10), p2 = model.rowForMessage(11);
        QVERIFY(p1 >= 0 && p2 >= 0);
        // Both spies start after the model is filled, so they count only what the store's later
        // changes cause.
        QSignalSpy changes(&model, &QAbstractItemModel::dataChanged);
        QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
        // The optimistic working mark: the newest prompt is worked on.
        QCOMPARE(model.data(model.index(p2), TimelineModel::CcStatusRole).toString(), QString());
        store->markOptimisticWorking(42, Timing::instance().now().toMSecsSinceEpoch());
        QTRY_VERIFY(!changes.isEmpty());
        // The oldest prompt since the last reply is worked on, the next one waits.
        QCOMPARE(model.data(model.index(p1), TimelineModel::CcStatusRole).toString(), QStringLiteral("processing"));
        QCOMPARE(model.data(model.index(p2), TimelineModel::CcStatusRole).toString(), QStringLiteral("pending"));
        // The third argument of dataChanged is the list of roles. In Qt an empty list means that
        // every role may have changed, which would make a view refresh the whole bubble for a mere
        // status change, so it is refused here.
        for (const QList<QVariant> &c : changes) {
            const auto roles = c.at(2).value<QList<int>>();
            QVERIFY(!roles.isEmpty());
            for (int r : roles)
                QVERIFY(r == TimelineModel::CcStatusRole || r == TimelineModel::ReadByOthersRole);
        }
        // The mark runs out with no other event: the status goes.
        changes.clear();
        // The clock jumps past the mark's end at once. The spy was cleared first, so the change
        // waited for next can only come from the mark running out.
        Timing::instance().advance(std::chrono::seconds(13));
        QTRY_VERIFY(!changes.isEmpty());
        QCOMPARE(model.data(model.index(p2), TimelineModel::CcStatusRole).toString(), QString());
        // Expanding is kept per message while its row exists.
        model.setExpanded(11, true);
        QVERIFY(model.data(model.index(p2), TimelineModel::CcExpandedRole).toBool());
        // The bot's reply adds a row, so the row of message 11 is looked up again for the check.
        // The expanded state has to be tied to the message id to survive such a move.
        store->mutateMessages([](auto &all) { all[42].append(msg(12, 5, "proj-bot", "ok")); });
        QVERIFY(model.data(model.index(model.rowForMessage(11)), TimelineModel::CcExpandedRole).toBool());
        // A reset would make an attached view drop its selection and scroll position, so the
        // status changes and the new reply must arrive as changes and insertions.
        QCOMPARE(resets.size(), 0);
        // The clock is one instance for the whole process and has to run normally again for the
        // test that follows.
        Timing::instance().setVirtual(false);
    }

    void readMarksFollowReads()
    {
        StoreFixture fx;
        auto store = fx.start();
        store->setMe(user(1, "ann"));
        ChatSummary g;
        g.id = 42;
        g.kind = QStringLiteral("group");
        g.members = {user(1, "ann"), user(2, "alice"), user(3, "bob")};
        store->setChats({g});
        Message edited = msg(10, 1, "ann", "fixed");
        edited.editedAt = edited.createdAt + 1000;
        // Two messages of one's own and one from alice: the first two can show read marks, the
        // third is there to show that it does not.
        store->setMessages({{42, {edited, msg(11, 1, "ann", "later"), msg(12, 2, "alice", "hi")}}});
        TimelineModel model(store.get(), 42);
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        const int r10 = model.rowForMessage(10), r11 = model.rowForMessage(11), r12 = model.rowForMessage(12);
        QVERIFY(model.data(model.index(r10), TimelineModel::EditedRole).toBool());
        QVERIFY(!model.data(model.index(r10), TimelineModel::ReadByOthersRole).toBool());
        QSignalSpy changes(&model, &QAbstractItemModel::dataChanged);
        // bob reads up to 10: only that row changes, only its read role.
        store->setReads({{42, {{3, 10}, {1, 12}}}});
        QTRY_COMPARE(changes.size(), 1);
        QCOMPARE(changes[0].at(0).toModelIndex().row(), r10);
        QCOMPARE(changes[0].at(2).value<QList<int>>(), QList<int>{TimelineModel::ReadByOthersRole});
        QVERIFY(model.data(model.index(r10), TimelineModel::ReadByOthersRole).toBool());
        QVERIFY(!model.data(model.index(r11), TimelineModel::ReadByOthersRole).toBool());
        // Another person's message never carries read marks.
        store->setReads({{42, {{3, 12}}}});
        QTRY_VERIFY(model.data(model.index(r11), TimelineModel::ReadByOthersRole).toBool());
        QVERIFY(!model.data(model.index(r12), TimelineModel::ReadByOthersRole).toBool());
    }
};

// Nothing here needs fonts or a window, so a core application is enough and the test runs without
// a display.
QTEST_GUILESS_MAIN(TstBubbleInfo)
#include "tst_bubble_info.moc"
