// Gives memory the allocator holds free back to the system, after work that freed much.
//
// glibc keeps freed blocks inside its heaps (one per thread that allocates), and only the
// top of a heap ever shrinks on its own. A client that reads its whole state again after
// each reconnect frees large amounts between records it keeps, and those holes stay
// resident for good. malloc_trim hands their whole pages back; before it, the JSON reader's
// parser kept for the next large document is freed. It runs on a worker thread, at most
// once per quiet period; asks in between make one release at the period's end. Where the
// allocator returns memory by itself (macOS), the trim does nothing.
#pragma once

#include <QtGlobal>

#include <chrono>

namespace MemoryRelease {

// The least time between two releases.
inline constexpr std::chrono::milliseconds kQuietPeriod{30000};

// Asks for a release soon; cheap, main thread only. `settle` puts it off at least that
// long, for work whose memory is freed a little later (a screen's scene graph goes at
// the render thread's next sync).
void afterBulkWork(std::chrono::milliseconds settle = std::chrono::milliseconds(0));

// Releases finished so far, and the longest one in ms (the soak reports both).
int releases();
qint64 longestMs();

} // namespace MemoryRelease
