#include "playback/PMPlaybackController.h"

#include "library/maintenance/PMPlaybackDelegate.h"
#include "library/model/PMMainController.h"

namespace {

// The library's requests, answered by the controller's playback operations.
class PlaybackForTheLibrary final : public PMPlaybackDelegate {
public:
    explicit PlaybackForTheLibrary(PMMainController& c) : m_c(c) {}

    void installPlayback() override { m_c.installPlayback(); }
    void showRemoteInterface() override { m_c.showRemoteInterface(); }
    void closeInterfaceForLibraryUpdate() override { m_c.closeInterfaceForLibraryUpdate(); }
    bool isPresenting() const override { return m_c.isPresenting(); }
    void togglePresentation() override { m_c.togglePresentation(); }
    void chooseNoMovie() override { m_c.chooseNoMovie(); }
    void chooseNoMovieIfMovieRepresentationsContainCurrent(const platform::ArrayPtr& items) override
    {
        m_c.chooseNoMovieIfMovieRepresentationsContainCurrent(items);
    }
    void saveCurrentPlaybackPosition() override { m_c.saveCurrentPlaybackPosition(); }
    const ChooseMovieRepresentationHandler& chooseMovieRepresentationHandler() const override { return m_c.chooseMovieRepresentationHandler(); }
    const std::function<void()>& updatePlaybackControlsHook() const override { return m_c.updatePlaybackControlsHook(); }
    const std::function<void()>& saveCurrentPlaybackPositionHook() const override { return m_c.saveCurrentPlaybackPositionHook(); }
    QWidget* playerView() const override { return m_c.playerView(); }
    bool playerViewHasMoviePlayer() const override { return m_c.playerViewHasMoviePlayer(); }
    double playerCurrentTime() const override { return m_c.playerCurrentTime(); }
    double timeSliderCurrentTime() const override { return m_c.timeSliderCurrentTime(); }
    double timeSliderDuration() const override { return m_c.timeSliderDuration(); }

private:
    PMMainController& m_c;
};

} // namespace

PMPlaybackController::PMPlaybackController(PMPlayingMovies& playing, QObject* parent) : QObject(parent), _playing(playing) {}

PMPlaybackController::~PMPlaybackController() = default;

PMPlaybackController& PMMainController::playbackController()
{
    if (!_playbackController) {
        _playbackController = new PMPlaybackController(_playingMovies, this);
        // From now on the library's requests reach playback.
        setPlaybackDelegate(std::make_shared<PlaybackForTheLibrary>(*this));
    }
    return *_playbackController;
}

bool PMMainController::isRemoteInterfaceVisible() const
{
    return _playbackController && Q_EMIT _playbackController->remoteInterfaceIsVisible();
}
