// The agent setting catalogs and the built-in model list.
#include "models/Config.h"

#include <QTest>

using namespace Qt::StringLiterals;
using Config::CCEffort;
using Config::CCModel;
using Config::CCPermission;

// Pins down how the permission, effort and model catalogs read stored text, what they write back
// and show, and which models the built-in list offers. The table-driven tests share one path: Qt
// Test runs the _data slot first, then calls the slot of the same name once per row, which fetches
// the input and compares the result with the row's expected column. The remaining tests take no
// table and check fixed texts, JSON round trips and list order directly. No state passes from one
// test to another.
class TstCatalogs : public QObject {
    Q_OBJECT
private slots:
    // Qt Test pairs this slot with permissionFromRaw purely by the _data suffix, so both names
    // have to change together.
    void permissionFromRaw_data();
    void permissionFromRaw();
    void effortFromRaw_data();
    void effortFromRaw();
    void modelFromRaw_data();
    void modelFromRaw();
    void forHotkey_data();
    void forHotkey();
    void casesAndTexts();
    void catalogJsonNeverFailsOnWords();
    void fallbackModels();
};

void TstCatalogs::permissionFromRaw_data()
{
    QTest::addColumn<QString>("raw");
    // Catalog values travel through the tables as int, a type QVariant already handles; the test
    // casts its result the same way before comparing.
    QTest::addColumn<int>("level");
    QTest::addColumn<QString>("written");
    QTest::newRow("ask") << QStringLiteral("ask") << int(CCPermission::ask) << QStringLiteral("ask");
    QTest::newRow("dangerous") << QStringLiteral("dangerous") << int(CCPermission::dangerous)
                               << QStringLiteral("dangerous");
    // Reading and writing are not symmetric here: "full" is accepted as input, but the value is
    // written back as "dangerous".
    QTest::newRow("full is dangerous") << QStringLiteral("full") << int(CCPermission::dangerous)
                                       << QStringLiteral("dangerous");
    // Matching is exact and case-sensitive. The display label is not a raw value, so "Dangerous"
    // drops to ask, the level that grants less, instead of being taken for dangerous.
    QTest::newRow("label") << QStringLiteral("Dangerous") << int(CCPermission::ask) << QStringLiteral("ask");
    QTest::newRow("upper case") << QStringLiteral("DANGEROUS") << int(CCPermission::ask) << QStringLiteral("ask");
    QTest::newRow("empty") << QString() << int(CCPermission::ask) << QStringLiteral("ask");
}

void TstCatalogs::permissionFromRaw()
{
    QFETCH(QString, raw);
    const CCPermission p = CCPermission::fromRawValue(raw);
    QTEST(int(p), "level");
    QTEST(p.rawValue(), "written");
    // The id follows the normalised value and not the input: for "full" both sides are
    // "dangerous".
    QCOMPARE(p.id(), p.rawValue());
}

void TstCatalogs::effortFromRaw_data()
{
    QTest::addColumn<QString>("raw");
    QTest::addColumn<int>("effort");
    QTest::newRow("low") << QStringLiteral("low") << int(CCEffort::low);
    QTest::newRow("xhigh") << QStringLiteral("xhigh") << int(CCEffort::xhigh);
    QTest::newRow("max") << QStringLiteral("max") << int(CCEffort::max);
    // Any word that is not an exact raw value gives medium, the same value defaultValue() returns,
    // so a bad setting reads like one never made.
    QTest::newRow("upper case") << QStringLiteral("Max") << int(CCEffort::medium);
    QTest::newRow("other word") << QStringLiteral("extreme") << int(CCEffort::medium);
    QTest::newRow("empty") << QString() << int(CCEffort::medium);
}

void TstCatalogs::effortFromRaw()
{
    QFETCH(QString, raw);
    QTEST(int(CCEffort::fromRawValue(raw)), "effort");
}

void TstCatalogs::modelFromRaw_data()
{
    QTest::addColumn<QString>("raw");
    QTest::addColumn<int>("model");
    QTest::newRow("opus") << QStringLiteral("claude-opus-4-8") << int(CCModel::opus);
    QTest::newRow("sonnet 4.6") << QStringLiteral("claude-sonnet-4-6") << int(CCModel::sonnet);
    QTest::newRow("haiku") << QStringLiteral("claude-haiku-4-5-20251001") << int(CCModel::haiku);
    QTest::newRow("fable") << QStringLiteral("claude-fable-5") << int(CCModel::fable);
    // This id does appear in Config::fallbackModels(), yet CCModel has no case for it, so
    // converting it through CCModel loses the choice and yields inherit.
    QTest::newRow("sonnet 5 is not in the catalog") << QStringLiteral("claude-sonnet-5") << int(CCModel::inherit);
    QTest::newRow("empty") << QString() << int(CCModel::inherit);
}

void TstCatalogs::modelFromRaw()
{
    QFETCH(QString, raw);
    QTEST(int(CCModel::fromRawValue(raw)), "model");
}

void TstCatalogs::forHotkey_data()
{
    QTest::addColumn<QString>("key");
    // The sentinel has to stay outside the enumerators' int values, or a missing result would pass
    // for a real effort.
    QTest::addColumn<int>("effort");  // -1: none
    QTest::newRow("l") << QStringLiteral("l") << int(CCEffort::low);
    QTest::newRow("m") << QStringLiteral("m") << int(CCEffort::medium);
    QTest::newRow("h") << QStringLiteral("h") << int(CCEffort::high);
    // The letter is not always the initial: x belongs to max, so xhigh answers to e.
    QTest::newRow("e is xhigh") << QStringLiteral("e") << int(CCEffort::xhigh);
    QTest::newRow("x is max") << QStringLiteral("x") << int(CCEffort::max);
    QTest::newRow("upper case") << QStringLiteral("X") << -1;
    QTest::newRow("empty") << QString() << -1;
    // The whole string has to match; "xx" starts with max's key and still gives nothing.
    QTest::newRow("two letters") << QStringLiteral("xx") << -1;
    QTest::newRow("other letter") << QStringLiteral("q") << -1;
}

void TstCatalogs::forHotkey()
{
    QFETCH(QString, key);
    const auto e = CCEffort::forHotkey(key);
    // The result may be empty, so it is dereferenced only after the check.
    QTEST(e ? int(*e) : -1, "effort");
}

void TstCatalogs::casesAndTexts()
{
    // The extra parentheses keep the preprocessor from splitting the braced list at its commas
    // into more macro arguments.
    QCOMPARE(CCPermission::allCases(), (QList<CCPermission>{CCPermission::ask, CCPermission::dangerous}));
    QCOMPARE(CCPermission(CCPermission::dangerous).label(), QStringLiteral("Dangerous"));
    QCOMPARE(CCPermission(CCPermission::dangerous).icon(), QStringLiteral("exclamationmark.triangle.fill"));
    QCOMPARE(CCPermission(CCPermission::dangerous).detail(),
             QStringLiteral("Claude does anything \u2014 runs shell, edits files \u2014 without asking. \u26A0\uFE0F"));
    QCOMPARE(CCPermission(CCPermission::ask).label(), QStringLiteral("Ask permission"));

    QCOMPARE(CCEffort::defaultValue(), CCEffort(CCEffort::medium));
    QStringList raws, shorts, hotkeys;
    // Collecting in allCases() order makes the comparisons below check the sequence of the cases
    // as well as their texts.
    for (CCEffort e : CCEffort::allCases()) {
        raws << e.rawValue();
        shorts << e.shortLabel();
        hotkeys << QString(e.hotkey());
    }
    QCOMPARE(raws, (QStringList{u"low"_s, u"medium"_s, u"high"_s, u"xhigh"_s, u"max"_s}));
    QCOMPARE(shorts, (QStringList{u"low"_s, u"med"_s, u"high"_s, u"xhi"_s, u"max"_s}));
    QCOMPARE(hotkeys, (QStringList{u"l"_s, u"m"_s, u"h"_s, u"e"_s, u"x"_s}));
    QCOMPARE(CCEffort(CCEffort::xhigh).label(), QStringLiteral("Extra high"));
    QCOMPARE(CCEffort(CCEffort::max).icon(), QStringLiteral("brain.head.profile.fill"));
    QCOMPARE(CCEffort(CCEffort::high).detail(), QStringLiteral("Balanced default \u2014 solid reasoning for most work."));

    QCOMPARE(CCModel::allCases().size(), 5);
    QCOMPARE(CCModel(CCModel::inherit).rawValue(), QString());
    QCOMPARE(CCModel(CCModel::inherit).label(), QStringLiteral("Default (inherit)"));
    QCOMPARE(CCModel(CCModel::inherit).shortLabel(), QStringLiteral("auto"));
    QCOMPARE(CCModel(CCModel::sonnet).rawValue(), QStringLiteral("claude-sonnet-4-6"));
    QCOMPARE(CCModel(CCModel::fable).icon(), QStringLiteral("cpu"));
    QVERIFY(qHash(CCEffort(CCEffort::low)) != qHash(CCEffort(CCEffort::max)));
}

void TstCatalogs::catalogJsonNeverFailsOnWords()
{
    // A minimal settings record, so the catalogs are decoded as required fields inside an object,
    // with fromJson and toJson as the hooks Json::decode and Json::encode work through.
    struct Prefs {
        CCPermission perm;
        CCEffort effort;
        static Prefs fromJson(const Json::Obj &o)
        {
            // Braced initialisation evaluates left to right, so perm is read before effort.
            return {o.req<CCPermission>(u"perm"), o.req<CCEffort>(u"effort")};
        }
        QJsonObject toJson() const { return Json::Out().put(u"perm", perm).put(u"effort", effort); }
    };
    // Neither word is a current raw value, yet decoding succeeds: "full" becomes dangerous and
    // "turbo" falls back to medium.
    const Prefs p = Json::decode<Prefs>(R"({"perm":"full","effort":"turbo"})");
    QCOMPARE(p.perm, CCPermission(CCPermission::dangerous));
    QCOMPARE(p.effort, CCEffort(CCEffort::medium));
    // QJsonObject keeps its keys sorted, so effort comes first although toJson puts perm first.
    const QByteArray written = R"({"effort":"medium","perm":"dangerous"})";
    QCOMPARE(Json::encode(p), written);
    // A value that is no string is the decoder's type error.
    const QByteArray notText = R"({"perm":1,"effort":"low"})";
    QVERIFY_THROWS_EXCEPTION(Json::DecodeError, Json::decode<Prefs>(notText));
}

void TstCatalogs::fallbackModels()
{
    const QList<Config::CCModelInfo> &models = Config::fallbackModels();
    // QCOMPARE returns from the test on a mismatch, so the size check also guards the fixed
    // indexes 0, 1 and 4 used below.
    QCOMPARE(models.size(), 5);
    QCOMPARE(models[0], (Config::CCModelInfo{QString(), u"Default (inherit)"_s}));
    QStringList ids;
    for (const auto &m : models)
        ids << m.id;
    // Order counts as well as content. These ids differ from CCModel's: claude-sonnet-5 is listed
    // here, while CCModel's sonnet is claude-sonnet-4-6.
    QCOMPARE(ids, (QStringList{QString(), u"claude-sonnet-5"_s, u"claude-fable-5"_s, u"claude-opus-4-8"_s,
                               u"claude-haiku-4-5-20251001"_s}));
    QCOMPARE(models[4].name, u"Claude Haiku 4.5"_s);

    const QByteArray json = Json::encode(models[1]);
    const QByteArray expected = R"({"id":"claude-sonnet-5","name":"Claude Sonnet 5"})";
    QCOMPARE(json, expected);
    QCOMPARE(Json::decode<Config::CCModelInfo>(json), models[1]);
    // The id is present, which leaves the absent name as the cause of the error: name is required.
    const QByteArray withoutName = R"({"id":""})";
    QVERIFY_THROWS_EXCEPTION(Json::DecodeError, Json::decode<Config::CCModelInfo>(withoutName));
}

// Runs the tests under a QCoreApplication, so no display is needed. The .moc include after it is
// required because a Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TstCatalogs)
#include "tst_catalogs.moc"
