// Links, inline Markdown and its renderer, date texts, sender colours,
// initials and the reported app version.
#include "TestSupport.h"

#include "util/Timing.h"
#include "util/Util.h"

#include <QElapsedTimer>
#include <QTextBlock>
#include <QTextDocument>
#include <QTest>

using Pairs = QList<std::pair<QPair<qsizetype, qsizetype>, QString>>;
// Lets Qt Test keep the type in a column. The alias is needed because the macro would take the
// commas in the written-out type as separators between arguments.
Q_DECLARE_METATYPE(Pairs)

static Pairs pairsOf(const QList<WebLink> &links)
{
    // Each link becomes ((start, length), address), so that a whole result can be compared in one
    // step.
    Pairs out;
    for (const WebLink &l : links)
        out.append({{l.start, l.length}, l.url.toString()});
    return out;
}

// Runs the text helpers on fixed inputs and compares complete results. Links are checked by
// position and address, Markdown first as runs and then as rendered HTML read back through a
// QTextDocument. Date texts depend on time zone, clock and locale, which are shared by the
// process: initTestCase sets the zone once before the other slots, while dateTexts installs its
// own clock and locale and removes them at its end. The remaining slots pin sender colours,
// initials and version texts.
class TstTextHelpers : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // The date checks need a known zone. tzset makes the C library read the changed variable.
        qputenv("TZ", "Europe/Berlin");
        tzset();
    }

    // Positions and lengths count UTF-16 units of the original text, while the expected address is
    // the completed and normalized one, so the two can differ in length.
    void webLinks_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<Pairs>("expected");
        QTest::newRow("empty") << QString() << Pairs{};
        QTest::newRow("https, mail, bare www with full stop")
            << QStringLiteral("Docs at https://a.example.com/x, mail ann@example.org or www.example.net.")
            << Pairs{{{8, 23}, "https://a.example.com/x"}, {{57, 15}, "http://www.example.net"}};
        // The emoji takes two units, so the link starts at 2 + 1 + 4 = 7. Scheme and host come out
        // in lower case, but the range still covers the text as typed.
        QTest::newRow("emoji before, capital scheme, two in order")
            << QStringLiteral("🙂 see HTTPS://Example.org/ä and http://b.example.io")
            << Pairs{{{7, 21}, "https://example.org/ä"}, {{33, 19}, "http://b.example.io"}};
        // The rest must not be picked up again as the bare domain files.example.com.
        QTest::newRow("ftp dropped whole") << QStringLiteral("ftp://files.example.com") << Pairs{};
        QTest::newRow("other scheme hides its domain") << QStringLiteral("ssh://www.example.com/x") << Pairs{};
        QTest::newRow("bare domain with known tld") << QStringLiteral("see example.com/a?b=1")
                                                    << Pairs{{{4, 17}, "http://example.com/a?b=1"}};
        // These endings are also real country domains, such as .py and .rs, so a plain lookup of
        // the top-level domain would turn file names into links.
        QTest::newRow("source files are no links")
            << QStringLiteral("edit main.py, lib.rs, run.sh, README.md and x.cc") << Pairs{};
        // john.de looks like a domain on its own; the @ after it rules it out.
        QTest::newRow("mail local part is no link") << QStringLiteral("john.de@example.com") << Pairs{};
        // The parenthesis closing "(bar" belongs to the address, the last one has no partner
        // inside it and is dropped: 39 units from position 1.
        QTest::newRow("balanced paren kept, unbalanced dropped")
            << QStringLiteral("(https://en.wikipedia.org/wiki/Foo_(bar))")
            << Pairs{{{1, 39}, "https://en.wikipedia.org/wiki/Foo_(bar)"}};
        QTest::newRow("markdown link target") << QStringLiteral("[go](https://x.example.com/p)")
                                              << Pairs{{{5, 23}, "https://x.example.com/p"}};
        QTest::newRow("trailing punctuation run") << QStringLiteral("at www.example.org?!")
                                                  << Pairs{{{3, 15}, "http://www.example.org"}};
        QTest::newRow("angle brackets end a link") << QStringLiteral("<https://example.com/a>")
                                                   << Pairs{{{1, 21}, "https://example.com/a"}};
        QTest::newRow("javascript scheme") << QStringLiteral("javascript:alert(1)") << Pairs{};
        QTest::newRow("scheme without host") << QStringLiteral("https:// x") << Pairs{};
        QTest::newRow("port kept") << QStringLiteral("host example.com:8391 up")
                                   << Pairs{{{5, 16}, "http://example.com:8391"}};
    }

    void webLinks()
    {
        QFETCH(QString, text);
        QFETCH(Pairs, expected);
        // The :: is required, because inside the class the slot of the same name hides the free
        // function.
        const QList<WebLink> links = ::webLinks(text);
        QCOMPARE(pairsOf(links), expected);
        // Callers can cut the text with these ranges only if they stay inside it.
        for (const WebLink &l : links)
            QVERIFY(l.start >= 0 && l.start + l.length <= text.size());
    }

    void largeTextsStayFast()
    {
        // 1 MB of text full of near-links and unmatched markers stays well inside a second.
        QString big;
        const QString chunk = QStringLiteral("a.b.c.d **x _y `z [w](v https://ex.com/(( www. ~~ ");
        while (big.size() < 1'000'000)
            big += chunk;
        QElapsedTimer t;
        t.start();
        const auto links = ::webLinks(big);
        const auto runs = inlineMarkdown(big);
        QVERIFY(!links.isEmpty());
        QVERIFY(!runs.isEmpty());
        // Both calls share one limit of 3000 ms, and a failure prints the time taken.
        QVERIFY2(t.elapsed() < 3000, qPrintable(QString::number(t.elapsed())));
        // Pathological runs: one long word of dots and one of markers.
        t.restart();
        ::webLinks(QString(500'000, u'a') + QString(500'000, u'.'));
        // Searching for a closing marker afresh from each of 500,000 openers would take on the
        // order of 10^11 steps, so this passes only if the work grows roughly with the length.
        inlineMarkdown(QString(500'000, u'*') + QStringLiteral("x") + QString(500'000, u'_'));
        // The brackets are never closed, so none of the 300,000 possible links can be completed.
        inlineMarkdown(QString(300'000, u'[') + QString(300'000, u'('));
        QVERIFY2(t.elapsed() < 3000, qPrintable(QString::number(t.elapsed())));
    }

    void inlineMarkdownRuns()
    {
        // The flags stand in the order bold, italic, strikethrough, code, so run("s", false,
        // false, true) is struck through.
        auto run = [](QString text, bool b = false, bool i = false, bool s = false, bool c = false, QString link = {}) {
            return MarkdownRun{text, b, i, s, c, link};
        };
        QCOMPARE(inlineMarkdown(QStringLiteral("**bold** and `code`")),
                 (QList<MarkdownRun>{run("bold", true), run(" and "), run("code", false, false, false, true)}));
        // Block syntax is not interpreted: the heading mark stays in the text, and the next check
        // keeps double spaces and line breaks as they are.
        QCOMPARE(inlineMarkdown(QStringLiteral("# Title")), QList<MarkdownRun>{run("# Title")});
        QCOMPARE(inlineMarkdown(QStringLiteral("a  b\nc")), QList<MarkdownRun>{run("a  b\nc")});
        QCOMPARE(inlineMarkdown(QStringLiteral("_it_ __b__ ~~s~~")),
                 (QList<MarkdownRun>{run("it", false, true), run(" "), run("b", true), run(" "), run("s", false, false, true)}));
        // Underscores inside a word and a star with spaces on both sides are plain text, and so
        // are the unclosed markers in the check below. Plain stretches must arrive as one run, not
        // in fragments.
        QCOMPARE(inlineMarkdown(QStringLiteral("snake_case_name and a * b")),
                 QList<MarkdownRun>{run("snake_case_name and a * b")});
        QCOMPARE(inlineMarkdown(QStringLiteral("**open and `tick")), QList<MarkdownRun>{run("**open and `tick")});
        QCOMPARE(inlineMarkdown(QStringLiteral("***both***")), QList<MarkdownRun>{run("both", true, true)});
        // Emphasis inside a link splits it into two runs that carry the same target. The target
        // keeps its inner pair of parentheses.
        QCOMPARE(inlineMarkdown(QStringLiteral("see [the *docs*](https://x.io/a_(b)) now")),
                 (QList<MarkdownRun>{run("see "), run("the ", false, false, false, false, "https://x.io/a_(b)"),
                                     run("docs", false, true, false, false, "https://x.io/a_(b)"), run(" now")}));
        // A double backtick is closed only by another double one, so the single backtick inside is
        // content.
        QCOMPARE(inlineMarkdown(QStringLiteral("``a`b``")), QList<MarkdownRun>{run("a`b", false, false, false, true)});
        QCOMPARE(inlineMarkdown(QString()), QList<MarkdownRun>{});
    }

    void styledTextEscapesAndFiltersLinks()
    {
        // The input holds literal tags and a javascript target, to show that text is escaped and
        // that this target loses its link but keeps its label.
        const QString html = toStyledText(
            inlineMarkdown(QStringLiteral("**bold** and `code` <b>x</b> [go](javascript:alert(1)) [ok](https://a.example/?q=1&r=\"2\")")));
        QTextDocument doc;
        doc.setHtml(html);
        QCOMPARE(doc.toPlainText(), QStringLiteral("bold and code <b>x</b> go ok"));
        QStringList anchors;
        bool sawBold = false, sawCode = false, literalTagBold = false;
        // A fragment is a stretch of text with one format, so reading fragments shows what the
        // HTML does rather than how it is spelled.
        for (QTextBlock block = doc.begin(); block.isValid(); block = block.next()) {
            for (auto it = block.begin(); !it.atEnd(); ++it) {
                const QTextFragment f = it.fragment();
                const QTextCharFormat fmt = f.charFormat();
                if (f.text() == u"bold")
                    sawBold = fmt.fontWeight() >= QFont::Bold;
                // Either a fixed-pitch flag or a font family with "mono" in its name is accepted
                // as code style.
                if (f.text() == u"code")
                    sawCode = fmt.fontFixedPitch() || fmt.fontFamilies().toStringList().join(',').contains("mono", Qt::CaseInsensitive);
                // This finds the stretch with the tag typed as text; if it were bold, the tag
                // would have been interpreted.
                if (f.text().contains(u"x") && f.text().contains(u"<b>"))
                    literalTagBold = fmt.fontWeight() >= QFont::Bold;
                if (fmt.isAnchor())
                    anchors << f.text() + u'=' + fmt.anchorHref();
            }
        }
        QVERIFY(sawBold);
        QVERIFY(sawCode);
        QVERIFY(!literalTagBold);
        // "ok" is the only anchor left. The quotes in its address come out as %22, so they cannot
        // end the href attribute early.
        QCOMPARE(anchors, QStringList{QStringLiteral("ok=https://a.example/?q=1&r=%222%22")});
        QVERIFY(!html.contains(QStringLiteral("href=\"javascript")));
        QCOMPARE(toStyledText({MarkdownRun{QStringLiteral("a\nb"), false, false, false, false, {}}}), QStringLiteral("a<br>b"));
        QCOMPARE(toStyledText({MarkdownRun{QStringLiteral("m"), false, false, false, false, QStringLiteral("mailto:a@b.org")}}),
                 QStringLiteral("<a href=\"mailto:a@b.org\">m</a>"));
    }

    void dateTexts()
    {
        // The clock is pinned to 7 March 2025, 10:00 local time. It lives on this stack frame, so
        // it has to be uninstalled before the slot ends.
        Timing virtualTime;
        virtualTime.setVirtual(true, QDateTime(QDate(2025, 3, 7), QTime(10, 0), Qt::LocalTime));
        Timing::install(&virtualTime);
        Fmt::setLocaleOverride(QLocale(QLocale::English, QLocale::UnitedKingdom));
        auto at = [](int d, int h, int m) { return QDateTime(QDate(2025, 3, d), QTime(h, m), Qt::LocalTime); };

        QCOMPARE(Fmt::listTimestamp(at(7, 0, 1)), QStringLiteral("00:01"));
        // The calendar day decides, not the distance: 23:59 is only about ten hours back but
        // already shows as a date. The December row shows that an earlier year is not written
        // either.
        QCOMPARE(Fmt::listTimestamp(at(6, 23, 59)), QStringLiteral("06 Mar"));
        QCOMPARE(Fmt::listTimestamp(QDateTime(QDate(2024, 12, 25), QTime(9, 0))), QStringLiteral("25 Dec"));
        // A UTC moment is shown in local time: 23:30 UTC on the 6th is 00:30 on the 7th in Berlin.
        QCOMPARE(Fmt::listTimestamp(QDateTime(QDate(2025, 3, 6), QTime(23, 30), Qt::UTC)), QStringLiteral("00:30"));
        QCOMPARE(Fmt::time(at(7, 14, 5)), QStringLiteral("14:05"));
        QCOMPARE(Fmt::day(at(7, 8, 0)), QStringLiteral("Today"));
        QCOMPARE(Fmt::day(at(6, 8, 0)), QStringLiteral("Yesterday"));
        QCOMPARE(Fmt::day(at(1, 8, 0)), QStringLiteral("1 Mar 2025"));

        QCOMPARE(Fmt::ago(at(7, 8, 0)), QStringLiteral("2 hours ago"));
        QCOMPARE(Fmt::ago(at(10, 10, 0)), QStringLiteral("in 3 days"));
        QCOMPARE(Fmt::ago(at(7, 9, 59)), QStringLiteral("1 minute ago"));
        // Units are cut down to whole ones: about 14 months give 1 year, and the 46 days of the
        // next check give 1 month.
        QCOMPARE(Fmt::ago(QDateTime(QDate(2024, 1, 1), QTime(0, 0))), QStringLiteral("1 year ago"));
        QCOMPARE(Fmt::ago(QDateTime(QDate(2025, 1, 20), QTime(0, 0))), QStringLiteral("1 month ago"));
        // No difference at all counts as future in ago, but as past in seenAgo below.
        QCOMPARE(Fmt::ago(at(7, 10, 0)), QStringLiteral("in 0 seconds"));
        // A sighting is never ahead: a server clock ahead of ours reads as now.
        QCOMPARE(Fmt::seenAgo(at(7, 8, 0)), QStringLiteral("2 hours ago"));
        QCOMPARE(Fmt::seenAgo(at(7, 10, 0)), QStringLiteral("0 seconds ago"));
        QCOMPARE(Fmt::seenAgo(at(7, 10, 5)), QStringLiteral("0 seconds ago"));
        QCOMPARE(Fmt::seenAgo(at(10, 10, 0)), QStringLiteral("0 seconds ago"));

        // German, French and Spanish have their own words, while Italian falls back to English.
        const struct { QLocale locale; QString past; QString future; QString yesterday; } other[] = {
            {QLocale(QLocale::German, QLocale::Germany), "vor 2 Stunden", "in 3 Tagen", "Gestern"},
            {QLocale(QLocale::French, QLocale::France), "il y a 2 heures", "dans 3 jours", "Hier"},
            {QLocale(QLocale::Spanish, QLocale::Spain), "hace 2 horas", "dentro de 3 días", "Ayer"},
            {QLocale(QLocale::Italian, QLocale::Italy), "2 hours ago", "in 3 days", "Yesterday"},
        };
        for (const auto &c : other) {
            Fmt::setLocaleOverride(c.locale);
            QCOMPARE(Fmt::ago(at(7, 8, 0)), c.past);
            QCOMPARE(Fmt::ago(at(10, 10, 0)), c.future);
            QCOMPARE(Fmt::day(at(6, 8, 0)), c.yesterday);
        }
        Fmt::setLocaleOverride(QLocale(QLocale::German, QLocale::Germany));
        QCOMPARE(Fmt::listDay(at(6, 8, 0)), QStringLiteral("06 März"));
        Fmt::setLocaleOverride(QLocale(QLocale::English, QLocale::UnitedStates));
        QCOMPARE(Fmt::day(at(1, 8, 0)), QStringLiteral("Mar 1, 2025"));
        QCOMPARE(Fmt::time(at(7, 14, 5)), QStringLiteral("2:05 PM"));

        // The override and the clock outlast the slot unless they are reset here.
        Fmt::setLocaleOverride(std::nullopt);
        Timing::install(nullptr);
    }

    void senderColors_data()
    {
        // The indices are fixed expectations, so a name must get the same colour in each run; a
        // hash with a random seed could not pass. The empty name has a colour too.
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("index");
        QTest::newRow("empty") << QString() << 5;
        QTest::newRow("a") << QStringLiteral("a") << 4;
        QTest::newRow("abc") << QStringLiteral("abc") << 3;
        QTest::newRow("Ann") << QStringLiteral("Ann") << 2;
        QTest::newRow("ann") << QStringLiteral("ann") << 2;
        QTest::newRow("Zoë") << QStringLiteral("Zoë") << 0;
        QTest::newRow("grace") << QStringLiteral("grace") << 5;
        QTest::newRow("Mia") << QStringLiteral("Mia") << 4;
    }

    void senderColors()
    {
        QFETCH(QString, name);
        QFETCH(int, index);
        // With six colours the valid indices are 0 to 5, and at() requires the index to be in
        // range.
        QCOMPARE(senderPalette().size(), 6);
        QCOMPARE(senderColor(name), senderPalette().at(index));
    }

    void initials_data()
    {
        // At most two words count, so "Mary Ann Smith" gives MA. Only spaces separate words and
        // repeated ones are skipped, and a name without any word gives "?".
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("initials");
        QTest::newRow("two words") << QStringLiteral("Ada Lovelace") << QStringLiteral("AL");
        QTest::newRow("one word") << QStringLiteral("ada") << QStringLiteral("A");
        QTest::newRow("three words") << QStringLiteral("Mary Ann Smith") << QStringLiteral("MA");
        QTest::newRow("empty") << QString() << QStringLiteral("?");
        QTest::newRow("spaces only") << QStringLiteral("   ") << QStringLiteral("?");
        QTest::newRow("repeated spaces") << QStringLiteral("  bob  marley") << QStringLiteral("BM");
        QTest::newRow("tab does not split") << QStringLiteral("bob\tmarley") << QStringLiteral("B");
        // An initial is a whole user-perceived character, not one UTF-16 unit: the emoji takes two
        // units and the flag below four, and a combining accent stays on its letter.
        QTest::newRow("emoji") << QStringLiteral("🙂 happy") << QStringLiteral("🙂H");
        QTest::newRow("accented") << QStringLiteral("élodie durand") << QStringLiteral("ÉD");
        QTest::newRow("combining mark") << QStringLiteral("e\u0301lodie") << QStringLiteral("E\u0301");
        QTest::newRow("flag") << QStringLiteral("🇩🇪 team") << QStringLiteral("🇩🇪T");
    }

    void initials()
    {
        QFETCH(QString, name);
        QFETCH(QString, initials);
        QCOMPARE(avatarInitials(name), initials);
    }

    void deviceAndVersion()
    {
        QCOMPARE(clientDeviceName(), QStringLiteral("Mac"));
        QCOMPARE(clientAppVersionFrom(QStringLiteral("2.0"), QStringLiteral("57")), QStringLiteral("2.0 (57)"));
        // An empty part is replaced by "?", so the shape "version (build)" holds even when both
        // are missing.
        QCOMPARE(clientAppVersionFrom(QStringLiteral("2.0"), QString()), QStringLiteral("2.0 (?)"));
        QCOMPARE(clientAppVersionFrom(QString(), QString()), QStringLiteral("? (?)"));
        // The real version depends on the build, so only its shape is checked.
        QVERIFY(clientAppVersion().contains(QStringLiteral(" (")));
    }
};

// The fonts and the QTextDocument used above need a GUI application, so the main without one would
// not do here.
QTEST_MAIN(TstTextHelpers)
#include "tst_texthelpers.moc"
