#include "ui/commands/PMInfoPanelController.h"

#include "library/model/PMMainController.h"
#include "ui/commands/PMInfoPanel.h"
#include "ui/commands/PMQuickLookPanel.h"

PMInfoPanelController::PMInfoPanelController(QObject* parent) : QObject(parent) {}

PMInfoPanelController::~PMInfoPanelController() = default;

PMInfoPanelController& PMMainController::infoPanelController() const
{
    if (!_infoPanelController)
        _infoPanelController = new PMInfoPanelController(const_cast<PMMainController*>(this));
    return *_infoPanelController;
}

