// The Help command: the help window, on the book's overview page (the services show it).
#include "library/model/PMMainController.h"

#include "ui/commands/PMServiceCommands.h"

void PMMainController::help(QObject*)
{
    PMServiceCommands::installed().openHelpPage(QStringLiteral("overview"), QString(), false);
}

// A page of the help book at a fragment; with force, an open window shows it too.
bool PMMainController::openHelpPage(const QString& page, const QString& fragment, bool force)
{
    return PMServiceCommands::installed().openHelpPage(page, fragment, force);
}

bool PMMainController::helpIsAvailable()
{
    return PMServiceCommands::installed().helpIsAvailable();
}
