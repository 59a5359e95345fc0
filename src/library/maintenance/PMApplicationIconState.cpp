// The badge's state, made on first use, and the controller's operations that only change it.
#include "library/maintenance/PMApplicationIconState.h"
#include "library/model/PMMainControllerParts.h"

#include "library/model/PMMainController.h"
#include "library/model/PMPartMadeOnce.h"

#include <mutex>

// Counts are changed through applicationIconState(), so even the first decrement or reset finds a
// state to work on. These operations write the number and emit no signal, so a new count reaches
// the badge only when an update is requested elsewhere. The static mutex is shared by all
// controllers.
PMApplicationIconState& PMMainController::applicationIconState()
{
    static std::mutex making;
    return PMPartMadeOnce(_parts->applicationIconState, making, [] { return new PMApplicationIconState; });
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
