// Setting the allocator up, and tidying the heap after large pieces of work.
#pragma once

#include "platform/Value.h"

#include <vector>

namespace platform {

// Sets the allocator up for this program, first thing in main(): with mimalloc, the heap
// lives in one reserved range of ordinary pages (never transparent huge pages, whose
// faults reclaim and compact memory first). What the allocator makes usable for the calling
// thread (the window's) is prefaulted ahead of it by a thread of its own; on other threads a
// segment made usable whole (a thread's second and later ones, a block larger than a
// segment) is populated in one call rather than page by page as it is first written. Pages
// freed for good go back to the system.
void prepareAllocator();

// For a thread that fills its heap with many small objects as fast as it can (an index's
// reader, the records' makers): every range the allocator opens for it is populated in one
// call, whatever its size.
void populateNewHeapMemoryOnThisThread();

// Tidies the heap after a large piece of work freed much of what it made (a library let
// go of, an index read and turned into records). The system allocator hands its free
// pages back to the system. mimalloc, which keeps them, gathers the fully free ones, so
// that the next large piece of work is laid out in them in order rather than scattered
// over the holes the freed objects left (a library built scattered loads at half speed).
// Takes a few milliseconds at most.
void releaseFreeMemory();

// Lets go of many values a slice per turn of the main thread, the last ones first, from
// `afterMilliseconds` on (0: the first slice at once): dropping 100,000 references touches
// 100,000 objects rarely in the cache, and the work that let go of them (or the paint that
// follows it) should not wait for that.
void releaseValuesInSlices(std::vector<Value>&& values, int afterMilliseconds);

} // namespace platform
