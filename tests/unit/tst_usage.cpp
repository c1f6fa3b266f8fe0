// The usage window card's arithmetic and texts, and the plan label, as tables.
#include "TestSupport.h"

#include "UsageWindowCalc.h"

#include <QTest>

using namespace UsageWindowCalc;

namespace {

// Tests the usage card's numbers and texts against one set moment, so that no result depends on
// the real clock. Tables give the reset as seconds after that moment; window turns them into the
// text form the service data has, and the functions under test compute ring, elapsed share,
// countdown and clock from it. Rounding, the reset clock in several locales and the plan label
// have tables or checks of their own.
const QDateTime kNow = QDateTime(QDate(2025, 1, 1), QTime(12, 0), Qt::UTC);

// Builds a window with any of its parts left out. A given resetIn wins over raw; with neither,
// resetsAt stays unset. The raw text exists to pass in something that is not a date.
ClaudeUsageWindow window(std::optional<double> util, std::optional<qint64> resetIn, const QString &raw = {})
{
    ClaudeUsageWindow w;
    w.utilization = util;
    if (resetIn)
        w.resetsAt = kNow.addSecs(*resetIn).toString(Qt::ISODate);
    else if (!raw.isEmpty())
        w.resetsAt = raw;
    return w;
}

} // namespace

class TstUsage : public QObject {
    Q_OBJECT
private slots:
    // Runs once before the tests. With local time set to UTC, clock texts such as 2:59 PM equal
    // kNow plus the offset whatever zone the machine is in.
    void initTestCase() { qputenv("TZ", "UTC"); }

    // The card's faces of the 5-hour and 7-day windows.
    void card_data()
    {
        QTest::addColumn<double>("windowLength");
        QTest::addColumn<QVariant>("util");
        QTest::addColumn<QVariant>("resetIn");  // seconds after now, or invalid: none
        QTest::addColumn<QString>("rawReset");  // a reset text used when resetIn is invalid
        QTest::addColumn<long>("ring");
        QTest::addColumn<QVariant>("elapsed");  // rounded, or invalid: no "Elapsed"
        QTest::addColumn<bool>("ahead");
        QTest::addColumn<QString>("countdown");
        QTest::addColumn<QString>("clock");

        // Elapsed is the used part of the window: (18000 - 10746) / 18000 = 40.3 %, shown as 40.
        // The use of 40.5 rounds to 41, so it is ahead.
        QTest::newRow("ahead by rounding") << 18000.0 << QVariant(40.5) << QVariant(10746) << QString() << 41L
                                           << QVariant(qlonglong(40)) << true << "2h 59m" << "2:59 PM";
        // (18000 - 10854) / 18000 = 39.7 %, which rounds to 40, and 40.4 rounds to 40 as well. The
        // raw use is higher than the raw share, but the rounded figures are compared, so the card
        // does not claim a lead that its numbers don't show.
        QTest::newRow("equal rounded: on track") << 18000.0 << QVariant(40.4) << QVariant(10854) << QString() << 40L
                                                 << QVariant(qlonglong(40)) << false << "3h 0m" << "3:00 PM";
        // Use is held at 100 although 130 came in. The reset is a minute past, so elapsed stays at
        // 100 and the countdown at 0m instead of going negative; the clock still names the past
        // time.
        QTest::newRow("over 100, reset passed") << 18000.0 << QVariant(130.0) << QVariant(-60) << QString() << 100L
                                                << QVariant(qlonglong(100)) << false << "0m" << "11:59 AM";
        QTest::newRow("below 0") << 18000.0 << QVariant(-5.0) << QVariant(9000) << QString() << 0L
                                 << QVariant(qlonglong(50)) << false << "2h 30m" << "2:30 PM";
        // 608400 s is one hour longer than the window, which would give -0.6 % elapsed; the result
        // is held at 0. A use of 0.5 rounds up to 1 and is therefore ahead.
        QTest::newRow("7-day, more than a week left") << 604800.0 << QVariant(0.5) << QVariant(608400) << QString()
                                                      << 1L << QVariant(qlonglong(0)) << true << "7d 1h" << "Jan 8, 2025 1:00 PM";
        QTest::newRow("no reset") << 18000.0 << QVariant(12.0) << QVariant() << QString() << 12L << QVariant() << false
                                  << QString() << QString();
        // A reset text that cannot be parsed behaves like a missing one: no elapsed share, no
        // countdown, and no warning even at 90 % use.
        QTest::newRow("unreadable reset") << 18000.0 << QVariant(90.0) << QVariant() << QStringLiteral("tomorrow") << 90L
                                          << QVariant() << false << QString() << QString();
        // Missing use shows as an empty ring, while the elapsed share and the times are still
        // worked out from the reset.
        QTest::newRow("no utilization") << 18000.0 << QVariant() << QVariant(9000) << QString() << 0L << QVariant(qlonglong(50))
                                        << false << "2h 30m" << "2:30 PM";
    }
    void card()
    {
        QFETCH(double, windowLength);
        QFETCH(QVariant, util);
        QFETCH(QVariant, resetIn);
        QFETCH(QString, rawReset);
        QFETCH(long, ring);
        QFETCH(QVariant, elapsed);
        QFETCH(bool, ahead);
        QFETCH(QString, countdown);
        QFETCH(QString, clock);

        // An invalid QVariant is the table's way of writing "none" and becomes an empty optional
        // here, so 0 remains usable as a real value.
        const auto w = window(util.isValid() ? std::optional(util.toDouble()) : std::nullopt,
                              resetIn.isValid() ? std::optional(resetIn.toLongLong()) : std::nullopt, rawReset);
        QCOMPARE(roundHalfAway(UsageWindowCalc::util(w)), ring);
        const auto e = expected(w, windowLength, kNow);
        // The presence of a result is compared first, because a row without a reset must give no
        // share at all rather than 0.
        QCOMPARE(e.has_value(), elapsed.isValid());
        if (e)
            QCOMPARE(roundHalfAway(*e), long(elapsed.toLongLong()));
        QCOMPARE(overPace(w, windowLength, kNow), ahead);
        const auto reset = w.resetDate();
        // A row without a countdown text is one where no reset date may come out of the window.
        QCOMPARE(reset.has_value(), !countdown.isEmpty());
        if (reset) {
            QCOMPARE(UsageWindowCalc::countdown(*reset, kNow), countdown);
            QCOMPARE(resetClock(*reset, kNow, QLocale(QLocale::English, QLocale::UnitedStates)), clock);
        }
    }

    // Countdown texts and where the reset clock starts naming the date.
    void boundaries_data()
    {
        QTest::addColumn<qint64>("seconds");
        QTest::addColumn<QString>("countdown");
        QTest::addColumn<bool>("dated");
        QTest::newRow("a day") << qint64(86400) << "1d 0h" << true;
        // The date appears by distance and not by calendar day: 23h 59m after noon is already the
        // next day, yet the clock shows the time alone. From 86400 s on it is dated.
        QTest::newRow("a second short of a day") << qint64(86399) << "23h 59m" << false;
        QTest::newRow("an hour") << qint64(3600) << "1h 0m" << false;
        // Units are cut off, not rounded: 3599 s is 59m and 59 s is 0m.
        QTest::newRow("a second short of an hour") << qint64(3599) << "59m" << false;
        QTest::newRow("under a minute") << qint64(59) << "0m" << false;
        QTest::newRow("now") << qint64(0) << "0m" << false;
        QTest::newRow("a day ago") << qint64(-86400) << "0m" << false;
        // 93600 s is 26 hours, so 1d 2h. From a day upwards the minutes are dropped.
        QTest::newRow("days and hours") << qint64(93600) << "1d 2h" << true;
    }
    void boundaries()
    {
        QFETCH(qint64, seconds);
        QFETCH(QString, countdown);
        QFETCH(bool, dated);
        const QDateTime reset = kNow.addSecs(seconds);
        QCOMPARE(UsageWindowCalc::countdown(reset, kNow), countdown);
        const QString clock = resetClock(reset, kNow, QLocale(QLocale::English, QLocale::UnitedStates));
        // The year serves as the sign of a date, since it does not occur in a time alone.
        QCOMPARE(clock.contains(QLatin1String("2025")), dated);
    }

    // The reset clock in the user's locale: the short time never carries seconds
    // (the C locale's short format has them), and the date keeps the locale's
    // own order.
    void resetClockFollowsTheLocale_data()
    {
        QTest::addColumn<QLocale>("locale");
        QTest::addColumn<qint64>("resetIn");
        QTest::addColumn<QString>("clock");
        const QLocale c = QLocale::c(), us(QLocale::English, QLocale::UnitedStates),
                      uk(QLocale::English, QLocale::UnitedKingdom), de(QLocale::German, QLocale::Germany);
        // 22432 s after noon is 18:13:52. The expected 18:13 shows that the seconds are cut off
        // and do not round the minute up.
        QTest::newRow("C, today") << c << qint64(22432) << "18:13";
        QTest::newRow("US, today") << us << qint64(22432) << "6:13 PM";
        QTest::newRow("German, today") << de << qint64(22432) << "18:13";
        QTest::newRow("US, in a week") << us << qint64(7 * 86400) << "Jan 8, 2025 12:00 PM";
        QTest::newRow("UK, in a week") << uk << qint64(7 * 86400) << "8 Jan 2025 12:00";
        QTest::newRow("German, in a week") << de << qint64(7 * 86400) << "8. Jan. 2025 12:00";
    }
    void resetClockFollowsTheLocale()
    {
        QFETCH(QLocale, locale);
        QFETCH(qint64, resetIn);
        QFETCH(QString, clock);
        QCOMPARE(resetClock(kNow.addSecs(resetIn), kNow, locale), clock);
    }

    void roundingHalvesAwayFromZero()
    {
        QCOMPARE(roundHalfAway(40.5), 41L);
        QCOMPARE(roundHalfAway(40.49), 40L);
        // Tells this rounding from one that always goes up at a half: -0.5 becomes -1 and not 0.
        // The 99.5 case shows that a full ring can appear just below 100.
        QCOMPARE(roundHalfAway(-0.5), -1L);
        QCOMPARE(roundHalfAway(99.5), 100L);
    }

    void planLabel_data()
    {
        QTest::addColumn<QString>("plan");
        QTest::addColumn<QString>("label");
        QTest::newRow("max") << "max" << "Max";
        // The letters after the first are lowered, so the spelling of the incoming plan name does
        // not matter.
        QTest::newRow("MAX") << "MAX" << "Max";
        QTest::newRow("pro") << "pro" << "Pro";
        QTest::newRow("empty") << "" << "";
        QTest::newRow("team") << "team" << "Team";
        QTest::newRow("two words") << "TEAM PLUS" << "Team Plus";
        // A hyphen starts a new word, as a blank or a tab does, and the separators are kept as
        // they came, doubled blanks included.
        QTest::newRow("hyphen") << "enterprise-plus" << "Enterprise-Plus";
        QTest::newRow("tab and doubled space") << "a\tb  c" << "A\tB  C";
    }
    void planLabel()
    {
        QFETCH(QString, plan);
        QFETCH(QString, label);
        QCOMPARE(UsageWindowCalc::planLabel(plan), label);
    }
};

// The card's functions are plain calculations, so the test runs without a graphical application.
QTEST_GUILESS_MAIN(TstUsage)
#include "tst_usage.moc"
