// ExternalOpener on the Linux desktop: hands allowed links to
// QDesktopServices (xdg-open and the desktop's default handlers).
#pragma once

#include "platform/ExternalOpener.h"

class DesktopOpener : public ExternalOpener {
public:
    bool open(const QUrl &url) override;
};
