#include "library/maintenance/PMPlaybackDelegate.h"

#include "library/model/PMMainController.h"

const PMPlaybackDelegate::ChooseMovieRepresentationHandler& PMPlaybackDelegate::chooseMovieRepresentationHandler() const
{
    static const ChooseMovieRepresentationHandler none;
    return none;
}


// What the library asks of playback (PMPlaybackDelegate.h).
PMPlaybackDelegate& PMMainController::playbackDelegate()
{
    // Until the playback part is made the defaults answer.
    static PMPlaybackDelegate defaults;
    return _playbackDelegate ? *_playbackDelegate : defaults;
}
