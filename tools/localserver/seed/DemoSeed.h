// The demo account: people, bots, the seven conversations and the agent host;
// or, with the "extra" profile, a second server's smaller demo.
#pragma once

namespace localserver {

class Service;

class DemoSeed {
public:
    explicit DemoSeed(Service &s) : s(s) {}
    void run();

private:
    // A second server's demo: the same people under other ids, an agent session on a
    // Linux host and a group.
    void runExtra();
    Service &s;
};

} // namespace localserver
