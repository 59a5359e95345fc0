// Keyed archives of plain values: the form in which very old versions stored a few settings
// (the grid's and the list's scroll places). Only dictionaries, arrays, strings, numbers,
// data and dates are read; any other archived class makes the whole archive unreadable.
#pragma once

#include "platform/Value.h"

#include <QtCore/QByteArray>
#include <QtCore/QString>

namespace platform {

// The archive's root object, or null (with `error` set) when the data is no keyed archive
// of plain values.
Value unarchiveKeyedObject(const QByteArray& data, QString* error = nullptr);

} // namespace platform
