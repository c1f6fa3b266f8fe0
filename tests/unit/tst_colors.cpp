// Accent and design colours, their enumerations and the background rules.
#include "TestSupport.h"

#include "store/AppTypes.h"
#include "util/Colors.h"

#include <QTest>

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
        QCOMPARE(got, expected);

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
        QCOMPARE(appBackground(d, scheme).alpha(), app.alpha());
        if (app.alpha())
            QCOMPARE(appBackground(d, scheme), app);
        QCOMPARE(chatBackground(d, scheme), chat);
    }

    void forcedSchemes()
    {
        QVERIFY(!colorScheme(AppDesign::Classic));
        QCOMPARE(colorScheme(AppDesign::Light), ColorScheme::Light);
        QCOMPARE(colorScheme(AppDesign::Grey), ColorScheme::Dark);
        QVERIFY(qAbs(Color::bubbleIn(ColorScheme::Light).alphaF() - 0.08f) < 0.002f);
        QCOMPARE(Color::bubbleIn(ColorScheme::Dark).rgb(), QColor(Qt::white).rgb());
    }
};

QTEST_MAIN(TstColors)
#include "tst_colors.moc"
