// The state of the tag tables the library window's table code serves: what the info panel
// does when its tag list changed, the smart-group editor's criteria buttons, and the
// "NewTagValue" sheet, the smart-group editor's criteria and the info window. The window
// layer reads and sets it; the info panel and the smart-group editor above it fill it. The
// controller owns one part, made on first use (PMMainController::tagTables()).
#pragma once

#include "platform/Value.h"

#include <QtCore/QObject>
#include <QtCore/QPointer>

#include <functional>
#include <memory>
#include <utility>

class PMMainController;
class QWidget;

class PMTagTables : public QObject {
public:
    explicit PMTagTables(PMMainController& controller, QObject* parent = nullptr);
    ~PMTagTables() override;

    // ---- The info panel's tag list: what the panel does after its tags changed (the panel
    // installs them; until it is there, nothing).
    void setUpdateInfoTagButtonsAvailabilityHook(std::function<void()> hook) { _updateInfoTagButtonsAvailability = std::move(hook); }
    void setUpdateInfoTagNotesFieldAndFixAttributesHook(std::function<void(bool fixAttributes)> hook)
    {
        _updateInfoTagNotesFieldAndFixAttributes = std::move(hook);
    }
    const std::function<void()>& updateInfoTagButtonsAvailabilityHook() const { return _updateInfoTagButtonsAvailability; }
    const std::function<void(bool fixAttributes)>& updateInfoTagNotesFieldAndFixAttributesHook() const
    {
        return _updateInfoTagNotesFieldAndFixAttributes;
    }

    // ---- The smart-group editor's criteria buttons ----------------------------------------
    QPointer<QWidget>& smartPlaylistTagDeleteButton() { return _smartPlaylistTagDeleteButton; }
    QPointer<QWidget>& smartPlaylistTagExplanationField() { return _smartPlaylistTagExplanationField; }

    // ---- The "NewTagValue" sheet: loaded when first needed --------------------------------
    QPointer<QWidget>& infoNewTagPanel() { return _infoNewTagPanel; }
    QPointer<QWidget>& infoNewTagTitleField() { return _infoNewTagTitleField; }
    QPointer<QWidget>& infoNewTagTokenField() { return _infoNewTagTokenField; }
    QPointer<QWidget>& infoNewTagOKButton() { return _infoNewTagOKButton; }
    // The entry the sheet adds values to.
    platform::DictionaryPtr& infoNewTagEntry() { return _infoNewTagEntry; }

    // ---- The smart-group editor's criteria and the info window ----------------------------
    // The edited smart group's criteria rows, from opening the editor to OK or Cancel.
    platform::ArrayPtr& currentlyEditedSmartPlaylistTags() { return _currentlyEditedSmartPlaylistTags; }
    void setCurrentlyEditedSmartPlaylistTags(const platform::ArrayPtr& tags) { _currentlyEditedSmartPlaylistTags = tags; }
    // The info panel's window, once loaded.
    QPointer<QWidget>& infoWindow() { return _infoWindow; }
    void setInfoWindow(const QPointer<QWidget>& window) { _infoWindow = window; }

    // ---- What the info panel's tag rows do (src/ui/library_window/PMMainController+Tables.cpp)
    bool loadNewTagValuePanel();
    void clearInfoTagValueViaMenuItem(const platform::Value& representedObject);
    // What the info panel does after its tags changed (nothing until the panel is there).
    void updateInfoTagNotesFieldAndFixAttributes(bool fixAttributes);

private:
    PMMainController& c;
    std::function<void()> _updateInfoTagButtonsAvailability;
    std::function<void(bool fixAttributes)> _updateInfoTagNotesFieldAndFixAttributes;
    QPointer<QWidget> _smartPlaylistTagDeleteButton;
    QPointer<QWidget> _smartPlaylistTagExplanationField;
    QPointer<QWidget> _infoNewTagPanel;
    QPointer<QWidget> _infoNewTagTitleField;
    QPointer<QWidget> _infoNewTagTokenField;
    QPointer<QWidget> _infoNewTagOKButton;
    platform::DictionaryPtr _infoNewTagEntry;
    platform::ArrayPtr _currentlyEditedSmartPlaylistTags = platform::Array::make();
    QPointer<QWidget> _infoWindow;
};
