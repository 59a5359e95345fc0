// A library window for the upkeep's tests: each answer comes from the handler a test set,
// else from the window installed before it (or the standard one), so that a test replaces
// only what it looks at.
#pragma once

#include "library/maintenance/PMMaintenanceWindowDelegate.h"
#include "library/maintenance/PMLibraryUpkeep.h"
#include "library/model/PMMainController.h"

#include <functional>
#include <memory>

namespace testsupport {

class TestMaintenanceWindow : public PMMaintenanceWindowRelay {
public:
    explicit TestMaintenanceWindow(std::shared_ptr<PMMaintenanceWindowDelegate> previous) : PMMaintenanceWindowRelay(std::move(previous)) {}

    std::function<void(const QString& defaultKey, bool on)> setConfirmationSwitchHandler;
    std::function<void(const QString& text, int percent)> progressUpdateHandler;
    std::function<bool()> progressCancelPressedHandler;
    std::function<bool(const platform::ArrayPtr& proxies)> showInboxPopoverHandler;
    std::function<void()> closeInboxPopoverHandler;
    std::function<platform::ArrayPtr()> selectedInboxItemsHandler;
    std::function<bool()> isRunningModalHandler;

    void setConfirmationSwitch(const QString& defaultKey, bool on) override
    {
        setConfirmationSwitchHandler ? setConfirmationSwitchHandler(defaultKey, on) : previous().setConfirmationSwitch(defaultKey, on);
    }
    void progressUpdate(const QString& text, int percent) override
    {
        progressUpdateHandler ? progressUpdateHandler(text, percent) : previous().progressUpdate(text, percent);
    }
    bool progressCancelPressed() override { return progressCancelPressedHandler ? progressCancelPressedHandler() : previous().progressCancelPressed(); }
    bool showInboxPopover(const platform::ArrayPtr& proxies) override
    {
        return showInboxPopoverHandler ? showInboxPopoverHandler(proxies) : previous().showInboxPopover(proxies);
    }
    void closeInboxPopover() override { closeInboxPopoverHandler ? closeInboxPopoverHandler() : previous().closeInboxPopover(); }
    platform::ArrayPtr selectedInboxItems() override { return selectedInboxItemsHandler ? selectedInboxItemsHandler() : previous().selectedInboxItems(); }
    bool isRunningModal() override { return isRunningModalHandler ? isRunningModalHandler() : previous().isRunningModal(); }

private:
    PMMaintenanceWindowDelegate& previous() { return next(); }
};

// The controller's test window, installed (over the window there is) on first use.
inline TestMaintenanceWindow& testMaintenanceWindow(PMMainController& controller)
{
    if (auto* installed = dynamic_cast<TestMaintenanceWindow*>(controller.libraryUpkeep().maintenanceWindowDelegate().get()))
        return *installed;
    auto window = std::make_shared<TestMaintenanceWindow>(controller.libraryUpkeep().maintenanceWindowDelegate());
    controller.libraryUpkeep().setMaintenanceWindowDelegate(window);
    return *window;
}

} // namespace testsupport
