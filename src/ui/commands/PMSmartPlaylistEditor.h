// The smart-group editor's state: its panel, the group being edited from opening to OK or
// Cancel, and what runs after OK. The controller owns one part, made on first use
// (PMMainController::smartPlaylistEditor()).
#pragma once

#include "library/model/PMLibraryContainer.h"

#include <QtCore/QObject>
#include <QtCore/QPointer>

#include <functional>

class PMSmartPlaylistPanel;

class PMSmartPlaylistEditor : public QObject {
public:
    explicit PMSmartPlaylistEditor(QObject* parent = nullptr);
    ~PMSmartPlaylistEditor() override;

    QPointer<PMSmartPlaylistPanel>& smartPlaylistPanel() { return _smartPlaylistPanel; }
    // The group being edited, from opening to OK or Cancel, and what runs after OK.
    PMLibraryContainerPtr& currentlyEditedSmartPlaylist() { return _currentlyEditedSmartPlaylist; }
    std::function<void()>& smartPlaylistSuccessHandler() { return _smartPlaylistSuccessHandler; }

private:
    QPointer<PMSmartPlaylistPanel> _smartPlaylistPanel;
    PMLibraryContainerPtr _currentlyEditedSmartPlaylist;
    std::function<void()> _smartPlaylistSuccessHandler;
};
