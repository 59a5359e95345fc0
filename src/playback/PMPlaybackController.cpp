/*
 * Bridges the library and playback without the library calling the playback controller directly.
 * The first call to playbackController() creates the controller, then registers an adapter through
 * which the library's requests travel; the adapter keeps no state and forwards each one to the
 * main controller or its playback part. In the other direction, the playback methods here reach
 * the main controller through a stored reference or ask the window layer by emitting a signal.
 */
#include "playback/PMPlaybackController.h"
#include "library/model/PMMainControllerParts.h"

#include "library/maintenance/PMPlaybackDelegate.h"
#include "library/model/PMMainController.h"

namespace {

// The library's requests, answered by the controller's playback operations.
class PlaybackForTheLibrary final : public PMPlaybackDelegate {
public:
    explicit PlaybackForTheLibrary(PMMainController& c) : m_c(c) {}

    void installPlayback() override { m_c.playbackController().installPlayback(); }
    void showRemoteInterface() override { m_c.showRemoteInterface(); }
    void closeInterfaceForLibraryUpdate() override { m_c.closeInterfaceForLibraryUpdate(); }
    void updatePlayerButtons() override { m_c.playbackController().updatePlayerButtons(); }
    bool isPresenting() const override { return m_c.playbackController().isPresenting(); }
    bool isMonitoredExternalViewerReadyToContinue() const override { return m_c.playbackController().isMonitoredExternalViewerReadyToContinue(); }
    bool continueFromExternalViewerAsPreflightCheck(bool check) override { return m_c.continueFromExternalViewerAsPreflightCheck(check); }
    void stopMonitoringExternalViewer() override { m_c.stopMonitoringExternalViewer(); }
    void togglePresentation() override { m_c.togglePresentation(); }
    void chooseNoMovie() override { m_c.chooseNoMovie(); }
    void chooseNoMovieIfMovieRepresentationsContainCurrent(const platform::ArrayPtr& items) override
    {
        m_c.chooseNoMovieIfMovieRepresentationsContainCurrent(items);
    }
    void saveCurrentPlaybackPosition() override { m_c.playbackController().saveCurrentPlaybackPosition(); }
    // Returns a reference to the controller's own member, so a handler set later shows through it.
    // It may be empty, and calling an empty std::function throws.
    const ChooseMovieRepresentationHandler& chooseMovieRepresentationHandler() const override
    {
        return m_c.playbackController().chooseMovieRepresentationHandler();
    }
    void updatePlaybackControls() override { m_c.playbackController().updatePlaybackControls(); }
    QWidget* playerView() const override { return m_c.playerView(); }
    bool playerViewHasMoviePlayer() const override { return m_c.playbackController().playerViewHasMoviePlayer(); }
    double playerCurrentTime() const override { return m_c.playbackController().playerCurrentTime(); }
    // Can differ from playerCurrentTime(): without a player only the slider moves. After
    // clearPlayerTime() and a slider duration of 10, seeking to 12 clamps the slider to 10 while
    // the player time stays 0.
    double timeSliderCurrentTime() const override { return m_c.playbackController().timeSlider().currentTime; }
    double timeSliderDuration() const override { return m_c.playbackController().timeSlider().duration; }

private:
    // Not owned: the adapter is held by shared pointer but must not be used once the main
    // controller is gone.
    PMMainController& m_c;
};

} // namespace

// Only binds references, so both objects must outlive this one. The main controller passes its own
// _playingMovies, which is why a current movie set here is the same one it sees.
PMPlaybackController::PMPlaybackController(PMMainController& controller, PMPlayingMovies& playing, QObject* parent)
    : QObject(parent), _mc(controller), _playing(playing)
{
}

PMPlaybackController::~PMPlaybackController() = default;

// The playback part (src/playback/PMPlaybackController.h), made on first use; its
// requests to the window layer are connected once, before anything plays
// (src/ui/library_window/PMMainController+PlaybackWiring.cpp).
PMPlaybackController& PMMainController::playbackController()
{
    if (!_parts->playbackController) {
        // Stored before the delegate is registered, because the adapter's calls come back through
        // playbackController() and must find this instance instead of making another. The parent
        // argument makes the main controller delete it.
        _parts->playbackController = new PMPlaybackController(*this, _playingMovies, this);
        // From now on the library's requests reach playback.
        setPlaybackDelegate(std::make_shared<PlaybackForTheLibrary>(*this));
    }
    return *_parts->playbackController;
}

// Asked through the playback part's signal, which the library window answers
// (src/ui/library_window/PMMainController+PlaybackWiring.cpp).
bool PMPlaybackController::isRemoteInterfaceVisible()
{
    // With nothing connected the emit yields false, so the list counts as hidden.
    return Q_EMIT remoteInterfaceIsVisible();
}

// Reads and sets the lock through the main controller, not through this class's own flag.
void PMPlaybackController::toggleAspectRatioLock() { _mc.setAspectRatioLocked(!_mc.isAspectRatioLocked()); }

void PMPlaybackController::deleteSelectedTimeRange() { _mc.applyEditingAction(2); }
