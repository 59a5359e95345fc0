// A stand-in for the player as the library sees it (its playback delegate): the movie it
// plays with its time, whether it presents, the choices of a movie it is handed, letting go
// of the current movie when asked, and counts of the refreshes of its controls and of the
// savings of the position the library asks for. Installed on the
// controller while it lives; without it the defaults answer as if no player were made.
#pragma once

#include "library/maintenance/PMPlaybackDelegate.h"
#include "library/model/PMMainController.h"

#include <functional>
#include <memory>

class PlaybackDouble {
public:
    // What the player shows, put in place in one call.
    struct State {
        platform::Value current;
        bool hasMoviePlayer = false, presenting = false;
        double time = 0, duration = 0;
    };

    explicit PlaybackDouble(PMMainController& controller) : _controller(controller), _playback(std::make_shared<Playback>(controller))
    {
        controller.setPlaybackDelegate(_playback);
    }
    ~PlaybackDouble() { _controller.setPlaybackDelegate(nullptr); }
    PlaybackDouble(const PlaybackDouble&) = delete;
    PlaybackDouble& operator=(const PlaybackDouble&) = delete;

    void putInState(const State& state)
    {
        _controller.playingMovies().setCurrentMovieRepresentation(state.current);
        _playback->state = state;
    }
    // The player's answer to a choice of a movie (none: the choice is not taken up).
    void setChooseMovieRepresentationHandler(PMPlaybackDelegate::ChooseMovieRepresentationHandler handler)
    {
        _playback->choose = std::move(handler);
    }
    bool isPresenting() const { return _playback->state.presenting; }
    int controlsUpdates() const { return _playback->controlsUpdates; }
    int positionsSaved() const { return _playback->positionsSaved; }

private:
    struct Playback : PMPlaybackDelegate {
        explicit Playback(PMMainController& controller) : controller(controller) {}

        bool isPresenting() const override { return state.presenting; }
        void togglePresentation() override { state.presenting = !state.presenting; }
        void chooseNoMovie() override
        {
            controller.playingMovies().setCurrentMovieRepresentation(platform::Value());
            state = State();
        }
        const ChooseMovieRepresentationHandler& chooseMovieRepresentationHandler() const override { return choose; }
        void updatePlaybackControls() override { ++controlsUpdates; }
        void saveCurrentPlaybackPosition() override { ++positionsSaved; }
        bool playerViewHasMoviePlayer() const override { return state.hasMoviePlayer; }
        double playerCurrentTime() const override { return state.time; }
        double timeSliderCurrentTime() const override { return state.time; }
        double timeSliderDuration() const override { return state.duration; }

        PMMainController& controller;
        State state;
        ChooseMovieRepresentationHandler choose;
        int controlsUpdates = 0, positionsSaved = 0;
    };

    PMMainController& _controller;
    std::shared_ptr<Playback> _playback;
};
