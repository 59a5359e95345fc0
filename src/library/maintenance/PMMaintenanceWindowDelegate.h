// What the library's upkeep asks of the library window while it works: the progress
// sheet's text and bar and its Cancel button, the preference check boxes of the
// confirmations, the inbox popover, and whether a modal session runs. The window layer
// installs its implementation on the controller (`setMaintenanceWindowDelegate`); without
// one, or for what an implementation leaves alone, these defaults answer: no sheet,
// nothing pressed, no popover to show, the application's own modal state.
#pragma once

#include "platform/Value.h"

#include <QtCore/QString>

class PMMaintenanceWindowDelegate {
public:
    virtual ~PMMaintenanceWindowDelegate() = default;

    // The switch of a confirmation question in the preferences, by its default key.
    virtual void setConfirmationSwitch(const QString& defaultKey, bool on) {}
    // The progress sheet's text (empty: unchanged) and bar (-1: indeterminate).
    virtual void progressUpdate(const QString& text, int percent) {}
    virtual bool progressCancelPressed() { return false; }
    // The inbox popover: shown with its items (NO: it could not be shown), closed; the
    // selected inbox items (null without a popover).
    virtual bool showInboxPopover(const platform::ArrayPtr& proxies) { return true; }
    virtual void closeInboxPopover() {}
    virtual platform::ArrayPtr selectedInboxItems() { return nullptr; }
    virtual bool isRunningModal();
};
