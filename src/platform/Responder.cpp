/*
 * Supplies the default validation: a menu item is enabled unless overridden.
 */
#include "platform/Responder.h"

namespace platform {

Responder::~Responder() = default;

bool Responder::validateMenuItem(QAction*)
{
    return true;
}

} // namespace platform
