// The Help command: the help window, on the book's overview page (the services show it).
#include "library/model/PMMainController.h"

#include "ui/commands/PMServiceCommands.h"

void PMMainController::help(QObject*)
{
    PMServiceCommands::installed().openHelpPage(QStringLiteral("overview"), QString(), false);
}
