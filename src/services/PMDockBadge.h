// The Dock badge drawn from the controller's counts (its answer to
// `applicationIconUpdateRequested`): the count and progress the downloads, conversions,
// background work and the move into the library folder make; redrawn, sent to the
// launcher and announced only when the count or the whole percent changed.
#pragma once

#include "platform/Value.h"

class PMMainController;

void PMShowApplicationIconBadge(PMMainController& controller, const platform::ArrayPtr& downloads, const platform::ArrayPtr& conversions,
                                double timestamp);
