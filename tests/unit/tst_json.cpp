// The strict JSON layer every record reads through.
#include "models/Json.h"

#include <QTest>

namespace {

struct Probe {
    qint64 n = 0;
    std::optional<QString> note;
    static Probe fromJson(const Json::Obj &o) { return {o.req<qint64>(u"n"), o.opt<QString>(u"note")}; }
    QJsonObject toJson() const { return Json::Out().put(u"n", n).opt(u"note", note); }
};

struct Holder {
    QList<Probe> items;
    static Holder fromJson(const Json::Obj &o) { return {o.req<QList<Probe>>(u"items")}; }
    QJsonObject toJson() const { return Json::Out().put(u"items", items); }
};

} // namespace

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
};

void TstJson::integers_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<qint64>("value");
    QTest::newRow("plain") << QByteArray(R"({"n":42})") << true << qint64(42);
    QTest::newRow("whole double") << QByteArray(R"({"n":42.0})") << true << qint64(42);
    QTest::newRow("exponent") << QByteArray(R"({"n":1e2})") << true << qint64(100);
    QTest::newRow("2^53+1 exact") << QByteArray(R"({"n":9007199254740993})") << true << qint64(9007199254740993LL);
    QTest::newRow("int64 max") << QByteArray(R"({"n":9223372036854775807})") << true
                               << std::numeric_limits<qint64>::max();
    QTest::newRow("negative") << QByteArray(R"({"n":-1500})") << true << qint64(-1500);
    QTest::newRow("fraction") << QByteArray(R"({"n":42.5})") << false << qint64(0);
    QTest::newRow("beyond int64") << QByteArray(R"({"n":9223372036854775808})") << false << qint64(0);
    QTest::newRow("bool") << QByteArray(R"({"n":true})") << false << qint64(0);
    QTest::newRow("text") << QByteArray(R"({"n":"42"})") << false << qint64(0);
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
        QVERIFY2(ok, "decoded but should fail");
        QCOMPARE(p.n, value);
        // Writing keeps every digit.
        QCOMPARE(Json::decode<Probe>(Json::encode(p)).n, value);
    } catch (const Json::DecodeError &e) {
        QVERIFY2(!ok, qPrintable(e.message()));
        QCOMPARE(e.path(), QStringLiteral("n"));
    }
}

void TstJson::documents_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("error");  // empty: decodes
    QTest::newRow("unknown keys ignored") << QByteArray(R"({"n":1,"x":[1,{}]})") << QString();
    QTest::newRow("optional null is absent") << QByteArray(R"({"n":1,"note":null})") << QString();
    QTest::newRow("optional wrong type fails") << QByteArray(R"({"n":1,"note":5})") << QStringLiteral("note: text");
    QTest::newRow("not json") << QByteArray("{n:1}") << QStringLiteral("valid JSON");
    QTest::newRow("top level array") << QByteArray("[1]") << QStringLiteral("object");
    QTest::newRow("invalid utf-8") << QByteArray("{\"n\":1,\"note\":\"\xC3\x28\"}") << QStringLiteral("valid UTF-8");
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
    const QByteArray json = R"({"items":[{"n":1},{"n":2},{"n":3},{"n":"secret-token"}]})";
    try {
        Json::decode<Holder>(json);
        QFAIL("decoded");
    } catch (const Json::DecodeError &e) {
        QCOMPARE(e.message(), QStringLiteral("items[3].n: integer"));
        QVERIFY(!QString::fromUtf8(e.what()).contains(QStringLiteral("secret")));
    }
    // A null element of a list fails too.
    QVERIFY_THROWS_EXCEPTION(Json::DecodeError, Json::decode<Holder>(R"({"items":[null]})"));
}

void TstJson::writerLeavesOutAbsentOptionals()
{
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
    QTest::newRow("braces") << QStringLiteral("{0f8fad5b-d9cb-469f-a165-70867728950e}") << false;
    QTest::newRow("no dashes") << QStringLiteral("0f8fad5bd9cb469fa16570867728950e") << false;
    QTest::newRow("short") << QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950") << false;
}

void TstJson::uuids()
{
    QFETCH(QString, text);
    QFETCH(bool, ok);
    try {
        const QUuid id = Json::readUuid(QJsonValue(text), QStringLiteral("id"));
        QVERIFY(ok);
        QCOMPARE(Json::uuidText(id), QStringLiteral("0F8FAD5B-D9CB-469F-A165-70867728950E"));
    } catch (const Json::DecodeError &) {
        QVERIFY(!ok);
    }
}

void TstJson::rfc3339_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<qint64>("msUtc");  // -1: none
    const qint64 base = QDateTime(QDate(2026, 1, 15), QTime(8, 30), Qt::UTC).toMSecsSinceEpoch();
    QTest::newRow("Z") << QStringLiteral("2026-01-15T08:30:00Z") << base;
    QTest::newRow("fraction") << QStringLiteral("2026-01-15T08:30:00.5Z") << base + 500;
    QTest::newRow("nine digits") << QStringLiteral("2026-01-15T08:30:00.123456789Z") << base + 123;
    QTest::newRow("offset") << QStringLiteral("2026-01-15T09:30:00+01:00") << base;
    QTest::newRow("negative offset") << QStringLiteral("2026-01-15T03:30:00-05:00") << base;
    QTest::newRow("no zone") << QStringLiteral("2026-01-15T08:30:00") << qint64(-1);
    QTest::newRow("date only") << QStringLiteral("2026-01-15") << qint64(-1);
    QTest::newRow("lower t") << QStringLiteral("2026-01-15t08:30:00Z") << qint64(-1);
    QTest::newRow("lower z") << QStringLiteral("2026-01-15T08:30:00z") << qint64(-1);
    QTest::newRow("bad month") << QStringLiteral("2026-13-15T08:30:00Z") << qint64(-1);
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

QTEST_GUILESS_MAIN(TstJson)
#include "tst_json.moc"
