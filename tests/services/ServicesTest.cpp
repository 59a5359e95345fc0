// What the services install at start-up answers the controller and the menus below them:
// the menu bar's service items reach their own objects and the Help command finds the book.
#include "library/model/PMMainController.h"
#include "platform/ResponderChain.h"
#include "services/PMAboutPanelManager.h"
#include "services/help/PMHelpManager.h"
#include "ui/commands/PMMainMenu.h"
#include "ui/commands/PMServiceCommands.h"
#include "ui/commands/PMSparkleWrapper.h"

#include <QtGui/QAction>
#include <QtWidgets/QMainWindow>
#include <QtWidgets/QMenuBar>

#include <gtest/gtest.h>

TEST(Services, TheMenuBarsServiceItemsReachTheirOwnObjects)
{
    QMainWindow window;
    QMenuBar* bar = PMMainMenu::createMenuBar(mainController(), &window);
    const struct {
        const char* action;
        QObject* target;
    } cases[] = {
        {"orderFrontStandardAboutPanel", &PMAboutPanelManager::aboutPanelManager()},
        {"checkForUpdates", &PMSparkleWrapper::sharedSparkleWrapper()},
    };
    for (const auto& [action, target] : cases) {
        QAction* item = nullptr;
        for (QAction* candidate : bar->findChildren<QAction*>())
            if (platform::menuItemAction(candidate) == QLatin1String(action))
                item = candidate;
        ASSERT_NE(item, nullptr) << action;
        EXPECT_EQ(platform::menuItemTarget(item), target) << action;
    }
}

TEST(Services, TheHelpCommandFindsTheBookBesideTheProgram)
{
    // The build copies the book beside the test programs as it lies beside the program.
    EXPECT_TRUE(PMServiceCommands::installed().helpIsAvailable()) << "no help book at " << qPrintable(PMHelpManager::helpBookFolder());
}
