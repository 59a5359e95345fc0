/*
 * Creates the import controller when the main controller first asks for it, and returns its state
 * to the starting values for tests. The main controller's drop-row query uses the same accessor,
 * so even that read can create the part. The two resets cover separate fields, and neither clears
 * the installed handlers.
 */
#include "library/maintenance/PMImportController.h"
#include "library/model/PMMainControllerParts.h"

#include "library/maintenance/PMDropWindow.h"
#include "library/model/PMMainController.h"

PMImportController::PMImportController(QObject* parent) : QObject(parent) {}

PMImportController::~PMImportController() = default;

PMImportController& PMMainController::importController() const
{
    auto* self = const_cast<PMMainController*>(this); // the part is the controller's, whatever the constness
    if (!_parts->importController)
        _parts->importController = new PMImportController(self);
    return *_parts->importController;
}

qsizetype PMMainController::draggingDestinationDropOnRow() const
{
    return importController().draggingDestinationDropOnRow();
}

void PMImportController::resetDropStateForTesting()
{
    _nonLibraryFilesCheckSuppressionLevel = 0;
    _draggingDestinationDropOnRow = -1;
    _progressSheetIsVisible = false;
    _dropWindow = nullptr;
    // layoutCounter() answers a reference to the process-wide count, so this clears it for all
    // controllers.
    layoutCounter() = 0;
}

void PMImportController::resetForTesting()
{
    _numberOfRemainingItemsMovingToLibraryFolder = 0;
}
