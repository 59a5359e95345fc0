// The part of names and batches, made on first use.
#include "library/maintenance/PMNameBatches.h"
#include "library/model/PMMainControllerParts.h"

#include "library/model/PMMainController.h"
#include "library/model/PMPartMadeOnce.h"

#include <mutex>

PMNameBatches& PMMainController::nameBatches()
{
    static std::mutex making;
    return PMPartMadeOnce(_parts->nameBatches, making, [this] { return new PMNameBatches(*this); });
}
