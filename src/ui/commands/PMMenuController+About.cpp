// The Help menu's about panel and update commands go to their own objects.
#include "library/model/PMMainController.h"
#include "platform/ResponderChain.h"

#include "ui/commands/PMServiceCommands.h"
#include "ui/commands/PMSparkleWrapper.h"
#include "ui/commands/PMMenuController.h"

#include <QtGui/QAction>
#include <QtWidgets/QMenuBar>

void PMMenuController::installServiceCommands(QMenuBar* bar)
{
    PMSparkleWrapper& updates = PMSparkleWrapper::sharedSparkleWrapper();
    QObject* about = PMServiceCommands::installed().aboutPanelTarget();
    // The items name their targets, so the wrapper validates its own item (and its badge).
    for (QAction* item : bar->findChildren<QAction*>()) {
        const QString action = platform::menuItemAction(item);
        if (action == QLatin1String("checkForUpdates"))
            platform::setMenuItemAction(item, action, &updates);
        else if (about && action == QLatin1String("orderFrontStandardAboutPanel"))
            platform::setMenuItemAction(item, action, about);
    }
}
