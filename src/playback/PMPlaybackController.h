// The playback part of the main controller: the current movie and its state, the
// external viewer's watch, the player and its windows, the transport and the editing
// controls. Playback sits below the library window and the menus, so it never calls them:
// where playing a movie has to refresh, select, size or ask something of the window layer,
// it emits one of the signals below, and the window layer
// (PMMainController+PlaybackWiring.cpp) connects each to the controller's operation of the
// same name. The connections are direct: a signal that answers something (a size, a menu,
// the movies of the info panel) returns what the connected operation returned, and the
// default value while nothing is connected.
#pragma once

#include "library/model/PMPlayingMovies.h"
#include "platform/Value.h"

#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QRectF>
#include <QtCore/QSizeF>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <utility>

namespace platform {
class Image;
using ImagePtr = std::shared_ptr<Image>;
} // namespace platform

class PMContextButton;
class PMLibraryContainer;
class PMMainController;
class PMMovieRepresentationPrototype;
class PMMovieTimeSlider;
struct PMPlayerViewContent;
class PMSelectAreaSession;
struct PMSelectAreaEvent;
class QAction;
class QKeyEvent;
class QMenu;
class QMouseEvent;
class QScreen;
class QWidget;

// The player windows' side of the controls: what playback tells them and asks of them while
// they are there. The player windows implement it and install themselves
// (PMPlaybackController::setPlayerControlsPresenter); without them playback goes on alone.
class PMPlayerControlsPresenter {
public:
    virtual ~PMPlayerControlsPresenter() = default;
    // The controls follow the player's state (buttons, sliders, titles).
    virtual void playerControlsDidChange() = 0;
    virtual void showPlaybackControls(bool fadeIn) = 0;
    // Presentation began or ended: the movie view moves to the window it plays in.
    virtual void presentationDidChange(bool presenting) = 0;
    // The sliders the time selection lives in (the band's and the floating controls'),
    // and every control bar, for the buttons they all show.
    virtual QList<PMMovieTimeSlider*> timeSliders() const = 0;
    virtual QList<QWidget*> playbackControlViews() const = 0;
};

class PMPlaybackController : public QObject {
    Q_OBJECT
public:
    // The controller is the one whose operations playback calls; it owns the part.
    PMPlaybackController(PMMainController& controller, PMPlayingMovies& playing, QObject* parent = nullptr);
    ~PMPlaybackController() override;

    using ChooseMovieRepresentationHandler = std::function<bool(const platform::Value& movie, bool withDefaultApplication,
                                                                bool changeSelection, bool startPlaying, bool byContinuing)>;
    struct TimeSlider {
        double currentTime = 0;
        double duration = 0;
    };
    struct VolumeSlider {
        double value = 1.0;
    };
    struct MuteMenuItem {
        bool state = false;
    };
    struct VolumeSliderMuteView {
        QString imageName;
    };
    // The markers by whole second: {"Title"} for a tag mark, {"Group", "Title"} for a chapter.
    using MarkerTable = std::map<qint64, platform::DictionaryPtr>;

    // ---- The current movie and the external viewer
    // The ancestors of the current or the monitored movie (the sidebar keeps them open),
    // the movie being played and the one shown in a monitored external viewer.
    // They are kept by the library (PMPlayingMovies, given at construction), which must know
    // what plays.
    const platform::ArrayPtr& currentOrMonitoredMovieRepresentationAncestors() const { return _playing.currentOrMonitoredMovieRepresentationAncestors(); }
    void setCurrentOrMonitoredMovieRepresentationAncestors(platform::ArrayPtr value) { _playing.setCurrentOrMonitoredMovieRepresentationAncestors(std::move(value)); }
    const platform::Value& currentMovieRepresentation() const { return _playing.currentMovieRepresentation(); }
    void setCurrentMovieRepresentation(platform::Value value) { _playing.setCurrentMovieRepresentation(std::move(value)); }
    const platform::Value& externalViewerMovieRepresentation() const { return _playing.externalViewerMovieRepresentation(); }
    void setExternalViewerMovieRepresentation(platform::Value value) { _playing.setExternalViewerMovieRepresentation(std::move(value)); }

    // Whether playback watches the external viewer (its movie's place is then kept).
    bool isMonitoringExternalViewer() const { return _playing.isMonitoringExternalViewer(); }
    void setMonitoringExternalViewer(bool value) { _playing.setMonitoringExternalViewer(value); }

    // The watch of the external viewer: the desktop entry's ID, the shown file, the
    // durations found per sequence, when the watch started.
    const QString& externalViewerBundleIdentifier() const { return _externalViewerBundleIdentifier; }
    void setExternalViewerBundleIdentifier(QString value) { _externalViewerBundleIdentifier = std::move(value); }
    // Whether the last opening in another application ended with the user turning down its
    // confirmation (set by openURL), as opposed to a failure.
    bool externalOpenWasDeclined() const { return _externalOpenWasDeclined; }
    void setExternalOpenWasDeclined(bool value) { _externalOpenWasDeclined = value; }
    const QString& externalViewerFilePath() const { return _externalViewerFilePath; }
    const platform::DictionaryPtr& externalViewerDurationsBySequencePath() const { return _externalViewerDurationsBySequencePath; }
    qint64 externalViewerWatchStartMSecs() const { return _externalViewerWatchStartMSecs; }

    // Each watch has its serial: an answer of an older watch's poll is dropped. A picture is
    // taken from the viewer only when it was made after the last one taken.
    quint64 externalViewerWatchSerial() const { return _externalViewerWatchSerial; }
    qint64 externalViewerPreviewNewerThanMSecs() const { return _externalViewerPreviewNewerThanMSecs; }
    // What the watch follows: the item, the file the viewer shows, the durations found.
    void setExternalViewerWatchedItem(platform::Value movie, QString filePath, platform::DictionaryPtr durationsBySequencePath)
    {
        setExternalViewerMovieRepresentation(std::move(movie));
        _externalViewerFilePath = std::move(filePath);
        _externalViewerDurationsBySequencePath = std::move(durationsBySequencePath);
    }
    // A new watch starts at `nowMSecs`: earlier answers are dropped, only pictures made
    // since are taken.
    void beginExternalViewerWatch(platform::Value movie, QString filePath, platform::DictionaryPtr durationsBySequencePath, qint64 nowMSecs)
    {
        setExternalViewerWatchedItem(std::move(movie), std::move(filePath), std::move(durationsBySequencePath));
        _externalViewerWatchStartMSecs = nowMSecs;
        _externalViewerPreviewNewerThanMSecs = nowMSecs;
        ++_externalViewerWatchSerial;
    }
    // The watch ends: no viewer, no item, and late answers are dropped.
    void endExternalViewerWatch()
    {
        ++_externalViewerWatchSerial;
        _externalViewerBundleIdentifier.clear();
        setExternalViewerWatchedItem(platform::Value(), QString(), nullptr);
    }
    // A picture made at `madeMSecs` was taken from the viewer.
    void noteExternalViewerPreviewTaken(qint64 madeMSecs) { _externalViewerPreviewNewerThanMSecs = std::max(_externalViewerPreviewNewerThanMSecs, madeMSecs + 1); }

    // Delay of the next poll in seconds (tests read it), the answers counted; the D-Bus
    // connection to ask, the session bus unless a test sets another.
    double externalViewerNextPollDelay() const { return _externalViewerNextPollDelay; }
    void setExternalViewerNextPollDelay(double value) { _externalViewerNextPollDelay = value; }
    int externalViewerAnswerCount() const { return _externalViewerAnswerCount; }
    void noteExternalViewerAnswer() { ++_externalViewerAnswerCount; }
    const QString& externalViewerBusName() const { return _externalViewerBusName; }
    void setExternalViewerBusName(QString value) { _externalViewerBusName = std::move(value); }

    // The watched viewer's movie has ended: the icon shows the arrow.
    bool isMonitoredExternalViewerReadyToContinue() const { return _isMonitoredExternalViewerReadyToContinue; }
    void setMonitoredExternalViewerReadyToContinue(bool value) { _isMonitoredExternalViewerReadyToContinue = value; }

    // Tests: where the default application would be started (the program and arguments).
    const std::function<bool(const QString& program, const QStringList& arguments)>& startApplicationOverride() const { return _startApplicationOverride; }
    void setStartApplicationOverride(std::function<bool(const QString& program, const QStringList& arguments)> value) { _startApplicationOverride = std::move(value); }

    // ---- Choosing the movie
    // The movie that playback set when the current one ended; the choice's handler
    // (without one the movie simply becomes the current one).
    const platform::Value& nextMovieRepresentation() const { return _playing.nextMovieRepresentation(); }
    void setNextMovieRepresentation(platform::Value value) { _playing.setNextMovieRepresentation(std::move(value)); }
    const ChooseMovieRepresentationHandler& chooseMovieRepresentationHandler() const { return _chooseMovieRepresentationHandler; }
    void setChooseMovieRepresentationHandler(ChooseMovieRepresentationHandler value) { _chooseMovieRepresentationHandler = std::move(value); }
    // The play/pause controls and the time display follow the player: announced by
    // `playbackControlsNeedUpdate`, which installed playback answers.
    void updatePlaybackControls() { Q_EMIT playbackControlsNeedUpdate(); }

    // ---- The player
    // The view movies play in (its window is the player's window), whether it holds a
    // movie player and the player's time; the time slider's position and length.
    const QPointer<QWidget>& playerView() const { return _playerView; }
    void setPlayerView(QPointer<QWidget> value) { _playerView = std::move(value); }
    bool playerViewHasMoviePlayer() const { return _playerViewHasMoviePlayer; }
    void setPlayerViewHasMoviePlayer(bool value) { _playerViewHasMoviePlayer = value; }
    double playerCurrentTime() const { return _playerCurrentTime; }
    const TimeSlider& timeSlider() const { return _timeSlider; }
    // The player stands at `seconds`: its time and the slider's position move together.
    void showPlayerTime(double seconds)
    {
        _playerCurrentTime = seconds;
        _timeSlider.currentTime = seconds;
    }
    // The slider's length (seconds), and its position alone (a slider without a player).
    void setTimeSliderDuration(double seconds) { _timeSlider.duration = seconds; }
    void setTimeSliderPosition(double seconds) { _timeSlider.currentTime = seconds; }
    // No player: no time, an empty slider.
    void clearPlayerTime()
    {
        _playerViewHasMoviePlayer = false;
        _playerCurrentTime = 0;
        _timeSlider = {};
    }

    // The "Current Size" entry's title, also without a menu.
    const QString& currentScaleTitle() const { return _currentScaleTitle; }
    void setCurrentScaleTitle(QString value) { _currentScaleTitle = std::move(value); }

    // The remote (input devices, or none) and its filter; presentation, and whether it
    // starts once the movie is ready.
    const std::shared_ptr<void>& remoteControl() const { return _remoteControl; }
    void setRemoteControl(std::shared_ptr<void> value) { _remoteControl = std::move(value); }
    bool isPresenting() const { return _isPresenting; }
    void setPresenting(bool value) { _isPresenting = value; }
    bool startPresentingWhenReady() const { return _startPresentingWhenReady; }
    void setStartPresentingWhenReady(bool value) { _startPresentingWhenReady = value; }
    // The movie that was current when presentation last ended: a second later, still
    // current, its window is fitted again. A change of screens forgets it.
    const platform::Value& presentationEndingMovieRepresentation() const { return _presentationEndingMovieRepresentation; }
    void setPresentationEndingMovieRepresentation(platform::Value value) { _presentationEndingMovieRepresentation = std::move(value); }
    // Whether a movie played when another user took the screen.
    bool wasPlayingBeforeFastUserSwitch() const { return _wasPlayingBeforeFastUserSwitch; }
    void setWasPlayingBeforeFastUserSwitch(bool value) { _wasPlayingBeforeFastUserSwitch = value; }

    // The state of the current movie.
    bool currentMovieHasAudio() const { return _currentMovieHasAudio; }
    bool currentMovieHasVideo() const { return _currentMovieHasVideo; }
    // What the current movie carries, as its player (or its picture) tells.
    void setCurrentMovieTracks(bool hasAudio, bool hasVideo)
    {
        _currentMovieHasAudio = hasAudio;
        _currentMovieHasVideo = hasVideo;
    }
    bool currentMovieIsContinuing() const { return _currentMovieIsContinuing; }
    bool currentMovieIsPlayable() const { return _currentMovieIsPlayable; }
    void setCurrentMovieIsPlayable(bool value) { _currentMovieIsPlayable = value; }
    bool currentMovieShouldAutoplay() const { return _currentMovieShouldAutoplay; }
    // The current movie went into the player: whether it continues the last one, whether
    // it can play already, and whether it starts once it can.
    void setCurrentMovieLoaded(bool isContinuing, bool isPlayable, bool shouldAutoplay)
    {
        _currentMovieIsContinuing = isContinuing;
        _currentMovieIsPlayable = isPlayable;
        _currentMovieShouldAutoplay = shouldAutoplay;
    }
    bool currentMovieShouldActivateApplication() const { return _currentMovieShouldActivateApplication; }
    void setCurrentMovieShouldActivateApplication(bool value) { _currentMovieShouldActivateApplication = value; }
    // None of the above: no movie in the player.
    void clearCurrentMovieState()
    {
        setCurrentMovieTracks(false, false);
        setCurrentMovieLoaded(false, false, false);
        _currentMovieShouldActivateApplication = false;
    }

    // The start of a run of winding steps (seconds of a steady clock), none outside a run.
    const std::optional<double>& lastWindDate() const { return _lastWindDate; }
    void setLastWindDate(std::optional<double> value) { _lastWindDate = std::move(value); }

    // What the movie view shows (the controller makes it on first use).
    const std::shared_ptr<PMPlayerViewContent>& playerViewContentPointer() const { return _playerViewContent; }
    void setPlayerViewContentPointer(std::shared_ptr<PMPlayerViewContent> value) { _playerViewContent = std::move(value); }

    // Stand-ins of the volume slider, the mute menu item and the mute state's picture
    // until the playback controls are there.
    const VolumeSlider& volumeSlider() const { return _volumeSlider; }
    const MuteMenuItem& muteMenuItem() const { return _muteMenuItem; }
    const VolumeSliderMuteView& volumeSliderMuteView() const { return _volumeSliderMuteView; }
    void setVolumeSliderValue(double value) { _volumeSlider.value = value; }
    // The volume in effect: the mute item is on and the picture shows the muted speaker
    // exactly when it is silent.
    void showMuteStateForVolume(double volume)
    {
        _muteMenuItem.state = float(volume) < 0.01f;
        _volumeSliderMuteView.imageName = _muteMenuItem.state ? QStringLiteral("PMVolumeOff") : QStringLiteral("PMVolumeDown");
    }

    // What the time display shows; it is redrawn (and the redraw counted) only when this
    // text changes.
    const QString& timeDisplayText() const { return _timeDisplayText; }
    int timeDisplayRepaints() const { return _timeDisplayRepaints; }
    void showTimeDisplayText(const QString& text)
    {
        if (text == _timeDisplayText)
            return;
        _timeDisplayText = text;
        ++_timeDisplayRepaints;
    }
    void clearTimeDisplay()
    {
        _timeDisplayText.clear();
        _timeDisplayRepaints = 0;
    }
    bool timeDisplayIsScheduled() const { return _timeDisplayIsScheduled; }
    void setTimeDisplayIsScheduled(bool value) { _timeDisplayIsScheduled = value; }

    // The playback controls' share: shown, and whether they are visible now.
    void showPlaybackControls(bool fadeIn)
    {
        if (_playerControls)
            _playerControls->showPlaybackControls(fadeIn);
    }
    bool playbackControlsAreVisible() const { return _playbackControlsAreVisible; }
    void setPlaybackControlsAreVisible(bool value) { _playbackControlsAreVisible = value; }

    // ---- The player windows
    // The player windows' controls (null while there are none, or after a reset for
    // tests): they follow the player and presentation; the dedicated player window.
    PMPlayerControlsPresenter* playerControlsPresenter() const { return _playerControls; }
    void setPlayerControlsPresenter(PMPlayerControlsPresenter* presenter) { _playerControls = presenter; }
    void playerControlsDidChange()
    {
        if (_playerControls)
            _playerControls->playerControlsDidChange();
    }
    void presentationDidChange(bool presenting)
    {
        if (_playerControls)
            _playerControls->presentationDidChange(presenting);
    }
    const QPointer<QWidget>& dedicatedPlayerWindow() const { return _dedicatedPlayerWindow; }
    void setDedicatedPlayerWindow(QPointer<QWidget> value) { _dedicatedPlayerWindow = std::move(value); }

    // The main window's player container the window names (else the controller finds the
    // first one); the library window hides its title bar (its header strip stands in).
    const QPointer<QWidget>& mainWindowPlayerContainerPointer() const { return _mainWindowPlayerContainer; }
    void setMainWindowPlayerContainer(QPointer<QWidget> value) { _mainWindowPlayerContainer = std::move(value); }
    bool mainWindowHidesTitlebar() const { return _mainWindowHidesTitlebar; }
    void setMainWindowHidesTitlebar(bool value) { _mainWindowHidesTitlebar = value; }

    // Magnification, zooming and the aspect-ratio lock.
    double currentMagnification() const { return _currentMagnification; }
    void setCurrentMagnification(double value) { _currentMagnification = value; }
    double currentMagnificationQuantum() const { return _currentMagnificationQuantum; }
    // A scale command's step: the window is sized to it, and stepping goes on from it.
    void setMagnificationStep(double step) { _currentMagnificationQuantum = _currentMagnification = step; }
    bool isPlayerWindowZoomed() const { return _isPlayerWindowZoomed; }
    void setPlayerWindowZoomed(bool value) { _isPlayerWindowZoomed = value; }
    bool isAspectRatioLocked() const { return _isAspectRatioLocked; }
    void setAspectRatioLocked(bool value) { _isAspectRatioLocked = value; }

    // The ratio read-out (its text, while it shows); tests read it.
    const QPointer<QWidget>& aspectRatioWindow() const { return _aspectRatioWindow; }
    void setAspectRatioWindow(QPointer<QWidget> value) { _aspectRatioWindow = std::move(value); }
    const QString& aspectRatioText() const { return _aspectRatioText; }
    void setAspectRatioText(QString value) { _aspectRatioText = std::move(value); }

    // ---- Editing what plays
    // The sliders the selection lives in (the band's and the floating controls').
    QList<PMMovieTimeSlider*> timeSliders() const { return _playerControls ? _playerControls->timeSliders() : QList<PMMovieTimeSlider*>(); }

    // The controls' buttons (the floating bar's; the band's mirror them).
    const QPointer<PMContextButton>& rotateButton() const { return _rotateButton; }
    const QPointer<PMContextButton>& cropButton() const { return _cropButton; }
    const QPointer<PMContextButton>& chaptersButton() const { return _chaptersButton; }

    // The rotate button's tag: the angle the drag preview shows (0: none).
    int rotateButtonTag() const { return _rotateButtonTag; }
    void setRotateButtonTag(int value) { _rotateButtonTag = value; }

    // Every control bar, for the buttons they all show.
    QList<QWidget*> playbackControlViews() const { return _playerControls ? _playerControls->playbackControlViews() : QList<QWidget*>(); }

    // The current movie's markers; the chapters button's menu while it shows.
    const std::shared_ptr<MarkerTable>& currentMovieMarkersByTimestampValue() const { return _currentMovieMarkersByTimestampValue; }
    void setCurrentMovieMarkersByTimestampValue(std::shared_ptr<MarkerTable> value) { _currentMovieMarkersByTimestampValue = std::move(value); }
    const QPointer<QMenu>& chaptersButtonMenu() const { return _chaptersButtonMenu; }
    void setChaptersButtonMenu(QPointer<QMenu> value) { _chaptersButtonMenu = std::move(value); }

    // The last applied crop (player-container coordinates), reused with Shift.
    const QRectF& lastCropRect() const { return _lastCropRect; }
    void setLastCropRect(QRectF value) { _lastCropRect = std::move(value); }

    // The grid's one tile ratio (width over height) when its tiles all have one; the
    // library window installs it.
    const std::function<std::optional<double>()>& fixedTileAspectRatio() const { return _fixedTileAspectRatio; }
    void setFixedTileAspectRatio(std::function<std::optional<double>()> value) { _fixedTileAspectRatio = std::move(value); }

    // Tests feed the selection with events, and the modifiers held.
    const std::function<PMSelectAreaEvent(PMSelectAreaSession&)>& selectAreaEventSource() const { return _selectAreaEventSource; }
    void setSelectAreaEventSource(std::function<PMSelectAreaEvent(PMSelectAreaSession&)> value) { _selectAreaEventSource = std::move(value); }
    const std::function<Qt::KeyboardModifiers()>& keyboardModifiersOverride() const { return _keyboardModifiersOverride; }
    void setKeyboardModifiersOverride(std::function<Qt::KeyboardModifiers()> value) { _keyboardModifiersOverride = std::move(value); }

    // When the program last resized a window itself (milliseconds since the epoch): the
    // window manager's answer to that is no user resize.
    qint64 programmaticResizeMSecs() const { return _programmaticResizeMSecs; }
    void setProgrammaticResizeMSecs(qint64 value) { _programmaticResizeMSecs = value; }

    // ---- Installing
    // Puts the player's real calls in place (launch does it, tests may).
    void installPlayback();
    // logind's word that this user's session became active or inactive.
    void userSessionActiveChanged(bool active);
    // Makes the remote (input devices, or none) and its filter; started and stopped with
    // the listening of the remote.
    void installRemoteControl();
    // The player windows: the dedicated player window with the movie view and the controls
    // band, put in place of the defaults; `playerControlsDidChange` tells the controls to
    // follow.
    void installPlayerWindows();
    // Connects the player's controls and the validation hooks (the player windows do it).
    void installEditing();
    // The rotate buttons show the turn a click makes with these keys held: the arrow
    // mirrored when `flip` ("Rotate Counterclockwise") differs from Alt, and with Ctrl on a
    // still image the small turn's angle.
    void updateRotateButton(bool flip, Qt::KeyboardModifiers modifierFlags);
    // The previous, next and play/pause buttons and the time slider, for the current movie
    // and its place in the playlist.
    void updatePlayerButtons();
    // Tests: forgets the current movie, its player and the transport state, and undoes
    // `installPlayback`'s answer to `playbackControlsNeedUpdate`.
    void resetPlaybackForTesting();

    // ---- Viewer rules, Open With and the external viewer
    // The parsed "Viewer Rules" (the built-in text when unset), null while the text is invalid.
    platform::ArrayPtr viewerRules();
    void invalidateViewerRules() { _viewerRules.reset(); }
    // The parsed rules kept until the text changes (none: not parsed yet); the preferences
    // store the rules they validated.
    const std::optional<platform::ArrayPtr>& cachedViewerRules() const { return _viewerRules; }
    void setCachedViewerRules(platform::ArrayPtr rules) { _viewerRules = std::move(rules); }
    // Menu title → desktop entry path of the applications that open all the items; nil for
    // none. The one application path the items share (maybe none) goes out.
    platform::DictionaryPtr applicationsForMovieRepresentations(const platform::ArrayPtr& items, bool includePellis,
                                                               QString* getCommonDefaultApplicationPath);
    // Open With commands; the item's represented object is {"Application": path, "Movies": items}.
    void openWithApplicationFromMenuItem(QAction* item);
    void alwaysOpenWithApplicationFromMenuItem(QAction* item);
    void filterOpenWithApplicationFromMenuItemSwitch(QAction* item);
    // Opens the item in the application the desktop names for its file; refuses files that
    // could run. Answers whether it was handed over (`declined`: the user said no).
    bool openWithDefaultApplication(const platform::Value& movie, bool requestConfirmation, bool startPlaying, bool* declined = nullptr);
    // One poll of the external viewer over MPRIS (in the background), and one answer of it
    // applied: the item's duration, continuing with the next part or item, or the end of
    // the watch.
    struct ExternalViewerState {
        bool answered = false;   // a player answered at all
        QString path;            // the shown file, empty when none
        double position = 0;     // seconds
        double duration = 0;     // seconds; below 1 means unknown
        bool isPlaying = false;  // playing: never counted as ended
    };
    void monitorExternalViewer();
    void applyExternalViewerState(const ExternalViewerState& state, const platform::ImagePtr& pickedUpPreview);
    // Tests: the viewer's answers instead of asking it.
    const std::function<ExternalViewerState()>& externalViewerStateOverride() const { return _externalViewerStateOverride; }
    void setExternalViewerStateOverride(std::function<ExternalViewerState()> override) { _externalViewerStateOverride = std::move(override); }
    // Whether the watch still learns the item's duration from the viewer's answers.
    bool checkExternalViewerDuration() const { return _checkExternalViewerDuration; }
    void setCheckExternalViewerDuration(bool check) { _checkExternalViewerDuration = check; }

    // ---- Choosing and playing the current movie
    // Makes the item the current movie and brings it to the player; false when nothing
    // was opened. The choice hook leads here.
    bool choosePlaybackMovieRepresentation(const platform::Value& movie, bool withDefaultApplication, bool changeSelection, bool startPlaying,
                                           bool byContinuing);
    void playerItemStatusDidChange();
    void convertAnimatedImageInBackground(const platform::Value& movie);
    // The current movie remembers where it stands (switching movies, closing, quitting).
    void saveCurrentPlaybackPosition();
    // What the movie view shows: the player of the current movie or a still image, turned
    // and mirrored as the record says (the view itself comes with the player windows).
    PMPlayerViewContent& playerViewContent();
    // The time slider's time: setting it seeks the player.
    void setTimeSliderCurrentTimeValue(double seconds);

    // ---- The player windows
    // The main window's player container: the one the window names, else the first
    // `PMPlayerContainerView` inside the main window.
    QWidget* mainWindowPlayerContainer() const;
    // The interface refresh's first step: the player goes to the dedicated window, to the
    // main window or stays where it is, and the answer tells whether the main window shows
    // the player and whether the container content is to be computed.
    struct PlayerPlacement {
        bool showsPlayer = false;
        bool computesGroupContent = true;
    };
    PlayerPlacement updatePlayerPlacement();
    bool playerIsInMainWindow() const;
    // Closing the window ends the program: it is the last one shown, or the library window
    // with "Quit On Close" set (never while files are being moved into the library).
    bool closingWindowEndsProgram(QWidget* window);
    static bool isLastVisibleWindow(QWidget* window);
    bool canTogglePresentation();
    // A double click on the picture (`clickCount` 2, 3 for a triple click): while presenting
    // it alternates fitting and filling the screen, a triple click leaves; otherwise it
    // presents, or ends the movie with "Double-Click Returns To Library".
    void togglePresentationFromPicture(int clickCount);
    void toggleAspectRatioLock();

    // ---- The remote's on-screen list: its items, and walking it.
    platform::ArrayPtr remoteInterfaceItems(const platform::ArrayPtr& siblings, const platform::Value& forParent);
    bool remoteInterfaceSelectChild();
    bool remoteInterfaceSelectParent();
    void remoteInterfaceEscape();
    void remoteInterfaceEnter();
    // The remote's held buttons: one step now, the next after a delay until released. Plus
    // and minus walk the open list, else change the volume; right and left its levels, else wind.
    void remoteInterfacePlus(QObject* object);
    void remoteInterfaceMinus(QObject* object);
    void remoteInterfaceRight(QObject* object);
    void remoteInterfaceLeft(QObject* object);
    // No held button repeats any more (listening stopped: no release arrives).
    void cancelRemoteInterfaceRepeats();
    // Whether the remote's on-screen list shows (the library window answers).
    bool isRemoteInterfaceVisible();

    // ---- Editing what plays
    // The current movie was chosen (again): the selection of another movie goes, the
    // markers are found anew and the crop button follows the item's crop.
    void updateEditingControlsForCurrentMovie(bool movieChanged);
    // The time selection on the time slider(s): the start and end (end 0 or below: none).
    std::pair<double, double> timeSliderSelection() const;
    void setTimeSliderSelection(double start, double end);
    void deleteSelectedTimeRange();
    // From the rotate button (the button as sender) with the modifiers held.
    void rotateWithModifiers(QObject* sender, Qt::KeyboardModifiers modifiers);
    // The markers by whole second of a movie; the chapters button's menu, rebuilt soon
    // after a change, and a menu of the markers.
    std::shared_ptr<MarkerTable> markersByTimeStampValueForMovieRepresentation(const platform::Value& movie);
    void updateChaptersMenu();
    QMenu* populateChaptersMenu(QMenu* menu, const platform::Value& movie, bool* hasChapters);
    Qt::KeyboardModifiers keyboardModifiers() const;
    // The modifiers as the last input event left them, without asking the display server:
    // for the looks redrawn on every interface update (a change of the keys held while the
    // window has the focus redraws them again).
    Qt::KeyboardModifiers lastKnownKeyboardModifiers() const;

Q_SIGNALS:
    // The play/pause controls and the time display are to follow the player.
    void playbackControlsNeedUpdate();
    // ---- The library window (ui/library_window)
    void updateUserInterfaceRequested();
    void updateStatusFieldsRequested();
    void updateWindowLevelsRequested();
    void freezeSelectionsRequested();
    void unfreezeSelectionsRequested();
    void selectLibraryItemRequested(const platform::Value& item);
    void selectLibraryItemsRequested(const platform::ArrayPtr& items);
    void clearGroupItemSelectionRequested(QObject* sender);
    void updatePreviewByLoadingPosterImageForMovieRepresentationRequested(const platform::Value& movie);
    // -1: the item has no row in the library list.
    qsizetype libraryListRowForItem(const platform::Value& item);
    bool outlineViewShowMovieChildrenOfContainer(const std::shared_ptr<PMLibraryContainer>& container);
    platform::ArrayPtr visibleTopLevelLibraryItems();

    // ---- Window presentation and sizing (ui/library_window)
    void showMainWindowRequested();
    void showPlayerWindowIfNotVisibleRequested(bool onlyWhenNotVisible);
    void saveMainWindowSizeRequested();
    void resizeWindowRequested(QWidget* window, QSizeF size, bool isMainWindowSize);
    void resizePlayerWindowForCurrentMagnificationRequested();
    void fitPlayerWindowToScreenRequested();
    QRectF playerWindowZoomFrameWithAspectRatioLock(bool lock, bool center, bool changeMagnificationSetting);
    QSizeF currentPictureNaturalSize();
    QSizeF playerAreaSizeOfWindow(QWidget* window, double* getY);

    // ---- Menus, keys and the info panel (ui/commands)
    QMenu* contextMenuForCurrentMovie();
    QMenu* menuForSlider(QWidget* slider);
    QMenu* menuForAspectRatioLockSwitch();
    bool handleKeyDown(QKeyEvent* event, bool isRemoteInterfaceEvent);
    platform::ArrayPtr cachedInfoMovieRepresentationsSorted(bool sorted);
    platform::ArrayPtr infoMovieRepresentationsForMenuItem(const QAction* item);

    // ---- The application icon (services)
    void updateApplicationIconRequested();

    // ---- The remote interface window: what the keys do while it shows. The library
    // window connects these to the list and the operations above.
    bool remoteInterfaceIsVisible();
    void remoteInterfaceEnterRequested();
    void remoteInterfaceEscapeRequested();
    void remoteInterfaceSelectParentRequested();
    void remoteInterfaceSelectChildRequested();
    void remoteInterfaceStepRequested(int delta);

private:
    // Installed playback's answer to `playbackControlsNeedUpdate`.
    void updateTimeDisplay();
    // Its steps: where the item stands in the library, another application, the new
    // current movie, the player view.
    struct PlaybackChoice;
    PlaybackChoice placePlaybackChoice(const platform::Value& movie, PMMovieRepresentationPrototype* record);
    std::optional<bool> openPlaybackChoiceElsewhere(PlaybackChoice& choice, bool withDefaultApplication, bool startPlaying);
    void makePlaybackChoiceCurrent(PlaybackChoice& choice);
    void loadPlaybackChoiceIntoPlayer(PlaybackChoice& choice, bool startPlaying, bool byContinuing);

    PMMainController& _mc;
    PMPlayingMovies& _playing;
    std::optional<platform::ArrayPtr> _viewerRules;
    bool _checkExternalViewerDuration = false;
    std::function<ExternalViewerState()> _externalViewerStateOverride;
    QString _externalViewerBundleIdentifier;
    bool _externalOpenWasDeclined = false;
    QString _externalViewerFilePath;
    platform::DictionaryPtr _externalViewerDurationsBySequencePath;
    qint64 _externalViewerWatchStartMSecs = 0;
    quint64 _externalViewerWatchSerial = 0;
    qint64 _externalViewerPreviewNewerThanMSecs = 0;
    double _externalViewerNextPollDelay = 5.0;
    int _externalViewerAnswerCount = 0;
    QString _externalViewerBusName;
    bool _isMonitoredExternalViewerReadyToContinue = false;
    std::function<bool(const QString& program, const QStringList& arguments)> _startApplicationOverride;
    ChooseMovieRepresentationHandler _chooseMovieRepresentationHandler;
    QPointer<QWidget> _playerView;
    bool _playerViewHasMoviePlayer = false;
    double _playerCurrentTime = 0;
    TimeSlider _timeSlider;
    QString _currentScaleTitle;
    std::shared_ptr<void> _remoteControl;
    bool _isPresenting = false;
    bool _startPresentingWhenReady = false;
    platform::Value _presentationEndingMovieRepresentation;
    bool _wasPlayingBeforeFastUserSwitch = false;
    bool _currentMovieHasAudio = false;
    bool _currentMovieHasVideo = false;
    bool _currentMovieIsContinuing = false;
    bool _currentMovieIsPlayable = false;
    bool _currentMovieShouldAutoplay = false;
    bool _currentMovieShouldActivateApplication = false;
    std::optional<double> _lastWindDate;
    std::shared_ptr<PMPlayerViewContent> _playerViewContent;
    VolumeSlider _volumeSlider;
    MuteMenuItem _muteMenuItem;
    VolumeSliderMuteView _volumeSliderMuteView;
    QString _timeDisplayText;
    int _timeDisplayRepaints = 0;
    bool _timeDisplayIsScheduled = false;
    bool _playbackControlsAreVisible = false;
    PMPlayerControlsPresenter* _playerControls = nullptr;
    QMetaObject::Connection _rotateButtonConnection;
    QPointer<QWidget> _dedicatedPlayerWindow;
    QPointer<QWidget> _mainWindowPlayerContainer;
    bool _mainWindowHidesTitlebar = false;
    double _currentMagnification = 1.0;
    double _currentMagnificationQuantum = 1.0;
    bool _isPlayerWindowZoomed = false;
    bool _isAspectRatioLocked = false;
    QPointer<QWidget> _aspectRatioWindow;
    QString _aspectRatioText;
    QPointer<PMContextButton> _rotateButton;
    QPointer<PMContextButton> _cropButton;
    QPointer<PMContextButton> _chaptersButton;
    int _rotateButtonTag = 0;
    std::shared_ptr<MarkerTable> _currentMovieMarkersByTimestampValue;
    QPointer<QMenu> _chaptersButtonMenu;
    QRectF _lastCropRect;
    std::function<std::optional<double>()> _fixedTileAspectRatio;
    std::function<PMSelectAreaEvent(PMSelectAreaSession&)> _selectAreaEventSource;
    std::function<Qt::KeyboardModifiers()> _keyboardModifiersOverride;
    qint64 _programmaticResizeMSecs = 0;
};
