/*
 * Computes the figures and texts of a usage window from its record, its length in seconds and a
 * given time. The functions keep no state and take the clock as an argument.
 */
#include "UsageWindowCalc.h"

#include "util/Format.h"

#include <algorithm>
#include <cmath>

namespace UsageWindowCalc {

long roundHalfAway(double value)
{
    return std::lround(value);
}

double util(const ClaudeUsageWindow &w)
{
    const double v = w.utilization.value_or(0);
    // Without this check the min and max below would turn NaN into 100, a full window.
    if (std::isnan(v))
        return 0;
    return std::max(0.0, std::min(100.0, v));
}

std::optional<double> expected(const ClaudeUsageWindow &w, double window, const QDateTime &now)
{
    const auto reset = w.resetDate();
    if (!reset || window <= 0)
        return std::nullopt;
    const double remaining = double(now.msecsTo(*reset)) / 1000.0;
    // With 4500 s left of 18000 the result is 75. A reset already past gives 100, one further off
    // than the window 0.
    const double fraction = std::clamp(1.0 - remaining / window, 0.0, 1.0);
    return fraction * 100.0;
}

bool overPace(const ClaudeUsageWindow &w, double window, const QDateTime &now)
{
    const auto e = expected(w, window, now);
    if (!e)
        return false;
    // Compares the figures as displayed: 50.4 against 50 is not over.
    return roundHalfAway(util(w)) > roundHalfAway(*e);
}

QString countdown(const QDateTime &reset, const QDateTime &now)
{
    // 93784 s gives "1d 2h"; a past reset gives "0m".
    const qint64 s = std::max<qint64>(0, now.msecsTo(reset) / 1000);
    const qint64 d = s / 86400, h = (s % 86400) / 3600, m = (s % 3600) / 60;
    if (d >= 1)
        return QStringLiteral("%1d %2h").arg(d).arg(h);
    if (h >= 1)
        return QStringLiteral("%1h %2m").arg(h).arg(m);
    return QStringLiteral("%1m").arg(m);
}

QString resetClock(const QDateTime &reset, const QDateTime &now, const QLocale &locale)
{
    const QDateTime local = reset.toLocalTime();
    const QString time = Fmt::shortTime(local.time(), locale);
    if (now.msecsTo(reset) < qint64(86400) * 1000)
        return time;
    return Fmt::mediumDate(local.date(), locale) + QLatin1Char(' ') + time;
}

QString planLabel(const QString &plan)
{
    const QString lower = plan.toLower();
    if (lower == QLatin1String("max"))
        return QStringLiteral("Max");
    if (lower == QLatin1String("pro"))
        return QStringLiteral("Pro");
    QString out = plan;
    bool start = true;
    for (QChar &ch : out) {
        // Separators are kept: "team-plus" becomes "Team-Plus".
        if (ch.isSpace() || ch == QLatin1Char('-')) {
            start = true;
            continue;
        }
        ch = start ? ch.toUpper() : ch.toLower();
        start = false;
    }
    return out;
}

} // namespace UsageWindowCalc
