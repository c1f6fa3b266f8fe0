// The strict JSON layer every record reads through.
#include "models/Json.h"
#include "models/JsonPadding.h"
#include "models/Replies.h"

#include <QDir>
#include <QFile>

#include <QTest>

#include <atomic>
#include <latch>
#include <thread>
#include <vector>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace {

// One required and one optional field, the smallest record that shows both rules. In fromJson()
// the braces evaluate from left to right, so n is read before note.
struct Probe {
    qint64 n = 0;
    std::optional<QString> note;
    static Probe fromJson(const Json::Obj &o) { return {o.req<qint64>(u"n"), o.opt<QString>(u"note")}; }
    QJsonObject toJson() const { return Json::Out().put(u"n", n).opt(u"note", note); }
};

// Puts records inside a list, so that an error has a path with an index in it.
struct Holder {
    QList<Probe> items;
    static Holder fromJson(const Json::Obj &o) { return {o.req<QList<Probe>>(u"items")}; }
    QJsonObject toJson() const { return Json::Out().put(u"items", items); }
};

// Every reader kind at once, to compare the two ways of reading a document.
struct Wide {
    // Every field is optional, so a row can hold just the kind it is about and the rest stay
    // absent.
    std::optional<qint64> n;
    std::optional<double> d;
    std::optional<bool> b;
    std::optional<QString> s;
    std::optional<QList<qint64>> list;
    std::optional<QMap<QString, qint64>> map;
    std::optional<QJsonValue> any;
    std::optional<QList<Probe>> probes;
    static Wide fromJson(const Json::Obj &o)
    {
        // The members are asked for in this order, whatever their order in the document. That
        // makes the first failure, and so the error text, comparable between the two ways of
        // reading.
        return {o.opt<qint64>(u"n"),      o.opt<double>(u"d"),
                o.opt<bool>(u"b"),        o.opt<QString>(u"s"),
                o.opt<QList<qint64>>(u"list"), o.opt<QMap<QString, qint64>>(u"map"),
                o.opt<QJsonValue>(u"any"), o.opt<QList<Probe>>(u"probes")};
    }
    QJsonObject toJson() const
    {
        // Absent fields are left out, so the encoded text also shows which fields were found.
        // QJsonObject sorts its keys, so the order in the input does not matter.
        return Json::Out().opt(u"n", n).opt(u"d", d).opt(u"b", b).opt(u"s", s).opt(u"list", list).opt(u"map", map).opt(
            u"any", any).opt(u"probes", probes);
    }
};

// The outcome of reading through Qt's JSON tree, as the layer always did: the
// encoded record, or the error text.
template <class T> QString throughQt(const QByteArray &bytes)
{
    try {
        const QJsonDocument doc = Json::parse(bytes);
        // An array has to be handed on as an array: object() of such a document is an empty
        // object, which would decode as a record with nothing in it instead of failing.
        const QJsonValue top = doc.isArray() ? QJsonValue(doc.array()) : QJsonValue(doc.object());
        // The empty path means that an error at the top level names no field.
        return QString::fromUtf8(Json::encode(Json::Reader<T>::read(top, QString())));
    } catch (const Json::DecodeError &e) {
        // An encoded record starts with a brace, so the prefix keeps errors and records apart in
        // one string.
        return QStringLiteral("error ") + e.message();
    }
}

// Gives its outcome in the same form as throughQt(), so the two strings can be compared directly.
// Only DecodeError is turned into text; another exception escapes and fails the test.
template <class T> QString throughDecode(const QByteArray &bytes)
{
    try {
        return QString::fromUtf8(Json::encode(Json::decode<T>(bytes)));
    } catch (const Json::DecodeError &e) {
        return QStringLiteral("error ") + e.message();
    }
}

// The object counts as the first level, so the arrays add depth - 1: nested(3) ends in
// "deep":[[]]}. The deep member is unknown to Probe, so the limit has to hold for skipped values
// as well.
QByteArray nested(int depth)
{
    return "{\"n\":1,\"note\":\"x\",\"deep\":" + QByteArray(depth - 1, '[') + QByteArray(depth - 1, ']') + "}";
}

} // namespace

// Most tests here either state the expected result in their rows or run two readings of the same
// bytes and compare the outcomes. Decoding reports failure by throwing Json::DecodeError, so tests
// with failing rows check in the try block that success was expected and in the catch block that
// failure was.
class TstJson : public QObject {
    Q_OBJECT
private slots:
    void integers_data();
    void integers();
    void documents_data();
    void documents();
    void errorsNameThePathNotTheValue();
    void writerLeavesOutAbsentOptionals();
    void uuids_data();
    void uuids();
    void rfc3339_data();
    void rfc3339();
    void sameOutcomeAsQtReading_data();
    void sameOutcomeAsQtReading();
    void nestingLimit();
    void decodeInsideADecode();
    void roomOnlyAfterTheEnd();
    void parsersAreSharedAcrossThreads();
    void keysBeyondAscii_data();
    void keysBeyondAscii();
    void namesAlike_data();
    void namesAlike();
    void bootstrapInOnePass_data();
    void bootstrapInOnePass();
    void bootstrapInOnePassOverRecordsCorpus();
};

// The value column counts only where ok is true; failing rows carry 0 as a filler.
void TstJson::integers_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<qint64>("value");
    QTest::newRow("plain") << QByteArray(R"({"n":42})") << true << qint64(42);
    QTest::newRow("whole double") << QByteArray(R"({"n":42.0})") << true << qint64(42);
    QTest::newRow("exponent") << QByteArray(R"({"n":1e2})") << true << qint64(100);
    // A double cannot hold this number and would give 9007199254740992, so it must not pass
    // through one on the way in or out.
    QTest::newRow("2^53+1 exact") << QByteArray(R"({"n":9007199254740993})") << true << qint64(9007199254740993LL);
    QTest::newRow("int64 max") << QByteArray(R"({"n":9223372036854775807})") << true
                               << std::numeric_limits<qint64>::max();
    QTest::newRow("negative") << QByteArray(R"({"n":-1500})") << true << qint64(-1500);
    QTest::newRow("fraction") << QByteArray(R"({"n":42.5})") << false << qint64(0);
    // One more than the largest qint64: it must fail, not wrap round or be clamped.
    QTest::newRow("beyond int64") << QByteArray(R"({"n":9223372036854775808})") << false << qint64(0);
    QTest::newRow("bool") << QByteArray(R"({"n":true})") << false << qint64(0);
    QTest::newRow("text") << QByteArray(R"({"n":"42"})") << false << qint64(0);
    // For a required field null fails like a missing one; documents_data() has the optional
    // counterpart, where null means absent.
    QTest::newRow("null") << QByteArray(R"({"n":null})") << false << qint64(0);
    QTest::newRow("missing") << QByteArray(R"({})") << false << qint64(0);
}

void TstJson::integers()
{
    QFETCH(QByteArray, json);
    QFETCH(bool, ok);
    QFETCH(qint64, value);
    try {
        const Probe p = Json::decode<Probe>(json);
        // Reached only if nothing was thrown, so this is what fails a row that should not have
        // decoded.
        QVERIFY2(ok, "decoded but should fail");
        QCOMPARE(p.n, value);
        // Writing keeps every digit.
        QCOMPARE(Json::decode<Probe>(Json::encode(p)).n, value);
    } catch (const Json::DecodeError &e) {
        QVERIFY2(!ok, qPrintable(e.message()));
        // The path is known even for the missing key, where there is no value to point at.
        QCOMPARE(e.path(), QStringLiteral("n"));
    }
}

void TstJson::documents_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("error");  // empty: decodes
    // A row that decodes must have n equal to 1 and no note, because documents() checks exactly
    // that.
    QTest::newRow("unknown keys ignored") << QByteArray(R"({"n":1,"x":[1,{}]})") << QString();
    QTest::newRow("optional null is absent") << QByteArray(R"({"n":1,"note":null})") << QString();
    // The message is the path, a colon and the kind that was wanted. Faults of the whole document,
    // as in the rows below, have no path and give the kind alone.
    QTest::newRow("optional wrong type fails") << QByteArray(R"({"n":1,"note":5})") << QStringLiteral("note: text");
    QTest::newRow("not json") << QByteArray("{n:1}") << QStringLiteral("valid JSON");
    QTest::newRow("top level array") << QByteArray("[1]") << QStringLiteral("object");
    // C3 opens a two-byte sequence, but 28 is a plain "(" and not a continuation byte.
    QTest::newRow("invalid utf-8") << QByteArray("{\"n\":1,\"note\":\"\xC3\x28\"}") << QStringLiteral("valid UTF-8");
    // C0 AF spells "/" in two bytes where one is enough, a form UTF-8 forbids.
    QTest::newRow("overlong utf-8") << QByteArray("{\"n\":1,\"note\":\"\xC0\xAF\"}") << QStringLiteral("valid UTF-8");
}

void TstJson::documents()
{
    QFETCH(QByteArray, json);
    QFETCH(QString, error);
    try {
        const Probe p = Json::decode<Probe>(json);
        QVERIFY2(error.isEmpty(), "decoded but should fail");
        QCOMPARE(p.n, 1);
        QVERIFY(!p.note);
    } catch (const Json::DecodeError &e) {
        QCOMPARE(e.message(), error);
    }
}

void TstJson::errorsNameThePathNotTheValue()
{
    // Three good items come first, so the index in the path has to be counted: the fourth item is
    // items[3].
    const QByteArray json = R"({"items":[{"n":1},{"n":2},{"n":3},{"n":"secret-token"}]})";
    try {
        Json::decode<Holder>(json);
        QFAIL("decoded");
    } catch (const Json::DecodeError &e) {
        QCOMPARE(e.message(), QStringLiteral("items[3].n: integer"));
        // what() is checked as well as message(), since either may end up in a log and the value
        // could be private.
        QVERIFY(!QString::fromUtf8(e.what()).contains(QStringLiteral("secret")));
    }
    // A null element of a list fails too.
    QVERIFY_THROWS_EXCEPTION(Json::DecodeError, Json::decode<Holder>(R"({"items":[null]})"));
}

void TstJson::writerLeavesOutAbsentOptionals()
{
    // The absent note is left out altogether, not written as null.
    QCOMPARE(Json::encode(Probe{7, std::nullopt}), QByteArray(R"({"n":7})"));
    QCOMPARE(Json::encode(Probe{7, QStringLiteral("x")}), QByteArray(R"({"n":7,"note":"x"})"));
    // Unknown keys read are not written back.
    QCOMPARE(Json::encode(Json::decode<Probe>(R"({"n":7,"zzz":1})")), QByteArray(R"({"n":7})"));
    // A duplicated key keeps its last value.
    QCOMPARE(Json::decode<Probe>(R"({"n":1,"n":2})").n, 2);
}

void TstJson::uuids_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("ok");
    QTest::newRow("lower") << QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e") << true;
    QTest::newRow("upper") << QStringLiteral("0F8FAD5B-D9CB-469F-A165-70867728950E") << true;
    // QUuid itself accepts the braced form, so refusing it has to be the reader's own doing.
    QTest::newRow("braces") << QStringLiteral("{0f8fad5b-d9cb-469f-a165-70867728950e}") << false;
    QTest::newRow("no dashes") << QStringLiteral("0f8fad5bd9cb469fa16570867728950e") << false;
    // The last group has 11 digits instead of 12, which makes 35 characters in place of 36.
    QTest::newRow("short") << QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950") << false;
}

void TstJson::uuids()
{
    QFETCH(QString, text);
    QFETCH(bool, ok);
    try {
        const QUuid id = Json::readUuid(QJsonValue(text), QStringLiteral("id"));
        QVERIFY(ok);
        // Both accepted spellings are written back in upper case, so one expected text serves
        // them.
        QCOMPARE(Json::uuidText(id), QStringLiteral("0F8FAD5B-D9CB-469F-A165-70867728950E"));
    } catch (const Json::DecodeError &) {
        QVERIFY(!ok);
    }
}

void TstJson::rfc3339_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<qint64>("msUtc");  // -1: none
    // The moment 08:30 UTC, which the accepted rows spell in different ways.
    const qint64 base = QDateTime(QDate(2026, 1, 15), QTime(8, 30), Qt::UTC).toMSecsSinceEpoch();
    QTest::newRow("Z") << QStringLiteral("2026-01-15T08:30:00Z") << base;
    QTest::newRow("fraction") << QStringLiteral("2026-01-15T08:30:00.5Z") << base + 500;
    // Digits beyond the milliseconds are accepted but have no effect: .123456789 adds 123.
    QTest::newRow("nine digits") << QStringLiteral("2026-01-15T08:30:00.123456789Z") << base + 123;
    // 09:30 at one hour ahead of UTC is 08:30 UTC; in the next row 03:30 at five hours behind is
    // the same moment.
    QTest::newRow("offset") << QStringLiteral("2026-01-15T09:30:00+01:00") << base;
    QTest::newRow("negative offset") << QStringLiteral("2026-01-15T03:30:00-05:00") << base;
    // Without a zone the text does not name one moment, so it is refused instead of being taken as
    // local time or UTC.
    QTest::newRow("no zone") << QStringLiteral("2026-01-15T08:30:00") << qint64(-1);
    QTest::newRow("date only") << QStringLiteral("2026-01-15") << qint64(-1);
    QTest::newRow("lower t") << QStringLiteral("2026-01-15t08:30:00Z") << qint64(-1);
    QTest::newRow("lower z") << QStringLiteral("2026-01-15T08:30:00z") << qint64(-1);
    QTest::newRow("bad month") << QStringLiteral("2026-13-15T08:30:00Z") << qint64(-1);
    // Unicode counts these characters as digits too, so a general digit test would let them in;
    // only 0 to 9 may pass.
    QTest::newRow("arabic digits") << QStringLiteral("٢٠٢٦-01-15T08:30:00Z") << qint64(-1);
}

void TstJson::rfc3339()
{
    QFETCH(QString, text);
    QFETCH(qint64, msUtc);
    const auto dt = Json::parseRfc3339(text);
    if (msUtc < 0) {
        QVERIFY(!dt);
    } else {
        QVERIFY(dt);
        QCOMPARE(dt->toMSecsSinceEpoch(), msUtc);
    }
}

// The rows give only the input. What is right is whatever throughQt() makes of it, be it a record
// or an error text, so a new row needs no expected value.
void TstJson::sameOutcomeAsQtReading_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::newRow("all kinds") << QByteArray(
        R"({"n":-7,"d":2.5,"b":true,"s":"h\u00e9\n\"","list":[1,2],"map":{"b":2,"a":1},"any":{"x":[null,1.5,"y",{"z":false}]},"probes":[{"n":1,"note":"a"}]})");
    QTest::newRow("all kinds, the other way round") << QByteArray(
        R"({"probes":[{"note":"a","n":1}],"any":{"x":[null]},"map":{"a":1},"list":[1,2],"s":"h","b":true,"d":2.5,"n":-7})");
    // The second n comes after all the other members, so a reader that stops at the first match,
    // or goes on from the last one, would miss it.
    QTest::newRow("duplicate far apart") << QByteArray(R"({"n":1,"d":2,"b":true,"s":"x","list":[],"n":5})");
    QTest::newRow("integer kinds") << QByteArray(R"({"n":1e18,"d":9223372036854775807,"list":[-9223372036854775808,0,1.0]})");
    // This is 2^64 - 1: too large for qint64 but still readable as a double. The next row asks for
    // the same number as an integer.
    QTest::newRow("unsigned beyond int64") << QByteArray(R"({"d":18446744073709551615})");
    QTest::newRow("unsigned as integer") << QByteArray(R"({"n":18446744073709551615})");
    QTest::newRow("beyond 64 bits") << QByteArray(R"({"n":123456789012345678901234567890})");
    QTest::newRow("beyond 64 bits as number") << QByteArray(R"({"d":123456789012345678901234567890})");
    QTest::newRow("number overflow") << QByteArray(R"({"d":1e400})");
    // Half of a surrogate pair on its own is no character, yet both ways must make the same thing
    // of it.
    QTest::newRow("lone surrogate escape") << QByteArray(R"({"s":"a\ud800b"})");
    QTest::newRow("raw control character") << QByteArray("{\"s\":\"a\x01\tb\"}");
    QTest::newRow("trailing dot") << QByteArray(R"({"n":1.})");
    QTest::newRow("byte order mark") << QByteArray("\xEF\xBB\xBF{\"n\":1}");
    QTest::newRow("nul escape") << QByteArray(R"({"s":"a\u0000b","\u0000":1})");
    QTest::newRow("non-ASCII key") << QByteArray(R"({"map":{"\u00e9":1,"e":2}})");
    // The first values have the wrong type but are replaced by later ones, so they must not cause
    // an error.
    QTest::newRow("duplicate keeps last") << QByteArray(R"({"n":"x","n":3,"s":1,"s":"ok"})");
    // Null as the last value hides the 3 before it.
    QTest::newRow("duplicate last is null") << QByteArray(R"({"n":3,"n":null})");
    QTest::newRow("map duplicate keeps last") << QByteArray(R"({"map":{"a":"bad","a":1}})");
    // QJsonObject goes through its keys in sorted order, so the error is about b although z comes
    // first in the text.
    QTest::newRow("map first failure in key order") << QByteArray(R"({"map":{"z":"x","b":true}})");
    QTest::newRow("map null value") << QByteArray(R"({"map":{"a":null}})");
    QTest::newRow("list null element") << QByteArray(R"({"list":[1,null]})");
    QTest::newRow("list wrong element") << QByteArray(R"({"probes":[{"n":1},{"n":1,"note":[]}]})");
    QTest::newRow("wrong container") << QByteArray(R"({"list":{},"map":[]})");
    QTest::newRow("top level scalar") << QByteArray("5");
    QTest::newRow("top level text") << QByteArray(R"("x")");
    QTest::newRow("top level array") << QByteArray("[]");
    QTest::newRow("empty") << QByteArray("");
    QTest::newRow("trailing garbage") << QByteArray(R"({"n":1}x)");
    QTest::newRow("trailing comma") << QByteArray(R"({"n":1,})");
    QTest::newRow("truncated") << QByteArray(R"({"probes":[{"n":1)");
    QTest::newRow("bad escape") << QByteArray(R"({"s":"\u00zz"})");
    // Two faults at once: both ways have to report the same one.
    QTest::newRow("invalid UTF-8 and bad JSON") << QByteArray("{\"s\":\"\xff\",");
    // The raw control character sends the text the lenient way, and the malformed UTF-8 after it
    // must still be noticed there.
    QTest::newRow("invalid UTF-8 in a lenient text") << QByteArray("{\"s\":\"\x01\xC0\xAF\"}");
    // ED A0 80 would be U+D800, a surrogate, which UTF-8 does not allow.
    QTest::newRow("surrogate encoded in UTF-8") << QByteArray("{\"s\":\"\xED\xA0\x80\"}");
    QTest::newRow("whitespace around") << QByteArray(" \r\n\t{\"n\":1} \n");
}

void TstJson::sameOutcomeAsQtReading()
{
    QFETCH(QByteArray, json);
    // The whole outcome is compared, so a row passes when both fail with the same message as well
    // as when both give the same record.
    QCOMPARE(throughDecode<Wide>(json), throughQt<Wide>(json));
}

void TstJson::nestingLimit()
{
    // 512 levels (the object included) decode; one more is refused, never a stack overflow.
    QCOMPARE(Json::decode<Probe>(nested(512)).n, 1);
    QCOMPARE(throughDecode<Probe>(nested(513)), QStringLiteral("error valid JSON"));
    // A depth far past the limit shows that the refusal comes before recursion could use up the
    // stack.
    QCOMPARE(throughDecode<Probe>(nested(100'000)), QStringLiteral("error valid JSON"));
    // Also when the text takes the lenient way (a raw control character).
    QByteArray lenient = nested(513);
    // Swaps the note's text for a raw control character and leaves the nesting as it was.
    lenient.replace("\"x\"", "\"\x01\"");
    QCOMPARE(throughDecode<Probe>(lenient), QStringLiteral("error valid JSON"));
    lenient = nested(512);
    lenient.replace("\"x\"", "\"\x01\"");
    // The control character survives the reading and is written as an escape.
    QCOMPARE(throughDecode<Probe>(lenient), QStringLiteral(R"({"n":1,"note":"\u0001"})"));
}

namespace {
// A record whose reader decodes a document of its own while the outer one is read.
struct Envelope {
    Probe inner;
    qint64 after = 0;
    static Envelope fromJson(const Json::Obj &o)
    {
        Envelope e;
        // The inner decode starts and ends while the outer object is still being read. The read of
        // after on the next line then shows that the outer document was not disturbed by it.
        e.inner = Json::decode<Probe>(o.req<QString>(u"inner").toUtf8());
        e.after = o.req<qint64>(u"after");
        return e;
    }
    QJsonObject toJson() const { return Json::Out().put(u"inner", inner).put(u"after", after); }
};
} // namespace

// The reader reads up to 64 bytes past a document's end. A byte array whose front
// was removed keeps that space before its data (Qt 6 moves the start, not the
// bytes), and capacity() counts it: only the space after the end is room.
void TstJson::roomOnlyAfterTheEnd()
{
    const QByteArray doc = R"({"n":7,"note":"after a removal"})";
    QByteArray bytes;
    bytes.reserve(512);
    // Taken from the real capacity, which may be more than was reserved. Filler and document
    // together then leave exactly 10 bytes free at the end.
    const qsizetype front = bytes.capacity() - doc.size() - 10;
    bytes.append(QByteArray(front, ' '));
    bytes.append(doc);
    // Drops the filler by moving the start, so its space now lies before the data while the 10
    // bytes after the end stay as they were.
    bytes.remove(0, front);
    QCOMPARE(bytes, doc);
    QVERIFY(bytes.capacity() - bytes.size() >= qsizetype(simdjson::SIMDJSON_PADDING));  // all of it before the data
    // capacity() - size() gives the 10 bytes plus the whole removed front; only the 10 may be read
    // past the end.
    QCOMPARE(Json::detail::PaddedBytes::roomAfter(bytes), 10);
    Json::detail::PaddedBytes room;
    // 10 bytes are fewer than the padding needed, so the document is copied into room, which owns
    // the copy and has to outlive data.
    const char *data = room.withRoom(bytes);
    QVERIFY(data != bytes.constData());
    QCOMPARE(QByteArray(data, doc.size()), doc);
    QCOMPARE(Json::decode<Probe>(bytes).note, std::optional<QString>(QStringLiteral("after a removal")));
    // With room after its end a document is read in place.
    QByteArray roomy = doc;
    roomy.reserve(doc.size() + 64);
    // The same pointer comes back, which shows that nothing was copied.
    QCOMPARE(room.withRoom(roomy), roomy.constData());
}

void TstJson::decodeInsideADecode()
{
    // The inner document is carried as a text with escaped quotes, so it has to be unescaped
    // before it can be decoded.
    const Envelope e = Json::decode<Envelope>(R"({"inner":"{\"n\":5}","after":9})");
    QCOMPARE(e.inner.n, 5);
    QCOMPARE(e.after, 9);
    // A failed inner decode leaves the parsers usable.
    QVERIFY_THROWS_EXCEPTION(Json::DecodeError, Json::decode<Envelope>(R"({"inner":"{","after":9})"));
    // Comes after the throw on purpose: the exception left both the inner and the outer decode,
    // and a parser still marked as in use or left half read would show here.
    QCOMPARE(Json::decode<Envelope>(R"({"inner":"{\"n\":6}","after":1})").inner.n, 6);
}

void TstJson::parsersAreSharedAcrossThreads()
{
    // Many threads decoding at once each read their own document right.
    std::atomic<int> wrong = 0;
    {
        // Leaving this block joins the threads, so the count is complete when it is read below.
        std::vector<std::jthread> threads;
        for (int t = 0; t < 8; ++t)
            threads.emplace_back([t, &wrong] {
                for (int i = 0; i < 300; ++i) {
                    // Gives each thread a range of its own, such as 2000 to 2299 for thread 2, so
                    // a number from another thread's document is noticed.
                    const qint64 n = t * 1000 + i;
                    const auto h = Json::decode<Holder>("{\"items\":[{\"n\":" + QByteArray::number(n) + "}]}");
                    if (h.items.size() != 1 || h.items[0].n != n)
                        ++wrong;
                }
            });
    }
    QCOMPARE(wrong.load(), 0);

#if defined(__GLIBC__)
    // The memory kept between decodes does not grow with the threads that decoded:
    // eight threads that stay alive each read a 1 MB document in turn, and the one
    // parser kept for large documents (about 14 bytes per byte read) serves them all.
    // Once the idle parsers are released, the heap holds less than one document's size.
    QByteArray big = "{\"items\":[";
    for (int i = 0; i < 20'000; ++i)
        big += "{\"n\":" + QByteArray::number(i) + ",\"note\":\"abcdefghijklmnopqrstuvwxyz\"},";
    // Removes the comma after the last item, which strict JSON would refuse.
    big.chop(1);
    big += "]}";
    const auto inUse = [] {
        const auto mi = mallinfo2();
        return qint64(mi.uordblks + mi.hblkhd);  // large blocks are mapped on their own
    };
    // Holds the threads alive after their decode, so memory tied to a thread would still be
    // counted. Declared before the threads so that it outlives them.
    std::latch done(1);
    std::vector<std::jthread> threads;
    const auto decodeOnANewThread = [&] {
        // Waiting for this makes the decodes run one after the other. At the same time they would
        // need several parsers, and the measurement would say nothing about reuse.
        std::latch decoded(1);
        threads.emplace_back([&] {
            if (Json::decode<Holder>(big).items.size() != 20'000)
                ++wrong;
            decoded.count_down();
            done.wait();
        });
        decoded.wait();
    };
    // Measured once the document is built, so its own memory is not part of the differences.
    const qint64 before = inUse();
    decodeOnANewThread();
    const qint64 afterOne = inUse() - before;
    // Starts at 1 because the first thread has already run.
    for (int t = 1; t < 8; ++t)
        decodeOnANewThread();
    const qint64 afterEight = inUse() - before;
    // Run while the eight threads are still alive, so the release has to work without their
    // ending.
    Json::releaseIdleParsers();
    const qint64 released = inUse() - before;
    // Has to come before the checks: a failing check returns from the function, and the threads'
    // destructors would then wait for ever on threads that are still held.
    done.count_down();
    QCOMPARE(wrong.load(), 0);
    // With one parser kept per thread, the seven further threads would add about 14 times the
    // document's size each, some 98 times in all, against the single size allowed here.
    QVERIFY2(afterEight < afterOne + big.size(),
             qPrintable(QStringLiteral("%1 after one, %2 after eight").arg(afterOne).arg(afterEight)));
    QVERIFY2(released < big.size(), qPrintable(QString::number(released)));
#endif
}

namespace {
// Keys with characters beyond ASCII, and one whose UTF-16 units equal the UTF-8 bytes of
// another name ("\u00e9\u0080\u0080" against U+9000, encoded E9 80 80).
struct Keys {
    // The three fields stand for a key beyond ASCII, a key that resembles another name's bytes,
    // and an ordinary key that has to work beside them.
    std::optional<qint64> greeting, units, plain;
    static Keys fromJson(const Json::Obj &o)
    {
        return {o.opt<qint64>(u"gr\u00fc\u00dfe"), o.opt<qint64>(u"\u00e9\u0080\u0080"), o.opt<qint64>(u"plain")};
    }
    // The tests compare the fields themselves, so there is nothing to write.
    QJsonObject toJson() const { return {}; }
};
} // namespace

void TstJson::keysBeyondAscii_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<qint64>("greeting");
    QTest::addColumn<qint64>("units");
    QTest::addColumn<qint64>("plain");  // -1: absent
    // The literal is split before the e because a hex escape takes in as many hex digits as
    // follow, and "\x9fe" would be read as one escape.
    QTest::newRow("key beyond ASCII") << QByteArray("{\"gr\xc3\xbc\xc3\x9f" "e\":1,\"plain\":2}") << 1LL << -1LL << 2LL;
    QTest::newRow("escaped name") << QByteArray(R"({"\u00e9\u0080\u0080":3})") << -1LL << 3LL << -1LL;
    // As UTF-8 these bytes are the single character U+9000, a different name, so the units field
    // must stay absent although its UTF-16 units have the same values.
    QTest::newRow("another name's bytes") << QByteArray("{\"\xe9\x80\x80\":4}") << -1LL << -1LL << -1LL;
    QTest::newRow("duplicate keeps last") << QByteArray("{\"gr\xc3\xbc\xc3\x9f" "e\":1,\"gr\xc3\xbc\xc3\x9f" "e\":5}")
                                          << 5LL << -1LL << -1LL;
    // "grxxe" has five characters like the first key and "abc" three like the second, so a match
    // on length alone would be wrong.
    QTest::newRow("ASCII name of the same length") << QByteArray(R"({"grxxe":6,"abc":7})") << -1LL << -1LL << -1LL;
}

void TstJson::keysBeyondAscii()
{
    QFETCH(QByteArray, json);
    QFETCH(qint64, greeting);
    QFETCH(qint64, units);
    QFETCH(qint64, plain);
    const Keys k = Json::decode<Keys>(json);
    // Absent fields become -1, the same mark the rows use.
    QCOMPARE(k.greeting.value_or(-1), greeting);
    QCOMPARE(k.units.value_or(-1), units);
    QCOMPARE(k.plain.value_or(-1), plain);
}

namespace {
// Keys of every length up to past the part of a name compared at once, and one past 255
// characters, read by literal and at run time; the outcome lists the ones found.
const QString kLongKey = QString(300, QLatin1Char('k')) + QLatin1Char('1');
// The result is one text listing the keys in the order they are asked for below, so an expected
// string shows both what was found and what was not.
struct Names {
    QString found;
    static Names fromJson(const Json::Obj &o)
    {
        QStringList out;
        // Keeps 12 characters of the label: "abcdefghijklmnop" is listed as "abcdefghijkl".
        const auto note = [&](QStringView key, std::optional<qint64> v) {
            if (v)
                out.append(key.left(12).toString() + QLatin1Char('=') + QString::number(*v));
        };
        // The empty string is a valid member name, so it has to be told apart from a missing one.
        note(u"(empty)", o.opt<qint64>(u""));
        note(u"a", o.opt<qint64>(u"a"));
        note(u"ab", o.opt<qint64>(u"ab"));
        note(u"abc", o.opt<qint64>(u"abc"));
        note(u"abcd", o.opt<qint64>(u"abcd"));
        note(u"abcdefg", o.opt<qint64>(u"abcdefg"));
        note(u"abcdefgh", o.opt<qint64>(u"abcdefgh"));
        note(u"abcdefghijklmnop", o.opt<qint64>(u"abcdefghijklmnop"));
        note(u"long", o.opt<qint64>(kLongKey));
        // Asks for a member already read through the literal key. Both must find it, so abc and
        // runtime abc appear together in the expected texts.
        note(u"runtime abc", o.opt<qint64>(QStringLiteral("abc")));
        return {out.join(QLatin1Char(' '))};
    }
    QJsonObject toJson() const { return {}; }
};
} // namespace

// An object of the names as written (escapes kept), each with the number given.
static QByteArray objectOf(const QList<std::pair<QByteArray, int>> &members)
{
    QByteArrayList parts;
    for (const auto &[name, n] : members)
        parts.append("\"" + name + "\":" + QByteArray::number(n));
    return '{' + parts.join(',') + '}';
}

void TstJson::namesAlike_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("found");
    const QByteArray longName = kLongKey.toLatin1();
    QTest::newRow("each key") << objectOf({{"", 0}, {"a", 1}, {"ab", 2}, {"abc", 3}, {"abcd", 4}, {"abcdefg", 7},
                                           {"abcdefgh", 8}, {"abcdefghijklmnop", 16}, {longName, 300}})
                              << QStringLiteral("(empty)=0 a=1 ab=2 abc=3 abcd=4 abcdefg=7 abcdefgh=8 "
                                                "abcdefghijkl=16 long=300 runtime abc=3");
    // Reading follows the key order in Names, so the reversed document gives the same text as the
    // row above.
    QTest::newRow("each key, the other way round")
        << objectOf({{longName, 300}, {"abcdefghijklmnop", 16}, {"abcdefgh", 8}, {"abcdefg", 7}, {"abcd", 4},
                     {"abc", 3}, {"ab", 2}, {"a", 1}, {"", 0}})
        << QStringLiteral("(empty)=0 a=1 ab=2 abc=3 abcd=4 abcdefg=7 abcdefgh=8 "
                          "abcdefghijkl=16 long=300 runtime abc=3");
    QTest::newRow("a duplicate keeps its last")
        << objectOf({{"abc", 1}, {"a", 1}, {"abcdefgh", 1}, {"abc", 3}, {"abcdefgh", 8}}) << QStringLiteral("a=1 abc=3 abcdefgh=8 runtime abc=3");
    // Names that share a key's length and first bytes, or its first 7 bytes and more.
    QTest::newRow("alike names only")
        << objectOf({{"b", 1}, {"ba", 2}, {"abd", 3}, {"bbcd", 4}, {"abcdefh", 7}, {"abcdefgi", 8}, {"abcdefgX", 8},
                     {"abcdefghi", 9}, {"abcdefghijklmnoq", 16}, {"abcdefg\\u0000", 8}, {"ab\\u0000", 3},
                     {QByteArray(300, 'k') + '2', 300}})
        << QString();
    QTest::newRow("escaped names") << objectOf({{"\\u0061bc", 3}, {"\\u0061bcdefgh", 8}})
                                   << QStringLiteral("abc=3 abcdefgh=8 runtime abc=3");
    // The names begin like abcdefgh and abcd and have as many characters, but the last one takes
    // two bytes in UTF-8.
    QTest::newRow("non-ASCII beyond the first bytes")
        << objectOf({{"abcdefg\xc3\xa9", 1}, {"abc\xc3\xa9", 2}}) << QString();
}

void TstJson::namesAlike()
{
    QFETCH(QByteArray, json);
    QFETCH(QString, found);
    QCOMPARE(Json::decode<Names>(json).found, found);
    // Qt's reading finds the same.
    QCOMPARE(Json::Reader<Names>::read(QJsonValue(Json::parse(json).object()), QString()).found, found);
}

namespace {
// The fuzz corpus's full bootstrap: every record and optional field of the reply,
// unknown members included (its first byte picks the reply type).
QByteArray fullBootstrap()
{
    QFile f(QStringLiteral(RECORDS_CORPUS "/bootstrap_full"));
    // Empty bytes stand for an unreadable file. The rows built with fullWith() then stop the run,
    // as their text is not found.
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll().mid(1);
}

// The full bootstrap (or another text) with its first `from` replaced by `to`.
QByteArray fullWith(const QByteArray &from, const QByteArray &to, QByteArray b = fullBootstrap())
{
    // Only the first occurrence is replaced. The text is passed by value, so calls can be nested
    // to make several edits, the innermost first.
    const qsizetype at = b.indexOf(from);
    // Stops the run, because a row whose edit did not apply would otherwise test the unchanged
    // document under a misleading name.
    if (at < 0)
        qFatal("fixture text not found: %s", from.constData());
    return b.replace(at, from.size(), to);
}
} // namespace

void TstJson::bootstrapInOnePass_data()
{
    QTest::addColumn<QByteArray>("json");
    // False does not mean that decoding fails: a duplicate key, for one, is left to the general
    // reader, which accepts it.
    QTest::addColumn<bool>("onePass");  // read by the one-pass reader, not left to the general one

    // Ends with its comma, so further members can be put right after it and the JSON stays valid.
    const QByteArray user = R"("username": "bob",)";
    // Only the start of a member, as its text goes on in the fixture; new members can therefore go
    // before it but not after.
    const QByteArray message = R"("text": "Working on it)";
    QTest::newRow("full") << fullBootstrap() << true;
    QTest::newRow("minimal") << QByteArray(R"({"me":{"id":1,"username":"a"},"users":[],"chats":[]})") << true;
    // Differs from the minimal row only by the missing list, which is enough for the one-pass
    // reader to give up.
    QTest::newRow("no conversations list") << QByteArray(R"({"me":{"id":1,"username":"a"},"users":[]})") << false;
    QTest::newRow("unknown members checked and skipped")
        << fullWith(user, user + R"("x":{"a":[1,-2.5e3,{"b":null}],"c":"\u00e9\"","d":true},"é":1,)") << true;
    QTest::newRow("pending flag ignored") << fullWith(message, R"("isPending":true,)" + message) << true;
    QTest::newRow("whole number as a fraction") << fullWith(R"("id": 7,)", R"("id": 7.0e0,)") << true;
    // The old replyTo object is renamed to the unknown member r, so its contents stay in place and
    // are skipped while replyTo itself becomes null.
    QTest::newRow("null optionals")
        << fullWith(R"("title": "Team",)", R"("title": null,)",
                    fullWith(R"("replyTo": {)", R"("replyTo": null, "r": {)", fullWith(R"("agentId": 2)", R"("agentId": null)")))
        << true;
    // In users and me the members come in another order as well, so neither level may rely on a
    // fixed one.
    QTest::newRow("members in another order")
        << QByteArray(R"({"chats":[],"users":[{"username":"b","id":2}],"me":{"isGuest":true,"id":1,"username":"a"}})")
        << true;
    QTest::newRow("escapes in texts") << fullWith(R"("bob",)", R"("b\"o\u00e9\n\ud83d\ude00",)") << true;
    // The mark is part of the text here, not the start of the document, so it has to be kept. The
    // literal is split because the b of bob would count as a further hex digit.
    QTest::newRow("text led by a byte order mark") << fullWith(R"("bob",)", "\"\xEF\xBB\xBF" "bob\",") << true;
    QTest::newRow("texts past 16 bytes")
        << fullWith(R"("bob",)", R"("0123456789abcdef é",)",
                    fullWith(R"("title": "Team",)", R"("title": "0123456789abcdef0123456789abcdef",)"))
        << true;
    QTest::newRow("empty texts") << fullWith(R"("bob",)", R"("",)", fullWith(R"("title": "Team",)", R"("title": "",)")) << true;

    // Left to the general readers, with their outcome.
    QTest::newRow("duplicate keeps the last") << fullWith(user, user + R"("username": "bo2",)") << false;
    // The first id has the wrong type, but the last one counts. The one-pass reader has to hand
    // over here and not report an error of its own.
    QTest::newRow("duplicate after a wrong type") << fullWith(R"("id": 7,)", R"("id": "x", "id": 7,)") << false;
    QTest::newRow("required null") << fullWith(R"("tovakAgent": true)", R"("tovakAgent": null)") << false;
    QTest::newRow("required missing in a nested record") << fullWith(R"("ctx": 5000,)", "") << false;
    QTest::newRow("wrong type") << fullWith(R"("id": 7,)", R"("id": "7",)") << false;
    QTest::newRow("fraction as an id") << fullWith(R"("id": 7,)", R"("id": 7.5,)") << false;
    QTest::newRow("unsigned beyond int64") << fullWith(R"("id": 7,)", R"("id": 18446744073709551615,)") << false;
    QTest::newRow("beyond 64 bits") << fullWith(R"("id": 7,)", R"("id": 123456789012345678901234567890,)") << false;
    QTest::newRow("escaped name") << fullWith(user, R"("user\u006eame": "bo2",)") << false;
    // A value under an unknown key is not stored but still has to be valid JSON; the same goes for
    // the number with a leading zero below.
    QTest::newRow("bad literal under an unknown key") << fullWith(user, user + R"("x": tru,)") << false;
    QTest::newRow("bad number under an unknown key") << fullWith(user, user + R"("x": [01],)") << false;
    // A hundred levels are well within the 512 that decode() allows, so only the one-pass reader
    // turns this down.
    QTest::newRow("deep unknown value")
        << fullWith(user, user + R"("x": )" + QByteArray(100, '[') + QByteArray(100, ']') + ",") << false;
    QTest::newRow("lone surrogate in a text") << fullWith(R"("bob",)", R"("b\ud800",)") << false;
    QTest::newRow("raw control character in a text") << fullWith(R"("bob",)", "\"b\x01\",") << false;
    QTest::newRow("null list element") << fullWith(R"("users": [)", R"("users": [null,)") << false;
    QTest::newRow("nested record as a number") << fullWith(R"("replyTo": {)", R"("replyTo": 5, "r": {)") << false;
    QTest::newRow("wrong type in a nested record") << fullWith(R"("id": 500,)", R"("id": "500",)") << false;
    QTest::newRow("conversations as an object") << fullWith(R"("chats": [)", R"("chats": {"a":)") << false;
    // A complete reply followed by more text: the one-pass reader must look past the closing brace
    // before it accepts.
    QTest::newRow("trailing garbage") << fullBootstrap() + "x" << false;
    QTest::newRow("a second document") << fullBootstrap() + "{}" << false;
    QTest::newRow("truncated") << fullBootstrap().chopped(10) << false;
    QTest::newRow("missing comma") << fullWith(R"("id": 7,)", R"("id": 7)") << false;
    QTest::newRow("top level array") << QByteArray("[]") << false;
    QTest::newRow("empty") << QByteArray() << false;
}

void TstJson::bootstrapInOnePass()
{
    QFETCH(QByteArray, json);
    QFETCH(bool, onePass);
    // Guards against a corpus that could not be read, where comparing two outcomes for empty input
    // would prove little.
    QVERIFY(!fullBootstrap().isEmpty());
    // Shows which reader took the document. Without it a one-pass reader that always gave up would
    // pass the comparison below.
    QCOMPARE(Json::Streamed<BootstrapResponse>::read(json).has_value(), onePass);
    QCOMPARE(throughDecode<BootstrapResponse>(json), throughQt<BootstrapResponse>(json));
}

void TstJson::bootstrapInOnePassOverRecordsCorpus()
{
    // Every reply of the fuzz corpus read as a bootstrap, with and without the byte
    // that picks its type: the same outcome as the general readers.
    const QDir dir(QStringLiteral(RECORDS_CORPUS));
    const QStringList files = dir.entryList(QDir::Files);
    // With no files the loop would check nothing and the test would pass.
    QVERIFY(!files.isEmpty());
    for (const QString &name : files) {
        QFile f(dir.filePath(name));
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray bytes = f.readAll();
        // With its first byte kept the input is mostly a malformed document, so this also compares
        // how the two ways fail. The file's name is the message, as the bytes themselves would be
        // hard to read.
        for (const QByteArray &json : {bytes, bytes.mid(1)})
            QVERIFY2(throughDecode<BootstrapResponse>(json) == throughQt<BootstrapResponse>(json), qPrintable(name));
    }
}

// These tests need no window system, so the application is created without a GUI.
QTEST_GUILESS_MAIN(TstJson)
#include "tst_json.moc"
