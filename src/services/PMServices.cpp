/*
 * Plugs help, the about panel and the badge into the layers below, through a command object for
 * the menus and a signal connection for the icon.
 */
#include "services/PMServices.h"

#include "library/maintenance/PMApplicationIconState.h"
#include "library/model/PMMainController.h"
#include "services/PMAboutPanelManager.h"
#include "services/PMDockBadge.h"
#include "services/help/PMHelpManager.h"
#include "ui/commands/PMServiceCommands.h"

namespace {

class ServiceCommands final : public PMServiceCommands {
public:
    bool openHelpPage(const QString& page, const QString& fragment, bool force) override
    {
        return PMHelpManager::helpManager()->openPage(page, fragment, force);
    }
    bool helpIsAvailable() const override { return PMHelpBookHasOverview(PMHelpManager::helpBookFolder()); }
    QObject* aboutPanelTarget() override { return &PMAboutPanelManager::aboutPanelManager(); }
};

} // namespace

void PMInstallServices(PMMainController& controller)
{
    // The guard covers the whole process, not each controller: a second controller passed here
    // would get no badge connection.
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    PMServiceCommands::install(std::make_unique<ServiceCommands>());
    // The controller is also the context object, so the connection ends with it and the captured
    // reference is not used afterwards. Being direct, the handler finishes before the emitting
    // call continues.
    QObject::connect(&controller.applicationIconState(), &PMApplicationIconState::applicationIconUpdateRequested, &controller,
                     [&controller](const platform::ArrayPtr& downloads, const platform::ArrayPtr& conversions, double timestamp) {
                         PMShowApplicationIconBadge(controller, downloads, conversions, timestamp);
                     },
                     Qt::DirectConnection);
}
