// Setting the allocator up, and tidying the heap after large pieces of work.
#pragma once

#include "platform/Value.h"

#include <cstddef>
#include <vector>

namespace platform {

// Sets the allocator up for this program, first thing in main(): with mimalloc, the heap
// lives in one reserved range of ordinary pages (never transparent huge pages, whose
// faults reclaim and compact memory first). A segment made usable whole (a thread's second
// and later ones, a block larger than a segment) is populated in one call rather than
// page by page as it is first written; pages freed for good go back to the system.
void prepareAllocator();

// Tidies the heap after a large piece of work freed much of what it made (a library let
// go of, an index read and turned into records). The system allocator hands its free
// pages back to the system. mimalloc, which keeps them, gathers the fully free ones, so
// that the next large piece of work is laid out in them in order rather than scattered
// over the holes the freed objects left (a library built scattered loads at half speed).
// Takes a few milliseconds at most.
void releaseFreeMemory();

// Makes the whole pages inside a freshly allocated buffer resident in one call, where the
// kernel can (Linux 5.14 on; elsewhere nothing happens). For a buffer about to be written
// whole at once, such as a picture drawn over from edge to edge: taking its pages one fault
// at a time as the drawing first writes them costs several times as much.
void populateForWriting(void* address, std::size_t length);

// Lets go of many values a slice per turn of the main thread, the last ones first, from
// `afterMilliseconds` on (0: the first slice at once): dropping 100,000 references touches
// 100,000 objects rarely in the cache, and the work that let go of them (or the paint that
// follows it) should not wait for that.
void releaseValuesInSlices(std::vector<Value>&& values, int afterMilliseconds);

} // namespace platform
