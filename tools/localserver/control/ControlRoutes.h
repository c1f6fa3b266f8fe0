// "/__control/..." routes: the HTTP mirror of LocalServer's C++ control API
// (only with --control). Faults never apply to these routes.
#pragma once

#include "core/Module.h"

namespace localserver {

class ControlRoutes : public Module {
public:
    using Module::Module;
    QString name() const override { return QStringLiteral("control"); }
    void install() override;
};

} // namespace localserver
