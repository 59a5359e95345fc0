#include "platform/Memory.h"

#include "platform/Queues.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QTimer>

#include <cerrno>
#include <cstdint>
#include <memory>

#if defined(__GLIBC__)
#include <malloc.h>
#endif
#if defined(PELLIS_WITH_MIMALLOC)
#include <mimalloc.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>

namespace {

// The heap's reserved range, once mimalloc manages it (both 0 before).
std::atomic<std::uintptr_t> gHeapStart = 0;
std::atomic<std::uintptr_t> gHeapEnd = 0;

// Set on the thread that set the allocator up: the window's thread, whose new memory is made
// ready ahead of it by the prefaulting thread.
thread_local bool tPrefaultedAhead = false;
// Set on the threads that fill their heap with many small objects as fast as they can.
thread_local bool tPopulatesNewMemory = false;
// Whether the prefaulting thread runs in this process (not in a child after fork()).
std::atomic<bool> gPrefaulting = false;

// The ranges the window's thread made usable and the prefaulting thread has still to go
// over, in order, in a fixed ring (the hooks run inside the allocator and may not
// allocate); when it is full, a range is left to fault in as it is used. The ring's lock is
// held only to change it; the piece's lock is held while a piece is prefaulted, so that a
// range given back to the system is taken out of the ring after any piece of it has been
// gone over and before it is given back.
struct PrefaultRange {
    std::uintptr_t start = 0;
    std::size_t length = 0;
};
constexpr std::size_t kPrefaultRing = 256;
constexpr std::size_t kPrefaultPiece = std::size_t(128) << 10;
PrefaultRange gPrefaultRing[kPrefaultRing];
std::size_t gPrefaultHead = 0;
std::size_t gPrefaultCount = 0;
pthread_mutex_t gPrefaultRingMutex = PTHREAD_MUTEX_INITIALIZER;
pthread_cond_t gPrefaultWake = PTHREAD_COND_INITIALIZER;
pthread_mutex_t gPrefaultPieceMutex = PTHREAD_MUTEX_INITIALIZER;

bool isHeapMemory(std::uintptr_t start, std::size_t length)
{
    // The range, and the heap's segments taken from the system outside it (the first, made
    // before the range was set up, and those made once its blocks are all claimed), which
    // the allocator's map of segments knows (it does not reach as high as the range).
    return (start >= gHeapStart.load(std::memory_order_relaxed) && start + length <= gHeapEnd.load(std::memory_order_relaxed))
        || mi_is_in_heap_region(reinterpret_cast<void*>(start));
}

void queuePrefault(std::uintptr_t start, std::size_t length)
{
    pthread_mutex_lock(&gPrefaultRingMutex);
    if (gPrefaultCount < kPrefaultRing) {
        gPrefaultRing[(gPrefaultHead + gPrefaultCount) % kPrefaultRing] = {start, length};
        ++gPrefaultCount;
        pthread_cond_signal(&gPrefaultWake);
    }
    pthread_mutex_unlock(&gPrefaultRingMutex);
}

// Takes what is about to be given back to the system out of the ranges still to go over:
// prefaulted after that, its pages would stay resident while the allocator counts them as
// given back. A range keeps its part before the one given back, or else its part after.
void forgetPrefault(std::uintptr_t start, std::size_t length)
{
    const std::uintptr_t end = start + length;
    pthread_mutex_lock(&gPrefaultPieceMutex);
    pthread_mutex_lock(&gPrefaultRingMutex);
    for (std::size_t i = 0; i < gPrefaultCount; ++i) {
        PrefaultRange& range = gPrefaultRing[(gPrefaultHead + i) % kPrefaultRing];
        const std::uintptr_t rangeEnd = range.start + range.length;
        if (range.length == 0 || rangeEnd <= start || range.start >= end)
            continue;
        if (range.start < start) {
            range.length = start - range.start;
        } else if (rangeEnd > end) {
            range.length = rangeEnd - end;
            range.start = end;
        } else {
            range.length = 0;
        }
    }
    pthread_mutex_unlock(&gPrefaultRingMutex);
    pthread_mutex_unlock(&gPrefaultPieceMutex);
}

// Goes over the queued ranges a piece at a time: the system gives the piece its pages in
// one call, then a read of each page from this thread makes it ready for any thread of the
// process. Neither changes what the pages hold, so the window's thread may be writing there
// already. This thread never allocates.
void* prefaultPages(void*)
{
    const long pageSize = sysconf(_SC_PAGESIZE);
    const std::size_t page = pageSize > 0 ? std::size_t(pageSize) : 4096;
    for (;;) {
        pthread_mutex_lock(&gPrefaultRingMutex);
        while (gPrefaultCount == 0)
            pthread_cond_wait(&gPrefaultWake, &gPrefaultRingMutex);
        pthread_mutex_unlock(&gPrefaultRingMutex);

        pthread_mutex_lock(&gPrefaultPieceMutex);
        pthread_mutex_lock(&gPrefaultRingMutex);
        PrefaultRange piece;
        while (gPrefaultCount > 0 && piece.length == 0) {
            PrefaultRange& front = gPrefaultRing[gPrefaultHead];
            piece = {front.start, std::min(kPrefaultPiece, front.length)};
            front.start += piece.length;
            front.length -= piece.length;
            if (front.length == 0) {
                gPrefaultHead = (gPrefaultHead + 1) % kPrefaultRing;
                --gPrefaultCount;
            }
        }
        pthread_mutex_unlock(&gPrefaultRingMutex);
        if (piece.length > 0) {
#if defined(MADV_POPULATE_WRITE)
            (void)::syscall(SYS_madvise, piece.start, piece.length, MADV_POPULATE_WRITE);
#endif
            for (std::uintptr_t at = piece.start; at < piece.start + piece.length; at += page)
                asm volatile("" : : "r"(*reinterpret_cast<const volatile unsigned char*>(at)) : "memory");
        }
        pthread_mutex_unlock(&gPrefaultPieceMutex);
    }
    return nullptr;
}

void startPrefaulting()
{
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, std::size_t(64) << 10);
    pthread_t prefaulter;
    if (pthread_create(&prefaulter, &attributes, prefaultPages, nullptr) == 0) {
        pthread_setname_np(prefaulter, "prefault");
        pthread_detach(prefaulter);
        // A child has no prefaulting thread, and the locks may have been held when it was
        // made.
        pthread_atfork(nullptr, nullptr, [] { gPrefaulting.store(false, std::memory_order_relaxed); });
        gPrefaulting.store(true, std::memory_order_relaxed);
    }
    pthread_attr_destroy(&attributes);
}

} // namespace

// mimalloc makes pages of its range usable by giving them read and write access: a thread's
// first segment (32 MB) a megabyte at a time as it fills, each further one whole at once, as
// does a block too large for a segment. A page first written costs the thread that writes
// it a fault, and a virtual machine's host adds its own on the first access from the
// program: on the window's thread, which makes most of a large library's objects at launch,
// these were a quarter of its time. So what the window's thread makes usable is prefaulted
// ahead of it by a thread of its own. On other threads, what is made usable whole is
// written whole soon after (a thread that filled one segment goes on allocating; a large
// block is written by its owner), and its pages taken one fault at a time cost many times
// what one call that takes them all costs, so such a range is populated as it is opened;
// smaller ones are left to fault in as they are used, which keeps barely used segments
// small, except on the threads that fill their heap as fast as they can, which use all they
// open. Other callers, and kernels without the call, get mprotect as it was.
extern "C" int mprotect(void* address, size_t length, int protection) noexcept
{
    const long result = ::syscall(SYS_mprotect, address, length, protection);
    if (result != 0 || !(protection & PROT_WRITE))
        return int(result);
    const auto start = reinterpret_cast<std::uintptr_t>(address);
    if (tPrefaultedAhead && gPrefaulting.load(std::memory_order_relaxed)) {
        if (isHeapMemory(start, length))
            queuePrefault(start, length);
        return int(result);
    }
#if defined(MADV_POPULATE_WRITE)
    constexpr std::size_t kSegment = std::size_t(32) << 20;
    if ((length >= kSegment || tPopulatesNewMemory) && start >= gHeapStart.load(std::memory_order_relaxed)
        && start + length <= gHeapEnd.load(std::memory_order_relaxed)) {
        const int error = errno;
        (void)madvise(address, length, MADV_POPULATE_WRITE);
        errno = error;
    }
#endif
    return int(result);
}

// mimalloc gives pages back to the system with madvise(); those of them still to be
// prefaulted are forgotten first.
extern "C" int madvise(void* address, size_t length, int advice) noexcept
{
    if ((advice == MADV_DONTNEED || advice == MADV_FREE) && gPrefaulting.load(std::memory_order_relaxed)
        && isHeapMemory(reinterpret_cast<std::uintptr_t>(address), length))
        forgetPrefault(reinterpret_cast<std::uintptr_t>(address), length);
    return int(::syscall(SYS_madvise, address, length, advice));
}
#endif

namespace platform {

void prepareAllocator()
{
#if defined(PELLIS_WITH_MIMALLOC)
    // One range of address space for the heap. Nothing is resident until it is used; past
    // it, memory comes from the system as usual.
    //
    // The range is kept in ordinary 4 KB pages, also where the system would hand out
    // transparent huge pages: on a desktop whose memory is mostly page cache, every 2 MB
    // fault makes the kernel reclaim and compact before it clears the page, which cost a
    // large library's launch more than half of its time. Small pages are cleared as they are
    // touched, and only those that are.
    constexpr std::size_t kHeapRange = std::size_t(1) << 30;
    // mimalloc finds a block's segment by masking its address, so the range starts on a
    // multiple of its segment size (32 MB; 64 MB leaves room for a larger one): map more,
    // then give back the unaligned head and the tail.
    constexpr std::size_t kAlignment = std::size_t(64) << 20;
    void* mapped = mmap(nullptr, kHeapRange + kAlignment, PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (mapped == MAP_FAILED)
        return;
    const auto start = reinterpret_cast<std::uintptr_t>(mapped);
    const std::uintptr_t aligned = (start + kAlignment - 1) & ~std::uintptr_t(kAlignment - 1);
    if (aligned > start)
        munmap(mapped, aligned - start);
    if (const std::size_t tail = (start + kHeapRange + kAlignment) - (aligned + kHeapRange))
        munmap(reinterpret_cast<void*>(aligned + kHeapRange), tail);
    void* range = reinterpret_cast<void*>(aligned);
    (void)madvise(range, kHeapRange, MADV_NOHUGEPAGE);
    // Handed over as not yet committed, so that the allocator gives freed pages back
    // (MADV_DONTNEED, which keeps the range's advice): taken as committed, the range only
    // ever grew, and the few hundred megabytes a huge picture took to decode stayed resident
    // for the rest of the session.
    if (!mi_manage_os_memory(range, kHeapRange, false, false, true, -1)) {
        munmap(range, kHeapRange);
        return;
    }
    gHeapEnd.store(aligned + kHeapRange, std::memory_order_relaxed);
    gHeapStart.store(aligned, std::memory_order_relaxed);
    static pthread_once_t prefaulterStarted = PTHREAD_ONCE_INIT;
    pthread_once(&prefaulterStarted, startPrefaulting);
    tPrefaultedAhead = true;
#endif
}

void populateNewHeapMemoryOnThisThread()
{
#if defined(PELLIS_WITH_MIMALLOC)
    tPopulatesNewMemory = true;
#endif
}

void releaseFreeMemory()
{
#if defined(PELLIS_WITH_MIMALLOC)
    mi_collect(true);
#elif defined(__GLIBC__)
    malloc_trim(0);
#endif
}

void releaseValuesInSlices(std::vector<Value>&& values, int afterMilliseconds)
{
    constexpr std::size_t kPerTurn = 4096;
    if (values.empty())
        return;
    auto held = std::make_shared<std::vector<Value>>(std::move(values));
    auto release = [held] {
        dispatchSlicesOnMain(held->size(), kPerTurn, [held](std::size_t begin, std::size_t end) {
            held->erase(held->end() - std::ptrdiff_t(end - begin), held->end());
        });
    };
    if (afterMilliseconds <= 0 || !QCoreApplication::instance())
        release();
    else
        QTimer::singleShot(afterMilliseconds, QCoreApplication::instance(), std::move(release));
}

} // namespace platform
