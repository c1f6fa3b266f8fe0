// The memory allocator's settings for the whole process.
#pragma once

#if defined(__GLIBC__)
#include <malloc.h>
#endif

// glibc gives each thread that allocates under contention an arena of its own (up to
// eight per core) and keeps what an arena freed resident unless it lies at the top of
// its heap. Qt's network and TLS threads and the pool threads each got one, so every
// reconnect's burst of page reads left the process a little larger. Two arenas (the main
// thread's and one for the others) keep that slack in one place at no cost on the main
// thread; called first thing in main, before any thread starts.
inline void configureAllocator()
{
#if defined(__GLIBC__)
    mallopt(M_ARENA_MAX, 2);
#endif
}
