// The controller's parts that other threads may ask for first (meta references are decoded on
// any thread, the badge's counts change on workers) are made once, by whichever thread asks
// first, and live as long as the controller, which is never destroyed.
#pragma once

#include <atomic>
#include <mutex>

template <class Part, class Make>
Part& PMPartMadeOnce(Part*& slot, std::mutex& making, Make make)
{
    std::atomic_ref<Part*> part(slot);
    if (Part* made = part.load(std::memory_order_acquire))
        return *made;
    const std::lock_guard lock(making);
    if (!part.load(std::memory_order_relaxed))
        part.store(make(), std::memory_order_release);
    return *part.load(std::memory_order_relaxed);
}
