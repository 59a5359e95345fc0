// The actions the controller answers as the last responder, by name ("showMovieInfo"), with
// what runs them; the subsystems register theirs as they are installed. The controller owns
// one table, made on first use (PMMainController::actions()).
#pragma once

#include <QtCore/QHash>
#include <QtCore/QString>

#include <functional>
#include <utility>

class QAction;
class QObject;

class PMActionTable : public QHash<QString, std::function<void(QObject* sender)>> {
public:
    // Decides enabled, checked and title of menu items sending the actions in place of the
    // commands' validation (tests); none: the commands validate.
    void setMenuItemValidator(std::function<bool(QAction* item)> validator) { _menuItemValidator = std::move(validator); }
    const std::function<bool(QAction* item)>& menuItemValidator() const { return _menuItemValidator; }
    // The commands' validation, which the upkeep reaches through the window (installed with
    // the library's services); none: no item is enabled.
    void setCommandsValidator(std::function<bool(QAction* item)> validator) { _commandsValidator = std::move(validator); }
    const std::function<bool(QAction* item)>& commandsValidator() const { return _commandsValidator; }

private:
    std::function<bool(QAction* item)> _menuItemValidator;
    std::function<bool(QAction* item)> _commandsValidator;
};
