// The texts and choices of a conversation row: build line, typing text,
// previews, second-line precedence, partner and badge.
#include "chat/ChatRowPresenter.h"
#include "util/Links.h"

#include <QTest>

using namespace ChatRowPresenter;
using namespace Qt::StringLiterals;

// Feeds plain values into the functions that decide what a conversation row says and shows, and
// compares the returned text, icon name, enum value or user id. Table tests come in pairs: the
// slot ending in _data fills rows, then Qt Test runs its partner once per row, where QFETCH reads
// columns and QTEST compares with the column of the given name. Optional inputs travel through the
// tables as marker values that the partner turns back into unset ones.
class TestChatRowPresenter : public QObject {
    Q_OBJECT
private slots:
    void buildLines_data()
    {
        QTest::addColumn<QString>("state");
        QTest::addColumn<int>("percent"); // -1: none
        QTest::addColumn<QString>("label"); // "-": none
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("icon");
        QTest::newRow("waiting api") << "waiting" << -1 << "api" << "Waiting for api…" << "clock";
        QTest::newRow("waiting none") << "waiting" << -1 << "-" << "Waiting for a build…" << "clock";
        // An empty label counts as none here, and a percentage is left out while waiting: 3
        // appears nowhere in the expected text.
        QTest::newRow("waiting empty") << "waiting" << 3 << "" << "Waiting for a build…" << "clock";
        QTest::newRow("queued ios") << "queued" << -1 << "ios" << "Build queued… · ios" << "clock";
        QTest::newRow("compile") << "building" << 40 << "compile" << "Compiling… 40% · compile" << "hammer.fill";
        // State and percentage match the row above; the label alone moves the text from compiling
        // to deploying and the icon from hammer to plane.
        QTest::newRow("upload") << "building" << 40 << "upload to store" << "Deploying… 40% · upload to store"
                                << "paperplane.fill";
        QTest::newRow("shipping no percent") << "building" << -1 << "publish" << "Deploying… · publish"
                                             << "paperplane.fill";
        QTest::newRow("unclamped") << "building" << 140 << "-" << "Compiling… 140%" << "hammer.fill";
        // Only -1 stands for unset, so -5 reaches the function and comes out unchanged, just as
        // 140 does above.
        QTest::newRow("negative") << "building" << -5 << "-" << "Compiling… -5%" << "hammer.fill";
        QTest::newRow("deploying") << "deploying" << -1 << "-" << "Deploying…" << "paperplane.fill";
        QTest::newRow("failed") << "failed" << -1 << "-" << "Compiling…" << "hammer.fill";
        // Labels are not trimmed: the separator's own space and the label's leading one give two
        // spaces after the dot.
        QTest::newRow("untrimmed label") << "queued" << -1 << " ios " << "Build queued… ·  ios " << "clock";
    }
    void buildLines()
    {
        QFETCH(QString, state);
        QFETCH(int, percent);
        QFETCH(QString, label);
        BuildStatus b;
        b.state = state;
        if (percent != -1)
            b.percent = percent;
        if (label != u"-")
            b.label = label;
        QTEST(buildLine(b), "text");
        QTEST(buildIcon(b), "icon");
    }

    void typingTexts()
    {
        QCOMPARE(typingText({}), QString());
        QCOMPARE(typingText({u"alpha"_s}), u"alpha is typing…"_s);
        QCOMPARE(typingText({u"alpha"_s, u"beta"_s}), u"alpha, beta are typing…"_s);
    }

    void previews_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("mediaKind"); // "" none
        QTest::addColumn<QString>("transcript"); // "-" none
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("styled");
        QTest::newRow("link shortened") << "see https://www.Example.com/Docs/" << "" << "-"
                                        << "see example.com/docs/" << "see example.com/docs/";
        QTest::newRow("markdown") << "`make` *now*" << "" << "-" << "`make` *now*" << "<tt>make</tt> <i>now</i>";
        // The plain form keeps the Markdown marks and shortens the address inside them; the styled
        // form drops the address and keeps the link's words.
        QTest::newRow("markdown link plain") << "**go** [here](https://x.org)" << "" << "-"
                                             << "**go** [here](x.org)" << "<b>go</b> here";
        // Typed HTML must show as typed, so the styled form escapes angle brackets and ampersands;
        // otherwise the image tag would be rendered.
        QTest::newRow("html literal") << "<i>Ops</i> & <img src=x>" << "" << "-" << "<i>Ops</i> & <img src=x>"
                                      << "&lt;i&gt;Ops&lt;/i&gt; &amp; &lt;img src=x&gt;";
        QTest::newRow("photo") << "" << "file" << "-" << "📷 Photo" << "📷 Photo";
        QTest::newRow("caption") << "look" << "image" << "-" << "look" << "look";
        QTest::newRow("voice") << "" << "audio" << "-" << "🎤 Voice message" << "🎤 Voice message";
        QTest::newRow("voice empty transcript") << "" << "audio" << "" << "🎤 Voice message" << "🎤 Voice message";
        QTest::newRow("transcript") << "" << "audio" << "ok" << "🎤 ok" << "🎤 ok";
        // A message with the working marker has nothing to preview, even though a second line
        // follows the marker.
        QTest::newRow("working marker") << "💭 Claude is working…\nRunning" << "" << "-" << "" << "";
        QTest::newRow("control") << "\u0002CCCTL{}" << "" << "-" << "" << "";
        QTest::newRow("line break") << "a\nb" << "" << "-" << "a\nb" << "a<br>b";
    }
    void previews()
    {
        QFETCH(QString, text);
        QFETCH(QString, mediaKind);
        QFETCH(QString, transcript);
        Message m;
        m.text = text;
        if (!mediaKind.isEmpty())
            m.media = MediaInfo{mediaKind, u"/f"_s, {}, {}, {}};
        if (transcript != u"-")
            m.transcript = transcript;
        QTEST(previewBody(m), "body");
        QTEST(previewStyled(m), "styled");
    }

    // The first three flags win in argument order. With none of them set, the fourth says there is
    // a message to preview and the fifth picks group or direct; the fifth alone still gives
    // NoMessages.
    void secondLinePrecedence()
    {
        QCOMPARE(secondLineKind(true, true, true, true, true), SecondLine::Build);
        QCOMPARE(secondLineKind(false, true, true, true, true), SecondLine::Typing);
        QCOMPARE(secondLineKind(false, false, true, false, false), SecondLine::Working);
        QCOMPARE(secondLineKind(false, false, false, false, true), SecondLine::NoMessages);
        QCOMPARE(secondLineKind(false, false, false, true, true), SecondLine::GroupPreview);
        QCOMPARE(secondLineKind(false, false, false, true, false), SecondLine::DirectPreview);
    }

    void partners()
    {
        ChatSummary direct;
        direct.kind = u"direct"_s;
        direct.members = {User{1, u"ann"_s}, User{2, u"bob"_s}};
        QCOMPARE(avatarUserId(direct, 1), std::optional<qint64>(2));
        QCOMPARE(avatarUserId(direct, std::nullopt), std::optional<qint64>(1)); // no me: the first member
        ChatSummary self = direct;
        self.members = {User{1, u"ann"_s}, User{1, u"ann"_s}};
        // No member differs from 1, so the search for a partner falls back to the first member.
        QCOMPARE(avatarUserId(self, 1), std::optional<qint64>(1));
        QCOMPARE(avatarUserId(self, std::nullopt), std::optional<qint64>(1));
        ChatSummary group = direct;
        group.kind = u"group"_s;
        QCOMPARE(avatarUserId(group, 1), std::nullopt);
    }

    void badge()
    {
        QVERIFY(!showsBadge(std::nullopt, false));
        QVERIFY(!showsBadge(0, false));
        QVERIFY(!showsBadge(-3, false));
        // The flag shows the badge even for -3; without it the count must be above zero, so unset,
        // 0 and -3 stay hidden.
        QVERIFY(showsBadge(-3, true));
        QVERIFY(showsBadge(250, false));
    }

    void prettyLinks_data()
    {
        QTest::addColumn<QString>("in");
        QTest::addColumn<QString>("out");
        QTest::newRow("https www") << "https://www.Example.com/Docs/" << "example.com/docs/";
        // The scheme is matched without regard to case, and the query is lower-cased too, B=1
        // becoming b=1.
        QTest::newRow("http") << "HTTP://Site.org/a?B=1" << "site.org/a?b=1";
        QTest::newRow("one scheme only") << "https://http://x" << "http://x";
        QTest::newRow("bare") << "www.x.org" << "x.org";
    }
    void prettyLinks()
    {
        QFETCH(QString, in);
        QTEST(prettyLink(in), "out");
    }
};

QTEST_GUILESS_MAIN(TestChatRowPresenter)
#include "tst_chatrow_presenter.moc"
