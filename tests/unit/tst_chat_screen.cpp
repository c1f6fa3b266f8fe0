// The conversation screen's pure helpers (token counts, gauge, build lines,
// deploy addresses, subtitle, typing line, mentions, digest) and its timeline
// rows over a real store.
#include "StoreTestKit.h"

#include "chat/ChatBars.h"
#include "chat/ChatDigest.h"
#include "chat/Mentions.h"
#include "chat/TimelineModel.h"
#include "Theme.h"
#include "store/MessageListModel.h"
#include "util/Format.h"
#include "util/Timing.h"

#include <QAbstractItemModelTester>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTest>

namespace {

// Fills User by position: id, then name, with the other six fields left empty. Reordering the
// struct's leading fields would change what every test user means.
User user(qint64 id, const QString &name) { return User{id, name, {}, {}, {}, {}, {}, {}}; }

// Builds whole hours in the machine's own time zone, because the tests group messages under local
// calendar days. A UTC time could land on the neighbouring day on some machines.
QDateTime local(int y, int mo, int d, int h = 10)
{
    return QDateTime(QDate(y, mo, d), QTime(h, 0), Qt::LocalTime);
}

// Sets the fields the tests vary and leaves the rest of Message at its defaults. The sender name
// is stored beside the id and is not checked against the chat's members, so callers must keep the
// two in step.
Message msg(qint64 id, qint64 sender, const QString &name, const QString &text, const QDateTime &at, qint64 chat = 42)
{
    Message m;
    m.id = id;
    m.chatId = chat;
    m.senderId = sender;
    m.senderName = name;
    m.text = text;
    m.createdAt = at.toMSecsSinceEpoch();
    // A negative id marks an unsent copy here, so msg(-1, ...) is pending without further setup.
    m.isPending = id < 0;
    return m;
}

// "day:<label>", "note:<text>", "<text>" or "<text>|<sender>" per row.
QStringList describe(const TimelineModel &model)
{
    QStringList out;
    for (int r = 0; r < model.rowCount(); ++r) {
        const QModelIndex i = model.index(r);
        const QString kind = model.data(i, TimelineModel::KindRole).toString();
        if (kind == QLatin1String("day"))
            out << QStringLiteral("day:") + model.data(i, TimelineModel::DayLabelRole).toString();
        else if (kind == QLatin1String("note"))
            out << QStringLiteral("note:") + model.data(i, TimelineModel::NoteTextRole).toString();
        else {
            // The suffixes are tested separately and added in a fixed order, sender first. A first
            // row from bob reads "A1|bob", his next one "A2", and an own message "mine|mine" when
            // its text is "mine".
            QString s = model.data(i, TimelineModel::TextRole).toString();
            if (model.data(i, TimelineModel::ShowSenderRole).toBool())
                s += u'|' + model.data(i, TimelineModel::SenderNameRole).toString();
            if (model.data(i, TimelineModel::IsMineRole).toBool())
                s += QStringLiteral("|mine");
            out << s;
        }
    }
    return out;
}

// Every role of every row, as the view would read it.
QList<QVariantList> snapshot(const TimelineModel &model)
{
    // roleNames() returns a hash, whose key order is unspecified and can differ between two
    // models. Sorting gives each column the same role in both snapshots, so they can be compared
    // value by value.
    QList<int> roles = model.roleNames().keys();
    std::sort(roles.begin(), roles.end());
    QList<QVariantList> out;
    for (int r = 0; r < model.rowCount(); ++r) {
        QVariantList row;
        for (int role : roles)
            row << model.data(model.index(r), role);
        out << row;
    }
    return out;
}

} // namespace

// Qt Test runs the private slots in the order they are declared and feeds a test from the slot of
// the same name ending in _data. The virtual clock, the locale override and the theme accent
// belong to the whole process, so a test that changes one puts it back in its last lines for the
// tests after it.
class TstChatScreen : public QObject {
    Q_OBJECT
private slots:
    // The percentages fit a full scale of 1,000,000 tokens: 123456 is 12.3456% and shows as 12.
    // Text and percentage round separately, so a row can have a non-zero count and still 0%.
    void tokens_data()
    {
        QTest::addColumn<qint64>("ctx");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("percent");
        // The casts matter: Qt Test checks each value against the column's declared type, and a
        // plain int literal would not match a qint64 column.
        QTest::newRow("999") << qint64(999) << "999" << 0;
        QTest::newRow("1000") << qint64(1000) << "1.0k" << 0;
        // One decimal is kept below 10000, so 9.999 rounds to "10.0k". From 10000 on the decimal
        // goes, which is why the next row reads "10k".
        QTest::newRow("9999") << qint64(9999) << "10.0k" << 1;
        QTest::newRow("10000") << qint64(10000) << "10k" << 1;
        QTest::newRow("123456") << qint64(123456) << "123k" << 12;
        // 5000 of 1,000,000 is exactly 0.5%, which must become 1 and not be cut to 0.
        QTest::newRow("half rounds up") << qint64(5000) << "5.0k" << 1;
        QTest::newRow("1000000") << qint64(1000000) << "1000k" << 100;
        // The percentage stops at 100 while the text goes on counting, so the reader still sees
        // how far past the scale the session is.
        QTest::newRow("2500000") << qint64(2500000) << "2500k" << 100;
        QTest::newRow("0") << qint64(0) << "0" << 0;
        // A negative count is printed as it is, but its percentage is held at 0.
        QTest::newRow("negative") << qint64(-5) << "-5" << 0;
    }
    void tokens()
    {
        QFETCH(qint64, ctx);
        QFETCH(QString, text);
        QFETCH(int, percent);
        QCOMPARE(ChatBars::fmtTokens(ctx), text);
        QCOMPARE(ChatBars::contextPercent(ctx), percent);
    }

    // The colour takes a fraction, not a token count, and runs from hue 0.33 at empty to hue 0 at
    // full. Values outside 0 to 1 are held at the nearer end: 2.5 gives the full colour and -1 the
    // empty one.
    void gaugeColour()
    {
        const QColor empty = ChatBars::ccContextColor(0);
        QCOMPARE(empty, QColor::fromHsvF(0.33f, 0.85f, 0.8f));
        QCOMPARE(ChatBars::ccContextColor(2.5), QColor::fromHsvF(0.0f, 0.85f, 0.8f));
        QCOMPARE(ChatBars::ccContextColor(-1), empty);
        // 2.5 million tokens would be a fraction of 2.5; it is held at 1.0.
        QCOMPARE(ChatBars::contextFraction(2500000), 1.0);
    }

    // The state picks the wording first, and while building the label can change it. The symbol
    // follows the same choice, so both are checked from one row.
    void buildLines_data()
    {
        QTest::addColumn<QString>("state");
        QTest::addColumn<int>("percent");  // -1: none
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("symbol");
        QTest::newRow("waiting") << "waiting" << -1 << "" << "Waiting for build to finish…" << "clock";
        QTest::newRow("queued") << "queued" << -1 << "app" << "Queued · app" << "clock";
        QTest::newRow("building") << "building" << 42 << "app" << "Compiling app… 42%" << "hammer.fill";
        // The label "upload" turns a building state into a deploying line with its percentage
        // kept. The "Publish" row shows that such labels match whatever their case.
        QTest::newRow("upload") << "building" << 10 << "upload" << "Deploying upload… 10%" << "paperplane.fill";
        QTest::newRow("publish") << "building" << -1 << "Publish" << "Deploying Publish…" << "paperplane.fill";
        // In the deploying state the percentage is left out even when one is given: 80 does not
        // appear.
        QTest::newRow("deploying") << "deploying" << 80 << "web" << "Deploying web…" << "paperplane.fill";
        // A state with no wording of its own falls back to the compiling line, and the missing
        // label is replaced by "build".
        QTest::newRow("done") << "done" << -1 << "" << "Compiling build…" << "hammer.fill";
        // The percentage is shown as received, without a cap at 100.
        QTest::newRow("over 100") << "building" << 140 << "app" << "Compiling app… 140%" << "hammer.fill";
    }
    void buildLines()
    {
        QFETCH(QString, state);
        QFETCH(int, percent);
        QFETCH(QString, label);
        BuildStatus s;
        s.state = state;
        // The -1 of the table leaves percent unset, so these rows test an absent value and not a
        // negative one. An empty label below is likewise left unset.
        if (percent >= 0)
            s.percent = percent;
        if (!label.isEmpty())
            s.label = label;
        // QTEST compares with the current row's value in the named column, so "line" and "symbol"
        // need no fetch of their own.
        QTEST(ChatBars::buildBarLine(s), "line");
        QTEST(ChatBars::buildBarSymbol(s), "symbol");
    }

    void deployAddresses_data()
    {
        QTest::addColumn<QString>("raw");
        QTest::addColumn<QString>("url");  // empty: none
        // Surrounding blanks and the newline are trimmed, the closing slash is kept, and http is
        // not raised to https.
        QTest::newRow("plain http stays") << " http://127.0.0.1:8080/demo-site/\n" << "http://127.0.0.1:8080/demo-site/";
        QTest::newRow("upper-case scheme") << "HTTPS://example.invalid/app.zip" << "https://example.invalid/app.zip";
        // An address without a scheme is given https.
        QTest::newRow("bare host") << "example.com/x" << "https://example.com/x";
        // A scheme other than http or https gives no address. It must not be taken for a bare host
        // and get https put in front of it.
        QTest::newRow("other scheme") << "javascript:alert(1)" << "";
        QTest::newRow("no host") << "https://" << "";
        // A blank inside the host is not trimmed away or encoded; the whole text is refused.
        QTest::newRow("spaces") << "exa mple.com" << "";
    }
    void deployAddresses()
    {
        QFETCH(QString, raw);
        QFETCH(QString, url);
        const auto got = ChatBars::deployURL(raw);
        // An absent result is compared as an empty string, which is how the table writes "none".
        // QString treats null and empty as equal here.
        QCOMPARE(got ? got->toString() : QString(), url);
    }

    void texts()
    {
        // Both prefixes are removed wherever they occur, not just at the start, and the closing
        // slash stays. The next check shows that the match is case-sensitive.
        QCOMPARE(ChatBars::prettyURL(QStringLiteral("http://a/https://b/")), QStringLiteral("a/b/"));
        QCOMPARE(ChatBars::prettyURL(QStringLiteral("HTTP://a/")), QStringLiteral("HTTP://a/"));
        ChatSummary crew;
        crew.members = {user(1, "ann"), user(3, "bob"), user(4, "cleo"), user(5, "dan")};
        crew.tovakAgent = true;
        // The count includes the user, so four members give "4 participants". The agent part is
        // added because tovakAgent is set.
        QCOMPARE(ChatBars::subtitle(crew, "1 participant", "participants"),
                 QStringLiteral("4 participants · Brightpilot active"));
        ChatSummary saved;
        saved.members = {user(1, "ann")};
        // With exactly one member the singular text is used whole. Zero members take the plural
        // path and read "0 participants".
        QCOMPARE(ChatBars::subtitle(saved, "1 participant", "participants"), QStringLiteral("1 participant"));
        QCOMPARE(ChatBars::subtitle(ChatSummary{}, "1 participant", "participants"), QStringLiteral("0 participants"));
        QCOMPARE(ChatBars::typingLine({}), QString());
        QCOMPARE(ChatBars::typingLine({"bob"}), QStringLiteral("bob is typing…"));
        // Two or more names switch the verb to "are". Three names are still listed in full, joined
        // by commas.
        QCOMPARE(ChatBars::typingLine({"bob", "cleo", "dan"}), QStringLiteral("bob, cleo, dan are typing…"));

        // The chosen model's name: the default for "", an unlisted id as itself.
        const QList<Config::CCModelInfo> options{{"", "Default"}, {"claude-sonnet-4-6", "Sonnet 4.6"},
                                                 {"claude-sonnet-4-6", "Duplicate"}};
        // The empty id does not take the "Default" entry of the list, although that entry has the
        // same id; the default name passed as third argument wins.
        QCOMPARE(ChatBars::ccSelectedModelName("", options, "Opus 4.8"), QStringLiteral("Opus 4.8"));
        // The id is listed twice, and the first entry decides.
        QCOMPARE(ChatBars::ccSelectedModelName("claude-sonnet-4-6", options, "Opus 4.8"), QStringLiteral("Sonnet 4.6"));
        QCOMPARE(ChatBars::ccSelectedModelName("my-model", options, "Opus 4.8"), QStringLiteral("my-model"));
    }

    // Candidates depend on the draft's last word, the chat's members, the user's own id (1) and
    // the agent's id (6). The user is left out of the list.
    void mentions()
    {
        ChatSummary chat;
        chat.kind = QStringLiteral("group");
        chat.members = {user(1, "ann"), user(2, "alpha_ops"), user(3, "Alpine"), user(4, "bob")};
        // The agent is known as a user but is not a member of the chat, so it can be offered only
        // through its own rule.
        const QList<User> users = chat.members + QList<User>{user(6, "Claude Code")};
        auto names = [&](const QString &draft, const ChatSummary &c) {
            QStringList out;
            for (const User &u : Mentions::mentionCandidates(draft, c, 1, 6, users))
                out << u.username;
            return out;
        };
        // The match ignores case but the order does not: capitals come first, so "Alpine" stands
        // before "alpha_ops". Sorting without regard to case would swap them, since "alph"
        // precedes "alpi".
        QCOMPARE(names("hi @al", chat), (QStringList{"Alpine", "alpha_ops"}));
        QCOMPARE(names("hi @AL", chat), (QStringList{"Alpine", "alpha_ops"}));
        // An @ inside a word, as in a mail address, opens no mention. It has to stand at the start
        // or after whitespace, and the newline case below counts as whitespace; a second @
        // directly after the first does not.
        QCOMPARE(names("mail@al", chat), QStringList());
        QCOMPARE(names("@@a", chat), QStringList());
        QCOMPARE(names("x\n@b", chat), QStringList{"bob"});
        // A blank after the name ends the mention, so the list closes.
        QCOMPARE(names("hi @al ", chat), QStringList());
        QCOMPARE(names("@", chat), (QStringList{"Alpine", "alpha_ops", "bob"}));
        // Setting the flag adds the agent to a group's list. The direct copy made below keeps the
        // flag and still gets no agent, so both the flag and the kind are needed.
        chat.tovakAgent = true;
        QCOMPARE(names("@", chat), (QStringList{"Alpine", "Claude Code", "alpha_ops", "bob"}));
        ChatSummary direct = chat;
        direct.kind = QStringLiteral("direct");
        QCOMPARE(names("@", direct), (QStringList{"Alpine", "alpha_ops", "bob"}));
        // The unfinished word is replaced by the full name and a blank, and that blank also ends
        // the mention for the next lookup. A draft without an open mention comes back unchanged.
        QCOMPARE(Mentions::applyMention("hi @al", "Alpine"), QStringLiteral("hi @Alpine "));
        QCOMPARE(Mentions::applyMention("no mention", "Alpine"), QStringLiteral("no mention"));
    }

    void digest()
    {
        // The limit is one hour, 3600000 ms, counted from the third argument to the fourth. One
        // millisecond less gives false; the exact hour gives true.
        QVERIFY(!ChatDigest::showIdleReset(false, 1200, 1000, 1000 + 3599999));
        QVERIFY(ChatDigest::showIdleReset(false, 1200, 1000, 1000 + 3600000));
        // After a full hour, a true first argument or a zero second one is still enough to hold
        // the reset back.
        QVERIFY(!ChatDigest::showIdleReset(true, 1200, 1000, 1000 + 3600000));
        QVERIFY(!ChatDigest::showIdleReset(false, 0, 1000, 1000 + 3600000));
        QVERIFY(!ChatDigest::showIdleReset(false, 1200, 1000, 500));  // clock set back
        // Blanks around the text are ignored, but the rest must match: the same words with an
        // added "!" are ordinary talk.
        QVERIFY(ChatDigest::isScreenControlChatter(QStringLiteral(" 📸 Capture écran\n")));
        QVERIFY(ChatDigest::isScreenControlChatter(QStringLiteral("👆 Cliquer ici (120, 40)")));
        // The keyboard sign is written as two code points, the sign and its variation selector, so
        // the match has to cope with that form.
        QVERIFY(ChatDigest::isScreenControlChatter(QStringLiteral("\u2328\uFE0F Taper ici: x")));
        QVERIFY(!ChatDigest::isScreenControlChatter(QStringLiteral("📸 Capture écran!")));
        const QDateTime t = local(2025, 3, 14);
        const QList<Message> chatter{msg(1, 1, "ann", "📸 Capture écran", t), msg(2, 1, "ann", "👆 Cliquer ici (120, 40)", t)};
        // Both messages are screen-control chatter and are dropped, so the count is 0. The frame
        // is still built around an empty body, which leaves the four newlines in a row.
        const QString empty = ChatDigest::recentDigest(chatter, 1, 6);
        QVERIFY(empty.contains(QStringLiteral("résumé des 0 derniers messages")));
        QVERIFY(empty.endsWith(QStringLiteral("là.]\n\n\n\n[Fin du résumé. Mon message suivant ci-dessous.]")));
        QList<Message> talk{msg(1, 1, "ann", "  salut\n", t), msg(2, 6, "Claude Code", "ok", t),
                            msg(3, 3, "bob", "   ", t), msg(4, 3, "bob", "yo", t)};
        // The limit is applied before blank messages are dropped. The last 3 are "ok", the blank
        // one and "yo", so 2 remain and "salut" is out; filtering first would have kept all three
        // texts.
        const QString d = ChatDigest::recentDigest(talk, 1, 6, 3);
        QVERIFY(d.contains(QStringLiteral("des 2 derniers")));
        QVERIFY(d.contains(QStringLiteral("\n\nClaude: ok\nbob: yo\n\n")));
        // With media attached, the blank message is kept and shown by a placeholder. Without an
        // explicit limit all four messages fit. The user becomes "Moi" and id 6 "Claude", whatever
        // name the message carries.
        talk[2].media = MediaInfo{};
        QVERIFY(ChatDigest::recentDigest(talk, 1, 6).contains(QStringLiteral("Moi: salut\nClaude: ok\nbob: [média]\nbob: yo")));
    }

    void timelineRows()
    {
        // "Today" and "Yesterday" are relative to the clock, and the other day label depends on
        // the locale. Both are fixed before the model is built so that the expected rows do not
        // change with the date or machine of the run.
        Timing::instance().setVirtual(true, local(2025, 3, 14, 10));
        Fmt::setLocaleOverride(QLocale(QLocale::English, QLocale::UnitedStates));
        StoreFixture fx;
        auto store = fx.start();
        store->setMe(user(1, "ann"));
        store->setBotIds({7});
        ChatSummary crew;
        crew.id = 42;
        crew.kind = QStringLiteral("group");
        crew.title = QStringLiteral("Crew");
        crew.members = {user(1, "ann"), user(3, "bob"), user(4, "cleo"), user(5, "dan")};
        store->setChats({crew});
        Message control = msg(106, 7, "proj-bot", "x", local(2025, 3, 13));
        control.text = QStringLiteral("\x02") + QStringLiteral("CCCTL {}");
        // The control character and the marker after it are separate literals on purpose. A hex
        // escape takes in every hex digit that follows, so in one literal the two C's of "CCSYS"
        // would become part of the character.
        store->setMessages({{42,
                             {msg(101, 3, "bob", "A1", local(2025, 3, 12)), msg(102, 3, "bob", "A2", local(2025, 3, 12)),
                              msg(103, 4, "cleo", "B1", local(2025, 3, 12)), msg(104, 3, "bob", "A3", local(2025, 3, 12)),
                              msg(105, 3, "bob", "A4", local(2025, 3, 13)), msg(107, 1, "ann", "mine", local(2025, 3, 13)),
                              msg(108, 5, "dan", "\x02" "CCSYSMia reset the context", local(2025, 3, 14, 9)),
                              msg(109, 4, "cleo", "C1", local(2025, 3, 14, 9))}}});
        TimelineModel model(store.get(), 42);
        // The tester listens to the model's signals and checks that rows, indexes and counts agree
        // with them. In this mode a broken model contract fails the running test.
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QVERIFY(model.showsSenders());
        const QString day12 = Fmt::day(local(2025, 3, 12));
        // A sender line opens each run of messages by one person, and a new day starts a new run:
        // bob is named on A3 and again on A4. The user's own message has no sender line, and the
        // system text becomes a note.
        const QStringList expected{QStringLiteral("day:") + day12, "A1|bob", "A2", "B1|cleo", "A3|bob",
                                   "day:Yesterday", "A4|bob", "mine|mine", "day:Today", "note:Mia reset the context",
                                   "C1|cleo"};
        QCOMPARE(describe(model), expected);
        QCOMPARE(model.newestMessageId(), 109);
        // Row numbers include the separators: the day is row 0 and messages 101 to 104 follow as
        // rows 1 to 4. An id without a row gives -1.
        QCOMPARE(model.rowForMessage(104), 4);
        QCOMPARE(model.rowForMessage(9999), -1);

        // The spies are created after the first build, so they record only what the later edits
        // cause.
        QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
        QSignalSpy inserts(&model, &QAbstractItemModel::rowsInserted);
        QSignalSpy changes(&model, &QAbstractItemModel::dataChanged);
        // A new message at the end: one insert, no separator.
        store->mutateMessages([&](auto &all) { all[42].append(msg(110, 4, "cleo", "C2", local(2025, 3, 14, 9))); });
        QCOMPARE(inserts.size(), 1);
        // Argument 1 of rowsInserted is the first new row. The eleven rows above fill 0 to 10, so
        // the appended message must arrive at 11.
        QCOMPARE(inserts.last().at(1).toInt(), 11);
        QCOMPARE(model.newestMessageId(), 110);
        // An unsent copy: after everything, under the one "Today" separator.
        store->mutateMessages([&](auto &all) { all[42].append(msg(-1, 1, "ann", "x", local(2025, 3, 14, 10))); });
        QCOMPARE(describe(model).count(QStringLiteral("day:Today")), 1);
        QCOMPARE(describe(model).last(), QStringLiteral("x|mine"));
        // An older page of the same first day: the rows go in at row 0 and the
        // day's separator moves up to stay first.
        inserts.clear();
        store->mergeOlderPage(42, {msg(99, 4, "cleo", "Z1", local(2025, 3, 12, 8)),
                                   msg(100, 4, "cleo", "Z2", local(2025, 3, 12, 8))});
        // A1 keeps its sender line because the row now above it is cleo's. Had the older page
        // ended with bob, that line would have had to go.
        QCOMPARE(describe(model).mid(0, 5),
                 (QStringList{QStringLiteral("day:") + day12, "Z1|cleo", "Z2", "A1|bob", "A2"}));
        // A reset would make a view drop its scroll position and row state, so even an insert at
        // the top has to be reported as row changes.
        QCOMPARE(resets.size(), 0);
        // A neighbour's sender line changes when bob's A2 goes: B1 stays, A3 keeps its line.
        changes.clear();
        // Id 103 is cleo's B1, the row that parted bob's messages. With it gone A2 and A3 form one
        // run, so A3 loses its sender line although its own message did not change, and that needs
        // a dataChanged.
        store->removeMessage(42, 103);
        QCOMPARE(describe(model).mid(3, 3), (QStringList{"A1|bob", "A2", "A3"}));
        QVERIFY(changes.size() >= 1);
        QCOMPARE(resets.size(), 0);
        Fmt::setLocaleOverride(std::nullopt);
        Timing::instance().setVirtual(false);
    }

    // A long history read through keeps the styled blocks of the rows read last
    // only; every row still gives the same blocks when read again, and a colour
    // change reaches the rows whose blocks were let go.
    void timelineBlocksReadAgain()
    {
        StoreFixture fx;
        auto store = fx.start();
        store->setMe(user(1, "ann"));
        ChatSummary crew;
        crew.id = 42;
        crew.kind = QStringLiteral("group");
        crew.members = {user(1, "ann"), user(3, "bob")};
        store->setChats({crew});
        QList<Message> history;
        // Odd ids are bob's and even ids ann's, spread over days 1 to 8. Each text holds a
        // mention, a code span and a link, which gives several kinds of styling to rebuild, and
        // its number makes a mixed-up row visible.
        for (qint64 id = 1; id <= 700; ++id)
            history.append(msg(id, id % 2 ? 3 : 1, id % 2 ? "bob" : "ann",
                               QStringLiteral("hi @ann, see `step %1` on https://example.com/%1").arg(id),
                               local(2025, 3, 1 + int(id / 100))));
        store->setMessages({{42, history}});
        TimelineModel model(store.get(), 42);
        // Reads the rows from top to bottom, as scrolling through the whole history would. With
        // 700 messages the late rows push the blocks of the early ones out.
        auto blocks = [&] {
            QList<QVariant> out;
            for (int r = 0; r < model.rowCount(); ++r)
                out << model.data(model.index(r), TimelineModel::BlocksRole);
            return out;
        };
        const QList<QVariant> first = blocks();
        // This second pass meets rows whose blocks were let go, so it compares rebuilt blocks with
        // the first ones.
        QCOMPARE(blocks(), first);
        // A model that has not been read before serves as the reference for every role, not just
        // the blocks.
        TimelineModel fresh(store.get(), 42);
        QCOMPARE(snapshot(model), snapshot(fresh));

        QSignalSpy changes(&model, &QAbstractItemModel::dataChanged);
        const QString accent = Theme::instance()->property("accent").toString();
        Theme::instance()->setAccent(QStringLiteral("Peach"));
        // Gives queued reactions to the accent change a chance to run before the spy is read.
        QCoreApplication::processEvents();
        QSet<int> restyled;
        // Arguments 0 and 1 are the first and last changed row, both included, and argument 2
        // lists the changed roles. Only signals that name BlocksRole are counted. as_const keeps
        // the loop from detaching the spy's list.
        for (const auto &args : std::as_const(changes))
            if (args.at(2).value<QList<int>>().contains(TimelineModel::BlocksRole))
                for (int r = args.at(0).toModelIndex().row(); r <= args.at(1).toModelIndex().row(); ++r)
                    restyled.insert(r);
        // bob's rows hold the accent colour: every one of them is restyled, the oldest too.
        for (int r = 0; r < model.rowCount(); ++r)
            if (model.data(model.index(r), TimelineModel::SenderIdRole).toLongLong() == 3)
                QVERIFY2(restyled.contains(r), qPrintable(QString::number(r)));
        TimelineModel restyledFresh(store.get(), 42);
        QCOMPARE(snapshot(model), snapshot(restyledFresh));
        // Makes sure the accent really altered some blocks; otherwise the comparison above could
        // pass with nothing restyled.
        QVERIFY(blocks() != first);
        // The accent is shared by the process, so the earlier one is set again, with "Blue" if
        // none could be read.
        Theme::instance()->setAccent(accent.isEmpty() ? QStringLiteral("Blue") : accent);
    }

    // Any run of edits leaves the same rows, with the same values in every role, as
    // a fresh build over the result: with days moving forward (changes stay local),
    // with times going back (repeated day labels), and in an agent session (prompt
    // states, answered quotes and read marks that depend on other messages).
    void timelineFollowsEditsLikeAFreshBuild_data()
    {
        QTest::addColumn<bool>("forward");
        QTest::addColumn<bool>("session");
        // The two flags choose how days are assigned and which chat is built. The session row also
        // unlocks two further kinds of edit.
        QTest::newRow("days forward") << true << false;
        QTest::newRow("times going back") << false << false;
        QTest::newRow("agent session") << true << true;
    }
    void timelineFollowsEditsLikeAFreshBuild()
    {
        QFETCH(bool, forward);
        QFETCH(bool, session);
        Timing::instance().setVirtual(true, local(2025, 3, 14, 10));
        StoreFixture fx;
        auto store = fx.start();
        store->setMe(user(1, "ann"));
        ChatSummary crew;
        crew.id = 42;
        if (session) {
            store->setBotIds({7});
            crew.kind = QStringLiteral("direct");
            crew.members = {user(1, "ann"), user(7, "proj-bot")};
        } else {
            crew.kind = QStringLiteral("group");
            crew.members = {user(1, "ann"), user(3, "bob"), user(4, "cleo")};
        }
        store->setChats({crew});
        // The main partner is the bot in a session and bob in the group. Later lines use it so
        // that both kinds of chat share one edit loop.
        const int other = session ? 7 : 3;
        auto nameOf = [](int sender) {
            return QString::fromLatin1(sender == 1 ? "ann" : sender == 3 ? "bob" : sender == 4 ? "cleo" : "proj-bot");
        };
        auto make = [&](qint64 id, int sender, int day, const QString &text) {
            return msg(id, sender, nameOf(sender), text, local(2025, 3, day, 9));
        };
        QList<Message> start;
        // Sixty messages, ten on each of days 1 to 6, with senders taking turns by id modulo 3:
        // 100 is the partner's, 101 cleo's or the bot's, 102 ann's.
        for (qint64 id = 100; id < 160; ++id)
            start.append(make(id, id % 3 == 0 ? 1 : id % 3 == 1 ? other : session ? 7 : 4, 1 + int((id - 100) / 10),
                              "t"));
        store->setMessages({{42, start}});
        TimelineModel model(store.get(), 42);
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
        // The fixed seed makes every run perform the same edits, so a failing step can be
        // repeated.
        QRandomGenerator rng(7);
        // New ids count up from 160, older ones down from 99 and unsent ones down from -1,
        // starting outside the initial range of 100 to 159.
        qint64 nextId = 160, olderId = 99, tempId = -1;
        QSet<QString> statuses;
        bool quoted = false, read = false;
        for (int step = 0; step < 300; ++step) {
            // A copy of the chat as it stood before this step. The branches below pick from it
            // while they change the store.
            const QList<Message> now = store->messages().value(42);
            // Kinds 0 to 6 run in every chat; 7 and 8, the answers and read marks, are drawn in a
            // session only.
            const int what = int(rng.bounded(session ? 9 : 7));
            const int sender = rng.bounded(2) ? other : int(rng.bounded(3)) == 0 ? 1 : session ? 7 : 4;
            // Going forward, steps 0 to 99 fall on day 7, the next hundred on day 8 and the last
            // on day 9. Otherwise the day follows the next id modulo 3: 160 gives day 8, 161 day 9
            // and 162 day 7 again, so times jump back.
            const int day = forward ? 7 + step / 100 : 7 + int(nextId % 3);
            auto someId = [&] { return now.isEmpty() ? 1 : now.at(int(rng.bounded(int(now.size())))).id; };
            // An empty chat gets a new message whatever was drawn, since the other branches need
            // one to pick.
            if (what == 0 || now.isEmpty()) {
                store->upsertMessage(make(nextId++, sender, day, "new"));
            } else if (what == 1) {
                store->mergeOlderPage(42, {make(olderId--, sender, 1, "old")});
            } else if (what == 2) {
                store->removeMessage(42, someId());
            } else if (what == 3) {
                // The edit keeps the message's id, so the store replaces it in place. About one
                // time in four the text becomes a control message, which tests a row changing its
                // nature and not just its words.
                Message m = now.at(int(rng.bounded(int(now.size()))));
                m.text = rng.bounded(4) ? QStringLiteral("edited %1").arg(step) : QStringLiteral("\x02" "CCCTL {}");
                store->upsertMessage(m);
            } else if (what == 4) {
                Message m = make(tempId--, 1, 9, "unsent");
                m.isPending = true;
                store->upsertMessage(m);
            } else if (what == 5) {
                // A send confirmed: the oldest unsent copy goes, its message comes.
                for (const Message &m : now)
                    if (m.id < 0) {
                        // The loop runs over the copy, so m and its text stay valid after the
                        // removal. The break limits the step to one confirmed message.
                        store->removeMessage(42, m.id);
                        store->upsertMessage(make(nextId++, 1, day, m.text));
                        break;
                    }
            } else if (what == 6) {
                // A progress message that names a prompt by id. The id is drawn at random, so it
                // may belong to any sender or even to an unsent copy.
                store->upsertMessage(make(nextId++, session ? 7 : 3, day,
                                          QStringLiteral("💭 Claude is working…\nstep\n\x02" "CCMSG=%1").arg(someId())));
            } else if (what == 7) {
                // A reply that names the prompt it answers, maybe not the latest one.
                store->upsertMessage(make(nextId++, 7, day, QStringLiteral("answer\n\x02" "CCFOR=%1").arg(someId())));
            } else {
                // The new mark replaces the bot's previous one and may lie before it, so read
                // states can also be taken back.
                const qint64 mark = someId();
                store->mutateReads([&](auto &r) { r[42].insert(7, mark); });
            }
            QCoreApplication::processEvents();
            // A new model over the same store has no edit history, so any difference comes from
            // the way the long-lived model applied its changes. Comparing after every step points
            // to the edit that caused it.
            TimelineModel fresh(store.get(), 42);
            // The short row texts are compared first because their mismatch is easy to read; the
            // snapshot then covers every role.
            QCOMPARE(describe(model), describe(fresh));
            QCOMPARE(snapshot(model), snapshot(fresh));
            QCOMPARE(model.newestMessageId(), fresh.newestMessageId());
            for (int r = 0; r < model.rowCount(); ++r) {
                const QModelIndex i = model.index(r);
                statuses.insert(model.data(i, TimelineModel::CcStatusRole).toString());
                quoted |= model.data(i, TimelineModel::AnsweredIdRole).toLongLong() != 0;
                read |= model.data(i, TimelineModel::ReadByOthersRole).toBool();
            }
        }
        // If these values had not occurred, both models could agree on defaults and the
        // comparisons would prove little about them.
        if (session) {
            // The run went through the values that depend on other messages.
            QVERIFY(statuses.contains(QStringLiteral("done")) && statuses.contains(QStringLiteral("pending")));
            QVERIFY(quoted);
            QVERIFY(read);
        }
        // All 300 steps must have been reported as inserts, removals and changes.
        QCOMPARE(resets.size(), 0);
        Timing::instance().setVirtual(false);
    }
};

// Runs under QCoreApplication, so no display is needed. The .moc include below is required because
// the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TstChatScreen)
#include "tst_chat_screen.moc"
