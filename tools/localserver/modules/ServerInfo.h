// Server state reads: bootstrap, fleet sites, builds, agent status, linked servers.
#pragma once

#include "core/Module.h"

namespace localserver {

class ServerInfo : public Module {
public:
    using Module::Module;
    QString name() const override { return QStringLiteral("serverInfo"); }
    void install() override;
};

} // namespace localserver
