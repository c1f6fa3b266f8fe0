// Global ids and the message record with its nested records and agent meta.
#include "models/IDCodec.h"
#include "models/Message.h"

#include "TestSupport.h"

#include <QJsonDocument>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QTest>

using TestSupport::fixture;

namespace {

// The weight of one server number in a global id: the raw id fills bits 0 to 39 and the server
// sits in the 24 bits from bit 40 up.
constexpr qint64 two40 = qint64(1) << 40;

// Builds a message with the six required fields. The extra text goes in just before the closing
// brace, so it must be empty or start with a comma.
QByteArray messageJson(const QByteArray &extra)
{
    return QByteArray(R"({"id":1,"chatId":2,"senderId":3,"senderName":"a","text":"x","createdAt":1500)") + extra + "}";
}

QJsonObject objectOf(const QByteArray &bytes)
{
    return QJsonDocument::fromJson(bytes).object();
}

} // namespace

// The id tests check the bit layout from both sides, while the message tests send records through
// Json::decode and toJson or Json::encode and compare the values, the keys written and the fault
// messages.
class TstIdsMessages : public QObject {
    Q_OBJECT
private slots:
    void idCodec_data();
    void idCodec();
    void idCodecTruncationIsLoggedAtDebug();

    void pendingFlagIsLocalAndDateIsMilliseconds();
    void decodeFailures_data();
    void decodeFailures();
    void fullMessageRoundTrips();
    void absentOptionalsAreLeftOut();
    void emptyListDiffersFromAbsentList();
    void metaAnswersTravelsUnderFor_data();
    void metaAnswersTravelsUnderFor();
    void pendingTwinIsAnotherValue();
    void deployTargetKindAndEquality();
};

// --- IDCodec -------------------------------------------------------------------

void TstIdsMessages::idCodec_data()
{
    QTest::addColumn<qint64>("raw");
    QTest::addColumn<qint64>("server");
    QTest::addColumn<qint64>("global");
    // The decoded columns are what the global id splits into, which is not always what went in:
    // high bits of the raw id or the server may be gone.
    QTest::addColumn<qint64>("decodedServer");
    QTest::addColumn<qint64>("decodedReal");

    QTest::newRow("primary server keeps the id") << qint64(7) << qint64(0) << qint64(7) << qint64(0) << qint64(7);
    // 1 * 2^40 + 7 = 1099511627783.
    QTest::newRow("server 1") << qint64(7) << qint64(1) << qint64(1099511627783) << qint64(1) << qint64(7);
    // Negative ids pass through encode unchanged. Decoding one still splits its bits: -3 has all
    // upper 24 bits set, which reads as server -1, and its low 40 bits are 2^40 - 3 =
    // 1099511627773. Callers must check the sign before they trust the split.
    QTest::newRow("temporary id is never folded")
        << qint64(-3) << qint64(2) << qint64(-3) << qint64(-1) << qint64(1099511627773);
    // Bit 40 of the raw id belongs to the server part, so just the 5 is kept: 2 * 2^40 + 5 =
    // 2199023255557.
    QTest::newRow("raw bits from 40 up are lost")
        << two40 + 5 << qint64(2) << qint64(2199023255557) << qint64(2) << qint64(5);
    // The low 40 bits are still 7 and the server is the same, so folding twice changes nothing.
    QTest::newRow("folding a folded id again, same server")
        << two40 + 7 << qint64(1) << two40 + 7 << qint64(1) << qint64(7);
    // The new server takes the place of the old one and is not added to it: the result holds 3,
    // not 4.
    QTest::newRow("folding a folded id with another server")
        << two40 + 7 << qint64(3) << 3 * two40 + 7 << qint64(3) << qint64(7);
    // 5 * 2^40 plus 2^40 - 1 is 6 * 2^40 - 1: all 40 low bits are set and nothing spills into the
    // server part.
    QTest::newRow("largest raw id") << two40 - 1 << qint64(5) << 6 * two40 - 1 << qint64(5) << two40 - 1;
    // The server part is a signed 24-bit number, so 2^23 - 1 is its top. The brackets matter: a
    // bare << in a row starts the next column and does not shift, while + and * bind tighter and
    // need none.
    QTest::newRow("largest positive server")
        << qint64(9) << (qint64(1) << 23) - 1 << ((qint64(1) << 23) - 1) * two40 + 9 << (qint64(1) << 23) - 1
        << qint64(9);
    // 2^23 shifted up by 40 is 2^63, the sign bit. The global id turns negative, and the signed
    // shift back gives -2^23.
    QTest::newRow("server 2^23 lands in the sign bit")
        << qint64(9) << (qint64(1) << 23) << std::numeric_limits<qint64>::min() + 9 << -(qint64(1) << 23)
        << qint64(9);
    // 2^24 + 2 has the same low 24 bits as 2, so the two servers share their global ids.
    QTest::newRow("only the low 24 bits of the server count")
        << qint64(9) << (qint64(1) << 24) + 2 << 2 * two40 + 9 << qint64(2) << qint64(9);
    // Server 0 leaves the raw id alone, even with bits set above 39. Taken apart, those upper bits
    // then look like server 2^23 - 1.
    QTest::newRow("int64 max on server 0")
        << std::numeric_limits<qint64>::max() << qint64(0) << std::numeric_limits<qint64>::max()
        << (qint64(1) << 23) - 1 << two40 - 1;
}

void TstIdsMessages::idCodec()
{
    QFETCH(qint64, raw);
    QFETCH(qint64, server);
    QFETCH(qint64, global);
    QFETCH(qint64, decodedServer);
    QFETCH(qint64, decodedReal);

    QCOMPARE(IDCodec::encode(raw, server), global);
    QCOMPARE(IDCodec::serverId(global), decodedServer);
    const IDCodec::Decoded d = IDCodec::decode(global);
    QCOMPARE(d.server, decodedServer);
    // An id of server 0 comes back whole, so decodedReal is used just for the other servers.
    QCOMPARE(d.real, decodedServer == 0 ? global : decodedReal);
}

void TstIdsMessages::idCodecTruncationIsLoggedAtDebug()
{
    // Filter rules hold for the whole process. They are cleared at the end so that later tests do
    // not log at debug level.
    QLoggingCategory::setFilterRules(QStringLiteral("velloran.ids.debug=true"));
    // Must be set before the call that logs. Besides hiding the message, it makes the test fail if
    // no matching one arrives, which is the actual check here.
    QTest::ignoreMessage(QtDebugMsg, QRegularExpression(QStringLiteral("truncated")));
    QCOMPARE(IDCodec::encode(two40 + 5, 2), 2 * two40 + 5);
    QLoggingCategory::setFilterRules(QString());
}

// --- Message -------------------------------------------------------------------

void TstIdsMessages::pendingFlagIsLocalAndDateIsMilliseconds()
{
    const Message m = Json::decode<Message>(fixture(QStringLiteral("json/message_pending_flag.json")));
    QCOMPARE(m.isPending, false);
    // createdAt counts milliseconds: 1500 is one and a half seconds after the epoch. Taken as
    // seconds it would be 25 minutes.
    QCOMPARE(m.date(), QDateTime::fromMSecsSinceEpoch(1500, Qt::UTC));
    QCOMPARE(m.date().toMSecsSinceEpoch(), qint64(1500));
    QVERIFY(!m.replyTo && !m.reactions && !m.media && !m.album && !m.forwardedFrom && !m.transcript && !m.meta
            && !m.editedAt);

    Message pending = m;
    pending.isPending = true;
    // The flag describes this client's own unsent copy and must not reach the wire, even when it
    // is set.
    QVERIFY(!pending.toJson().contains(u"isPending"));
}

void TstIdsMessages::decodeFailures_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("error");

    QTest::newRow("missing createdAt")
        << QByteArray(R"({"id":1,"chatId":2,"senderId":3,"senderName":"a","text":"x"})")
        << QStringLiteral("createdAt: missing");
    // For a required field, null counts as missing and not as a wrong type.
    QTest::newRow("null text") << QByteArray(R"({"id":1,"chatId":2,"senderId":3,"senderName":"a","text":null,"createdAt":1})")
                               << QStringLiteral("text: missing");
    // The base record already has an "id", so this one is a duplicate key. The later value is the
    // one expected to count.
    QTest::newRow("id as text") << messageJson(R"(,"id":"1")") << QStringLiteral("id: integer");
    // An optional field may be absent, but a value of the wrong type still fails the whole
    // message.
    QTest::newRow("optional of the wrong type") << messageJson(R"(,"transcript":5)")
                                                << QStringLiteral("transcript: text");
    QTest::newRow("reaction without users") << messageJson(R"(,"reactions":[{"emoji":"x"}])")
                                            << QStringLiteral("reactions[0].userIds: missing");
    QTest::newRow("reply snippet without text")
        << messageJson(R"(,"replyTo":{"id":1,"senderId":2,"senderName":"b"})") << QStringLiteral("replyTo.text: missing");
    // The first item is complete, so the path has to carry index 1 and not just the name of the
    // list.
    QTest::newRow("album item without url") << messageJson(R"(,"album":[{"kind":"file","url":"u"},{"kind":"file"}])")
                                            << QStringLiteral("album[1].url: missing");
    // Message integers are strict: 1.5 is refused and not cut to 1.
    QTest::newRow("media width fraction") << messageJson(R"(,"media":{"kind":"image","url":"u","width":1.5})")
                                          << QStringLiteral("media.width: integer");
    QTest::newRow("forward without name") << messageJson(R"(,"forwardedFrom":{"senderId":2})")
                                          << QStringLiteral("forwardedFrom.senderName: missing");
    QTest::newRow("tok without ctx") << fixture(QStringLiteral("json/message_tok_without_ctx.json"))
                                     << QStringLiteral("meta.tok.ctx: missing");
    QTest::newRow("meta for as text") << messageJson(R"(,"meta":{"for":"12"})") << QStringLiteral("meta.for: integer");
    // Numbers do not stand in for booleans, not even 1.
    QTest::newRow("meta working as number") << messageJson(R"(,"meta":{"working":1})")
                                            << QStringLiteral("meta.working: true or false");
    // Null may replace an optional field but not a list element, which is reported as missing at
    // its index.
    QTest::newRow("done holding a null") << messageJson(R"(,"meta":{"done":[1,null]})")
                                         << QStringLiteral("meta.done[1]: missing");
}

// Every row here must throw. Reaching QFAIL means that the record was accepted.
void TstIdsMessages::decodeFailures()
{
    QFETCH(QByteArray, json);
    QFETCH(QString, error);
    try {
        Json::decode<Message>(json);
        QFAIL("decoded");
    } catch (const Json::DecodeError &e) {
        QCOMPARE(e.message(), error);
    }
}

void TstIdsMessages::fullMessageRoundTrips()
{
    const Message m = Json::decode<Message>(fixture(QStringLiteral("json/message_full.json")));
    // 2^53 + 1 cannot be held by a double, so this fails if the id passes through one on reading.
    QCOMPARE(m.id, qint64(9007199254740993));
    QCOMPARE(m.replyTo->text, QStringLiteral("please fix"));
    QCOMPARE(m.reactions->at(0).userIds, (QList<qint64>{1, 7}));
    QCOMPARE(m.media->name, QStringLiteral("a.jpg"));
    QCOMPARE(m.album->at(0).width, std::nullopt);
    QCOMPARE(m.forwardedFrom->senderName, QStringLiteral("cy"));
    // Filled from the JSON key "for"; the check below makes sure that the field's own name is not
    // written.
    QCOMPARE(m.meta->answers, qint64(40));
    QCOMPARE(m.meta->tok->create, qint64(3));
    QCOMPARE(m.meta->done, (QList<qint64>{36, 37}));
    QCOMPARE(m.editedAt, qint64(1767000000456));

    const QByteArray written = Json::encode(m);
    // Looks at the raw bytes, as an id rounded on writing would end in 992. Reading the output
    // back afterwards covers the rest of the fields.
    QVERIFY2(written.contains("9007199254740993"), written.constData());
    QVERIFY(!written.contains("unknownKey"));
    QVERIFY(!written.contains("\"answers\""));
    const Message again = Json::decode<Message>(written);
    QCOMPARE(again, m);
    // Equal values must have equal hashes, or lookups in a QSet or QHash would miss them.
    QCOMPARE(qHash(again), qHash(m));
}

void TstIdsMessages::absentOptionalsAreLeftOut()
{
    // Designated initialisers must follow the order in which the fields are declared, so moving a
    // field in Message can break this line. The null text and zero time are there to show that
    // required fields are written whatever they hold.
    const Message m{.id = -1, .chatId = 2, .senderId = 3, .senderName = QStringLiteral("a"), .text = QString(),
                    .meta = CCMeta{}, .createdAt = 0, .isPending = true};
    const QJsonObject o = m.toJson();
    // QJsonObject returns its keys sorted, hence the alphabetical order. "meta" is listed because
    // it was set, though it has no content, and isPending is left out although it is true.
    QCOMPARE(o.keys(), (QStringList{QStringLiteral("chatId"), QStringLiteral("createdAt"), QStringLiteral("id"), QStringLiteral("meta"), QStringLiteral("senderId"),
                                    QStringLiteral("senderName"), QStringLiteral("text")}));
    QCOMPARE(o.value(u"meta").toObject(), QJsonObject());
    // An empty meta reads back with every field absent.
    QCOMPARE(Json::decode<Message>(Json::encode(m)).meta, CCMeta{});
}

void TstIdsMessages::emptyListDiffersFromAbsentList()
{
    const Message without = Json::decode<Message>(messageJson(""));
    const Message empty = Json::decode<Message>(messageJson(R"(,"reactions":[])"));
    QCOMPARE(empty.reactions, QList<Reaction>());
    QVERIFY(!without.reactions);
    // An empty list and no list are different values, and the hash has to tell them apart as well.
    QVERIFY(empty != without);
    QVERIFY(qHash(empty) != qHash(without));
    // A null optional reads like a missing one.
    const QByteArray nulls = messageJson(R"(,"reactions":null,"meta":null)");
    // Full equality shows that null leaves both optionals unset; a null list does not turn into an
    // empty one.
    QCOMPARE(Json::decode<Message>(nulls), without);
}

void TstIdsMessages::metaAnswersTravelsUnderFor_data()
{
    QTest::addColumn<QByteArray>("meta");
    QTest::addColumn<std::optional<qint64>>("answers");
    QTest::newRow("for") << QByteArray(R"({"for":12})") << std::optional<qint64>(12);
    // The field's own name is an unknown key in JSON: it is ignored without an error and leaves
    // the field unset.
    QTest::newRow("answers is not the key") << QByteArray(R"({"answers":12})") << std::optional<qint64>();
    QTest::newRow("empty meta") << QByteArray("{}") << std::optional<qint64>();
}

void TstIdsMessages::metaAnswersTravelsUnderFor()
{
    QFETCH(QByteArray, meta);
    QFETCH(std::optional<qint64>, answers);
    const CCMeta m = Json::decode<CCMeta>(meta);
    QCOMPARE(m.answers, answers);
    const QJsonObject written = m.toJson();
    // The key is written just when there is a value, so an empty meta stays an empty object.
    QCOMPARE(written.contains(u"for"), answers.has_value());
    QVERIFY(!written.contains(u"answers"));
    if (answers)
        QCOMPARE(written.value(u"for").toInteger(), *answers);
}

void TstIdsMessages::pendingTwinIsAnotherValue()
{
    const Message sent = Json::decode<Message>(messageJson(""));
    // A twin that differs in the flag alone. The ids match, so code that looks for the same
    // message must compare ids and not whole values.
    Message pending = sent;
    pending.isPending = true;
    QCOMPARE(pending.id, sent.id);
    QVERIFY(pending != sent);
    QVERIFY(qHash(pending) != qHash(sent));

    // Every field enters equality, the nested ones included.
    Message other = sent;
    // Sets a record two levels down. The copy made next holds its own meta and tok, so changing it
    // leaves this one as it was.
    other.meta = CCMeta{.tok = CCMeta::Tok{.ctx = 5}};
    Message other2 = other;
    // A zero that is set differs from no value, so equality and hash must look at whether the
    // optional is filled, not just at the number.
    other2.meta->tok->warm = 0;
    QVERIFY(other != other2);
    QVERIFY(qHash(other) != qHash(other2));
}

void TstIdsMessages::deployTargetKindAndEquality()
{
    const DeployTarget app{QStringLiteral("app"), QStringLiteral("https://a.example.org"), QStringLiteral("B")};
    DeployTarget capital = app;
    // isApp() compares the exact text: "App" with a capital is another kind.
    capital.kind = QStringLiteral("App");
    QVERIFY(app.isApp());
    QVERIFY(!capital.isApp());

    // Leaving out the label makes another value, and the key is then missing from the JSON instead
    // of being null or empty.
    const DeployTarget noLabel{app.kind, app.url, std::nullopt};
    QVERIFY(noLabel != app);
    const QJsonObject expected = objectOf(R"({"kind":"app","url":"https://a.example.org"})");
    QCOMPARE(noLabel.toJson(), expected);
    QCOMPARE(Json::decode<DeployTarget>(Json::encode(app)), app);
}

QTEST_GUILESS_MAIN(TstIdsMessages)
#include "tst_ids_messages.moc"
