/*
 * Creates the smart playlist editor on first request and keeps it in the controller's parts;
 * asking for the panel takes the same path, so that too creates the editor.
 */
#include "ui/commands/PMSmartPlaylistEditor.h"
#include "library/model/PMMainControllerParts.h"

#include "library/model/PMMainController.h"
#include "ui/commands/PMSmartPlaylistPanel.h"

PMSmartPlaylistEditor::PMSmartPlaylistEditor(PMMainController& controller, QObject* parent) : QObject(parent), c(controller) {}

PMSmartPlaylistEditor::~PMSmartPlaylistEditor() = default;

PMSmartPlaylistEditor& PMMainController::smartPlaylistEditor() const
{
    // The accessor is const, yet the editor needs a modifiable controller, both to work on and as
    // the parent that deletes it.
    if (!_parts->smartPlaylistEditor)
        _parts->smartPlaylistEditor = new PMSmartPlaylistEditor(*const_cast<PMMainController*>(this), const_cast<PMMainController*>(this));
    return *_parts->smartPlaylistEditor;
}

const QPointer<PMSmartPlaylistPanel>& PMMainController::smartPlaylistPanel() const
{
    return smartPlaylistEditor().smartPlaylistPanel();
}
