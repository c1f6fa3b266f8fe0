// The stored JSON forms of maps, sets and the extra-server record, and the
// app-state value types with their raw values.
#include "models/StoredMaps.h"
#include "store/AppTypes.h"
#include "store/ServerProfile.h"
#include "store/StoreTypes.h"

#include <QJsonDocument>
#include <QTest>

using namespace StoredMaps;

// Checks the stored forms from both sides: values are encoded and compared as bytes, and
// hand-written bytes are decoded and compared as values. Decoders return an optional, so a
// rejected input shows as no value rather than as an empty map or set. The later slots pin raw
// strings, default values and equality of the app-state types. Qt Test runs a slot once for each
// row of its matching _data slot, and the slots pass nothing to one another.
class TstStoreValues : public QObject {
    Q_OBJECT
private slots:
    void decimalKeys_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("ok");
        // A cell must have exactly its column's type, hence qint64(3) and not a plain 3, which
        // would be an int. In rows with ok false the value is a filler that is not compared.
        QTest::addColumn<qint64>("value");
        QTest::newRow("plain") << "3" << true << qint64(3);
        QTest::newRow("leading zeros") << "07" << true << qint64(7);
        QTest::newRow("plus sign") << "+12" << true << qint64(12);
        QTest::newRow("minus sign") << "-5" << true << qint64(-5);
        QTest::newRow("highest") << "9223372036854775807" << true << std::numeric_limits<qint64>::max();
        QTest::newRow("lowest") << "-9223372036854775808" << true << std::numeric_limits<qint64>::min();
        // One past either end of the 64-bit range has to fail instead of wrapping round or being
        // clamped.
        QTest::newRow("above highest") << "9223372036854775808" << false << qint64(0);
        QTest::newRow("below lowest") << "-9223372036854775809" << false << qint64(0);
        QTest::newRow("leading space") << " 2" << false << qint64(0);
        QTest::newRow("letters") << "x" << false << qint64(0);
        QTest::newRow("sign only") << "-" << false << qint64(0);
        QTest::newRow("empty") << "" << false << qint64(0);
        QTest::newRow("trailing text") << "1a" << false << qint64(0);
    }
    void decimalKeys()
    {
        QFETCH(QString, text);
        QFETCH(bool, ok);
        QFETCH(qint64, value);
        const auto parsedKey = parseDecimalKey(text);
        QCOMPARE(parsedKey.has_value(), ok);
        // Reading an empty optional is undefined, so the number is compared only where a value is
        // expected.
        if (ok)
            QCOMPARE(*parsedKey, value);
    }

    void idMapsRoundTripAsAlternatingArrays()
    {
        // 9007199254740993 is 2^53 + 1, which a double cannot hold: passing through one would give
        // 9007199254740992. The large id stands both as a key and inside a set, so both paths must
        // keep 64-bit integers. Key -4 checks that an entry with an empty set is not dropped.
        const QHash<qint64, QSet<qint64>> processed{{9007199254740993LL, {1, 9007199254740995LL}}, {-4, {}}};
        const QByteArray bytes = encodeIdMap(processed);
        const QJsonArray a = QJsonDocument::fromJson(bytes).array();
        // Two entries give four elements, key and value in turn. QHash has no fixed order, so only
        // the count is checked here and the content through decoding.
        QCOMPARE(a.size(), 4);
        QCOMPARE(decodeIdMap<QSet<qint64>>(bytes), std::optional(processed));

        const QHash<qint64, CCContextStat> stats{{5, CCContextStat{1, 2, 3, 4}}};
        // Parsing and printing again makes the comparison independent of the encoder's spacing. Qt
        // keeps object keys sorted, so "create" comes first although it is filled from the last
        // initializer, 4.
        QCOMPARE(QJsonDocument::fromJson(encodeIdMap(stats)).toJson(QJsonDocument::Compact),
                 QByteArray(R"([5,{"create":4,"ctx":1,"fresh":3,"warm":2}])"));
        QCOMPARE(decodeIdMap<CCContextStat>(encodeIdMap(stats)), std::optional(stats));
        QCOMPARE(encodeIdMap(QHash<qint64, bool>{}), QByteArray("[]"));
    }

    void idMapFaults_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        // The cells are wrapped in QByteArray because Qt Test would store a bare literal as a
        // QString, which does not match the column. A single bad key or value rejects the entire
        // map, and empty data is rejected too, although an empty map is written as "[]".
        QTest::newRow("object") << QByteArray(R"({"5":true})");
        QTest::newRow("odd length") << QByteArray("[5,true,6]");
        QTest::newRow("fractional key") << QByteArray("[5.5,true]");
        QTest::newRow("text key") << QByteArray(R"(["5",true])");
        QTest::newRow("wrong value type") << QByteArray("[5,1]");
        QTest::newRow("null value") << QByteArray("[5,null]");
        QTest::newRow("not JSON") << QByteArray("[5,");
        QTest::newRow("empty data") << QByteArray();
    }
    void idMapFaults()
    {
        QFETCH(QByteArray, bytes);
        QVERIFY(!decodeIdMap<bool>(bytes).has_value());
    }

    void agentWordsInStoredMaps()
    {
        // An unknown word does not reject the map: "nonsense" reads as medium. A value of the
        // wrong JSON type, as in [1,2], does reject it.
        const auto efforts = decodeIdMap<Config::CCEffort>(R"([1,"high",2,"nonsense"])");
        QVERIFY(efforts);
        QCOMPARE(efforts->value(1), Config::CCEffort(Config::CCEffort::high));
        QCOMPARE(efforts->value(2), Config::CCEffort(Config::CCEffort::medium));
        QVERIFY(!decodeIdMap<Config::CCEffort>("[1,2]"));
        // "full" is read as another word for dangerous, but writing produces only "dangerous".
        // Matching is case-sensitive, so "Dangerous" counts as unknown and falls back to ask.
        const auto perms = decodeIdMap<Config::CCPermission>(R"([1,"full",2,"ask",3,"Dangerous"])");
        QVERIFY(perms);
        QCOMPARE(perms->value(1), Config::CCPermission(Config::CCPermission::dangerous));
        QCOMPARE(perms->value(3), Config::CCPermission(Config::CCPermission::ask));
        QCOMPARE(encodeIdMap(QHash<qint64, Config::CCPermission>{{5, Config::CCPermission::dangerous}}),
                 QByteArray(R"([5,"dangerous"])"));
    }

    void serverMaps()
    {
        const QMap<qint64, QString> map{{0, "linux"}, {12, "macos"}};
        QCOMPARE(encodeServerMap(map), QByteArray(R"({"0":"linux","12":"macos"})"));
        // Keys are compared as numbers after parsing, so "012" lands on 12, in line with the
        // leading zeros accepted in decimalKeys.
        QCOMPARE(decodeServerMap<QString>(R"({"0":"linux","012":"macos"})"), std::optional(map));
        QVERIFY(!decodeServerMap<QString>(R"({"x":"linux"})"));
        QVERIFY(!decodeServerMap<QString>(R"(["0","linux"])"));
        QVERIFY(!decodeServerMap<QString>(R"({"0":1})"));
    }

    void sets()
    {
        QCOMPARE(decodeSet<qint64>("[9007199254740993,4]"), std::optional(QSet<qint64>{9007199254740993LL, 4}));
        QCOMPARE(encodeSet(QSet<qint64>{}), QByteArray("[]"));
        QVERIFY(!decodeSet<qint64>(R"(["4"])"));
        QVERIFY(!decodeSet<qint64>("{}"));
    }

    void nonFiniteNumbersAreNotEncodable()
    {
        QVERIFY(isEncodable(QJsonObject{{"a", QJsonArray{1, 2.5}}}));
        // The NaN sits in an array inside an object, so the check has to descend through both. Qt
        // writes non-finite numbers as null, which would lose the value without an error.
        QVERIFY(!isEncodable(QJsonObject{{"a", QJsonArray{1, std::nan("")}}}));
        QVERIFY(!isEncodable(QJsonValue(std::numeric_limits<double>::infinity())));
    }

    void serverProfileJson()
    {
        // A null fingerprint reads as absent, the unknown key "extra" is ignored, and neither is
        // written back. The empty secret is accepted, whereas the record further down with no
        // secret key is rejected.
        const QByteArray stored =
            R"({"id":"0E1F2A3B-0000-4000-8000-00000000000A","serverId":3,"name":"n","url":"h:1","secret":"","fingerprint":null,"extra":1})";
        const auto p = decodeOr<ServerProfile>(stored);
        QVERIFY(p);
        QCOMPARE(p->serverId, qint64(3));
        QVERIFY(!p->fingerprint);
        const QJsonObject written = p->toJson();
        QVERIFY(!written.contains("fingerprint"));
        QVERIFY(!written.contains("extra"));
        // The id must come back in upper case and without braces; QUuid's own toString gives lower
        // case.
        QCOMPARE(written.value("id").toString(), QStringLiteral("0E1F2A3B-0000-4000-8000-00000000000A"));
        QVERIFY(!decodeOr<ServerProfile>(R"({"id":"0E1F2A3B-0000-4000-8000-00000000000A","serverId":3,"name":"n","url":"u"})"));
        QVERIFY(!decodeOr<ServerProfile>(R"({"id":"0E1F2A3B-0000-4000-8000-00000000000A","serverId":"3","name":"n","url":"u","secret":""})"));
        ServerProfile a{.serverId = 1, .name = "n", .url = "u", .secret = ""};
        // Copying keeps the id. A second profile built from the same four fields would get a fresh
        // id and compare unequal, as the last check of this slot shows.
        ServerProfile b = a;
        QCOMPARE(a, b);
        b.fingerprint = QStringLiteral("f");
        QVERIFY(a != b);
        QVERIFY(ServerProfile{}.id != ServerProfile{}.id);
    }

    void rawValues()
    {
        // The raw strings are crossed against the enumerator names: "People" means contacts and
        // "Conversation" means people. Matching is exact, including case and trailing spaces.
        QCOMPARE(AppSection::fromRawValue("People"), std::optional(AppSection(AppSection::contacts)));
        QCOMPARE(AppSection::fromRawValue("Conversation"), std::optional(AppSection(AppSection::people)));
        QVERIFY(!AppSection::fromRawValue("people"));
        QVERIFY(!AppSection::fromRawValue("Conversation "));
        QCOMPARE(AppSection(AppSection::people).customIcon(), QStringLiteral("icon-chat"));
        QCOMPARE(AppSection(AppSection::fleet).customIcon(), QString());
        QCOMPARE(AppSection(AppSection::usage).icon(), QStringLiteral("gauge.with.dots.needle.67percent"));
        QVERIFY(!AppDesign::fromRawValue("classic"));
        QVERIFY(!TranscriptionEngine::fromRawValue("Whisper"));
        QVERIFY(TranscriptionEngine(TranscriptionEngine::apple).isOnDevice());
        QVERIFY(!TranscriptionEngine(TranscriptionEngine::whisper).isOnDevice());
        QCOMPARE(NotificationStyle(NotificationStyle::badge).rawValue(), QStringLiteral("Badge only"));
        QCOMPARE(NotificationStyle::fromRawValue("Banners"), std::optional(NotificationStyle(NotificationStyle::banner)));
    }

    void sectionTitlesAreLookedUp()
    {
        // The language is shared state, so it is fixed before the titles are compared and set back
        // to system afterwards.
        Loc::setCurrent(AppLanguage::en);
        QCOMPARE(AppSection(AppSection::fleet).localizedTitle(), QStringLiteral("Machines"));
        QCOMPARE(AppSection(AppSection::usage).localizedTitle(), QStringLiteral("AI Usage"));
        QCOMPARE(AppSection(AppSection::people).localizedTitle(), QStringLiteral("Conversation"));
        Loc::setCurrent(AppLanguage::system);
    }

    void identities()
    {
        // Each make call creates a new id, so equal arguments still give unequal banners; only a
        // copy stays equal.
        const auto a = InAppBanner::make(4, "t", "s", "x", 9);
        const auto b = InAppBanner::make(4, "t", "s", "x", 9);
        QVERIFY(a != b);
        QVERIFY(a.id != b.id);
        const InAppBanner copy = a;
        QCOMPARE(copy, a);
        QVERIFY(WebPreviewRequest::make(QUrl("https://a"), "a", 1) != WebPreviewRequest::make(QUrl("https://a"), "a", 1));

        const QUrl u(QStringLiteral("https://example.org/a b.png"));
        // The id uses the encoded address, where the space becomes %20. Unlike banners, two image
        // modals for one address are equal.
        QCOMPARE(AppModal::image(u).id(), QStringLiteral("img-https://example.org/a%20b.png"));
        QVERIFY(AppModal::newChat() != AppModal::newAIChat());
        QCOMPARE(AppModal::image(u), AppModal::image(u));

        const QUuid x = QUuid::createUuid();
        QCOMPARE(MachineSelection::site(x), MachineSelection::site(x));
        QVERIFY(MachineSelection::site(x) != MachineSelection::site(QUuid::createUuid()));
        QVERIFY(MachineSelection::mac() != MachineSelection::site(x));

        // A folder with no list of children differs from one whose list is empty.
        QVERIFY((CCFolder{"a", "/a", std::nullopt}) != (CCFolder{"a", "/a", QList<CCFolder>{}}));
        QVERIFY(!CCDirListing{}.blocked);
    }
};

// No slot needs a GUI, so this main creates only a core application and runs without a display.
QTEST_GUILESS_MAIN(TstStoreValues)
#include "tst_storevalues.moc"
