// Date and time texts of lists, bubbles and presence lines. They follow the
// system locale and time zone, never the app's own language choice.
#pragma once

#include <QDateTime>
#include <QLocale>
#include <QString>

#include <optional>

namespace Fmt {

// Short time ("14:05" or "2:05 PM", as the locale has it).
QString time(const QDateTime &date);
// A time in `locale`'s short style, never with seconds ("14:05", "2:05 PM").
QString shortTime(QTime time, const QLocale &locale);
// A date in `locale`'s medium style: its own order, the month abbreviated
// ("Mar 7, 2025", "7 Mar 2025", "7. März 2025").
QString mediumDate(QDate date, const QLocale &locale);
// Medium date with today and yesterday named.
QString day(const QDateTime &date);
// "dd MMM": two-digit day and the abbreviated month.
QString listDay(const QDateTime &date);
// Full-unit relative text of date seen from now ("2 hours ago", "in 3 days").
QString relative(const QDateTime &date, const QDateTime &now);

// The conversation list's time column: the time today, else "dd MMM".
QString listTimestamp(const QDateTime &date);
// The same with today's local date given: a list of many rows asks the clock once.
QString listTimestamp(const QDateTime &date, QDate today);
// relative() from the current moment.
QString ago(const QDateTime &date);
// ago() of a moment that cannot lie ahead (a sighting): a moment ahead of this
// clock, a server's clock being ahead of ours, reads as now ("0 seconds ago").
QString seenAgo(const QDateTime &date);

// Tests: the locale used in place of QLocale::system() (nullopt restores it).
// The current moment comes from Timing, which tests can make virtual.
void setLocaleOverride(const std::optional<QLocale> &locale);
// The locale these texts use: the override, else the system's.
QLocale formatLocale();

} // namespace Fmt
