// The arithmetic of one usage window card: used share, elapsed share, pace and
// the reset texts. Pure functions of the record, the window length and a moment.
#pragma once

#include "models/Host.h"

#include <QDateTime>
#include <QLocale>
#include <QString>

#include <optional>

namespace UsageWindowCalc {

// Whole numbers round half away from zero (40.5 -> 41).
long roundHalfAway(double value);

// The used share in per cent, 0 when absent, clamped to 0...100.
double util(const ClaudeUsageWindow &w);
// The share of the window already passed in per cent (0...100); none without a
// readable reset time. `window` is the window's length in seconds.
std::optional<double> expected(const ClaudeUsageWindow &w, double window, const QDateTime &now);
// Use runs ahead of time: the rounded used share exceeds the rounded elapsed one.
bool overPace(const ClaudeUsageWindow &w, double window, const QDateTime &now);
// "1d 2h", "3h 7m" or "0m" until `reset` (never negative).
QString countdown(const QDateTime &reset, const QDateTime &now);
// The reset's short time when it lies less than a day ahead (or in the past),
// else its abbreviated date and short time, in `locale`.
QString resetClock(const QDateTime &reset, const QDateTime &now, const QLocale &locale);

// The plan as shown: "max" -> "Max", "pro" -> "Pro", else each word (split at
// white space and "-") with its first letter upper-case and the rest lower-case.
QString planLabel(const QString &plan);

} // namespace UsageWindowCalc
