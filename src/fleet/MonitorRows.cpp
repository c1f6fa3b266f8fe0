/*
 * Turns a site's status into the rows of its section. The built-in checks are first put into the
 * same field type that a site's own monitors use, so one conversion decides dot, icon, text and
 * link for both. The uptime row comes first, and the others follow only for an online site.
 */
#include "MonitorRows.h"

#include "FleetLogic.h"
#include "util/Localization.h"

namespace MonitorRows {

namespace {
QString iconFor(const QString &kind)
{
    if (kind == QLatin1String("number"))
        return QStringLiteral("number");
    if (kind == QLatin1String("link"))
        return QStringLiteral("link");
    if (kind == QLatin1String("ago"))
        return QStringLiteral("clock");
    return QStringLiteral("text.alignleft");
}
} // namespace

Row fromField(const FleetHealth::CustomField &field, const QDateTime &now)
{
    Row r;
    r.label = field.label;
    r.kind = field.kind.value_or(QString());
    const bool isCheck = r.kind == QLatin1String("check");
    r.icon = isCheck ? QString() : iconFor(r.kind);
    // A check that carries no result is grey, which keeps "not known yet" apart from a red
    // failure.
    if (isCheck)
        r.dot = !field.ok ? Dot::grey : (*field.ok ? Dot::green : Dot::red);
    std::optional<QDateTime> date;
    if (r.kind == QLatin1String("ago"))
        date = fleetParseDate(field.value);
    // The first match wins, so an "ago" field whose text does not parse as a date shows that text
    // unchanged, and the dash is left for a field with no value that is not a link.
    if (date)
        r.displayValue = fleetRelative(date, now);
    else if (field.value)
        r.displayValue = *field.value;
    else if (r.kind == QLatin1String("link"))
        r.displayValue = L(QStringLiteral("Open"));
    else
        r.displayValue = QStringLiteral("\u2014");
    r.valueIsRed = isCheck && field.ok && !*field.ok;
    // A row of any kind can be a link if it has a URL; text that is no web link leaves the address
    // empty.
    if (r.kind == QLatin1String("link") || field.url)
        r.linkUrl = FleetLogic::webLink(field.url);
    return r;
}

QList<Row> monitorRows(const FleetProject &project, const FleetStatus &status, const QDateTime &now)
{
    Q_UNUSED(project)
    using Field = FleetHealth::CustomField;
    QList<Row> rows;
    const QString check = QStringLiteral("check");
    switch (status.kind()) {
    case FleetStatus::Case::online:
        rows << fromField(Field{L(QStringLiteral("Uptime")), check, L(QStringLiteral("Online")), true, {}}, now);
        break;
    case FleetStatus::Case::offline:
        rows << fromField(Field{L(QStringLiteral("Uptime")), check, status.message(), false, {}}, now);
        break;
    case FleetStatus::Case::loading:
        rows << fromField(Field{L(QStringLiteral("Uptime")), check, L(QStringLiteral("Checking…")), {}, {}}, now);
        break;
    }
    if (!status.isOnline())
        return rows;
    // The dereference relies on the return above, which ends the work for a site that is not
    // online.
    const FleetHealth &h = *status.health();
    // This tests presence, not the number, so zero visitors still gives a row showing "0".
    if (h.visitors && h.visitors->today)
        rows << fromField(Field{L(QStringLiteral("Visitors today")), QStringLiteral("number"),
                                QString::number(*h.visitors->today), {}, {}},
                          now);
    if (h.isDetailed())
        rows << fromField(Field{L(QStringLiteral("Last deploy")), QStringLiteral("text"),
                                fleetRelative(fleetParseDate(h.startedAt), now), {}, {}},
                          now);
    if (h.backup) {
        // Unlike the deploy row, this one appears only when its date parses. A backup that reports
        // no result counts as good and gets a green dot.
        if (const auto at = fleetParseDate(h.backup->lastAt))
            rows << fromField(Field{L(QStringLiteral("Last backup")), check, fleetRelative(at, now),
                                    h.backup->ok.value_or(true), h.backup->url},
                              now);
    }
    if (h.custom)
        for (const Field &f : *h.custom)
            rows << fromField(f, now);
    return rows;
}

} // namespace MonitorRows
