// Which movies playback has in hand: the one being played, the one to continue with, the one
// a watched external viewer shows, and the ancestors of the current or watched movie that the
// sidebar keeps open. The library keeps this itself (the controller holds it, and the playback
// part reads and sets it there) because it must know what plays: a rebuild finds the movie
// again, and a delete, merge or move lets go of it.
#pragma once

#include "platform/Value.h"

class PMPlayingMovies {
public:
    const platform::Value& currentMovieRepresentation() const { return _currentMovieRepresentation; }
    void setCurrentMovieRepresentation(platform::Value movie) { _currentMovieRepresentation = std::move(movie); }
    const platform::Value& nextMovieRepresentation() const { return _nextMovieRepresentation; }
    void setNextMovieRepresentation(platform::Value movie) { _nextMovieRepresentation = std::move(movie); }
    const platform::Value& externalViewerMovieRepresentation() const { return _externalViewerMovieRepresentation; }
    void setExternalViewerMovieRepresentation(platform::Value movie) { _externalViewerMovieRepresentation = std::move(movie); }
    bool isMonitoringExternalViewer() const { return _isMonitoringExternalViewer; }
    void setMonitoringExternalViewer(bool monitoring) { _isMonitoringExternalViewer = monitoring; }
    const platform::ArrayPtr& currentOrMonitoredMovieRepresentationAncestors() const { return _currentOrMonitoredMovieRepresentationAncestors; }
    void setCurrentOrMonitoredMovieRepresentationAncestors(platform::ArrayPtr ancestors)
    {
        _currentOrMonitoredMovieRepresentationAncestors = std::move(ancestors);
    }

private:
    platform::Value _currentMovieRepresentation;
    platform::Value _nextMovieRepresentation;
    platform::Value _externalViewerMovieRepresentation;
    bool _isMonitoringExternalViewer = false;
    platform::ArrayPtr _currentOrMonitoredMovieRepresentationAncestors;
};
