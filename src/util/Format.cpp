#include "util/Format.h"

#include "util/Timing.h"

#include <QRegularExpression>

#include <cstdlib>
#include <limits>
#include <mutex>

namespace {

std::mutex g_localeMutex;
std::optional<QLocale> g_localeOverride;

QLocale locale()
{
    std::lock_guard lock(g_localeMutex);
    return g_localeOverride ? *g_localeOverride : QLocale::system();
}

QDateTime now() { return Timing::instance().now(); }

// The medium date pattern: the locale's long date without the weekday and
// with the abbreviated month ("7 Mar 2025", "Mar 7, 2025", "7. März 2025").
QString mediumDatePattern(const QLocale &loc)
{
    QString pattern = loc.dateFormat(QLocale::LongFormat);
    static const QRegularExpression weekday(QStringLiteral("d{4}[,.]?\\s*|\\s*[,.]?\\s*d{4}"));
    pattern.remove(weekday);
    if (pattern.contains(QLatin1String("MMMM")))
        pattern.replace(QLatin1String("MMMM"), QLatin1String("MMM"));
    return pattern.trimmed();
}

// The locale's short time pattern without seconds: the C locale (LANG=C.UTF-8)
// and some others give "HH:mm:ss" as their short format.
QString shortTimePattern(const QLocale &loc)
{
    QString pattern = loc.timeFormat(QLocale::ShortFormat);
    static const QRegularExpression seconds(QStringLiteral("[:.]ss?(\\.z+)?"));
    pattern.remove(seconds);
    return pattern;
}

enum class Unit { Second, Minute, Hour, Day, Week, Month, Year };

struct Words {
    const char *one;
    const char *many;
};

// Relative words by language; Qt 6.4 has no relative-date formatter.
Words unitWords(QLocale::Language lang, Unit u)
{
    switch (lang) {
    case QLocale::German: {
        static const Words w[] = {{"Sekunde", "Sekunden"}, {"Minute", "Minuten"}, {"Stunde", "Stunden"},
                                  {"Tag", "Tagen"},        {"Woche", "Wochen"},   {"Monat", "Monaten"},
                                  {"Jahr", "Jahren"}};
        return w[int(u)];
    }
    case QLocale::French: {
        static const Words w[] = {{"seconde", "secondes"}, {"minute", "minutes"}, {"heure", "heures"},
                                  {"jour", "jours"},       {"semaine", "semaines"}, {"mois", "mois"},
                                  {"an", "ans"}};
        return w[int(u)];
    }
    case QLocale::Spanish: {
        static const Words w[] = {{"segundo", "segundos"}, {"minuto", "minutos"}, {"hora", "horas"},
                                  {"día", "días"},         {"semana", "semanas"}, {"mes", "meses"},
                                  {"año", "años"}};
        return w[int(u)];
    }
    default: {
        static const Words w[] = {{"second", "seconds"}, {"minute", "minutes"}, {"hour", "hours"},
                                  {"day", "days"},       {"week", "weeks"},     {"month", "months"},
                                  {"year", "years"}};
        return w[int(u)];
    }
    }
}

QString relativeText(const QLocale &loc, qint64 count, Unit unit, bool past)
{
    const QLocale::Language lang = loc.language();
    // French counts 0 and 1 as singular; the others only 1.
    const bool singular = lang == QLocale::French ? count <= 1 : count == 1;
    const Words w = unitWords(lang, unit);
    const QString amount = loc.toString(count) + QLatin1Char(' ') + QString::fromUtf8(singular ? w.one : w.many);
    switch (lang) {
    case QLocale::German: return (past ? QStringLiteral("vor ") : QStringLiteral("in ")) + amount;
    case QLocale::French: return (past ? QStringLiteral("il y a ") : QStringLiteral("dans ")) + amount;
    case QLocale::Spanish: return (past ? QStringLiteral("hace ") : QStringLiteral("dentro de ")) + amount;
    default: return past ? amount + QStringLiteral(" ago") : QStringLiteral("in ") + amount;
    }
}

// The largest whole unit of an elapsed time under a month: weeks, days, hours,
// minutes or seconds.
QString relativeSpan(const QLocale &loc, qint64 secs, bool past)
{
    if (secs >= 7 * 86400)
        return relativeText(loc, secs / (7 * 86400), Unit::Week, past);
    if (secs >= 86400)
        return relativeText(loc, secs / 86400, Unit::Day, past);
    if (secs >= 3600)
        return relativeText(loc, secs / 3600, Unit::Hour, past);
    if (secs >= 60)
        return relativeText(loc, secs / 60, Unit::Minute, past);
    return relativeText(loc, secs, Unit::Second, past);
}

QString dayWord(const QLocale &loc, bool today)
{
    switch (loc.language()) {
    case QLocale::German: return today ? QStringLiteral("Heute") : QStringLiteral("Gestern");
    case QLocale::French: return today ? QStringLiteral("Aujourd’hui") : QStringLiteral("Hier");
    case QLocale::Spanish: return today ? QStringLiteral("Hoy") : QStringLiteral("Ayer");
    default: return today ? QStringLiteral("Today") : QStringLiteral("Yesterday");
    }
}

} // namespace

namespace Fmt {

void setLocaleOverride(const std::optional<QLocale> &loc)
{
    std::lock_guard lock(g_localeMutex);
    g_localeOverride = loc;
}

QLocale formatLocale()
{
    return locale();
}

QString time(const QDateTime &date)
{
    return shortTime(date.toLocalTime().time(), locale());
}

QString shortTime(QTime time, const QLocale &loc)
{
    return loc.toString(time, shortTimePattern(loc));
}

QString mediumDate(QDate date, const QLocale &loc)
{
    return loc.toString(date, mediumDatePattern(loc));
}

QString day(const QDateTime &date)
{
    const QLocale loc = locale();
    const QDate d = date.toLocalTime().date();
    const QDate today = now().toLocalTime().date();
    if (d == today)
        return dayWord(loc, true);
    if (d == today.addDays(-1))
        return dayWord(loc, false);
    return loc.toString(d, mediumDatePattern(loc));
}

QString listDay(const QDateTime &date)
{
    return locale().toString(date.toLocalTime().date(), QStringLiteral("dd MMM"));
}

QString relative(const QDateTime &date, const QDateTime &reference)
{
    const QLocale loc = locale();
    const bool past = date < reference;
    const qint64 span = std::abs(date.secsTo(reference));
    // Under 27 days no calendar month can have passed (the shortest month
    // less a daylight-saving hour is longer): the elapsed seconds alone decide,
    // without the local-time conversions (each one looks the time zone up again).
    if (span < 27 * 86400)
        return relativeSpan(loc, span, past);
    // The reference is mostly "now", the same for a whole list of texts: its
    // local time is kept for the next call.
    thread_local qint64 lastReference = std::numeric_limits<qint64>::min();
    thread_local QDateTime lastReferenceLocal;
    const qint64 referenceMs = reference.toMSecsSinceEpoch();
    if (referenceMs != lastReference) {
        lastReferenceLocal = reference.toLocalTime();
        lastReference = referenceMs;
    }
    const QDateTime a = past ? date.toLocalTime() : lastReferenceLocal;
    const QDateTime b = past ? lastReferenceLocal : date.toLocalTime();
    // Largest whole unit: calendar years and months, then weeks, days,
    // hours, minutes and seconds of the elapsed time. The calendar steps are
    // taken on the local dates and times themselves (a date-time step would
    // look the time zone up again each time).
    const QDate da = a.date(), db = b.date();
    const QTime ta = a.time(), tb = b.time();
    const auto beyond = [&](QDate d) { return d > db || (d == db && ta > tb); };
    int years = db.year() - da.year();
    if (years > 0 && beyond(da.addYears(years)))
        --years;
    if (years > 0)
        return relativeText(loc, years, Unit::Year, past);
    int months = (db.year() - da.year()) * 12 + db.month() - da.month();
    if (months > 0 && beyond(da.addMonths(months)))
        --months;
    if (months > 0)
        return relativeText(loc, months, Unit::Month, past);
    return relativeSpan(loc, span, past);
}

QString listTimestamp(const QDateTime &date) { return listTimestamp(date, now().toLocalTime().date()); }

QString listTimestamp(const QDateTime &date, QDate today)
{
    // One conversion to local time: each one looks the system time zone up again.
    const QDateTime local = date.toLocalTime();
    if (local.date() == today)
        return time(local);
    return listDay(local);
}

QString ago(const QDateTime &date) { return relative(date, now()); }

QString seenAgo(const QDateTime &date)
{
    const QDateTime reference = now();
    if (date >= reference)
        return relativeSpan(locale(), 0, true);
    return relative(date, reference);
}

} // namespace Fmt
