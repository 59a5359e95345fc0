/*
 * Holds the program's one registered window delegate and answers with a plain base-class instance
 * while none is set.
 */
#include "library/maintenance/PMMaintenanceWindowDelegate.h"


namespace {

std::shared_ptr<PMMaintenanceWindowDelegate>& registeredStandard()
{
    static std::shared_ptr<PMMaintenanceWindowDelegate> delegate;
    return delegate;
}

} // namespace

void PMMaintenanceWindowDelegate::setStandard(std::shared_ptr<PMMaintenanceWindowDelegate> delegate)
{
    registeredStandard() = std::move(delegate);
}

PMMaintenanceWindowDelegate& PMMaintenanceWindowDelegate::standard()
{
    static PMMaintenanceWindowDelegate defaults;
    // Looked up afresh each call; a reference kept across `setStandard` may outlive its delegate.
    return registeredStandard() ? *registeredStandard() : defaults;
}
