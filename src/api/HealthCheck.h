// One health check of a watched website: GET its health URL through the shared
// network session (cached data ignored, a 15 s idle time-out) and read the
// status record, or the short failure text the site list shows.
#pragma once

#include "NetSession.h"
#include "models/Fleet.h"

#include <QString>

#include <QCoro/QCoroTask>

#include <chrono>
#include <optional>

namespace HealthCheck {

struct Result {
    std::optional<FleetHealth> health;  // the site answered with a status record
    QString failure;                    // else the text for the site's offline state
    bool checked = true;                // false: the URL did not parse, nothing was tried
};

QCoro::Task<Result> check(QString healthURL, std::optional<QString> token);

// The failure text of a reply that is not a usable answer (status first, then
// our time-out, cannot-connect errors, no network, Qt's own text).
QString failureText(const NetReply &reply);

// Tests shorten the idle time-out; nullopt restores 15 s.
void setTimeoutForTesting(std::optional<std::chrono::milliseconds> timeout);

} // namespace HealthCheck
