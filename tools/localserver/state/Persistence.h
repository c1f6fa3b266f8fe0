// The data file: {"version":1, "state", "tls" (keys by slot, so pins survive restarts),
// one section per module}, written atomically with mode 0600, media beside it in
// "<file>.media/" (0700), and read back strictly.
#pragma once

#include <QString>

namespace localserver {

class Service;

namespace Persistence {
// Writes the data file; canSave false (the file could not be read) writes nothing.
bool save(Service &s, bool *canSave, bool *failed);
// Reads the data file (or prepares a new one, seeding the demo when asked); "" or the error text.
QString load(Service &s, bool *canSave);
} // namespace Persistence

} // namespace localserver
