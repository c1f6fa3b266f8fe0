// The check rows of one watched site on the Monitor screen: "Uptime", then,
// while online, visitors, last deploy, last backup and the site's own
// monitors in reply order. Rows are identified by position (labels may repeat).
#pragma once

#include "models/Fleet.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QUrl>

namespace MonitorRows {

enum class Dot { none, grey, green, red };

struct Row {
    QString label;
    QString kind;          // "check", "number", "link", "ago", "text", or another text
    QString icon;          // the symbol of a row without a dot
    QString displayValue;
    Dot dot = Dot::none;   // only for "check"
    bool valueIsRed = false;
    QUrl linkUrl;          // empty when the row is no link
    bool operator==(const Row &) const = default;
};

// One row from a field as the site published it (or as the screen builds it).
Row fromField(const FleetHealth::CustomField &field, const QDateTime &now);

QList<Row> monitorRows(const FleetProject &project, const FleetStatus &status, const QDateTime &now);

} // namespace MonitorRows
