#include "library/model/PMInfoTagLists.h"
#include "library/model/PMMainControllerParts.h"

#include "library/model/PMMainController.h"

PMInfoTagLists::PMInfoTagLists(QObject* parent) : QObject(parent) {}

PMInfoTagLists::~PMInfoTagLists() = default;

// The info panel's tag lists sit with the library, whose tag editor builds them (made on
// first use, on the main thread).
PMInfoTagLists& PMMainController::infoTagLists() const
{
    if (!_parts->infoTagLists)
        _parts->infoTagLists = new PMInfoTagLists(const_cast<PMMainController*>(this));
    return *_parts->infoTagLists;
}
