// "/__control/..." routes: the HTTP mirror of LocalServer's C++ control API
// (only with --control). Faults never apply to these routes.
#pragma once

#include "LocalServer.h"
#include "core/Module.h"

namespace localserver {

class JsonBody;

// A fault as a control request gives it: method, path, times, status, headers,
// body, delayMs, drop, hang, truncate and "when" ("before" or "after").
LocalServer::Fault faultFromBody(const JsonBody &b);

class ControlRoutes : public Module {
public:
    using Module::Module;
    QString name() const override { return QStringLiteral("control"); }
    void install() override;
};

} // namespace localserver
