// Names made from tags and the series of the library: a movie record's automatic display
// name, a series' sort name, dates and member positions, and the numbering of series. The
// series records are the library index's (by series ID prefix); the display name of a
// series stays with the controller (displayNameForSeries), which caches it in the record.
// Owned by the main controller (librarySeries()), made once by whichever thread asks first:
// the records ask for names and dates from the threads of a concurrent sort.
// The definitions: src/library/model/PMMainController+Series.cpp.
#pragma once

#include "platform/Value.h"

#include <QtCore/QString>

#include <optional>

class PMMainController;
class PMMovieRepresentationPrototype;

class PMLibrarySeries {
public:
    explicit PMLibrarySeries(PMMainController& controller)
        : _controller(controller)
    {
    }
    PMLibrarySeries(const PMLibrarySeries&) = delete;
    PMLibrarySeries& operator=(const PMLibrarySeries&) = delete;

    // The pattern of automatic display names ("Determine Names Automatically").
    QString tagBasedDisplayNamePattern();
    QString tagBasedDisplayNameForMovieRepresentation(PMMovieRepresentationPrototype& movie);
    QString sortNameForSeriesIDPrefix(const QString& prefix) const;
    std::optional<platform::Date> oldestDateForSeriesIDPrefix(const QString& prefix) const;
    std::optional<platform::Date> newestDateForSeriesIDPrefix(const QString& prefix) const;
    // "3 / 5" (six-per-em spaces around the slash) for the third of five members.
    QString seriesIndexDescriptionForMovieRepresentation(PMMovieRepresentationPrototype& movie, QString* getSeriesDisplayName);
    // Renumbers every series from 1 under its first member's ID; a lone member leaves it.
    void organizeSeriesIDs();

private:
    PMMainController& _controller;
};

// Lets the movie records reach tag-based names and series dates and positions.
void PMInstallSeriesServices(PMMainController& library);