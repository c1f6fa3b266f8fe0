// Agent host status, Claude usage windows and notification preferences.
#include "models/Host.h"
#include "models/NotifPrefs.h"

#include "TestSupport.h"

#include <QTest>

using TestSupport::fixture;

// The models under test throw Json::DecodeError with the path of the fault and what was expected
// there. Tables with an error column use an empty text for a row that must decode.
class TstHostPrefs : public QObject {
    Q_OBJECT
private slots:
    void usageWindow_data();
    void usageWindow();
    void hostStatus_data();
    void hostStatus();
    void usageSurvivesItsCache();
    void notifDefaults();
    void notifRecords_data();
    void notifRecords();
    void notifLevels();
};

void TstHostPrefs::usageWindow_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("reset");    // expected UTC reset (ISO with ms); empty: none
    QTest::addColumn<QByteArray>("written");  // empty: same as read
    // One digit of fraction means tenths, so .5 has to come out as 500 ms and not 5.
    QTest::newRow("fraction")
        << QByteArray(R"({"utilization":42,"resets_at":"2026-01-15T08:30:00.5Z"})") << "2026-01-15T08:30:00.500Z"
        << QByteArray();
    // 09:30 at +01:00 is 08:30 in UTC. The written form keeps the offset, as the reset text goes
    // back out just as it was read.
    QTest::newRow("offset, no fraction")
        << QByteArray(R"({"utilization":42,"resets_at":"2026-01-15T09:30:00+01:00"})") << "2026-01-15T08:30:00.000Z"
        << QByteArray();
    // A time without a zone names no certain instant, so no date is given instead of assuming
    // local time.
    QTest::newRow("no zone") << QByteArray(R"({"utilization":42,"resets_at":"2026-01-15T08:30:00"})") << ""
                             << QByteArray();
    QTest::newRow("date only") << QByteArray(R"({"utilization":42,"resets_at":"2026-01-15"})") << ""
                               << QByteArray();
    // Text that is no date still decodes and is written back; only resetDate() comes up empty. The
    // row also shows that utilization may be missing.
    QTest::newRow("nonsense text") << QByteArray(R"({"resets_at":"soon"})") << "" << QByteArray();
    // An unknown key is ignored on reading and lost on writing, so this row needs its own written
    // form.
    QTest::newRow("camel-case key is unknown")
        << QByteArray(R"({"utilization":42,"resetsAt":"2026-01-15T08:30:00Z"})") << ""
        << QByteArray(R"({"utilization":42})");
    QTest::newRow("utilization alone") << QByteArray(R"({"utilization":42.5})") << "" << QByteArray();
}

void TstHostPrefs::usageWindow()
{
    QFETCH(QByteArray, json);
    QFETCH(QString, reset);
    QFETCH(QByteArray, written);
    const auto w = Json::decode<ClaudeUsageWindow>(json);
    const auto date = w.resetDate();
    if (reset.isEmpty()) {
        QVERIFY(!date);
    } else {
        QVERIFY(date);
        QCOMPARE(date->toUTC().toString(Qt::ISODateWithMs), reset);
    }
    // Comparing parsed objects leaves key order and spacing out of the check.
    const QJsonObject expected = QJsonDocument::fromJson(written.isEmpty() ? json : written).object();
    QCOMPARE(QJsonDocument::fromJson(Json::encode(w)).object(), expected);
}

// Host replies that fail whole, with the path of the first fault.
void TstHostPrefs::hostStatus_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("error");  // empty: decodes
    QTest::newRow("offline alone") << QByteArray(R"({"online":false})") << QString();
    QTest::newRow("without online") << QByteArray(R"({"mac":"m"})") << "online: missing";
    // A null in a required field reports the same fault as a missing key, not a wrong type.
    QTest::newRow("online null") << QByteArray(R"({"online":null})") << "online: missing";
    // List positions in a path count from 0, so this names the second account.
    QTest::newRow("account without email") << fixture(QStringLiteral("json/host_account_without_email.json"))
                                           << "accounts[1].email: missing";
    QTest::newRow("reset time as number")
        << QByteArray(R"({"online":true,"usage":{"fiveHour":{"resets_at":1767225600}}})")
        << "usage.fiveHour.resets_at: text";
    // Entries of a map enter the path by key. "12" is sound, so the fault has to be pinned on
    // "13".
    QTest::newRow("chat account not text")
        << QByteArray(R"({"online":true,"chatAccounts":{"12":"a@example.org","13":5}})") << "chatAccounts.13: text";
    QTest::newRow("rescueOnline as text")
        << QByteArray(R"({"online":true,"rescueOnline":"yes"})") << "rescueOnline: true or false";
}

void TstHostPrefs::hostStatus()
{
    QFETCH(QByteArray, json);
    QFETCH(QString, error);
    // Both outcomes are checked: a bad row that decodes fails at the QVERIFY2, and a good row that
    // throws fails in the catch, where its empty error text differs from the message.
    try {
        const auto h = Json::decode<ClaudeHost>(json);
        QVERIFY2(error.isEmpty(), "decoded but should fail");
        // These checks fit the one good row, {"online":false}. Another good row with other content
        // would need its own expectations.
        QVERIFY(!h.online);
        QVERIFY(!h.mac && !h.platform && !h.usage && !h.rescueOnline && !h.inputHelperOnline && !h.accounts
                && !h.chatAccounts);
        // Compared byte for byte: absent fields must be left out, not written as null, and the
        // output must be compact.
        QCOMPARE(Json::encode(h), QByteArray(R"({"online":false})"));
    } catch (const Json::DecodeError &e) {
        QCOMPARE(e.message(), error);
    }
}

void TstHostPrefs::usageSurvivesItsCache()
{
    // The full bootstrap's host holds every optional field.
    const QJsonObject host = Json::parse(fixture(QStringLiteral("json/bootstrap_full.json"))).object()[u"claudeHost"].toObject();
    const auto h = Json::decode<ClaudeHost>(QJsonDocument(host).toJson());
    // Comparing whole objects catches any field that is dropped or renamed on the way through,
    // without naming each one.
    QCOMPARE(QJsonValue(h.toJson()), QJsonValue(host));
    // The usage record goes through bytes on its own, apart from its host, and must come back with
    // the same values.
    const ClaudeUsage again = Json::decode<ClaudeUsage>(Json::encode(*h.usage));
    QCOMPARE(again.email, h.usage->email);
    QCOMPARE(again.fiveHour->utilization, std::optional<double>(42.5));
    QCOMPARE(again.fiveHour->resetsAt, h.usage->fiveHour->resetsAt);
    // Compared as milliseconds since the epoch, so the time spec of the two dates plays no part.
    QCOMPARE(again.sevenDay->resetDate()->toMSecsSinceEpoch(),
             QDateTime(QDate(2026, 1, 20), QTime(8, 30), Qt::UTC).toMSecsSinceEpoch());
    // JSON object keys are text, so chat 12 is looked up as "12".
    QCOMPARE(h.chatAccounts->value(QStringLiteral("12")), QStringLiteral("ann@example.org"));
}

void TstHostPrefs::notifDefaults()
{
    const NotifPrefs defaults;
    // The five categories share one default, so a single object stands for all of them. A category
    // with a default of its own would have to be split off here.
    const QJsonObject cat{{"level", "Banner"}, {"sound", true}};
    const QJsonObject expected{{"directMessages", cat}, {"groupMessages", cat}, {"mentions", cat},
                               {"calls", cat},          {"communityPosts", cat}, {"muteAll", false}};
    QCOMPARE(defaults.toJson(), expected);
    QCOMPARE(Json::decode<NotifPrefs>(Json::encode(defaults)), defaults);
    QCOMPARE(CatPref(), (CatPref{NotifLevel::banner, true}));

    NotifPrefs changed;
    // One flag inside one category is enough to make the whole preferences unequal, and the hash
    // of that category must follow.
    changed.calls.sound = false;
    QVERIFY(changed != defaults);
    QVERIFY(qHash(changed.calls) != qHash(defaults.calls));
}

void TstHostPrefs::notifRecords_data()
{
    // Just this one category is swapped, so an expected path starts with "calls".
    QTest::addColumn<QByteArray>("category");  // put in place of "calls"
    QTest::addColumn<QString>("error");        // empty: decodes
    QTest::newRow("None without sound") << QByteArray(R"({"level":"None","sound":false})") << QString();
    // Level names are case-sensitive: "banner" is text, but not one of the known values.
    QTest::newRow("lower-case level") << QByteArray(R"({"level":"banner","sound":true})") << "calls.level: known value";
    QTest::newRow("level as number") << QByteArray(R"({"level":2,"sound":true})") << "calls.level: text";
    QTest::newRow("sound missing") << QByteArray(R"({"level":"Badge"})") << "calls.sound: missing";
    QTest::newRow("sound null") << QByteArray(R"({"level":"Badge","sound":null})") << "calls.sound: missing";
    // An empty byte array tells the test to remove the key altogether.
    QTest::newRow("category missing") << QByteArray() << "calls: missing";
}

void TstHostPrefs::notifRecords()
{
    QFETCH(QByteArray, category);
    QFETCH(QString, error);
    // Starting from the defaults keeps the other categories valid, so the fault reported can only
    // come from the replaced one.
    QJsonObject o = NotifPrefs().toJson();
    if (category.isEmpty())
        o.remove(u"calls");
    else
        o[u"calls"] = QJsonDocument::fromJson(category).object();
    try {
        const auto p = Json::decode<NotifPrefs>(QJsonDocument(o).toJson());
        QVERIFY2(error.isEmpty(), "decoded but should fail");
        // Matches the single good row. Both values differ from the default of Banner with sound,
        // so a decoder that ignored the input would be caught.
        QCOMPARE(p.calls, (CatPref{NotifLevel::none, false}));
        // A neighbouring category must be untouched by the change to "calls".
        QCOMPARE(p.mentions, CatPref());
    } catch (const Json::DecodeError &e) {
        QCOMPARE(e.message(), error);
    }
}

void TstHostPrefs::notifLevels()
{
    // QCOMPARE wants the same type on both sides, hence size_t.
    QCOMPARE(NotifLevel::allCases.size(), size_t(3));
    QStringList raws;
    for (NotifLevel l : NotifLevel::allCases) {
        raws << l.rawValue();
        QCOMPARE(NotifLevel::fromRawValue(l.rawValue()), std::optional<NotifLevel>(l));
    }
    // Pins the order of allCases as well as the exact texts, which are the ones that travel in
    // JSON.
    QCOMPARE(raws, (QStringList{"None", "Badge", "Banner"}));
    QVERIFY(!NotifLevel::fromRawValue(QStringLiteral("BANNER")));
    // An empty text is no level, and there is no fallback to a default.
    QVERIFY(!NotifLevel::fromRawValue(QString()));
}

QTEST_GUILESS_MAIN(TstHostPrefs)
#include "tst_hostprefs.moc"
