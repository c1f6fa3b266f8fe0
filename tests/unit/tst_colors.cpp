// Accent and design colours, their enumerations and the background rules.
#include "TestSupport.h"

#include "store/AppTypes.h"
#include "util/Colors.h"

#include <QTest>

// Checks the raw names of accents and designs, the colours behind them, and the rules that pick
// backgrounds and readable text colours. A design first turns the system's scheme into the scheme
// in force, and the background functions are then asked with that result. The accent in use is
// program-wide state, so the test that changes it must put Blue back. Expected colours go through
// this helper, whose casts match the float parameters of QColor::fromRgbF.
static QColor rgb(double r, double g, double b) { return QColor::fromRgbF(float(r), float(g), float(b)); }

class TstColors : public QObject {
    Q_OBJECT
private slots:
    void rawValues()
    {
        QStringList accents, designs;
        for (AppAccent a : AppAccent::allCases())
            accents << a.rawValue();
        for (AppDesign d : AppDesign::allCases())
            designs << d.rawValue();
        QCOMPARE(accents, (QStringList{"Blue", "Pink", "Mint", "Lavender", "Peach"}));
        QCOMPARE(designs, (QStringList{"Classic", "Light", "Grey"}));
        for (const QString &raw : accents)
            QCOMPARE(AppAccent::fromRawValue(raw)->rawValue(), raw);
        for (const QString &raw : designs)
            QCOMPARE(AppDesign::fromRawValue(raw)->rawValue(), raw);
        // Names match by exact case. Each entry must be invalid for accents and designs alike,
        // since both are asked.
        for (const QString &bad : {QString(), QStringLiteral("blue"), QStringLiteral("PEACH"), QStringLiteral("Dark")}) {
            QVERIFY(!AppAccent::fromRawValue(bad));
            QVERIFY(!AppDesign::fromRawValue(bad));
        }
    }

    void accentColors()
    {
        const QList<QColor> expected = {rgb(0.20, 0.56, 0.93), rgb(0.91, 0.46, 0.62), rgb(0.30, 0.72, 0.60),
                                        rgb(0.60, 0.53, 0.90), rgb(0.95, 0.58, 0.40)};
        QList<QColor> got;
        for (AppAccent a : AppAccent::allCases())
            got << accentColor(a);
        // Compared as lists, so the order of allCases matters as well as the colours.
        QCOMPARE(got, expected);

        // Relies on Blue being in force at the start.
        QCOMPARE(Color::korBlue(), accentColor(AppAccent::Blue));
        setCurrentAccentColor(accentColor(AppAccent::Mint));
        QCOMPARE(Color::korBlue(), rgb(0.30, 0.72, 0.60));
        setCurrentAccentColor(accentColor(AppAccent::Blue));
    }

    void designColors_data()
    {
        QTest::addColumn<int>("design");
        QTest::addColumn<bool>("dark");
        QTest::addColumn<QColor>("panel");
        QTest::addColumn<QColor>("app");
        QTest::addColumn<QColor>("chat");
        QTest::addColumn<bool>("darkInForce");
        const QColor clear(Qt::transparent), black(Qt::black), white(Qt::white);
        const QColor greyBg = rgb(0.13, 0.13, 0.145), greyChat = rgb(0.10, 0.10, 0.115), lightChat = rgb(0.93, 0.94, 0.96);
        QTest::newRow("classic dark") << int(AppDesign::Classic) << true << black << black << black << true;
        QTest::newRow("classic light") << int(AppDesign::Classic) << false << white << clear << lightChat << false;
        // Light ignores a dark system and Grey a light one; only Classic follows it, which is why
        // each design has two rows.
        QTest::newRow("light, dark system") << int(AppDesign::Light) << true << white << clear << lightChat << false;
        QTest::newRow("light, light system") << int(AppDesign::Light) << false << white << clear << lightChat << false;
        QTest::newRow("grey, dark system") << int(AppDesign::Grey) << true << greyBg << greyBg << greyChat << true;
        QTest::newRow("grey, light system") << int(AppDesign::Grey) << false << greyBg << greyBg << greyChat << true;
    }

    void designColors()
    {
        QFETCH(int, design);
        QFETCH(bool, dark);
        QFETCH(QColor, panel);
        QFETCH(QColor, app);
        QFETCH(QColor, chat);
        QFETCH(bool, darkInForce);
        const AppDesign d(static_cast<AppDesign::Value>(design));
        const ColorScheme system = dark ? ColorScheme::Dark : ColorScheme::Light;
        const ColorScheme scheme = effectiveScheme(d, system);
        QCOMPARE(scheme == ColorScheme::Dark, darkInForce);
        QCOMPARE(panelColor(d, scheme), panel);
        // Alpha is compared first: two fully transparent colours may still differ in their unseen
        // red, green and blue, so the full comparison is for visible ones.
        QCOMPARE(appBackground(d, scheme).alpha(), app.alpha());
        if (app.alpha())
            QCOMPARE(appBackground(d, scheme), app);
        QCOMPARE(chatBackground(d, scheme), chat);
    }

    // Contrast as the accessibility guidelines measure it, and a colour made just
    // legible: darker on light backgrounds, lighter on dark ones, its hue kept.
    void contrastAndLegibility()
    {
        // Black on white is (1 + 0.05) / (0 + 0.05) = 21; scaling by 100 and rounding compares two
        // decimals.
        QCOMPARE(qRound(contrastRatio(Qt::black, Qt::white) * 100), 2100);
        QCOMPARE(contrastRatio(Qt::white, Qt::white), 1.0);
        // Black at half strength on white reads as mid grey.
        QVERIFY(qAbs(contrastRatio(QColor::fromRgbF(0, 0, 0, 0.5f), Qt::white)
                     - contrastRatio(QColor(128, 128, 128), Qt::white)) < 0.05);
        const QList<QColor> light{Qt::white, QColor(0xe5, 0xe5, 0xea)};
        const QList<QColor> dark{QColor(0x21, 0x21, 0x25), QColor(0x3a, 0x3a, 0x3c)};
        const QColor green = Color::green();
        // Green must fail the limit first, or the corrected colour would prove nothing.
        QVERIFY(leastContrast(green, light) < 4.5);
        const QColor onLight = legibleOn(green, light);
        QVERIFY(leastContrast(onLight, light) >= 4.5);
        QVERIFY(relativeLuminance(onLight) < relativeLuminance(green));
        // Integer division compares hues in steps of ten degrees, which absorbs small rounding
        // shifts: 134 and 139 agree, 139 and 140 do not.
        QCOMPARE(onLight.hslHue() / 10, green.hslHue() / 10);
        // Just far enough: one step less would not do.
        QVERIFY(leastContrast(QColor(composited(QColor::fromRgbF(1, 1, 1, 0.02f), onLight).rgb()), light) < 4.6);
        // The Blue accent in bytes: 0.20, 0.56 and 0.93 of 255 are 51, 143 and 237.
        const QColor blue(0x33, 0x8f, 0xed);
        const QColor onDark = legibleOn(blue, dark);
        QVERIFY(leastContrast(onDark, dark) >= 4.5);
        QVERIFY(relativeLuminance(onDark) > relativeLuminance(blue));
        // Legible already: unchanged.
        QCOMPARE(legibleOn(Qt::black, light), QColor(Qt::black));
    }

    void forcedSchemes()
    {
        // Classic forces no scheme and returns an empty optional, leaving the system's in force.
        QVERIFY(!colorScheme(AppDesign::Classic));
        QCOMPARE(colorScheme(AppDesign::Light), ColorScheme::Light);
        QCOMPARE(colorScheme(AppDesign::Grey), ColorScheme::Dark);
        // QColor stores channels as 16-bit integers, so 0.08 does not come back exactly.
        QVERIFY(qAbs(Color::bubbleIn(ColorScheme::Light).alphaF() - 0.08f) < 0.002f);
        // rgb() leaves the alpha out, so this checks the white alone and not its strength.
        QCOMPARE(Color::bubbleIn(ColorScheme::Dark).rgb(), QColor(Qt::white).rgb());
    }
};

QTEST_MAIN(TstColors)
#include "tst_colors.moc"
