// Short model names and the model badge text.
#include "util/Colors.h"
#include "util/ModelNames.h"

#include <QTest>

// Checks, table by table, how a model id is shortened, how the badge joins that short name to an
// effort word, and which colour each effort gets. Qt Test runs each test function once per row of
// its matching _data function, while the tint checks need no table.
class TestModelNames : public QObject {
    Q_OBJECT
private slots:
    void shortNames_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("expected");
        QTest::newRow("dated haiku") << "claude-haiku-4-5-20251001" << "Haiku 4.5";
        QTest::newRow("sonnet") << "claude-sonnet-4-6" << "Sonnet 4.6";
        QTest::newRow("context suffix") << "claude-opus-4-8[1m]" << "Opus 4.8";
        QTest::newRow("capitals") << "CLAUDE-OPUS-4-8" << "Opus 4.8";
        // The name must come before the version: "sonnet" after 4-6 is dropped, and "claude" is
        // not used in its place.
        QTest::newRow("word after version") << "claude-4-6-sonnet" << "4.6";
        // A three-digit piece ends the version and is left out, so 4-100 gives 4 and not 4.100.
        QTest::newRow("three digits end") << "claude-opus-4-100" << "Opus 4";
        QTest::newRow("later word wins") << "claude-opus-fable-5" << "Fable 5";
        // With no version found the id comes back as it was, not even capitalised.
        QTest::newRow("claude alone") << "claude" << "claude";
        QTest::newRow("no version") << "opus" << "opus";
        QTest::newRow("empty") << "" << "";
        QTest::newRow("only bracket") << "[" << "[";
        QTest::newRow("empty pieces") << "--opus--4--" << "Opus 4";
        // U+0664 is the Arabic-Indic digit four; it counts as a version number and is kept in its
        // own script.
        QTest::newRow("other numerals") << "claude-opus-\u0664" << "Opus \u0664";
        QTest::newRow("mixed word") << "claude-oPUS4-5" << "Opus4 5";
    }
    void shortNames()
    {
        QFETCH(QString, id);
        QFETCH(QString, expected);
        QCOMPARE(shortModel(id), expected);
    }

    void badgeText_data()
    {
        QTest::addColumn<QString>("model");
        QTest::addColumn<int>("effort");
        QTest::addColumn<QString>("expected");
        // The separating space stays even when the short name is empty.
        QTest::newRow("empty model") << "" << int(Config::CCEffort::medium) << " med";
        QTest::newRow("bracket") << "[" << int(Config::CCEffort::medium) << "[ med";
        QTest::newRow("low") << "claude-opus-4-8" << int(Config::CCEffort::low) << "Opus 4.8 low";
        QTest::newRow("high") << "claude-opus-4-8" << int(Config::CCEffort::high) << "Opus 4.8 high";
        QTest::newRow("xhigh") << "claude-opus-4-8" << int(Config::CCEffort::xhigh) << "Opus 4.8 xhi";
        QTest::newRow("max") << "claude-opus-4-8" << int(Config::CCEffort::max) << "Opus 4.8 max";
    }
    void badgeText()
    {
        QFETCH(QString, model);
        QFETCH(int, effort);
        QFETCH(QString, expected);
        QCOMPARE(modelBadgeText(model, Config::CCEffort(Config::CCEffort::Value(effort))), expected);
    }

    void tints()
    {
        // QColor stores channels as integers, so fractions such as 0.95 come back slightly
        // rounded; full opacity is exact.
        const auto same = [](const QColor &c, double r, double g, double b) {
            return qAbs(c.redF() - r) < 0.01 && qAbs(c.greenF() - g) < 0.01 && qAbs(c.blueF() - b) < 0.01
                && c.alphaF() == 1.0f;
        };
        QVERIFY(same(effortTint(Config::CCEffort::low), 1.0, 0.95, 0.65));
        QVERIFY(same(effortTint(Config::CCEffort::medium), 0.98, 0.8, 0.22));
        QVERIFY(same(effortTint(Config::CCEffort::high), 1.0, 0.58, 0.18));
        QVERIFY(same(effortTint(Config::CCEffort::xhigh), 1.0, 0.48, 0.44));
        QVERIFY(same(effortTint(Config::CCEffort::max), 0.88, 0.18, 0.18));
    }
};

QTEST_GUILESS_MAIN(TestModelNames)
#include "tst_modelnames.moc"
