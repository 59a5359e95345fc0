// The smart-group editor's state: its panel, the group being edited from opening to OK or
// Cancel, and what runs after OK. The controller owns one part, made on first use
// (PMMainController::smartPlaylistEditor()).
#pragma once

#include "library/model/PMLibraryContainer.h"

#include <QtCore/QObject>
#include <QtCore/QPointer>

#include <functional>

class PMMainController;
class PMSmartPlaylistPanel;

class PMSmartPlaylistEditor : public QObject {
public:
    explicit PMSmartPlaylistEditor(PMMainController& controller, QObject* parent = nullptr);
    ~PMSmartPlaylistEditor() override;

    QPointer<PMSmartPlaylistPanel>& smartPlaylistPanel() { return _smartPlaylistPanel; }
    // The group being edited, from opening to OK or Cancel, and what runs after OK.
    PMLibraryContainerPtr& currentlyEditedSmartPlaylist() { return _currentlyEditedSmartPlaylist; }
    std::function<void()>& smartPlaylistSuccessHandler() { return _smartPlaylistSuccessHandler; }

    // The sidebar's add button and context menu, and the editor's commands
    // (src/ui/commands/PMMainController+SmartPlaylist.cpp).
    void installSmartPlaylistCommands();

private:
    PMMainController& c;
    QPointer<PMSmartPlaylistPanel> _smartPlaylistPanel;
    PMLibraryContainerPtr _currentlyEditedSmartPlaylist;
    std::function<void()> _smartPlaylistSuccessHandler;
};
