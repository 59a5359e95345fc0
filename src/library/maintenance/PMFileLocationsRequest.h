// The organiser's request: which movies `updateFileLocations` brings into the library
// folders' order, and how (move, copy, organise, only collect, with progress).
#pragma once

#include "library/model/PMMainController.h"
#include "platform/Value.h"

#include <QtCore/QString>

#include <optional>

struct PMMainController::FileLocationsRequest {
    platform::ArrayPtr items;
    platform::ArrayPtr ancestors; // the containers above the items, innermost first (nil: looked up)
    bool includeMovingFiles = false;
    bool organize = false;
    bool move = false;
    bool copy = false;
    platform::Array* preflightCollection = nullptr;
    QString showProgress; // the progress text (format with the file number, count and name)
    std::optional<platform::Date> startDate;
    bool runTwice = false;
};
