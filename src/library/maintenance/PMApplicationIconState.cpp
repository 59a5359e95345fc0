// The badge's state, made on first use, and the controller's operations that only change it.
#include "library/maintenance/PMApplicationIconState.h"

#include "library/model/PMMainController.h"

#include <atomic>
#include <mutex>

PMApplicationIconState& PMMainController::applicationIconState()
{
    // Made once, by whichever thread asks first; it lives as long as the controller, which
    // is never destroyed.
    std::atomic_ref<PMApplicationIconState*> part(_applicationIconState);
    if (PMApplicationIconState* made = part.load(std::memory_order_acquire))
        return *made;
    static std::mutex making;
    const std::lock_guard lock(making);
    if (!part.load(std::memory_order_relaxed))
        part.store(new PMApplicationIconState, std::memory_order_release);
    return *part.load(std::memory_order_relaxed);
}

void PMMainController::decrementLongTermNumberOfDownloads()
{
    --applicationIconState().longTermNumberOfDownloads();
}

void PMMainController::decrementLongTermNumberOfConversions()
{
    --applicationIconState().longTermNumberOfConversions();
}

void PMMainController::invalidateLongTermNumberOfDownloads()
{
    applicationIconState().setLongTermNumberOfDownloads(0);
}

void PMMainController::invalidateLongTermNumberOfConversions()
{
    applicationIconState().setLongTermNumberOfConversions(0);
}
