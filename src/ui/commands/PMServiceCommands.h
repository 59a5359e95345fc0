// What the menus ask of the program's services above them: the help book and the about
// panel. The services install their answers at start-up; without them, these defaults
// answer: no help book (the Help command stays off and opens nothing) and no about panel
// (its menu item has no target of its own).
#pragma once

#include <QtCore/QString>

#include <memory>

class QObject;

class PMServiceCommands {
public:
    virtual ~PMServiceCommands() = default;

    // Opens a page of the help book at a fragment; with force, an open window shows it too.
    virtual bool openHelpPage(const QString& page, const QString& fragment, bool force) { return false; }
    // Whether the help book with its first page can be found.
    virtual bool helpIsAvailable() const { return false; }
    // The object that shows the about panel.
    virtual QObject* aboutPanelTarget() { return nullptr; }

    // The installed answers (the defaults above until something is installed).
    static PMServiceCommands& installed();
    static void install(std::unique_ptr<PMServiceCommands> commands);
};
