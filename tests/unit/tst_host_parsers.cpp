// The strict reading of host replies, the folder and entry parsers and the local
// name of a downloaded host file.
#include "platform/HostFileFolder.h"
#include "store/ReplyReader.h"
#include "store/Store.h"

#include <QJsonDocument>
#include <QTest>

#include <limits>

namespace {
// Malformed JSON gives a null document, whose object() is empty, so a typo in a literal shows up
// as missing keys and not as a parse error. A top level that is not an object ends the same way.
QJsonObject parse(const char *json)
{
    return QJsonDocument::fromJson(QByteArray(json)).object();
}
// True only for a list that is there and has nothing in it. An absent list gives false, so the
// folder tests can tell the two apart.
bool emptyList(const CCFolder &f)
{
    return f.children && f.children->isEmpty();
}
// Wrapping the input under "v" lets a test hand a parser a bare value of another kind, such as the
// text "x". A missing "v" gives an undefined value.
QJsonValue value(const char *json)
{
    return parse(json).value(QStringLiteral("v"));
}
} // namespace

// Qt Test runs a slot named with the suffix _data first and then calls its partner once for each
// row, so the column names there must match the QFETCH names.
class TstHostParsers : public QObject {
    Q_OBJECT
private slots:
    // The expected number counts only where present is true. The zeros in the absent rows just
    // fill the column.
    void numbers_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("present");
        QTest::addColumn<qint64>("expected");
        QTest::newRow("int") << QByteArray(R"({"v":1234})") << true << qint64(1234);
        QTest::newRow("fraction") << QByteArray(R"({"v":12.9})") << true << qint64(12);
        // Fractions are cut toward zero: rounding down would give -13 here, while the row above
        // cannot tell the two apart.
        QTest::newRow("negative fraction") << QByteArray(R"({"v":-12.9})") << true << qint64(-12);
        // This is 2^53 + 1, the first whole number a double cannot hold. Read through a double it
        // would come back as 9007199254740992.
        QTest::newRow("exact big") << QByteArray(R"({"v":9007199254740993})") << true << qint64(9007199254740993LL);
        // Out of range values are expected to stop at the nearest limit. A plain cast of such a
        // double to qint64 is undefined behaviour.
        QTest::newRow("huge") << QByteArray(R"({"v":1e300})") << true << std::numeric_limits<qint64>::max();
        QTest::newRow("huge negative") << QByteArray(R"({"v":-1e300})") << true << std::numeric_limits<qint64>::min();
        // One past the largest qint64. That maximum itself rounds up to 2^63 as a double, so a
        // bounds check made in doubles has to refuse equality too.
        QTest::newRow("2^63") << QByteArray(R"({"v":9223372036854775808})") << true
                              << std::numeric_limits<qint64>::max();
        QTest::newRow("text") << QByteArray(R"({"v":"12"})") << false << qint64(0);
        QTest::newRow("bool") << QByteArray(R"({"v":true})") << false << qint64(0);
        QTest::newRow("null") << QByteArray(R"({"v":null})") << false << qint64(0);
        QTest::newRow("absent") << QByteArray(R"({})") << false << qint64(0);
    }
    void numbers()
    {
        QFETCH(QByteArray, json);
        QFETCH(bool, present);
        QFETCH(qint64, expected);
        const ReplyReader r(parse(json.constData()));
        QCOMPARE(r.number("v").has_value(), present);
        QCOMPARE(r.id("v").has_value(), present);
        // Reading an empty optional is undefined, so the value is compared only in rows that have
        // one.
        if (present)
            QCOMPARE(*r.number("v"), expected);
    }

    // A value of the wrong kind counts as absent; presence alone sees null.
    void kinds()
    {
        // One object holds a sample of each case. "mixed" and "sm" each carry a single element of
        // the wrong kind among good ones.
        const ReplyReader r(parse(R"({"t":"x","b":true,"bt":"true","n":null,"o":[{"a":1},{}],
            "mixed":[{"a":1},2],"s":["a","b"],"sm":["a",1],"e":[],"err":""})"));
        QCOMPARE(r.text("t"), std::optional<QString>(QStringLiteral("x")));
        QCOMPARE(r.text("b"), std::nullopt);
        QCOMPARE(r.flag("b"), std::optional<bool>(true));
        QCOMPARE(r.flag("bt"), std::nullopt);
        QVERIFY(r.hasKey("n"));
        QVERIFY(!r.hasKey("missing"));
        QCOMPARE(r.text("n"), std::nullopt);
        QCOMPARE(r.objects("o")->size(), 2);
        // One stray number makes the whole list absent; it is not shortened to the good elements.
        // An empty list, by contrast, is present with size 0.
        QCOMPARE(r.objects("mixed"), std::nullopt);
        QCOMPARE(r.objects("e")->size(), 0);
        QCOMPARE(r.objects("t"), std::nullopt);
        QCOMPARE(r.texts("s"), std::optional<QStringList>(QStringList{"a", "b"}));
        QCOMPARE(r.texts("sm"), std::nullopt);
        // An empty error text is still an error text: the optional must hold a value, even though
        // the string has no characters.
        QCOMPARE(r.errText(), std::optional<QString>(QString()));
    }

    void folders()
    {
        // "d" absent: none; empty or null or wrong kind: an empty list; no "p": skipped.
        const auto dirs = Store::parseFolders(value(R"({"v":[
            {"n":"projects","p":"/Users/ann/projects","d":[{"n":"webshop","p":"/Users/ann/projects/webshop","d":[]}]},
            {"n":"nop"},
            {"n":"notes","p":"/Users/ann/notes"},
            {"n":"nil","p":"/nil","d":null},
            {"n":"odd","p":"/odd","d":[1]},
            {"n":7,"p":"/seven"}]})"));
        // Six elements go in and four come out: "nop" has no path and the last one has a number
        // for a name. The indexes below therefore run projects, notes, nil, odd.
        QCOMPARE(dirs.size(), 4);
        QCOMPARE(dirs[0].name, QStringLiteral("projects"));
        QCOMPARE(dirs[0].children->size(), 1);
        QCOMPARE(dirs[0].children->at(0).path, QStringLiteral("/Users/ann/projects/webshop"));
        QVERIFY(emptyList(dirs[0].children->at(0)));
        QCOMPARE(dirs[1].name, QStringLiteral("notes"));
        // No "d" leaves the children unset, which callers can tell from a folder known to have
        // none.
        QVERIFY(!dirs[1].children);
        QVERIFY(emptyList(dirs[2]));
        QVERIFY(emptyList(dirs[3]));
        // One element of another kind: no folders at all.
        QVERIFY(Store::parseFolders(value(R"({"v":[{"n":"a","p":"/a"},3]})")).isEmpty());
        QVERIFY(Store::parseFolders(value(R"({"v":"x"})")).isEmpty());
    }

    void entries()
    {
        // The second argument is the folder that was listed. Paths are built from it and the
        // entry's name, as the input carries no paths.
        const auto list = Store::parseEntries(
            value(R"({"v":[{"n":"N","s":12.9},{"d":true},{"n":"src","d":true},{"n":"big","s":1e300},{"n":"a/b","d":"yes"}]})"),
            QStringLiteral("/Users/me"));
        // The element without a name is dropped, so "src" moves up to index 1.
        QCOMPARE(list.size(), 4);
        QCOMPARE(list[0], (CCEntry{"N", "/Users/me/N", false, 12}));
        QCOMPARE(list[1], (CCEntry{"src", "/Users/me/src", true, 0}));
        QCOMPARE(list[2].size, std::numeric_limits<qint64>::max());
        // "d" must be a real boolean: the text "yes" reads as false. The slash in the name goes
        // into the path as it is.
        QCOMPARE(list[3], (CCEntry{"a/b", "/Users/me/a/b", false, 0}));
        // A root parent already ends in a slash, and the join must not make it "//N".
        QCOMPARE(Store::parseEntries(value(R"({"v":[{"n":"N"}]})"), QStringLiteral("/")).at(0).path,
                 QStringLiteral("/N"));
        // A null element empties the whole result, good neighbours included, as with folders.
        QVERIFY(Store::parseEntries(value(R"({"v":[{"n":"N"},null]})"), QStringLiteral("/")).isEmpty());
    }

    void safeNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("expected");
        QTest::newRow("plain") << "report.txt" << "report.txt";
        QTest::newRow("empty") << "" << "file";
        QTest::newRow("dot") << "." << "file";
        QTest::newRow("dotdot") << ".." << "file";
        QTest::newRow("escape") << "../../evil" << "evil";
        QTest::newRow("trailing slash") << "dir/" << "file";
        // QStringLiteral takes its length from the literal. A plain char string would end at the
        // NUL, and the row would test just "a".
        QTest::newRow("nul") << QStringLiteral("a\u0000b") << "ab";
        QTest::newRow("only nul") << QStringLiteral("\u0000") << "file";
        // Just the exact names "." and ".." are replaced; leading dots alone do no harm.
        QTest::newRow("dots kept") << "...x" << "...x";
        // The escape character goes but the printable "[31m" after it stays, as single characters
        // are removed and not whole terminal sequences.
        QTest::newRow("line breaks and controls") << QStringLiteral("a\nb\r\tc\u001B[31m\u007F\u0085\u2028.txt")
                                                  << "abc[31m.txt";
        QTest::newRow("only controls") << QStringLiteral("\n\r") << "file";
        // Invisible characters: "evil\u202Etxt.exe" would show as "evilexe.txt".
        QTest::newRow("bidi override") << QStringLiteral("evil\u202Etxt.exe") << "eviltxt.exe";
        QTest::newRow("isolates and marks") << QStringLiteral("\u2067a\u2069\u200F.pdf\u200E") << "a.pdf";
        QTest::newRow("zero width") << QStringLiteral("pay\u200Bpal\u200C\u2060\uFEFF.pdf") << "paypal.pdf";
        // Tag characters lie above U+FFFF and take two QChars each, so the filter has to look at
        // whole code points.
        QTest::newRow("tag characters") << QStringLiteral("a\U000E0041\U000E007F.txt") << "a.txt";
        QTest::newRow("only invisible") << QStringLiteral("\u202E\u200B") << "file";
        QTest::newRow("emoji joiner kept") << QStringLiteral("👨\u200D👩\u200D👧.png")
                                           << QStringLiteral("👨\u200D👩\u200D👧.png");
        // The joiner survives between emoji, where it forms one picture, but not between letters,
        // where it would be unseen.
        QTest::newRow("stray joiner") << QStringLiteral("a\u200Db.txt") << "ab.txt";
        // Stripping leaves a bare ".", so the check for dot names has to come after the removal of
        // controls.
        QTest::newRow("dot after controls") << QStringLiteral("\n.") << "file";
        // The limit is 200 bytes of UTF-8: 196 letters and the 4 bytes of ".txt" just fit.
        QTest::newRow("200 bytes kept") << QString(196, u'a') + ".txt" << QString(196, u'a') + ".txt";
        QTest::newRow("long: extension kept") << QString(300, u'a') + ".txt" << QString(196, u'a') + ".txt";
        // "é" is two bytes: the cut never splits a character.
        QTest::newRow("long two-byte stem") << QString(150, u'\u00E9') + ".md" << QString(98, u'\u00E9') + ".md";
        // The emoji does not fit in one QChar, so QString cannot repeat it directly; spaces are
        // repeated and replaced instead. At 4 bytes each, 49 of them fit in the 197 left by ".md".
        QTest::newRow("long emoji stem") << QString(60, u' ').replace(u' ', QStringLiteral("😀")) + ".md"
                                         << QString(49, u' ').replace(u' ', QStringLiteral("😀")) + ".md";
        // An extension longer than the limit cannot be kept whole, so the name is cut from the end
        // like plain text: 2 + 198 bytes.
        QTest::newRow("long extension dropped") << "a." + QString(300, u'b') << "a." + QString(198, u'b');
        QTest::newRow("long dotfile") << "." + QString(300, u'e') << "." + QString(199, u'e');
    }
    void safeNames()
    {
        QFETCH(QString, name);
        QFETCH(QString, expected);
        QCOMPARE(HostFileFolder::safeName(name), expected);
    }
};

QTEST_GUILESS_MAIN(TstHostParsers)
#include "tst_host_parsers.moc"
