// The own profile, the agent host's status, rescue and push commands, transcription
// keys, a user's last client, and the Mac's screen-control endpoints.
#pragma once

#include "core/Module.h"
#include "LocalServer.h"

#include <QJsonArray>

namespace localserver {

class ProfileHost : public Module {
public:
    using Module::Module;
    QString name() const override { return QStringLiteral("profileHost"); }
    void install() override;
    void reset() override
    {
        commands = {};
        m_frame = 0;
        screen = {};
    }
    QJsonArray commands; // rescue, push, host pings and screen commands, in order
    LocalServer::Screen screen; // what "api/control/frame" answers

    static QByteArray screenPicture(const LocalServer::Screen &screen, int shots);

private:
    int m_frame = 0;
};

} // namespace localserver
