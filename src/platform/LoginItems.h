// The user's login items (apps started with the session). The app never
// registers itself; at launch it removes any entry that starts it.
#pragma once

class LoginItems {
public:
    virtual ~LoginItems() = default;
    // Removes the app from the login items; failures are ignored.
    virtual void unregisterSelf() = 0;
};
