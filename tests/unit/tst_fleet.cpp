// Watched websites: the watch-list record, announced sites, health replies,
// live status and the health-time helpers.
#include "TestSupport.h"
#include "models/Fleet.h"
#include "util/Timing.h"

#include <QJsonArray>
#include <QTest>

namespace {

// Builds a project in code from just the fields a test cares about. The id is not set here, so
// each call gets its own from the type's default. Server and repo default to absent, which the
// helpers under test treat differently from some present but empty results.
FleetProject projectWith(const QString &healthURL = {}, std::optional<QString> server = {},
                         std::optional<QString> repo = {})
{
    return FleetProject{.name = QStringLiteral("Site"), .healthURL = healthURL, .server = server, .repo = repo};
}

// The path of the decode error, or "ok" when the bytes decode.
template <class T> QString decodeOutcome(const QByteArray &json)
{
    // Only decode errors are turned into a path; another exception would escape and fail the test.
    // A wrong top-level value has the empty path, which stays distinct from "ok".
    try {
        (void)Json::decode<T>(json);
        return QStringLiteral("ok");
    } catch (const Json::DecodeError &e) {
        return e.path();
    }
}

// Fixed "now" in UTC, so that the ages in the relative-time tests are exact and do not depend on
// the machine's clock or zone.
const QDateTime kNow = QDateTime(QDate(2026, 1, 15), QTime(8, 30), Qt::UTC);

} // namespace

// Checks the fleet models at their JSON edge and in their derived values. Most tests are table
// driven: a "_data" slot fills the rows, and the slot of the same name decodes or builds one
// object per row and compares one result. Failed decoding is compared by the path of the offending
// field, a missing result by the text "none", an empty optional or an invalid date. The tests
// share no mutable state, apart from the last one, which installs a clock for the whole process
// and removes it again.
class TstFleet : public QObject {
    Q_OBJECT
private slots:
    void projectMinimalFormRoundTrips();
    void projectDecodeFailures_data();
    void projectDecodeFailures();
    void projectStoredFormLeavesOutToken();
    void projectEqualityCoversEveryField();
    void projectMadeInCodeGetsFreshId();
    void websiteURL_data();
    void websiteURL();
    void serverIP_data();
    void serverIP();
    void repoURL_data();
    void repoURL();
    void repoName_data();
    void repoName();
    void burnedSeedTokensAreFiveHexTexts();

    void customValue_data();
    void customValue();
    void healthWithCustomFieldsIsNotDetailed();
    void healthFullReplyReadsEveryField();
    void healthFailuresFailTheWholeReply_data();
    void healthFailuresFailTheWholeReply();
    void isDetailed_data();
    void isDetailed();
    void sitesResponse();
    void statusEquality();

    void parseDate_data();
    void parseDate();
    void relative_data();
    void relative();
    void relativeDefaultsToAppClock();
};

// --- FleetProject ---------------------------------------------------------------

void TstFleet::projectMinimalFormRoundTrips()
{
    const auto p = Json::decode<FleetProject>(TestSupport::fixture(QStringLiteral("json/fleet_project_minimal.json")));
    // The fixture's id is compared as a QUuid, so letter case does not matter here; the written
    // form below is upper case.
    QCOMPARE(p.id, QUuid(QStringLiteral("6f1c2d3e-4a5b-4c6d-8e9f-0a1b2c3d4e5f")));
    QCOMPARE(p.name, QStringLiteral("Shop"));
    QVERIFY(!p.token && !p.server && !p.repo && !p.autoServer && !p.originServerId);

    const QJsonObject out = p.toJson();
    // Absent optionals leave no key at all rather than a null. QJsonObject returns its keys
    // sorted, so the order of this list is fixed.
    QCOMPARE(out.keys(), (QStringList{"healthURL", "id", "name"}));
    QCOMPARE(out.value("id").toString(), QStringLiteral("6F1C2D3E-4A5B-4C6D-8E9F-0A1B2C3D4E5F"));
    QCOMPARE(Json::decode<FleetProject>(Json::encode(p)), p);

    QVERIFY(p.websiteURL());
    QCOMPARE(p.websiteURL()->toString(), QStringLiteral("https://shop.example.org:8443"));
}

void TstFleet::projectDecodeFailures_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("path");
    // The two required texts without the braces, so that each row adds its own id or optional
    // field and exactly one thing is wrong.
    const QByteArray tail = R"("name":"Shop","healthURL":"https://x.org/h")";
    QTest::newRow("no id") << QByteArray("{" + tail + "}") << "id";
    // QUuid itself accepts an id in braces, so the decoder has to be stricter than a plain QUuid
    // conversion.
    QTest::newRow("id in braces") << QByteArray(R"({"id":"{6f1c2d3e-4a5b-4c6d-8e9f-0a1b2c3d4e5f}",)" + tail + "}")
                                  << "id";
    QTest::newRow("id without hyphens")
        << QByteArray(R"({"id":"6f1c2d3e4a5b4c6d8e9f0a1b2c3d4e5f",)" + tail + "}") << "id";
    QTest::newRow("id a number") << QByteArray(R"({"id":7,)" + tail + "}") << "id";
    // Null fails for a required field, while the last row shows that null in an optional field
    // reads as absent.
    QTest::newRow("name null") << QByteArray(R"({"id":"6f1c2d3e-4a5b-4c6d-8e9f-0a1b2c3d4e5f","name":null,"healthURL":"h"})")
                               << "name";
    QTest::newRow("token a number")
        << QByteArray(R"({"id":"6f1c2d3e-4a5b-4c6d-8e9f-0a1b2c3d4e5f","token":5,)" + tail + "}") << "token";
    QTest::newRow("autoServer text")
        << QByteArray(R"({"id":"6f1c2d3e-4a5b-4c6d-8e9f-0a1b2c3d4e5f","autoServer":"yes",)" + tail + "}")
        << "autoServer";
    // A fraction is refused, not cut to 1.
    QTest::newRow("originServerId fraction")
        << QByteArray(R"({"id":"6f1c2d3e-4a5b-4c6d-8e9f-0a1b2c3d4e5f","originServerId":1.5,)" + tail + "}")
        << "originServerId";
    QTest::newRow("optionals null read as absent")
        << QByteArray(R"({"id":"6f1c2d3e-4a5b-4c6d-8e9f-0a1b2c3d4e5f","token":null,"autoServer":null,)" + tail + "}")
        << "ok";
}

void TstFleet::projectDecodeFailures()
{
    QFETCH(QByteArray, json);
    QFETCH(QString, path);
    QCOMPARE(decodeOutcome<FleetProject>(json), path);
}

void TstFleet::projectStoredFormLeavesOutToken()
{
    // Every field is set, so the key counts below notice a field that is left out of the written
    // form.
    const FleetProject p{.id = QUuid(QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e")),
                         .name = QStringLiteral("Shop"),
                         .healthURL = QStringLiteral("https://shop.example.org/h"),
                         .token = QStringLiteral("secret-token"),
                         .server = QStringLiteral("Hetzner · 203.0.113.7"),
                         .repo = QStringLiteral("acme/shop"),
                         .autoServer = true,
                         .originServerId = 2};
    const QJsonObject full = p.toJson();
    // Eight fields give eight keys; the stored form must have exactly one fewer, the token.
    QCOMPARE(full.size(), 8);
    QCOMPARE(full.value("token").toString(), QStringLiteral("secret-token"));
    QCOMPARE(Json::decode<FleetProject>(Json::encode(p)), p);

    const QJsonObject stored = p.toJsonWithoutToken();
    QCOMPARE(stored.size(), 7);
    QVERIFY(!stored.contains("token"));
    QCOMPARE(stored.value("id").toString(), QStringLiteral("0F8FAD5B-D9CB-469F-A165-70867728950E"));

    // The same project twice: the list is written as it is, with no merging of equal ids, so two
    // entries come back.
    const QByteArray list = FleetProject::encodeListWithoutTokens({p, p});
    // Searches the raw bytes, so the token would be found under any key.
    QVERIFY(!list.contains("secret-token"));
    const auto back = Json::decode<QList<FleetProject>>(list);
    QCOMPARE(back.size(), 2);
    // Equality includes the token, so it has to be cleared in the expected copy before comparing.
    auto expected = p;
    expected.token.reset();
    QCOMPARE(back.at(1), expected);
}

void TstFleet::projectEqualityCoversEveryField()
{
    // The copies below take over this id, so each differs from the base in the one changed field
    // and not by a fresh id.
    const FleetProject base{.name = QStringLiteral("Shop"), .healthURL = QStringLiteral("https://s.org/h"),
                            .token = QStringLiteral("t"), .autoServer = true, .originServerId = 0};
    const auto copy = base;
    QCOMPARE(copy, base);
    // Equal values must hash alike under the same seed. Nothing is asked of unequal ones, since
    // hashes may collide.
    QCOMPARE(qHash(copy, 7), qHash(base, 7));

    auto otherServer = base;
    otherServer.originServerId = 1;
    auto otherToken = base;
    otherToken.token = QStringLiteral("u");
    auto noToken = base;
    noToken.token.reset();
    auto autoFalse = base;
    autoFalse.autoServer = false;
    auto autoAbsent = base;
    autoAbsent.autoServer.reset();
    for (const auto &other : {otherServer, otherToken, noToken, autoFalse, autoAbsent})
        QVERIFY(other != base);
    // False and absent are two different states: one is a stored answer, the other is no answer.
    QVERIFY(autoFalse != autoAbsent);
}

void TstFleet::projectMadeInCodeGetsFreshId()
{
    const auto a = projectWith();
    const auto b = projectWith();
    QVERIFY(!a.id.isNull());
    // Two projects with the same contents still get different ids, so the id is made per object
    // and not derived from the fields.
    QVERIFY(a.id != b.id);
    QVERIFY(!a.autoServer && !a.originServerId);
}

// The website address is the scheme, host and port of the health address; path, query, fragment
// and login are dropped. Without a usable host there is no result.
void TstFleet::websiteURL_data()
{
    QTest::addColumn<QString>("healthURL");
    QTest::addColumn<QString>("expected");  // "none" for no result
    QTest::newRow("scheme host port path query")
        << "https://shop.example.org:8080/api/health?full=1#x" << "https://shop.example.org:8080";
    QTest::newRow("no port") << "http://shop.example.org/health" << "http://shop.example.org";
    QTest::newRow("user and password dropped") << "https://u:p@shop.example.org/h" << "https://shop.example.org";
    // Only a missing scheme is filled in; the row above with plain http keeps its scheme.
    QTest::newRow("scheme-relative gets https") << "//shop.example.org/health" << "https://shop.example.org";
    QTest::newRow("upper-case scheme and host") << "HTTPS://Shop.Example.org/h" << "https://shop.example.org";
    QTest::newRow("ipv6 host") << "http://[::1]:9000/h" << "http://[::1]:9000";
    // Without the slashes the whole text parses as a path, so there is no host to use.
    QTest::newRow("no slashes") << "shop.example.org/health" << "none";
    QTest::newRow("empty") << "" << "none";
    // This parses as a valid URL but its host is empty, which is why validity alone is not enough.
    QTest::newRow("file url") << "file:///etc/passwd" << "none";
    // Ports end at 65535, so QUrl rejects the whole address instead of dropping the port.
    QTest::newRow("port out of range") << "https://shop.example.org:99999/h" << "none";
    QTest::newRow("space in host") << "https://shop example.org/h" << "none";
}

void TstFleet::websiteURL()
{
    QFETCH(QString, healthURL);
    QFETCH(QString, expected);
    const auto url = projectWith(healthURL).websiteURL();
    // Mapping a missing result to "none" lets one text column cover both outcomes.
    QCOMPARE(url ? url->toString() : QStringLiteral("none"), expected);
}

// An IPv4-shaped run of digits wins wherever it stands. Otherwise the part after the middle dot is
// taken and its outer blanks are removed; a text without a middle dot is taken whole.
void TstFleet::serverIP_data()
{
    QTest::addColumn<std::optional<QString>>("server");
    QTest::addColumn<std::optional<QString>>("expected");
    using O = std::optional<QString>;
    QTest::newRow("provider and address") << O(u"Hetzner · 203.0.113.7"_qs) << O(u"203.0.113.7"_qs);
    QTest::newRow("first of several") << O(u"a 10.0.0.1 b 10.0.0.2"_qs) << O(u"10.0.0.1"_qs);
    // The match takes the first four groups and ignores what follows, so a fifth number does not
    // spoil it.
    QTest::newRow("five numbers") << O(u"1.2.3.4.5"_qs) << O(u"1.2.3.4"_qs);
    // Only the shape is checked, not that each group is at most 255.
    QTest::newRow("groups above 255") << O(u"999.888.777.666"_qs) << O(u"999.888.777.666"_qs);
    // A group has at most three digits. Starting at the 1, "123" is followed by 4 and not by a
    // dot, so the match begins one digit later.
    QTest::newRow("digits glued on") << O(u"x1234.5.6.7"_qs) << O(u"234.5.6.7"_qs);
    QTest::newRow("provider and host name") << O(u"OVH · web-01.example.org"_qs) << O(u"web-01.example.org"_qs);
    // The part after the separator is only a blank, so the result is present but empty, unlike the
    // absent result for an empty server.
    QTest::newRow("ends in dot separator") << O(u"Hetzner · "_qs) << O(u""_qs);
    // With nothing but separators there is no part to pick, and the text comes back unchanged.
    QTest::newRow("only middle dots") << O(u"··"_qs) << O(u"··"_qs);
    QTest::newRow("plain text trimmed") << O(u" \tmy box\t "_qs) << O(u"my box"_qs);
    QTest::newRow("no-break space is a blank") << O(u"\u00A0box\u00A0"_qs) << O(u"box"_qs);
    // Line breaks are not trimmed, so QString::trimmed(), which removes them, cannot stand in
    // here.
    QTest::newRow("line breaks kept") << O(u"\nbox\n"_qs) << O(u"\nbox\n"_qs);
    // Only ASCII digits count. A test with QChar::isDigit() would accept these and take the text
    // for an address.
    QTest::newRow("arabic-indic digits are no address")
        << O(u"\u0661\u0662.\u0663.\u0664.\u0665"_qs) << O(u"\u0661\u0662.\u0663.\u0664.\u0665"_qs);
    QTest::newRow("empty") << O(u""_qs) << O();
    QTest::newRow("absent") << O() << O();
}

void TstFleet::serverIP()
{
    QFETCH(std::optional<QString>, server);
    QFETCH(std::optional<QString>, expected);
    // Comparing the optionals themselves keeps absent and empty apart.
    QCOMPARE(projectWith({}, server).serverIP(), expected);
}

// A text that starts with a lower-case http or https scheme is used as it is; anything else gets
// https put in front before parsing.
void TstFleet::repoURL_data()
{
    QTest::addColumn<std::optional<QString>>("repo");
    QTest::addColumn<QString>("expected");
    using O = std::optional<QString>;
    QTest::newRow("https link unchanged") << O(u"https://github.com/acme/shop"_qs) << "https://github.com/acme/shop";
    QTest::newRow("http link unchanged") << O(u"http://git.local/acme/shop.git"_qs) << "http://git.local/acme/shop.git";
    QTest::newRow("host owner project") << O(u"github.com/acme/shop"_qs) << "https://github.com/acme/shop";
    // Taken as a host "HTTPS" with an empty port; QUrl lower-cases the host and drops the empty port.
    QTest::newRow("capital scheme not a link") << O(u"HTTPS://github.com/x"_qs) << "https://https//github.com/x";
    // The space must give no result. QUrl's tolerant mode would percent-encode it in the path and
    // return a link.
    QTest::newRow("space does not parse") << O(u"github.com/acme/my shop"_qs) << "none";
    QTest::newRow("empty") << O(u""_qs) << "none";
    QTest::newRow("absent") << O() << "none";
}

void TstFleet::repoURL()
{
    QFETCH(std::optional<QString>, repo);
    QFETCH(QString, expected);
    const auto url = projectWith({}, {}, repo).repoURL();
    QCOMPARE(url ? url->toString() : QStringLiteral("none"), expected);
}

// The name is the last non-empty segment between slashes, with a lower-case ".git" ending removed.
// So "owner/project/" gives "project".
void TstFleet::repoName_data()
{
    QTest::addColumn<std::optional<QString>>("repo");
    QTest::addColumn<std::optional<QString>>("expected");
    using O = std::optional<QString>;
    QTest::newRow("link with .git") << O(u"https://github.com/acme/project.git"_qs) << O(u"project"_qs);
    QTest::newRow("trailing slash") << O(u"owner/project/"_qs) << O(u"project"_qs);
    QTest::newRow("capital .GIT kept") << O(u"owner/project.GIT"_qs) << O(u"project.GIT"_qs);
    // Removing the ending leaves a present but empty name, not an absent one.
    QTest::newRow(".git alone") << O(u".git"_qs) << O(u""_qs);
    // No segment is left between the slashes, so the text itself is returned.
    QTest::newRow("only slashes") << O(u"//"_qs) << O(u"//"_qs);
    QTest::newRow("empty") << O(u""_qs) << O();
    QTest::newRow("absent") << O() << O();
}

void TstFleet::repoName()
{
    QFETCH(std::optional<QString>, repo);
    QFETCH(std::optional<QString>, expected);
    QCOMPARE(projectWith({}, {}, repo).repoName(), expected);
}

void TstFleet::burnedSeedTokensAreFiveHexTexts()
{
    const auto &tokens = FleetProject::burnedSeedTokens();
    QCOMPARE(tokens.size(), 5);
    // The \A and \z anchors cover the whole text; a $ would also let a trailing newline through.
    static const QRegularExpression hex48(QStringLiteral("\\A[0-9a-f]{48}\\z"));
    for (const auto &t : tokens)
        QVERIFY2(hex48.match(t).hasMatch(), qPrintable(t));
    // The short token used by the equality test must not count as one of the listed ones.
    QVERIFY(!tokens.contains(QStringLiteral("t")));
}

// --- FleetHealth ----------------------------------------------------------------

void TstFleet::customValue_data()
{
    // Whatever JSON type arrives, the value is kept as display text or as absent. Numbers lose a
    // needless ".0", booleans become yes or no, and null, objects and arrays give no value without
    // failing the decode.
    QTest::addColumn<QByteArray>("value");  // the JSON text under "value", empty: key missing
    QTest::addColumn<std::optional<QString>>("expected");
    using O = std::optional<QString>;
    // A text is never reparsed as a number, so its trailing zero survives.
    QTest::newRow("text stays as written") << QByteArray(R"("12.50")") << O(u"12.50"_qs);
    QTest::newRow("integer") << QByteArray("12") << O(u"12"_qs);
    QTest::newRow("whole double") << QByteArray("12.0") << O(u"12"_qs);
    QTest::newRow("exponent whole") << QByteArray("1e3") << O(u"1000"_qs);
    QTest::newRow("fraction") << QByteArray("12.5") << O(u"12.5"_qs);
    QTest::newRow("shortest round trip") << QByteArray("0.1") << O(u"0.1"_qs);
    // A double would print its sign as "-0"; the whole-number form gives "0".
    QTest::newRow("negative zero") << QByteArray("-0.0") << O(u"0"_qs);
    QTest::newRow("negative") << QByteArray("-7") << O(u"-7"_qs);
    // A double cannot hold 2^53+1 and would give 9007199254740992, so integers have to keep their
    // 64-bit form on the way to text.
    QTest::newRow("2^53+1 exact") << QByteArray("9007199254740993") << O(u"9007199254740993"_qs);
    QTest::newRow("int64 min") << QByteArray("-9223372036854775808") << O(u"-9223372036854775808"_qs);
    // 1e20 is whole but does not fit in 64 bits, so it takes the floating-point text instead of an
    // overflowing conversion.
    QTest::newRow("beyond int64") << QByteArray("1e20") << O(u"1e+20"_qs);
    QTest::newRow("true") << QByteArray("true") << O(u"yes"_qs);
    QTest::newRow("false") << QByteArray("false") << O(u"no"_qs);
    // The number 1 must not be taken for true and shown as "yes".
    QTest::newRow("one is a number") << QByteArray("1") << O(u"1"_qs);
    QTest::newRow("null") << QByteArray("null") << O();
    QTest::newRow("object") << QByteArray(R"({"a":1})") << O();
    QTest::newRow("array") << QByteArray("[1]") << O();
    QTest::newRow("missing") << QByteArray() << O();
}

void TstFleet::customValue()
{
    QFETCH(QByteArray, value);
    QFETCH(std::optional<QString>, expected);
    // An empty byte array leaves the key out. An empty JSON text would still have its two quotes,
    // so the two cases cannot be confused.
    const QByteArray json = value.isEmpty() ? QByteArray(R"({"label":"m"})")
                                            : QByteArray(R"({"label":"m","value":)" + value + "}");
    const auto f = Json::decode<FleetHealth::CustomField>(json);
    QCOMPARE(f.value, expected);
    // Written back, the value is text and reads back the same.
    const QJsonObject out = f.toJson();
    QCOMPARE(out.contains("value"), expected.has_value());
    if (expected)
        QVERIFY(out.value("value").isString());
    // A number read as 12 is written as "12", so the second pass goes through the text branch and
    // must give an equal field.
    QCOMPARE(Json::decode<FleetHealth::CustomField>(Json::encode(f)), f);
}

void TstFleet::healthWithCustomFieldsIsNotDetailed()
{
    const auto h = Json::decode<FleetHealth>(TestSupport::fixture(QStringLiteral("json/fleet_health_custom.json")));
    // QVERIFY leaves the test when it fails, so the accesses below never touch an empty optional.
    QVERIFY(h.custom);
    QCOMPARE(h.custom->size(), 2);
    const auto &queue = h.custom->at(0);
    QCOMPARE(queue.id(), QStringLiteral("queue"));
    QCOMPARE(queue.kind, std::optional<QString>(u"check"_qs));
    // Value and ok are read independently: this check carries the value 7 and still reports false.
    QCOMPARE(queue.value, std::optional<QString>(u"7"_qs));
    QCOMPARE(queue.ok, std::optional<bool>(false));
    QCOMPARE(h.custom->at(1).value, std::optional<QString>(u"0.25"_qs));
    QVERIFY(!h.custom->at(1).ok);
    // Custom fields alone do not make a reply detailed, however many there are.
    QVERIFY(!h.isDetailed());
}

void TstFleet::healthFullReplyReadsEveryField()
{
    const auto h = Json::decode<FleetHealth>(TestSupport::fixture(QStringLiteral("json/fleet_health_full.json")));
    QVERIFY(h.ok);
    QCOMPARE(h.service, QStringLiteral("shop-api"));
    // Times stay the received text, with fraction and offset; turning them into dates is left to
    // fleetParseDate.
    QCOMPARE(h.time, QStringLiteral("2026-01-15T08:30:00.250Z"));
    QCOMPARE(h.startedAt, std::optional<QString>(u"2026-01-14T22:00:00+01:00"_qs));
    // Matches the fixture's times: 22:00 at +01:00 is 21:00 UTC, and from there to 08:30 is 11.5
    // hours, or 41400 seconds.
    QCOMPARE(h.uptimeSeconds, std::optional<qint64>(41400));
    // The extra parentheses keep the commas inside the braces from being read as further arguments
    // of the macro.
    QCOMPARE(h.version, (std::optional<FleetHealth::Version>({u"a1b2c3d"_qs, u"2026-01-14T20:55:12Z"_qs})));
    QCOMPARE(h.node, std::optional<QString>(u"v20.11.0"_qs));
    QCOMPARE(h.env, std::optional<QString>(u"production"_qs));
    QCOMPARE(h.visitors, (std::optional<FleetHealth::Visitors>({1284, u"plausible"_qs})));
    QCOMPARE(h.backup, (std::optional<FleetHealth::Backup>(
                           {u"s3"_qs, u"2026-01-15T03:00:00Z"_qs, true, u"https://backups.example.org/shop"_qs})));
    QVERIFY(h.custom);
    const QList<FleetHealth::CustomField> custom{
        {u"queue"_qs, u"check"_qs, u"0"_qs, true, std::nullopt},
        {u"orders"_qs, u"count"_qs, u"12"_qs, std::nullopt, u"https://shop.example.org/admin/orders"_qs},
        {u"payments"_qs, u"check"_qs, u"no"_qs, false, std::nullopt},
    };
    // The order of the list is part of the comparison, so custom fields must keep the order in
    // which they arrived.
    QCOMPARE(*h.custom, custom);
    QVERIFY(h.isDetailed());

    // Unknown keys are dropped; the written form reads back equal.
    const QJsonObject out = h.toJson();
    QVERIFY(!out.contains("extra"));
    QCOMPARE(Json::decode<FleetHealth>(Json::encode(h)), h);
    // Changing one flag deep in the copied list must make the replies unequal. QList detaches on
    // this write, so h itself keeps its old value.
    auto changed = h;
    (*changed.custom)[2].ok = true;
    QVERIFY(changed != h);
}

// One bad field rejects the whole reply, even when it is optional. The path names it with dots for
// nested objects and zero-based brackets for list elements, as in "custom[1].ok" for the second
// element.
void TstFleet::healthFailuresFailTheWholeReply_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("path");
    QTest::newRow("custom ok as text (fixture)")
        << TestSupport::fixture(QStringLiteral("json/fleet_health_bad_custom.json")) << "custom[1].ok";
    // Holds the required fields and ends in a comma; each row adds one faulty field and the
    // closing brace.
    const QByteArray head = R"({"ok":true,"service":"s","time":"t",)";
    QTest::newRow("custom without label") << QByteArray(head + R"("custom":[{"value":1}]})") << "custom[0].label";
    QTest::newRow("custom kind a number") << QByteArray(head + R"("custom":[{"label":"a","kind":1}]})")
                                          << "custom[0].kind";
    QTest::newRow("custom url a bool") << QByteArray(head + R"("custom":[{"label":"a","url":true}]})")
                                       << "custom[0].url";
    // A wrong element is reported with its index, whereas in the next row the list itself is wrong
    // and the path stops at the key.
    QTest::newRow("custom element not an object") << QByteArray(head + R"("custom":["a"]})") << "custom[0]";
    QTest::newRow("custom not a list") << QByteArray(head + R"("custom":{"label":"a"}})") << "custom";
    QTest::newRow("uptime with fraction") << QByteArray(head + R"("uptimeSeconds":1.5})") << "uptimeSeconds";
    QTest::newRow("visitors today with fraction") << QByteArray(head + R"("visitors":{"today":2.5}})")
                                                  << "visitors.today";
    QTest::newRow("backup ok as text") << QByteArray(head + R"("backup":{"ok":"yes"}})") << "backup.ok";
    QTest::newRow("version not an object") << QByteArray(head + R"("version":"1.0"})") << "version";
    QTest::newRow("ok missing") << QByteArray(R"({"service":"s","time":"t"})") << "ok";
    QTest::newRow("time null") << QByteArray(R"({"ok":true,"service":"s","time":null})") << "time";
    // The failure is at the top level, before any key, so the path is empty.
    QTest::newRow("not an object") << QByteArray("[]") << "";
}

void TstFleet::healthFailuresFailTheWholeReply()
{
    QFETCH(QByteArray, json);
    QFETCH(QString, path);
    QCOMPARE(decodeOutcome<FleetHealth>(json), path);
}

// Version or uptime make a reply detailed by being present, whatever they hold: an empty object
// and 0 both count. Null reads as absent, and visitors or backup do not count.
void TstFleet::isDetailed_data()
{
    QTest::addColumn<QByteArray>("extra");
    QTest::addColumn<bool>("detailed");
    QTest::newRow("only required") << QByteArray() << false;
    QTest::newRow("empty version") << QByteArray(R"(,"version":{})") << true;
    QTest::newRow("uptime 0") << QByteArray(R"(,"uptimeSeconds":0)") << true;
    QTest::newRow("version null") << QByteArray(R"(,"version":null)") << false;
    QTest::newRow("visitors and backup only") << QByteArray(R"(,"visitors":{"today":3},"backup":{})") << false;
}

void TstFleet::isDetailed()
{
    QFETCH(QByteArray, extra);
    QFETCH(bool, detailed);
    // Each extra brings its own leading comma, so the empty one still leaves valid JSON. The reply
    // says ok is false, which shows that being detailed does not depend on health.
    const auto h = Json::decode<FleetHealth>(R"({"ok":false,"service":"s","time":"t")" + extra + "}");
    QCOMPARE(h.isDetailed(), detailed);
}

void TstFleet::sitesResponse()
{
    const auto r = Json::decode<FleetSitesResponse>(TestSupport::fixture(QStringLiteral("json/fleet_sites.json")));
    QCOMPARE(r.sites.size(), 2);
    const auto &shop = r.sites.at(0);
    QCOMPARE(shop.name, QStringLiteral("Shop"));
    QCOMPARE(shop.token, std::optional<QString>(u"t0k"_qs));
    QCOMPARE(shop.server, std::optional<QString>(u"Hetzner · 203.0.113.7"_qs));
    QCOMPARE(shop.repo, std::optional<QString>(u"github.com/acme/shop.git"_qs));
    QVERIFY(!r.sites.at(1).token && !r.sites.at(1).server);
    // The second site has neither token nor server, and writing it back must not add them as
    // nulls.
    QCOMPARE(r.toJson().value("sites").toArray().at(1).toObject().keys(), (QStringList{"healthURL", "name"}));

    // An empty list is a valid answer, but a missing key is an error.
    QVERIFY(Json::decode<FleetSitesResponse>(R"({"sites":[]})").sites.isEmpty());
    QCOMPARE(decodeOutcome<FleetSitesResponse>(R"({})"), QStringLiteral("sites"));
    // The first site is fine, yet the whole list fails; sites are not skipped one by one.
    QCOMPARE(decodeOutcome<FleetSitesResponse>(R"({"sites":[{"name":"a","healthURL":"h"},{"name":"b"}]})"),
             QStringLiteral("sites[1].healthURL"));
}

void TstFleet::statusEquality()
{
    const FleetHealth up{.ok = true, .service = u"s"_qs, .time = u"t"_qs};
    auto upOther = up;
    // One optional field is enough to tell two online states apart, so a refreshed reply counts as
    // a change.
    upOther.uptimeSeconds = 1;
    // A status that nobody has set yet is the loading state.
    QCOMPARE(FleetStatus::loading(), FleetStatus());
    QVERIFY(FleetStatus::loading().isLoading());
    QCOMPARE(FleetStatus::offline(u"HTTP 500"_qs), FleetStatus::offline(u"HTTP 500"_qs));
    QVERIFY(FleetStatus::offline(u"HTTP 500"_qs) != FleetStatus::offline(u"HTTP 502"_qs));
    // Equality has to compare the kind of state too: an offline status with no message is still
    // not loading.
    QVERIFY(FleetStatus::offline(QString()) != FleetStatus::loading());
    QCOMPARE(FleetStatus::online(up), FleetStatus::online(up));
    QVERIFY(FleetStatus::online(up) != FleetStatus::online(upOther));
    QVERIFY(FleetStatus::online(up).isOnline());
    QCOMPARE(FleetStatus::online(up).health(), std::optional<FleetHealth>(up));
    // Only an online status carries a reply; offline gives an empty optional.
    QVERIFY(!FleetStatus::offline(u"x"_qs).health());
}

// --- dates ------------------------------------------------------------------------

void TstFleet::parseDate_data()
{
    QTest::addColumn<std::optional<QString>>("text");
    QTest::addColumn<QDateTime>("expected");  // invalid: none
    using O = std::optional<QString>;
    // The same instant serves as the expected value for several spellings, since QDateTime
    // compares points in time: 09:30 at +01:00 equals 08:30 UTC.
    const QDateTime at0830(QDate(2026, 1, 15), QTime(8, 30), Qt::UTC);
    QTest::newRow("fraction and Z") << O(u"2026-01-15T08:30:00.5Z"_qs) << at0830.addMSecs(500);
    QTest::newRow("no fraction") << O(u"2026-01-15T08:30:00Z"_qs) << at0830;
    QTest::newRow("offset") << O(u"2026-01-15T09:30:00+01:00"_qs) << at0830;
    // QDateTime holds milliseconds, so .123456789 becomes 123 ms and the rest is lost.
    QTest::newRow("nanoseconds kept to ms") << O(u"2026-01-15T08:30:00.123456789Z"_qs) << at0830.addMSecs(123);
    QTest::newRow("date alone") << O(u"2026-01-15"_qs) << QDateTime();
    // Without a zone the instant would be ambiguous, so the text is refused instead of being read
    // as local time.
    QTest::newRow("no zone") << O(u"2026-01-15T08:30:00"_qs) << QDateTime();
    // The form is strict about letter case and, two rows below, about the colon in the offset.
    QTest::newRow("lower-case t") << O(u"2026-01-15t08:30:00Z"_qs) << QDateTime();
    QTest::newRow("lower-case z") << O(u"2026-01-15T08:30:00z"_qs) << QDateTime();
    QTest::newRow("offset without colon") << O(u"2026-01-15T08:30:00+0100"_qs) << QDateTime();
    QTest::newRow("month 13") << O(u"2026-13-15T08:30:00Z"_qs) << QDateTime();
    QTest::newRow("empty") << O(u""_qs) << QDateTime();
    QTest::newRow("absent") << O() << QDateTime();
}

void TstFleet::parseDate()
{
    QFETCH(std::optional<QString>, text);
    QFETCH(QDateTime, expected);
    const auto d = fleetParseDate(text);
    QCOMPARE(d.has_value(), expected.isValid());
    // The date is read only when there is one; the line above has already checked that its
    // presence is as expected.
    if (d)
        QCOMPARE(*d, expected);
}

// The age is cut to whole seconds and then divided, without rounding, by the largest unit that
// fits: 119 s is 1 minute and 86399 s is 23 hours. The rows sit on both sides of each change of
// unit and of singular and plural.
void TstFleet::relative_data()
{
    QTest::addColumn<qint64>("agoMs");  // how long before now; min(): no date
    QTest::addColumn<QString>("text");
    QTest::newRow("none") << std::numeric_limits<qint64>::min() << QStringLiteral("\u2014");
    QTest::newRow("now") << qint64(0) << "just now";
    // 4999 ms is cut to 4 s, below the limit of 5 s; rounding would already give "5 seconds ago".
    QTest::newRow("4.999 s truncates") << qint64(4999) << "just now";
    QTest::newRow("5 s") << qint64(5000) << "5 seconds ago";
    QTest::newRow("59 s") << qint64(59000) << "59 seconds ago";
    QTest::newRow("60 s") << qint64(60000) << "1 minute ago";
    QTest::newRow("119 s") << qint64(119000) << "1 minute ago";
    QTest::newRow("120 s") << qint64(120000) << "2 minutes ago";
    QTest::newRow("3599 s") << qint64(3599000) << "59 minutes ago";
    QTest::newRow("3600 s") << qint64(3600000) << "1 hour ago";
    QTest::newRow("86399 s") << qint64(86399000) << "23 hours ago";
    QTest::newRow("86400 s") << qint64(86400000) << "1 day ago";
    QTest::newRow("172800 s") << qint64(172800000) << "2 days ago";
    // The product exceeds 32 bits, so the first factor is a qint64. Days are the largest unit, and
    // the number has no thousands separator.
    QTest::newRow("3 years, no grouping") << qint64(1095) * 86400000 << "1095 days ago";
    // A time in the future, as when two clocks disagree, reads as "just now" and not as a negative
    // age.
    QTest::newRow("one minute ahead") << qint64(-60000) << "just now";
}

void TstFleet::relative()
{
    QFETCH(qint64, agoMs);
    QFETCH(QString, text);
    // The marker is tested before the negation, because the smallest qint64 has no positive
    // counterpart and negating it would overflow.
    const std::optional<QDateTime> date = agoMs == std::numeric_limits<qint64>::min()
                                              ? std::nullopt
                                              : std::optional<QDateTime>(kNow.addMSecs(-agoMs));
    QCOMPARE(fleetRelative(date, kNow), text);
}

void TstFleet::relativeDefaultsToAppClock()
{
    Timing clock;
    // The virtual clock starts at kNow and moves only through advance(), so the results do not
    // depend on how fast the test runs.
    clock.setVirtual(true, kNow);
    Timing::install(&clock);
    // 7200 s before the clock's start, which is exactly 2 hours.
    const auto date = kNow.addSecs(-7200);
    QCOMPARE(fleetRelative(date), QStringLiteral("2 hours ago"));
    // Moves the clock without waiting; the same date is now 3 hours old, which shows that the
    // default is read on each call.
    clock.advance(std::chrono::hours(1));
    QCOMPARE(fleetRelative(date), QStringLiteral("3 hours ago"));
    // The clock is a local object, so the installed pointer is cleared before the object is
    // destroyed.
    Timing::install(nullptr);
}

// Runs the tests under a QCoreApplication, with no GUI needed. The .moc include has to follow
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TstFleet)
#include "tst_fleet.moc"
