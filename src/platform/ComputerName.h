// The computer's name as the user knows it: systemd-hostnamed's PrettyHostname
// on the system bus, else the host name, else "Mac".
#pragma once

#include <QString>

namespace ComputerName {
QString localizedName();
}
