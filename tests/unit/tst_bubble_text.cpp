// The bubble's text model: blocks and tables, emoji-only texts, attachment
// display sizes, the styling of mentions, code spans and links, and the
// bubble's link reading.
#include "TestSupport.h"

#include "chat/BubbleActions.h"
#include "models/Message.h"
#include "util/Links.h"
#include "util/MediaSizing.h"
#include "util/MessageBlocks.h"
#include "util/MessageStyling.h"

#include <QElapsedTimer>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>

using namespace Qt::StringLiterals;

namespace {

// The text field is left empty for a table; blocks() compares it too, so a parser that kept the
// table's source there would fail.
MessageBlock table(QStringList header, QList<QStringList> rows, QList<MessageBlock::Align> aligns)
{
    MessageBlock b;
    b.kind = MessageBlock::Table;
    b.header = std::move(header);
    b.rows = std::move(rows);
    b.aligns = std::move(aligns);
    return b;
}

MessageBlock text(const QString &t)
{
    return MessageBlock::textBlock(t);
}

// Leading is also what a column gets when its delimiter cell has no colon or is missing, so L in
// an expected table does not mean that the input asked for it.
constexpr auto L = MessageBlock::Leading;
constexpr auto C = MessageBlock::Center;
constexpr auto T = MessageBlock::Trailing;

MediaInfo media(const QString &kind, std::optional<qint64> w = std::nullopt, std::optional<qint64> h = std::nullopt)
{
    MediaInfo m;
    m.kind = kind;
    m.url = u"/media/x"_s;
    m.width = w;
    m.height = h;
    return m;
}

// Mentions and links share one blue and only code has its own grey. Colour alone therefore cannot
// tell a mention from a link, and describe() looks at the link's address as well.
const StylePalette kPalette{QColor(0, 122, 255), QColor(128, 128, 128), QColor(0, 122, 255)};

// The runs of a styled text, each as "text" with its marks: b(old), i(talic),
// c(ode), u(nderlined), U (explicitly not underlined), m(ention colour),
// k (code colour), t (link tint), and "->link".
QStringList describe(const QList<MarkdownRun> &runs)
{
    QStringList out;
    for (const MarkdownRun &r : runs) {
        QString marks;
        if (r.bold)
            marks += u'b';
        if (r.italic)
            marks += u'i';
        if (r.code)
            marks += u'c';
        // The underline is optional and has three states: unset writes nothing, true writes u,
        // false writes U. Testing it as a plain boolean would confuse "not set" with "set to
        // none".
        if (r.underline)
            marks += *r.underline ? u'u' : u'U';
        // A run gets at most one colour mark, and code is asked first: a mention inside a code
        // span keeps the code colour and is reported as k, not m.
        if (r.color == kPalette.code)
            marks += u'k';
        else if (r.color == kPalette.mention && r.link.startsWith(u"velloran://user/"_s))
            marks += u'm';
        else if (r.color == kPalette.link)
            marks += u't';
        QString line = u'"' + r.text + u'"';
        if (!marks.isEmpty())
            line += u' ' + marks;
        if (!r.link.isEmpty())
            line += u"->"_s + r.link;
        out << line;
    }
    return out;
}

QStringList styled(const QString &text)
{
    return describe(mentionStyledRuns(text, false, kPalette));
}

// The anchors of a rich text as Qt reads it, with the text under each.
QStringList anchorsOf(const QString &rich)
{
    // The text is read back through Qt's own HTML reader rather than searched as a string, so the
    // escapes are decoded and a tag that was not closed or quoted properly shows up as a wrong
    // anchor.
    QTextDocument doc;
    doc.setHtml(rich);
    QStringList out;
    // A document is walked by paragraph and then by fragment. A fragment ends where the format
    // changes, so an anchor whose text had two formats would be listed twice.
    for (QTextBlock b = doc.begin(); b.isValid(); b = b.next())
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            const QTextFragment f = it.fragment();
            if (f.charFormat().isAnchor())
                out << f.text() + u"->"_s + f.charFormat().anchorHref();
        }
    return out;
}

} // namespace

// Test data columns travel in a QVariant, which needs these types registered. The macro
// specialises a Qt template and must stand at global scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(QList<MessageBlock>)
Q_DECLARE_METATYPE(MediaInfo)

class TstBubbleText : public QObject {
    Q_OBJECT
private slots:
    void blocks_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QList<MessageBlock>>("expected");
        // Even an empty text gives one block, so a caller can rely on a first block being there.
        QTest::newRow("empty") << QString() << QList<MessageBlock>{text(QString())};
        // Without a pipe the text is returned untouched, outer blanks and empty lines included.
        // The next row shows that a single pipe is enough to have the text trimmed.
        QTest::newRow("no pipe kept as is") << u"  hi\n\n there \n"_s << QList<MessageBlock>{text(u"  hi\n\n there \n"_s)};
        QTest::newRow("pipe but no table, trimmed") << u"  a | b  "_s << QList<MessageBlock>{text(u"a | b"_s)};
        QTest::newRow("three lines, leading and centre")
            << u"| A | B |\n|---|:-:|\n| 1 | 2 |"_s
            << QList<MessageBlock>{table({u"A"_s, u"B"_s}, {{u"1"_s, u"2"_s}}, {L, C})};
        // One dash and one pipe already make a delimiter line, and a table needs no body rows.
        QTest::newRow("header only") << u"x|\n-|"_s << QList<MessageBlock>{table({u"x"_s}, {}, {L})};
        // The escaped pipe in "a\|b" belongs to the cell instead of splitting it, and the row with
        // the single cell c is filled up with an empty one to the header's two columns.
        QTest::newRow("text, table, text; blank lines gone")
            << u"Results:\n\n| Name | Score |\n|:---|---:|\n| a\\|b | 1 |\n| c |\n\nDone"_s
            << QList<MessageBlock>{text(u"Results:"_s),
                                   table({u"Name"_s, u"Score"_s}, {{u"a|b"_s, u"1"_s}, {u"c"_s, QString()}}, {L, T}),
                                   text(u"Done"_s)};
        QTest::newRow("line without pipe ends the table")
            << u"a|b\n-|-\n1|2\nafter\nmore"_s
            << QList<MessageBlock>{table({u"a"_s, u"b"_s}, {{u"1"_s, u"2"_s}}, {L, L}), text(u"after\nmore"_s)};
        // Only a line without a pipe ends a table. The second header and its delimiter line
        // therefore become ordinary rows of the first table, dashes and all.
        QTest::newRow("two tables back to back become one")
            << u"| A | B |\n|---|---|\n| 1 | 2 |\n| C | D |\n|---|---|\n| 3 | 4 |"_s
            << QList<MessageBlock>{table({u"A"_s, u"B"_s},
                                         {{u"1"_s, u"2"_s}, {u"C"_s, u"D"_s}, {u"---"_s, u"---"_s}, {u"3"_s, u"4"_s}},
                                         {L, L})};
        // A header must not be a delimiter line itself, otherwise the first line here would become
        // the header of an empty table.
        QTest::newRow("two delimiter lines start nothing") << u"-|-\n-|-"_s << QList<MessageBlock>{text(u"-|-\n-|-"_s)};
        // The header sets the column count at three: the fourth cell of the row is dropped, and
        // the third column, for which the delimiter line has no cell, is leading.
        QTest::newRow("long row cut, short delimiter leading")
            << u"a|b|c\n-|-:\n1|2|3|4"_s
            << QList<MessageBlock>{table({u"a"_s, u"b"_s, u"c"_s}, {{u"1"_s, u"2"_s, u"3"_s}}, {L, T, L})};
        QTest::newRow("space inside a delimiter cell") << u"a|b\n- -|--"_s << QList<MessageBlock>{text(u"a|b\n- -|--"_s)};
        // Backslashes are doubled in this source. The cell C:\dir\x loses both of its backslashes
        // because each one only escapes the character after it, while the pair in a\\b leaves one.
        QTest::newRow("backslashes dropped, two give one")
            << u"p|q\n-|-\nC:\\dir\\x|a\\\\b"_s
            << QList<MessageBlock>{table({u"p"_s, u"q"_s}, {{u"C:dirx"_s, u"a\\b"_s}}, {L, L})};
        // The last pipe is taken off as the row's edge before escapes are read, so the cell is "y"
        // and not "y|"; the backslash left at its end is dropped.
        QTest::newRow("backslash before the edge pipe")
            << u"h|i\n-|-\n|x|y\\|"_s << QList<MessageBlock>{table({u"h"_s, u"i"_s}, {{u"x"_s, u"y"_s}}, {L, L})};
    }
    void blocks()
    {
        QFETCH(QString, input);
        QFETCH(QList<MessageBlock>, expected);
        const QList<MessageBlock> got = parseMessageBlocks(input);
        // The sizes are compared first, and a mismatch leaves the function, so the loop below
        // cannot index past the shorter list.
        QCOMPARE(got.size(), expected.size());
        for (qsizetype i = 0; i < got.size(); ++i) {
            QCOMPARE(got[i].kind, expected[i].kind);
            QCOMPARE(got[i].text, expected[i].text);
            QCOMPARE(got[i].header, expected[i].header);
            QCOMPARE(got[i].rows, expected[i].rows);
            QCOMPARE(got[i].aligns, expected[i].aligns);
        }
    }

    void rowsAndDelimiters()
    {
        // A row always has at least one cell: a lone pipe and a pair of edge pipes both give a
        // single empty one.
        QCOMPARE(splitTableRow(u"|"), QStringList{QString()});
        QCOMPARE(splitTableRow(u"||"), QStringList{QString()});
        // Blanks and tabs before the edge pipe are skipped. Backticks do not protect a pipe: the
        // code span is cut into two cells.
        QCOMPARE(splitTableRow(u" \t| a `x|y` |"), (QStringList{u"a `x"_s, u"y`"_s}));
        QVERIFY(isTableDelimiter(u"---|"));
        QVERIFY(isTableDelimiter(u"|:-:|-|::-::|"));
        // The two pipes at the end enclose an empty cell, and each cell of a delimiter line needs
        // at least one dash. The next check shows that dashes without a pipe are no delimiter line
        // either.
        QVERIFY(!isTableDelimiter(u"|---||"));
        QVERIFY(!isTableDelimiter(u"---"));
        // Four cells are asked for five columns: the colons decide the first three, the bare dash
        // is leading, and the missing fifth cell is leading too.
        QCOMPARE(tableAlignments(u":--|--:|:-:|-", 5), (QList<MessageBlock::Align>{L, T, C, L, L}));
    }

    void emojiOnly_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<bool>("expected");
        QTest::newRow("thumbs up") << u"👍"_s << true;
        QTest::newRow("two with a space") << u"👍 🎉"_s << true;
        // Eight is the limit; the next row, with one more, is treated as ordinary text.
        QTest::newRow("eight") << u"😀😀😀😀😀😀😀😀"_s << true;
        QTest::newRow("nine") << u"😀😀😀😀😀😀😀😀😀"_s << false;
        QTest::newRow("emoji and letter") << u"👍a"_s << false;
        // Unicode gives plain digits the Emoji property, so a check on that property alone would
        // let this one through.
        QTest::newRow("digit") << u"1"_s << false;
        QTest::newRow("empty") << QString() << false;
        QTest::newRow("white space") << u" \n\u3000"_s << false;
        // U+2764 is drawn as text by default, and U+FE0F after it asks for the emoji form. Only
        // the pair counts as an emoji, as the next row shows.
        QTest::newRow("heart with selector") << u"\u2764\uFE0F"_s << true;
        QTest::newRow("heart without") << u"\u2764"_s << false;
        QTest::newRow("keycap") << u"1\uFE0F\u20E3"_s << true;
        // The four people are joined by U+200D, which is no emoji itself but must not turn the
        // sequence into text.
        QTest::newRow("family as one") << u"👨\u200D👩\u200D👧\u200D👦"_s << true;
        QTest::newRow("flag") << u"🇫🇷"_s << true;
        // Half a surrogate pair is no character; the check has to get through it without reading
        // past the end of the string.
        QTest::newRow("lone surrogate") << QString(QChar(0xD83D)) << false;
    }
    void emojiOnly()
    {
        QFETCH(QString, input);
        QFETCH(bool, expected);
        QCOMPARE(isEmojiOnly(input), expected);
    }

    void displaySize_data()
    {
        QTest::addColumn<MediaInfo>("m");
        QTest::addColumn<QSizeF>("expected");
        QTest::newRow("video ignores its size") << media(u"video"_s, 10, 1000) << QSizeF(260, 200);
        QTest::newRow("landscape") << media(u"image"_s, 1000, 500) << QSizeF(260, 130);
        QTest::newRow("square") << media(u"image"_s, 300, 300) << QSizeF(260, 260);
        // The picture is fitted into 260 x 340 first: 600 x 1200 becomes 170 x 340, and the width
        // is then raised to 200 while the height stays, so the proportions are not kept.
        QTest::newRow("portrait raised to 200 wide") << media(u"image"_s, 600, 1200) << QSizeF(200, 340);
        // Fitted to 260 wide this would be only 13 high, so the height is raised to 90.
        QTest::newRow("wide raised to 90 high") << media(u"image"_s, 2000, 100) << QSizeF(260, 90);
        QTest::newRow("tall") << media(u"image"_s, 100, 2000) << QSizeF(200, 340);
        // A missing, zero or negative side gives the fixed 220 x 160, which also keeps the scaling
        // from dividing by zero.
        QTest::newRow("no width") << media(u"image"_s, std::nullopt, 100) << QSizeF(220, 160);
        QTest::newRow("zero height") << media(u"image"_s, 100, 0) << QSizeF(220, 160);
        QTest::newRow("negative") << media(u"image"_s, -5, 10) << QSizeF(220, 160);
        // Only pictures are scaled by their own size; a file keeps the fixed size even when it
        // carries a width and a height.
        QTest::newRow("file") << media(u"file"_s, 100, 100) << QSizeF(220, 160);
        QTest::newRow("voice") << media(u"audio"_s) << QSizeF(220, 160);
        QTest::newRow("kind compared exactly") << media(u"Image"_s, 1000, 500) << QSizeF(220, 160);
    }
    void displaySize()
    {
        QFETCH(MediaInfo, m);
        QFETCH(QSizeF, expected);
        const QSizeF got = MediaSizing::displaySize(m);
        // The sizes come from a division, so they are compared with a small tolerance, and the
        // message prints both sides, which the bare condition would not show.
        QVERIFY2(qAbs(got.width() - expected.width()) < 1e-9 && qAbs(got.height() - expected.height()) < 1e-9,
                 qPrintable(u"%1 x %2"_s.arg(got.width()).arg(got.height())));
    }

    // These are defined below the class but have to be declared among the private slots, where Qt
    // Test finds them. A function with _data at the end of its name feeds the one named without
    // it.
    void styling_data();
    void styling();
    void richText();
    void copyEncoding_data();
    void copyEncoding();
    void linkReading_data();
    void linkReading();
    void visitTargets_data();
    void visitTargets();
    void shortLinks();
    void hugeInputs();
};

void TstBubbleText::styling_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("mention, mail, code span and web link")
        << u"Ping @bob. Mail x@example.com, run `ls -la src/\u00e9` and see HTTPS://WWW.Example.COM/Docs/Page now"_s
        << QStringList{u"\"Ping \""_s,
                       u"\"@bob.\" bUm->velloran://user/bob."_s,
                       u"\" Mail x\""_s,
                       u"\"@example.com\" bUm->velloran://user/example.com"_s,
                       u"\", run \""_s,
                       u"\"ls -la src/\u00e9\" cUk->velloran://copy/ls%20%2Dla%20src%2F\u00e9"_s,
                       u"\" and see \""_s,
                       u"\"example.com/docs/page\" ut->https://www.example.com/Docs/Page"_s,
                       u"\" now\""_s};
    // The label is shown as written. U means that the underline is set to off, not merely left
    // unset, whereas bare web links get u.
    QTest::newRow("markdown label keeps its link, no underline")
        << u"[docs](https://x.example/a)"_s << QStringList{u"\"docs\" Ut->https://x.example/a"_s};
    QTest::newRow("bold web link loses bold when shortened")
        << u"**see https://example.org/a now**"_s
        << QStringList{u"\"see \" b"_s, u"\"example.org/a\" ut->https://example.org/a"_s, u"\" now\" b"_s};
    QTest::newRow("short link keeps bold, linked in place")
        << u"**see example.org/a now**"_s
        << QStringList{u"\"see \" b"_s, u"\"example.org/a\" but->http://example.org/a"_s, u"\" now\" b"_s};
    QTest::newRow("mailto target") << u"[mail](mailto:a@example.org)"_s
                                   << QStringList{u"\"mail\" Ut->mailto:a@example.org"_s};
    // Only the label is left, as plain text without a link; the target, with its inner brackets,
    // must not spill into what is shown.
    QTest::newRow("javascript target is no link") << u"[x](javascript:alert(1))"_s << QStringList{u"\"x\""_s};
    QTest::newRow("file and data targets are no links")
        << u"[f](file:///etc/passwd) [d](data:text/html,x)"_s << QStringList{u"\"f\""_s, u"\" \""_s, u"\"d\""_s};
    // The percent sign itself has to be escaped, or reading the copy link back would take it for
    // the start of an escape.
    QTest::newRow("percent in code") << u"`100%`"_s << QStringList{u"\"100%\" cUk->velloran://copy/100%25"_s};
    QTest::newRow("web link inside code keeps the copy link")
        << u"`https://a.example.com/x`"_s
        << QStringList{u"\"https://a.example.com/x\" cUk->velloran://copy/https%3A%2F%2Fa%2Eexample%2Ecom%2Fx"_s};
    // The mention turns bold but keeps the code colour and a copy link, so it does not lead to a
    // user. Each of the three runs copies only its own part of the span.
    QTest::newRow("mention inside code splits the span")
        << u"`cc @ann x`"_s
        << QStringList{u"\"cc \" cUk->velloran://copy/cc%20"_s, u"\"@ann\" bcUk->velloran://copy/%40ann"_s,
                       u"\" x\" cUk->velloran://copy/%20x"_s};
    QTest::newRow("same long link twice: both shortened")
        << u"https://A.io/x and https://A.io/x"_s
        << QStringList{u"\"a.io/x\" ut->https://a.io/x"_s, u"\" and \""_s, u"\"a.io/x\" ut->https://a.io/x"_s};
    QTest::newRow("same short link twice: only the first")
        << u"a.io/x and a.io/x"_s
        << QStringList{u"\"a.io/x\" ut->http://a.io/x"_s, u"\" and a.io/x\""_s};
    QTest::newRow("link text earlier in a code span is skipped")
        << u"`https://b.io` https://b.io"_s
        << QStringList{u"\"https://b.io\" cUk->velloran://copy/https%3A%2F%2Fb%2Eio"_s, u"\" https://b.io\""_s};
    // The link is applied over the mention found inside it, so the whole address is one run with
    // one target.
    QTest::newRow("mention inside a link is overwritten")
        << u"https://x.io/@ann/p"_s << QStringList{u"\"x.io/@ann/p\" ut->https://x.io/@ann/p"_s};
    QTest::newRow("lone at and at space") << u"@ and @ x @"_s << QStringList{u"\"@ and @ x @\""_s};
    // The strong markers are taken off and do not become part of the name.
    QTest::newRow("mention in strong markers") << u"**@ann**"_s << QStringList{u"\"@ann\" bUm->velloran://user/ann"_s};
    // Repeated mentions, code spans and link labels: each place gets its own link text.
    QTest::newRow("same mention twice, then a longer name")
        << u"@ann and @ann, @ann.b"_s
        << QStringList{u"\"@ann\" bUm->velloran://user/ann"_s, u"\" and \""_s, u"\"@ann\" bUm->velloran://user/ann"_s,
                       u"\", \""_s, u"\"@ann.b\" bUm->velloran://user/ann.b"_s};
    QTest::newRow("same code twice")
        << u"`a b` `a b` `a`"_s
        << QStringList{u"\"a b\" cUk->velloran://copy/a%20b"_s, u"\" \""_s, u"\"a b\" cUk->velloran://copy/a%20b"_s,
                       u"\" \""_s, u"\"a\" cUk->velloran://copy/a"_s};
    // Neighbouring runs with equal marks and an equal target are joined, so the labels a and b
    // come out as one; c has another target and stays apart.
    QTest::newRow("two labels of one target are one run")
        << u"[a](https://x.io/)[b](https://x.io/)[c](https://y.io/)"_s
        << QStringList{u"\"ab\" Ut->https://x.io/"_s, u"\"c\" Ut->https://y.io/"_s};
    // Shortening takes the link from 18 characters to 6, so what follows moves 12 places to the
    // left. The second mention shows that the marks move along with the text.
    QTest::newRow("mention before a shortened link")
        << u"@ann https://www.A.io/X @ann"_s
        << QStringList{u"\"@ann\" bUm->velloran://user/ann"_s, u"\" \""_s, u"\"a.io/x\" ut->https://www.a.io/X"_s,
                       u"\" \""_s, u"\"@ann\" bUm->velloran://user/ann"_s};
}

// The comparison covers where runs begin and end, not only their marks, so a change in how runs
// are split or joined shows here even if the text would look the same.
void TstBubbleText::styling()
{
    QFETCH(QString, input);
    QFETCH(QStringList, expected);
    QCOMPARE(styled(input), expected);
    // The rich text is written from the styling's own form: it must say what the runs say.
    QCOMPARE(mentionStyled(input, false, kPalette), toStyledTextPreWrap(mentionStyledRuns(input, false, kPalette)));
}

void TstBubbleText::richText()
{
    // Own links are written as they stand; web links as the detector gives them.
    const QString rich = mentionStyled(u"@bob `ls /\u00e9` www.Example.org <script>alert(1)</script>  two  spaces"_s,
                                       true, kPalette);
    // QTextDocument gives the targets back unescaped, so they can be compared with the plain
    // addresses. The last one shows the shortened text over the full target.
    QCOMPARE(anchorsOf(rich), (QStringList{u"@bob->velloran://user/bob"_s,
                                           u"ls /\u00e9->velloran://copy/ls%20%2F\u00e9"_s,
                                           u"example.org->http://www.example.org"_s}));
    QTextDocument doc;
    doc.setHtml(rich);
    // HTML folds repeated blanks into one. The double spaces survive only because the rich text
    // asks for pre-wrap.
    QVERIFY(doc.toPlainText().contains(u"<script>alert(1)</script>  two  spaces"_s));
    // Hostile input is shown literally and styled in linear time.
    const QString hostile = u"<b>x</b> \u202Eevil\u202C \0 **open `tick [a](b"_s + QChar(0xD800) + u"\nline"_s;
    // Besides the tag, the string holds direction marks, a zero character and half a surrogate
    // pair. Only the readable pieces are checked, since how Qt shows the others is not the point.
    QTextDocument hostileDoc;
    hostileDoc.setHtml(mentionStyled(hostile, false, kPalette));
    QVERIFY(hostileDoc.toPlainText().contains(u"<b>x</b>"_s));
    // None of these markers has a closing partner, so they must remain in the text instead of
    // being swallowed.
    QVERIFY(hostileDoc.toPlainText().contains(u"**open `tick [a](b"_s));

    // Escapes: line breaks of either form, a lone carriage return kept, quotes and
    // ampersands in the text and in a link target.
    const StylePalette none{};
    // The empty palette has no valid colours, so no inner span is written and the escapes can be
    // compared in full. A line break at the very end gives a <br> as well.
    QCOMPARE(mentionStyled(u"a\r\nb\rc \"q\" & <t>\n"_s, false, none),
             u"<span style=\"white-space:pre-wrap\">a<br>b\rc &quot;q&quot; &amp; &lt;t&gt;<br></span>"_s);
    // The ampersand is escaped in the markup and read back as itself, while the quotation marks
    // come out percent-encoded, so they cannot end the attribute.
    QCOMPARE(anchorsOf(mentionStyled(u"[x](https://a.io/?a=1&b=\"2\")"_s, false, kPalette)),
             QStringList{u"x->https://a.io/?a=1&b=%222%22"_s});
    // Runs of the general renderer keep their own colours, one after another.
    MarkdownRun red{u"a"_s}, red2{u"b"_s}, half{u"c"_s}, plain{u"d"_s};
    red.color = red2.color = QColor(255, 0, 0);
    // Alpha 128 is 80 in hexadecimal, and a translucent colour is written with alpha first, which
    // gives #800000ff. An opaque colour, like the red above, is written with six digits.
    half.color = QColor(0, 0, 255, 128);
    half.underline = true;
    // The two red runs have equal marks and still get a span each: this renderer does not join
    // runs. The run without marks gets no span at all.
    QCOMPARE(toStyledText({red, red2, half, plain}),
             u"<span style=\"color:#ff0000;\">a</span><span style=\"color:#ff0000;\">b</span>"
             "<span style=\"color:#800000ff;text-decoration:underline;\">c</span>d"_s);
}

void TstBubbleText::copyEncoding_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("expected");
    // Kept are not only ASCII letters and digits: the row has an accented letter, a combining
    // accent (U+0301) and an Arabic-Indic digit (U+0663).
    QTest::newRow("letters, digits, marks kept") << u"a\u00e91\u0301\u0663"_s << u"a\u00e91\u0301\u0663"_s;
    QTest::newRow("space slash percent") << u"a b/c%"_s << u"a%20b%2Fc%25"_s;
    // What is not kept is escaped byte by byte in UTF-8, so one emoji, two UTF-16 units, becomes
    // four escapes.
    QTest::newRow("emoji as UTF-8 bytes") << u"\U0001F600"_s << u"%F0%9F%98%80"_s;
    QTest::newRow("CJK letters kept") << u"\u65e5\u672c"_s << u"\u65e5\u672c"_s;
    // Half a surrogate pair has no UTF-8 form, so the replacement character U+FFFD is written in
    // its place, as the bytes EF BF BD.
    QTest::newRow("lone surrogate as U+FFFD") << QString(QChar(0xDC00)) << u"%EF%BF%BD"_s;
    QTest::newRow("empty") << QString() << QString();
}

void TstBubbleText::copyEncoding()
{
    QFETCH(QString, input);
    QFETCH(QString, expected);
    QCOMPARE(copyLinkEncode(input), expected);
    // What the link handler reads back.
    const BubbleLinks::Link back = BubbleLinks::parse(u"velloran://copy/"_s + copyLinkEncode(input));
    QCOMPARE(int(back.kind), int(BubbleLinks::Kind::Copy));
    // The half surrogate was replaced while encoding, so that row cannot come back as it went in.
    // The other rows must return unchanged, the empty one included.
    if (!input.contains(QChar(0xDC00)))
        QCOMPARE(back.value, input);
}

void TstBubbleText::linkReading_data()
{
    QTest::addColumn<QString>("href");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("value");
    // The kinds go through the data table as int, which needs no metatype registration for the
    // enum.
    const int user = int(BubbleLinks::Kind::User), copy = int(BubbleLinks::Kind::Copy),
              other = int(BubbleLinks::Kind::Other);
    // The part after the last slash is the name, and it is taken literally: "Bob%41" does not
    // become "BobA".
    QTest::newRow("user, last component, not decoded") << u"velloran://user/a/Bob%41"_s << user << u"Bob%41"_s;
    QTest::newRow("user with full stop") << u"velloran://user/bob."_s << user << u"bob."_s;
    // %25 becomes a percent sign, and the "%41" this forms must not be decoded a second time into
    // "A". The slash between the segments is kept.
    QTest::newRow("copy, segments decoded once") << u"velloran://copy/a%2541/b%20c"_s << copy << u"a%41/b c"_s;
    // One bad escape leaves the value as written instead of giving an empty or half-decoded text.
    QTest::newRow("copy, bad escape left as written") << u"velloran://copy/50%zz"_s << copy << u"50%zz"_s;
    QTest::newRow("copy, cut escape") << u"velloran://copy/x%2"_s << copy << u"x%2"_s;
    // C3 opens a two-byte UTF-8 sequence and 28 cannot continue it. Both escapes are well formed,
    // so the bytes have to be checked after decoding.
    QTest::newRow("copy, invalid UTF-8") << u"velloran://copy/%C3%28"_s << copy << u"%C3%28"_s;
    // An empty value is still a copy link, not an unknown one.
    QTest::newRow("copy, empty") << u"velloran://copy/"_s << copy << QString();
    QTest::newRow("scheme compared exactly") << u"Velloran://user/bob"_s << other << QString();
    QTest::newRow("other host") << u"velloran://join/x"_s << other << QString();
    QTest::newRow("web") << u"https://x.io"_s << other << QString();
}

void TstBubbleText::linkReading()
{
    QFETCH(QString, href);
    QFETCH(int, kind);
    QFETCH(QString, value);
    const BubbleLinks::Link l = BubbleLinks::parse(href);
    QCOMPARE(int(l.kind), kind);
    QCOMPARE(l.value, value);
}

void TstBubbleText::visitTargets_data()
{
    QTest::addColumn<QString>("href");
    QTest::addColumn<QString>("opened");  // "" = nothing
    QTest::newRow("https as is") << u"https://x.io/A"_s << u"https://x.io/A"_s;
    // QUrl puts the scheme in lower case, so the expected text differs from the input there; the
    // path keeps its capital.
    QTest::newRow("capital scheme unchanged") << u"HTTP://x.io/A"_s << u"http://x.io/A"_s;
    QTest::newRow("bare host gets https") << u"x.io/p"_s << u"https://x.io/p"_s;
    QTest::newRow("mailto unchanged") << u"mailto:a@example.org"_s << u"mailto:a@example.org"_s;
    QTest::newRow("javascript becomes a host-less nothing") << u"javascript:alert(1)"_s << QString();
    // Another scheme is read as a host under "https://": harmless web addresses.
    QTest::newRow("file") << u"file:///etc/passwd"_s << u"https://file///etc/passwd"_s;
    QTest::newRow("app link of another host") << u"velloran://join/x"_s << u"https://velloran//join/x"_s;
    QTest::newRow("data") << u"data:text/html,x"_s << QString();
    QTest::newRow("empty") << QString() << QString();
}

void TstBubbleText::visitTargets()
{
    QFETCH(QString, href);
    QFETCH(QString, opened);
    const std::optional<QUrl> url = BubbleLinks::visitTarget(href);
    // An absent target is turned into the empty string that the table uses for "nothing".
    QCOMPARE(url ? url->toString() : QString(), opened);
}

void TstBubbleText::shortLinks()
{
    // Only one scheme is taken off: the second one stays and is shown.
    QCOMPARE(prettyLink(u"https://http://x"_s), u"http://x"_s);
    // Only the web schemes are hidden; another one is kept and put in lower case with the rest.
    QCOMPARE(prettyLink(u"FTP://X.io"_s), u"ftp://x.io"_s);
    QCOMPARE(prettyLink(u"www.Example.com/A/"_s), u"example.com/a/"_s);
    QCOMPARE(displayNormalizedLinks(u"no links here"_s), u"no links here"_s);
    // Each link is shortened where it stands, and the words around it are left as they are.
    QCOMPARE(displayNormalizedLinks(u"a https://www.x.io/A and http://y.io"_s), u"a x.io/a and y.io"_s);
}

void TstBubbleText::hugeInputs()
{
    // No split without "|": one block, returned at once.
    const QString flat(1'000'000, u'a');
    const QList<MessageBlock> one = parseMessageBlocks(flat);
    QCOMPARE(one.size(), 1);
    QCOMPARE(one.first().text.size(), flat.size());
    QString lines;
    for (int i = 0; i < 10'000; ++i)
        lines += u"x | y\n"_s;
    // Each of the 10'000 lines could be a header, but no delimiter line follows, so they all end
    // up in a single text block.
    QCOMPARE(parseMessageBlocks(lines).size(), 1);
    QString wide = u"|"_s;
    QString rule = u"|"_s;
    for (int i = 0; i < 200; ++i) {
        wide += u" c%1 |"_s.arg(i);
        rule += u"---|"_s;
    }
    // A header and its delimiter line are enough to test the width: all 200 columns must be kept.
    const QList<MessageBlock> t = parseMessageBlocks(wide + u'\n' + rule);
    QCOMPARE(t.first().header.size(), 200);
    // Styling a megabyte of mixed text finishes and keeps every character.
    QString mixed;
    while (mixed.size() < 1'000'000)
        mixed += u"see @ann and `code` at https://x.io/p "_s;
    const QList<MarkdownRun> runs = mentionStyledRuns(mixed, false, kPalette);
    // The text repeats a piece of 38 characters more than 26'000 times, each with a mention, a
    // code span and a link, so 1000 is a loose lower bound that only rules out a styling that gave
    // up early.
    QVERIFY(runs.size() > 1000);
    QCOMPARE(mentionStyled(mixed, false, kPalette), toStyledTextPreWrap(runs));
}

// Reading rich text with QTextDocument needs fonts, and so a GUI application rather than a core
// one.
QTEST_MAIN(TstBubbleText)
#include "tst_bubble_text.moc"
