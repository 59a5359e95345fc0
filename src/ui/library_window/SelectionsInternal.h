// What the files of this share use in common; only they include it.
#pragma once

#include "library/model/PMMainController.h"
#include "library/model/PMMovieRepresentation.h"
#include "foundation/PMSettingsKeys.h"
#include "platform/UserDefaults.h"

#include <algorithm>

using platform::Array;
using platform::ArrayPtr;
using platform::Value;

namespace selectionsInternal {
constexpr double kStandInRowHeight = 22;

inline QList<qsizetype> sortedUnique(QList<qsizetype> rows)
{
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    return rows;
}

} // namespace selectionsInternal
