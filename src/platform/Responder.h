// A responder: an object that handles actions ("play", "delete", "copy") sent to it along
// the responder chain, and validates the menu items that send them. The chain itself and
// the menu conventions are the widgets' (platform/ResponderChain.h); a model object only
// declares what it handles. Main thread only.
#pragma once

#include <QtCore/QString>

class QAction;
class QObject;

namespace platform {

class Responder {
public:
    virtual ~Responder();
    // Whether this responder handles the action.
    virtual bool respondsToAction(const QString& action) const = 0;
    // Runs the action; the sender is the menu item (a QAction), a control, or nothing.
    virtual void performAction(const QString& action, QObject* sender) = 0;
    // Decides whether the item is enabled, and may set its checked state and its title.
    virtual bool validateMenuItem(QAction* item);
};

} // namespace platform
