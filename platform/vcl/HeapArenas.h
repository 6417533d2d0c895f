#pragma once

namespace vcl {

// A program that gives each of many servers a thread of its own keeps its heap in a few arenas shared
// by every thread. glibc gives each thread that allocates an arena of its own (up to eight a
// processor), and each arena keeps the pages freed in it for its own thread's next allocations: with
// a thread a server, the process grows with the number of threads and, as the pages of the arenas
// fragment, with the time it runs. Two arenas are plenty for threads that wait for their servers
// nearly all their lives.
//
// An arena count that the user set for the process (MALLOC_ARENA_MAX, or glibc.malloc.arena_max in
// GLIBC_TUNABLES) is left as it is. Call it first in main, before any thread starts: a thread that
// has its arena already keeps it. Returns the count set, 0 where it was left alone (the user's own,
// or a C library without arenas).
int ShareHeapArenas(int arenas = 2);

} // namespace vcl
