// The part of names and batches, made on first use.
#include "library/maintenance/PMNameBatches.h"

#include "library/model/PMMainController.h"

#include <atomic>
#include <mutex>

PMNameBatches& PMMainController::nameBatches()
{
    // Meta references are decoded on any thread: made once, by whichever thread asks first;
    // it lives as long as the controller, which is never destroyed.
    std::atomic_ref<PMNameBatches*> part(_nameBatches);
    if (PMNameBatches* made = part.load(std::memory_order_acquire))
        return *made;
    static std::mutex making;
    const std::lock_guard lock(making);
    if (!part.load(std::memory_order_relaxed))
        part.store(new PMNameBatches(*this), std::memory_order_release);
    return *part.load(std::memory_order_relaxed);
}
