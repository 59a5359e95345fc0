// The info panel's movies and tag rows, made on first use.
#include "library/model/PMInfoPanelState.h"
#include "library/model/PMMainControllerParts.h"

#include "library/model/PMMainController.h"
#include "library/model/PMPartMadeOnce.h"

#include <mutex>

PMInfoPanelState& PMMainController::infoPanelState() const
{
    static std::mutex making;
    return PMPartMadeOnce(_parts->infoPanelState, making, [] { return new PMInfoPanelState; });
}

void PMInfoPanelState::reset()
{
    _infoMovieRepresentations = nullptr;
    _infoTags = nullptr;
    _infoDecodedMetaReferenceCache.clear();
}
