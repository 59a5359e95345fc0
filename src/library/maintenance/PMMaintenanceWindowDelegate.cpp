#include "library/maintenance/PMMaintenanceWindowDelegate.h"

#include "library/model/PMMainController.h"

#include <QtWidgets/QApplication>

namespace {

std::shared_ptr<PMMaintenanceWindowDelegate>& registeredStandard()
{
    static std::shared_ptr<PMMaintenanceWindowDelegate> delegate;
    return delegate;
}

} // namespace

bool PMMaintenanceWindowDelegate::isRunningModal()
{
    return QApplication::activeModalWidget() != nullptr;
}

void PMMaintenanceWindowDelegate::setStandard(std::shared_ptr<PMMaintenanceWindowDelegate> delegate)
{
    registeredStandard() = std::move(delegate);
}

PMMaintenanceWindowDelegate& PMMaintenanceWindowDelegate::standard()
{
    static PMMaintenanceWindowDelegate defaults;
    return registeredStandard() ? *registeredStandard() : defaults;
}
