#include "ui/kit/PMMainMenuOutlets.h"
#include "library/model/PMMainControllerParts.h"

#include "library/model/PMMainController.h"

#include <QtGui/QAction>
#include <QtWidgets/QMenu>

// Made on first use, on the main thread (the menus live there); kept as long as the
// controller, which is never destroyed.
PMMainMenuOutlets& PMMainController::mainMenu() const
{
    if (!_parts->mainMenuOutlets)
        _parts->mainMenuOutlets = new PMMainMenuOutlets;
    return *_parts->mainMenuOutlets;
}
