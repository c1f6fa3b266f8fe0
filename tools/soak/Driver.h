// The other users' traffic of a soak run, in a process of its own so that the soak's
// memory figure is the client's alone.
#pragma once

#include <QString>

// Runs the traffic driver described by the JSON file at `configPath` (port, seed, rate, the
// other users and the conversations they are in) until told to end. It talks to the
// parent over its standard input and output, one line each:
//   in:  "pause" (answered "paused" once no request is in flight), "resume",
//        "down" / "up" (the server is stopped / running again), "end" (answered with
//        the last counts once no request is in flight, then the driver exits);
//   out: "m CHAT ID CREATEDAT" for each message the server stored and answered,
//        "d ID" for each message deleted, "n SENT RECEIVED" once a second, "paused",
//        "done SENT RECEIVED".
int runSoakDriver(const QString &configPath);
