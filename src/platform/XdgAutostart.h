// LoginItems on the Linux desktop: the XDG autostart entry
// $XDG_CONFIG_HOME/autostart/velloran.desktop (~/.config when unset).
#pragma once

#include "platform/LoginItems.h"

#include <QString>

class XdgAutostart : public LoginItems {
public:
    // Removes the entry if present; ignores failures and touches nothing else.
    void unregisterSelf() override;
    // Where the entry would be.
    static QString entryPath();
};
