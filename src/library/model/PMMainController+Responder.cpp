// The controller's share of the responder chain: after the focus widget, its parents and
// its window, an action reaches the controller. Its menu items are validated by the
// commands, which the upkeep reaches through the window delegate.
#include "library/model/PMMainControllerParts.h"
#include "library/model/PMMainController.h"
#include "library/model/PMActionTable.h"

// The actions' table: made on first use, it lives as long as the controller.
PMActionTable& PMMainController::actions() const
{
    if (!_parts->actionTable)
        _parts->actionTable = new PMActionTable;
    return *_parts->actionTable;
}

bool PMMainController::respondsToAction(const QString& action) const
{
    return actions().contains(action);
}

void PMMainController::performAction(const QString& action, QObject* sender)
{
    // A copy: the action may change the table.
    const std::function<void(QObject*)> run = actions().value(action);
    if (run)
        run(sender);
}

bool PMMainController::validateMenuItem(QAction* item)
{
    // Tests may put a validator of their own in place of the commands' validation.
    const std::function<bool(QAction*)>& validator = actions().menuItemValidator();
    if (validator)
        return validator(item);
    const std::function<bool(QAction*)>& commands = actions().commandsValidator();
    return commands && commands(item);
}
