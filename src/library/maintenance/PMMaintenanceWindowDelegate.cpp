#include "library/maintenance/PMMaintenanceWindowDelegate.h"

#include "library/model/PMMainController.h"

#include <QtWidgets/QApplication>

bool PMMaintenanceWindowDelegate::isRunningModal()
{
    return QApplication::activeModalWidget() != nullptr;
}

PMMaintenanceWindowDelegate& PMMainController::maintenanceWindow()
{
    // Without a window the defaults answer.
    static PMMaintenanceWindowDelegate defaults;
    return _maintenanceWindowDelegate ? *_maintenanceWindowDelegate : defaults;
}
