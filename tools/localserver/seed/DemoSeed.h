// The demo account: people, bots, the seven conversations and the agent host.
#pragma once

namespace localserver {

class Service;

class DemoSeed {
public:
    explicit DemoSeed(Service &s) : s(s) {}
    void run();

private:
    Service &s;
};

} // namespace localserver
