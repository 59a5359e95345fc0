// Choosing and playing the current movie: whether an item opens elsewhere or in the own
// player, still images, waiting for the player to be ready, the playback position, the
// play counter and the last-watched list; and letting the current movie go again.
#include "library/model/PMMainController.h"
#include "library/maintenance/PMLibraryLifecycle.h"

#include "foundation/PMLog.h"
#include "images/NSImage+PMTransform.h"
#include "library/model/PMLibraryContainer.h"
#include "library/model/PMMovieRepresentation.h"
#include "platform/FileStatus.h"
#include "platform/Paths.h"
#include "platform/Alert.h"
#include "platform/Applications.h"
#include "platform/DelayedPerform.h"
#include "platform/ImageReading.h"
#include "platform/LoginSession.h"
#include "platform/RegularFile.h"
#include "platform/Format.h"
#include "foundation/PMSettingsKeys.h"
#include "platform/ThreadSanitizer.h"
#include "platform/UserDefaults.h"
#include "platform/media/Player.h"
#include "playback/PMPlayback.h"
#include "playback/PMPlaybackController.h"
#include "ui/kit/NSWindow+PMExtensions.h"

#include <QtConcurrent/QtConcurrentRun>
#include <QtCore/QCoreApplication>
#include <QtCore/QFileInfo>
#include <QtCore/QFutureWatcher>
#include <QtCore/QProcess>
#include <QtWidgets/QApplication>
#include <QtWidgets/QWidget>

#include <cmath>
#include <unistd.h>

using platform::Array;
using platform::ArrayPtr;
using platform::Value;
using platform::media::Player;
using platform::media::PlayerItemStatus;

namespace {

platform::UserDefaults& settings()
{
    return platform::UserDefaults::standard();
}

// The record counted last in this process: choosing it again does not count again.
std::weak_ptr<PMMovieRepresentationOriginal>& lastCountedRecord()
{
    static std::weak_ptr<PMMovieRepresentationOriginal> record;
    return record;
}

PMMovieRepresentationPrototype* nonProxyRecord(const Value& movie)
{
    PMMovieRepresentationPrototype* record = PMMovie(movie);
    return record ? &record->original() : nullptr;
}

// The visible area and aspect ratio that the record's settings ask for.
} // namespace

void PMSetPlayerViewPictureSettings(PMPlayerViewContent& view, PMMovieRepresentationPrototype& record)
{
    const platform::DictionaryPtr userSettings = record.userSettings();
    view.visibleArea = userSettings ? userSettings->value(QStringLiteral("Visible Area")).dictionary() : nullptr;
    const Value ratio = userSettings ? userSettings->value(QStringLiteral("Aspect Ratio")) : Value();
    view.aspectRatio.reset();
    if (ratio.isNumber() && std::isfinite(ratio.toDouble()) && ratio.toDouble() > 0)
        view.aspectRatio = ratio.toDouble();
}

PMPlayerViewContent& PMPlaybackController::playerViewContent()
{
    if (!playerViewContentPointer())
        setPlayerViewContentPointer(std::make_shared<PMPlayerViewContent>());
    return *playerViewContentPointer();
}

void PMPlaybackController::updateTimeDisplay()
{
    _mc.updateTimeDisplay(&_mc);
}

void PMPlaybackController::installPlayback()
{
    setChooseMovieRepresentationHandler([this](const Value& movie, bool withDefaultApplication, bool changeSelection, bool startPlaying, bool byContinuing) {
        return choosePlaybackMovieRepresentation(movie, withDefaultApplication, changeSelection, startPlaying, byContinuing);
    });
    connect(this, &PMPlaybackController::playbackControlsNeedUpdate, this, &PMPlaybackController::updateTimeDisplay,
            Qt::UniqueConnection);
    PMMovieRepresentationServices::shared().viewerRules = [this] { return viewerRules(); };
    if (!remoteControl())
        installRemoteControl();
    setVolumeSliderValue(_mc.volume());
    PMSetConvertsAnimatedImagesToMovies(settings().boolForKey(prefs::keys::ConvertAnimatedImagesToMovies));
    PMSetAssetValuesHandler([this](qint64 seconds, const QString& size, const QString& uniqueLibraryID) { _mc.updateDuration(seconds, size, uniqueLibraryID); });
    // Another user taking the screen pauses the movie; coming back resumes it.
    platform::LoginSession& session = platform::LoginSession::shared();
    connect(&session, &platform::LoginSession::activeChanged, this, &PMPlaybackController::userSessionActiveChanged, Qt::UniqueConnection);
    session.startWatching();
}

void PMPlaybackController::userSessionActiveChanged(bool active)
{
    if (active)
        _mc.userSessionDidBecomeActive();
    else
        _mc.userSessionDidResign();
}

void PMMainController::togglePresentation()
{
    if (!playbackController().currentMovieHasVideo() && !playbackController().isPresenting()) {
        QApplication::beep();
        updateWindowTitles();
        Q_EMIT playbackController().updateStatusFieldsRequested();
        return;
    }
    playbackController().setPresenting(!playbackController().isPresenting());
    const bool wasPlaying = isPlaying();
    if (wasPlaying)
        pause();
    PMMovieRepresentationPrototype* record = PMMovie(playbackController().currentMovieRepresentation());
    const bool still = record && record->isConsideredStillImage();
    playbackController().presentationDidChange(playbackController().isPresenting());
    bool shouldPlay = false;
    // An image opened straight into presentation is done with when the presentation ends.
    bool closeImage = false;
    if (playbackController().isPresenting())
        shouldPlay = !still && (wasPlaying || !settings().boolForKey(prefs::keys::DoNotPlayOnPresent));
    else if (still && settings().boolForKey(prefs::keys::OpenImagesInPresentationMode))
        closeImage = true;
    else
        shouldPlay = wasPlaying && !settings().boolForKey(prefs::keys::PauseOnWindow);
    // The scale menu names the scale shown now: none is ticked while presenting.
    selectCurrentMagnificationMenuItem();
    if (closeImage) {
        if (!playbackController().currentMovieRepresentation().isNull())
            chooseNoMovie();
        else
            Q_EMIT playbackController().updateUserInterfaceRequested();
        return;
    }
    if (shouldPlay)
        play();
}

void PMMainController::showPlaybackControlsByFadingIn(bool fadeIn)
{
    playbackController().setPlaybackControlsAreVisible(true);
    playbackController().showPlaybackControls(fadeIn);
}

// ---------------------------------------------------------------------------
// Choosing

// What choosing a movie to play has found out so far, step by step.
struct PMPlaybackController::PlaybackChoice {
    Value item; // the movie as the library holds it (an original for a proxy outside it)
    PMMovieRepresentationPrototype* record = nullptr;
    bool inLibrary = false;
    PMLibraryContainerPtr parent; // its container in the library
    bool awaitsConversion = false;
    bool isStillImage = false;
    PMPlayerPtr player; // none for a still image
    bool changed = false; // another record than the current movie's
};

bool PMPlaybackController::choosePlaybackMovieRepresentation(const Value& movie, bool withDefaultApplication, bool changeSelection, bool startPlaying,
                                                         bool byContinuing)
{
    PMMovieRepresentationPrototype* record = PMMovie(movie);
    if (!record || record->isOnlineItem() || record->URL().isEmpty())
        return false;
    setStartPresentingWhenReady(false);
    setLastWindDate({});
    // Continuing from an external viewer in front brings the program back; the viewer's
    // watch comes with the external viewers.
    setCurrentMovieShouldActivateApplication(false);
    setMonitoringExternalViewer(false);
    _mc.pause();

    PlaybackChoice choice = placePlaybackChoice(movie, record);
    const Value& item = choice.item;
    record = choice.record;
    const bool inLibrary = choice.inLibrary;
    const PMLibraryContainerPtr& parent = choice.parent;

    // Another application.
    if (const std::optional<bool> opened = openPlaybackChoiceElsewhere(choice, withDefaultApplication, startPlaying))
        return *opened;

    // The own player, or a still image. An animation that is still being converted into a
    // movie shows as an image until the movie is ready, then plays as the movie.
    const bool withoutFrames = record->movieRepresentationValues().frameImageMovieRepresentations.empty();
    // Whether an animated image file plays as a converted movie: by its measured duration,
    // else (not measured yet: the records answer from the name) by its header, which is
    // read without decoding a frame.
    const bool convertsAnimation = withoutFrames && PMConvertsAnimatedImagesToMovies() && PMIsAnimatedImageURL(record->URL())
        && (record->durationIfCached(true) >= 0 ? !record->isConsideredStillImage()
                                                : platform::AnimatedImageSource::isAnimatedImageFile(record->path()));
    const bool awaitsConversion = convertsAnimation && !PMAutoConvertedAssetIsAvailable(record->uniqueLibraryID());
    if (awaitsConversion)
        convertAnimatedImageInBackground(item);
    const bool isStillImage = awaitsConversion || (withoutFrames && !convertsAnimation && record->isConsideredStillImage());
    choice.awaitsConversion = awaitsConversion;
    choice.isStillImage = isStillImage;
    if (!isStillImage) {
        const PMPlaybackMoviePtr movieObject = PMMovieOfRecord(record);
        choice.player = movieObject ? movieObject->player() : nullptr;
        if (!choice.player) {
            if (settings().boolForKey(prefs::keys::FallBackToDefaultApplication))
                return choosePlaybackMovieRepresentation(item, true, false, startPlaying, byContinuing);
            return false;
        }
    }

    makePlaybackChoiceCurrent(choice);
    const bool changed = choice.changed;
    updateEditingControlsForCurrentMovie(changed);

    loadPlaybackChoiceIntoPlayer(choice, startPlaying, byContinuing);

    if (inLibrary) {
        _mc.invalidateCurrentOrMonitoredMovieRepresentationAncestors();
        if (changed && playerView() && playerView()->window() != _mc.libraryLifecycle().mainWindow().data())
            _mc.incrementCounterForMovieRepresentation(item, true);
    } else {
        // The playlist: what is played from outside the library.
        _mc.temporaryStorage()->rawChildren()->append(item);
        if (changed)
            _mc.incrementCounterForMovieRepresentation(item, false);
        _mc.updateLibraryAndInvalidateDependencies(true, false, true);
    }
    if (changeSelection && _mc.libraryLifecycle().keptSelectedLibraryItems()->indexOfIdentical(item.objectPointer()) < 0)
        Q_EMIT selectLibraryItemRequested(item);

    Q_EMIT updateUserInterfaceRequested();
    setCurrentMovieTracks(false, false);
    if (currentMovieIsPlayable())
        _mc.enableCurrentMoviePlaybackAndRestorePlaybackPosition(changed);
    if (changed && inLibrary) {
        if (!playerView() || playerView()->window() == _mc.libraryLifecycle().mainWindow().data())
            _mc.incrementCounterForMovieRepresentation(item, true);
        _mc.addLastWatchedMovieRepresentation(item, parent);
    }
    if (currentMovieIsPlayable() && currentMovieShouldAutoplay())
        _mc.play();
    _mc.updateButtons();
    return true;
}

// Where the item stands in the library: a proxy outside it stands for its original, or
// for the child of a selected container that has the original's ID.
PMPlaybackController::PlaybackChoice PMPlaybackController::placePlaybackChoice(const Value& movie, PMMovieRepresentationPrototype* record)
{
    Value item = movie;
    ArrayPtr ancestors;
    ArrayPtr siblings = _mc.siblingsOfLibraryItem(item, _mc.libraryIndex().library(), nullptr, nullptr, &ancestors);
    if (!siblings && record->proxyOriginal()) {
        Value resolved;
        for (const Value& selected : *_mc.libraryLifecycle().keptSelectedLibraryItems())
            if (PMLibraryContainer* container = PMContainer(selected))
                if ((resolved = container->childWithUniqueLibraryID(record->uniqueLibraryID())), !resolved.isNull())
                    break;
        item = resolved.isNull() ? Value(record->proxyOriginal()) : resolved;
        siblings = _mc.siblingsOfLibraryItem(item, _mc.libraryIndex().library(), nullptr, nullptr, &ancestors);
    }
    PlaybackChoice choice;
    choice.item = item;
    choice.record = PMMovie(item);
    choice.inLibrary = siblings != nullptr;
    choice.parent = choice.inLibrary && ancestors && !ancestors->isEmpty() && PMContainer(ancestors->at(0))
        ? PMContainer(ancestors->at(0))->sharedContainer() : nullptr;
    return choice;
}

// The default application, or the one the movie names; nothing when the movie opens in
// the own player. The application the movie names may fail: then the own player.
std::optional<bool> PMPlaybackController::openPlaybackChoiceElsewhere(PlaybackChoice& choice, bool withDefaultApplication, bool startPlaying)
{
    const Value& item = choice.item;
    PMMovieRepresentationPrototype* record = choice.record;
    const PMLibraryContainerPtr& parent = choice.parent;
    if (withDefaultApplication) {
        const bool opened = openWithDefaultApplication(item, true, startPlaying);
        if (opened) {
            _mc.addLastWatchedMovieRepresentation(item, parent);
            _mc.incrementCounterForMovieRepresentation(item, true);
        }
        _mc.updateButtons();
        return opened;
    }
    const QString applicationPath = record->applicationPath();
    if (!applicationPath.isEmpty()) {
        if (_mc.openURL(record->path(), item, applicationPath, false, startPlaying)) {
            _mc.addLastWatchedMovieRepresentation(item, parent);
            _mc.incrementCounterForMovieRepresentation(item, true);
            _mc.updateButtons();
            return true;
        }
        // The user's choice stays; openURL said in the log why it failed.
        PMLog("cannot open <%@> with <%@>, will try opening it in Pellis", record->path(), applicationPath);
    }
    return std::nullopt;
}

// The new current movie: the one before remembers its place and lets its player go, and
// the selection follows a new parent where the grid showed the old movie and not the new.
void PMPlaybackController::makePlaybackChoiceCurrent(PlaybackChoice& choice)
{
    const Value& item = choice.item;
    PMMovieRepresentationPrototype* record = choice.record;
    const PMLibraryContainerPtr& parent = choice.parent;
    PMPlayerPtr& player = choice.player;
    PMMovieRepresentationPrototype* current = PMMovie(currentMovieRepresentation());
    const bool changed = !current || nonProxyRecord(currentMovieRepresentation()) != nonProxyRecord(item);
    choice.changed = changed;
    if (item.objectPointer() != currentMovieRepresentation().objectPointer()) {
        if (changed && current) {
            saveCurrentPlaybackPosition();
            // The new movie's player may be the same object when only the proxy differs.
            clearMovie(current);
            if (!choice.isStillImage)
                player = PMMovieOfRecord(record)->player();
            if (parent && parent->topLevelRole().isEmpty() && !settings().boolForKey(prefs::keys::KeepSelectionWhenCurrentMovieParentChanges)) {
                // The grid shows the children of the selected container.
                bool newShown = false, oldShown = false;
                for (const Value& selected : *_mc.libraryLifecycle().keptSelectedLibraryItems())
                    if (PMLibraryContainer* container = PMContainer(selected)) {
                        const ArrayPtr children = container->sortedChildren();
                        newShown = newShown || (children && children->indexOfIdentical(item.objectPointer()) >= 0);
                        oldShown = oldShown || (children && children->indexOfIdentical(currentMovieRepresentation().objectPointer()) >= 0);
                    }
                if (!newShown && oldShown)
                    Q_EMIT selectLibraryItemRequested(Value(parent));
            }
        }
        setCurrentMovieRepresentation(item);
    }
}

// The player view shows the new current movie: its player, watched for its status, its
// end and its time, or the still image; whether it plays once ready.
void PMPlaybackController::loadPlaybackChoiceIntoPlayer(PlaybackChoice& choice, bool startPlaying, bool byContinuing)
{
    PMMovieRepresentationPrototype* record = choice.record;
    const PMPlayerPtr& player = choice.player;
    _mc.clearMoviePlayer();
    PMPlayerViewContent& view = playerViewContent();
    view.setNeedsDisplay();
    if (!choice.isStillImage) {
        setCurrentMovieLoaded(byContinuing, player->status() == PlayerItemStatus::ReadyToPlay, startPlaying);
        view.flipsHorizontally = record->isFlippedHorizontally();
        view.angle = record->angle();
        PMSetPlayerViewPictureSettings(view, *record);
        view.moviePlayer = player;
        QObject::connect(player.get(), &Player::statusChanged, &_mc, [this, p = player.get()] {
            if (playerViewContent().moviePlayer.get() == p)
                playerItemStatusDidChange();
        }, Qt::QueuedConnection);
        QObject::connect(player.get(), &Player::didPlayToEnd, &_mc, [this, p = player.get()] {
            if (playerViewContent().moviePlayer.get() == p)
                _mc.moviePlayerDidStop();
        }, Qt::QueuedConnection);
        QObject::connect(player.get(), &Player::timeChanged, &_mc, [this, p = player.get()](double seconds) {
            if (playerViewContent().moviePlayer.get() == p) {
                showPlayerTime(seconds);
            }
        });
        // A length learnt late (an edited timeline loading, a file whose length the engine
        // corrects) and a rate the player changed itself (playing backwards stops at the
        // start) show at once, not at the time display's next tick. The rate is looked at
        // once the player is done: a pause and resume around a frame grab is no stop.
        QObject::connect(player.get(), &Player::durationChanged, &_mc, [this, p = player.get()] {
            if (playerViewContent().moviePlayer.get() == p)
                _mc.updateTimeDisplay(&_mc);
        });
        QObject::connect(player.get(), &Player::rateChanged, &_mc, [this, p = player.get()] {
            if (playerViewContent().moviePlayer.get() == p)
                _mc.updateTimeDisplay(&_mc);
        }, Qt::QueuedConnection);
        setPlayerViewHasMoviePlayer(true);
    } else {
        setCurrentMovieLoaded(byContinuing, true, startPlaying && (record->durationIfCached(true) > 0 || byContinuing || choice.awaitsConversion));
        _mc.showMovieReplacingImage();
    }
}

void PMPlaybackController::convertAnimatedImageInBackground(const Value& movie)
{
    PMMovieRepresentationPrototype* record = PMMovie(movie);
    if (!record)
        return;
    const QString key = record->uniqueLibraryID();
    static QSet<QString> converting;
    if (converting.contains(key))
        return;
    converting.insert(key);
    const QUrl url = record->URL();
    auto* watcher = new QFutureWatcher<void>(&_mc);
    QObject::connect(watcher, &QFutureWatcher<void>::finished, &_mc, [this, watcher, key, movie] {
        watcher->deleteLater();
        converting.remove(key);
        // Still showing the animation as an image: it plays as the movie from now on.
        PMMovieRepresentationPrototype* current = PMMovie(currentMovieRepresentation());
        PMPlayerViewContent& view = playerViewContent();
        if (current && nonProxyRecord(currentMovieRepresentation()) == nonProxyRecord(movie) && !view.moviePlayer)
            choosePlaybackMovieRepresentation(currentMovieRepresentation(), false, false, _mc.isPlaying(), currentMovieIsContinuing());
    });
    watcher->setFuture(QtConcurrent::run(platform::carried([url, key] { PMMovie::assetWithURL(url, key, {}, platform::media::AssetOptions{}); })));
}

void PMPlaybackController::playerItemStatusDidChange()
{
    const PMPlayerPtr player = playerViewContent().moviePlayer;
    if (currentMovieIsPlayable() || !player || currentMovieRepresentation().isNull())
        return;
    if (player->status() == PlayerItemStatus::ReadyToPlay) {
        setCurrentMovieIsPlayable(true);
        _mc.enableCurrentMoviePlaybackAndRestorePlaybackPosition(true);
        if (currentMovieShouldAutoplay())
            _mc.play();
        _mc.updateButtons();
    } else if (player->status() == PlayerItemStatus::Failed) {
        const Value item = currentMovieRepresentation();
        const bool autoplay = currentMovieShouldAutoplay();
        const QString error = player->error();
        // A file that did not open in time may sit on a disk or server that no longer
        // answers: nothing here touches it again (no other application, no look at it),
        // or the window would hang on it.
        const bool unanswered = player->didTimeOut();
        PMMovieRepresentationPrototype* record = PMMovie(item);
        PMLog("cannot play <%@>: %@", record ? record->path() : QString(), error);
        _mc.chooseNoMovie();
        bool declined = false;
        if (!unanswered && settings().boolForKey(prefs::keys::FallBackToDefaultApplication) && openWithDefaultApplication(item, true, autoplay, &declined))
            return;
        // The offer of another application already said this program cannot make sense of
        // the file: a user who turned it down has heard it once.
        if (declined)
            return;
        // Nothing else will show it: say so, once, in words of this program (the media
        // layer's own text went to the log).
        platform::Alert alert;
        alert.messageText = platform::format("“%@” cannot be played.", record ? record->displayName() : QString());
        // Without the player's engine no movie plays: the file is not to blame.
        alert.informativeText = unanswered
            ? QCoreApplication::translate("PMMainController", "The file did not open in time: the disk or server that holds it may not be answering.")
            : !player->engineError().isEmpty()
            ? QCoreApplication::translate("PMMainController", "The movie player could not be started: %1.").arg(player->engineError())
            : PMPlaybackFailureExplanation(record ? record->path() : QString());
        platform::runAlert(alert);
    }
}

QString PMPlaybackFailureExplanation(const QString& path)
{
    if (!path.isEmpty() && !platform::pathExists(path))
        return QCoreApplication::translate("PMMainController", "The file is no longer there.");
    if (!path.isEmpty() && ::access(platform::encodeFileName(path).constData(), R_OK) != 0)
        return QCoreApplication::translate("PMMainController", "The file cannot be read: you have no permission to open it.");
    return QCoreApplication::translate("PMMainController", "The file is damaged or is not a movie.");
}

void PMMainController::enableCurrentMoviePlaybackAndRestorePlaybackPosition(bool movieChanged)
{
    PMPlayerViewContent& view = playbackController().playerViewContent();
    view.setNeedsDisplay();
    PMMovieRepresentationPrototype* record = PMMovie(playbackController().currentMovieRepresentation());
    if (!record)
        return;
    long long duration = 0;
    if (const PMPlayerPtr player = view.moviePlayer) {
        playbackController().setCurrentMovieTracks(player->hasAudio(), player->hasVideo());
        const platform::DictionaryPtr userSettings = record->userSettings();
        if (playbackController().currentMovieHasVideo()) {
            if (const PMPlaybackMoviePtr movieObject = PMExistingMovieOfRecord(record)) {
                movieObject->invalidateNaturalSizeWithCustomVisibleArea(userSettings->value(QStringLiteral("Visible Area")).dictionary());
                const Value ratio = userSettings->value(QStringLiteral("Aspect Ratio"));
                if (ratio.isNumber())
                    movieObject->setAspectRatio(ratio.toDouble());
            }
        }
        duration = PMAssetDurationSeconds(player->currentAsset());
        playbackController().setTimeSliderDuration(player->currentAsset() ? player->currentAsset()->duration().seconds() : 0);
        if (movieChanged || userSettings->value(QStringLiteral("Last Playback: Resume Regardless Once")).toBool()) {
            const double position = record->restorePlaybackPosition(duration);
            if (position > 0) {
                setCurrentTimeValue(*player, position);
                playbackController().showPlayerTime(position);
            }
        }
    } else {
        playbackController().setCurrentMovieTracks(false, true);
        duration = view.movieReplacingImage ? PMRoundedSeconds(view.movieReplacingImage->associatedAnimationDuration) : 0;
    }
    if (duration > 0 && duration != record->durationIfCached(true))
        record->setDuration(duration);

    if (!playbackController().currentMovieHasVideo()) {
        if (playbackController().isPresenting())
            togglePresentation();
        if (!playbackController().currentMovieHasAudio())
            return;
    } else if (!playbackController().isPresenting()) {
        // Images open in presentation when the setting says so; Alt while choosing
        // reverses the setting for that one.
        const bool openImagesPresenting = settings().boolForKey(prefs::keys::OpenImagesInPresentationMode);
        const bool altHeld = playbackController().keyboardModifiers() & Qt::AltModifier;
        if (playbackController().startPresentingWhenReady() || (duration <= 0 && openImagesPresenting != altHeld))
            togglePresentation();
    }
    if (playbackController().currentMovieHasVideo())
        updatePlayerWindowFrameAfterForcingPresentation(false);
    if (QWidget* window = playerWindow(); window && window == playbackController().dedicatedPlayerWindow().data() && !window->isVisible())
        centerOnce(window);
    Q_EMIT playbackController().showPlayerWindowIfNotVisibleRequested(playbackController().currentMovieIsContinuing());
    updatePlaybackControlViewFrameWhileMaintainingPlayerFrame(false);
    if (view.moviePlayer)
        showPlaybackControlsByFadingIn(true);
    if (view.moviePlayer)
        view.moviePlayer->setVolume(float(playbackController().volumeSlider().value));
}

void PMMainController::showMovieReplacingImage()
{
    PMMovieRepresentationPrototype* record = PMMovie(playbackController().currentMovieRepresentation());
    if (!record)
        return;
    PMPlayerViewContent& view = playbackController().playerViewContent();
    view.flipsHorizontally = record->isFlippedHorizontally();
    view.angle = record->angle();
    PMSetPlayerViewPictureSettings(view, *record);
    const QString path = record->path();
    // A quick small rendering first; the full picture follows from the background.
    // Anything but a regular file (a pipe would block the reader) reads as no picture.
    const bool readable = platform::checkRegularFile(path);
    platform::ImageReadOptions quickOptions;
    quickOptions.autoTransform = true;
    quickOptions.fitInto = QSize(200, 200);
    QSize size;
    platform::ImagePtr quick = platform::Image::make(readable ? platform::readImageFile(path, quickOptions, nullptr, &size) : QImage());
    quick->associatedSourcePath = path;
    quick->associatedNaturalSize = QSizeF(size);
    view.movieReplacingImage = quick;
    view.showsQuickImage = true;
    view.setNeedsDisplay();
    // An animation shown as an image carries its frames, so that it can animate: they are
    // decoded with the full picture, in the background and within the cap of converted
    // frames (reduced when the file's own size would take more).
    const bool mayAnimate = PMIsAnimatedImageURL(record->URL());
    auto* watcher = new QFutureWatcher<platform::ImagePtr>(this);
    QObject::connect(watcher, &QFutureWatcher<platform::ImagePtr>::finished, this, [this, watcher, quick] {
        watcher->deleteLater();
        PMPlayerViewContent& v = playbackController().playerViewContent();
        // Only the quick picture of this choice gives way; a newer choice keeps its own.
        if (v.movieReplacingImage != quick)
            return;
        const platform::ImagePtr image = watcher->result();
        if (!image)
            return;
        image->associatedSourcePath = quick->associatedSourcePath;
        // Playing, or chosen to play: the frames, now here, animate.
        const bool playing = isPlaying() || playbackController().currentMovieShouldAutoplay();
        v.movieReplacingImage = image;
        v.showsQuickImage = false;
        v.setNeedsDisplay();
        if (playing && image->associatedAnimationFrames.size() >= 2) {
            play();
            updateButtons();
        }
    });
    watcher->setFuture(QtConcurrent::run(platform::carried([path = readable ? path : QString(), mayAnimate, naturalSize = size]() -> platform::ImagePtr {
        if (path.isEmpty())
            return nullptr;
        if (mayAnimate && platform::AnimatedImageSource::isAnimatedImageFile(path)) {
            const platform::AnimatedImageSourcePtr source = platform::AnimatedImageSource::open(path, nullptr, kPMMaximumAnimationFrameBytes);
            if (source && source->count() >= 2) {
                std::vector<platform::AnimationFrameRecord> frames;
                double total = 0;
                for (int i = 0; i < source->count(); ++i) {
                    frames.push_back({source->imageAtIndex(i), source->frameDelay(i)});
                    total += source->frameDelay(i);
                }
                platform::ImagePtr image = platform::Image::imageWithAnimationFrames(frames);
                image->associatedAnimationFrames = std::move(frames);
                image->associatedAnimationDuration = total;
                image->associatedNaturalSize = QSizeF(naturalSize);
                return image;
            }
        }
        platform::ImageReadOptions options;
        options.autoTransform = true;
        const QImage full = platform::readImageFile(path, options);
        if (full.isNull())
            return nullptr;
        platform::ImagePtr image = platform::Image::make(full);
        image->associatedNaturalSize = QSizeF(full.size());
        return image;
    })));
}

// ---------------------------------------------------------------------------
// The play counter, durations

void PMMainController::incrementCounterForMovieRepresentation(const Value& movie, bool updateCounterDisplay)
{
    PMMovieRepresentationPrototype* record = PMMovie(movie);
    if (!record)
        return;
    PMMovieRepresentationOriginal& original = record->original();
    if (lastCountedRecord().lock().get() == &original)
        return;
    original.incrementCounter();
    lastCountedRecord() = original.sharedOriginal();
    if (!updateCounterDisplay)
        return;
    // The containers that the counter changes: those that the update filled, divided or
    // sorted by playback. The table of containers is the one the last update built.
    const auto flag = [](const PMLibraryContainerPtr& c, const char* key) { return c->value(QString::fromLatin1(key)).toBool(); };
    for (const PMLibraryContainerPtr& container : std::as_const(libraryIndex().containersByID())) {
        if (!container)
            continue;
        if (flag(container, "Did Populate Based On Playback") || flag(container, "Did Subdivide Based On Playback")) {
            updateLibrary();
            return;
        }
    }
    for (const PMLibraryContainerPtr& container : std::as_const(libraryIndex().containersByID())) {
        if (!container || !flag(container, "Did Sort Based On Playback"))
            continue;
        const ArrayPtr children = container->rawChildren();
        bool holds = false;
        for (const Value& child : *children)
            holds = holds || nonProxyRecord(child) == &original;
        if (!holds)
            continue;
        if (playbackController().outlineViewShowMovieChildrenOfContainer(container)) {
            updateLibrary();
            return;
        }
        container->invalidateChildrenRecursively(false);
    }
    Q_EMIT playbackController().freezeSelectionsRequested();
    Q_EMIT playbackController().updateUserInterfaceRequested();
    Q_EMIT playbackController().unfreezeSelectionsRequested();
}

void PMMainController::updateDuration(qint64 seconds, const QString& assetSizeDescription, const QString& uniqueLibraryID)
{
    const PMMovieRepresentationOriginalPtr record = libraryIndex().movieRepresentationsByID().value(uniqueLibraryID);
    if (!record)
        return;
    if (seconds > 0 && seconds != record->durationIfCached(true)) {
        record->setDuration(seconds);
        updateLibraryAfterDelay(1.0, true);
    }
    if (!assetSizeDescription.isEmpty() && record->movieRepresentationValues().frameImageMovieRepresentations.empty())
        record->userSettings()->setValue(QStringLiteral("Asset Size"), assetSizeDescription);
}

// ---------------------------------------------------------------------------
// Letting go

void PMMainController::clearMoviePlayer()
{
    PMPlayerViewContent& view = playbackController().playerViewContent();
    if (view.moviePlayer)
        QObject::disconnect(view.moviePlayer.get(), nullptr, this, nullptr);
    view.movieReplacingImage = nullptr;
    view.animatesMovieReplacingImage = false;
    view.showsQuickImage = false;
    view.moviePlayer = nullptr;
    view.flipsHorizontally = false;
    view.angle = 0;
    playbackController().clearPlayerTime();
}

void PMPlaybackController::saveCurrentPlaybackPosition()
{
    PMMovieRepresentationPrototype* record = PMMovie(currentMovieRepresentation());
    const PMPlayerPtr player = playerViewContent().moviePlayer;
    if (!record || !player || player->status() != PlayerItemStatus::ReadyToPlay)
        return;
    record->savePlaybackPosition(currentTimeValue(player.get()), PMAssetDurationSeconds(player->currentAsset()));
}

void PMMainController::chooseNoMovie()
{
    playbackController().setMonitoringExternalViewer(false);
    pause();
    playbackController().saveCurrentPlaybackPosition();
    if (PMMovieRepresentationPrototype* record = PMMovie(playbackController().currentMovieRepresentation()))
        clearMovie(record);
    playbackController().setCurrentMovieRepresentation(Value());
    playbackController().updateEditingControlsForCurrentMovie(true);
    invalidateCurrentOrMonitoredMovieRepresentationAncestors();
    playbackController().setStartPresentingWhenReady(false);
    playbackController().setCurrentMovieIsPlayable(false);
    playbackController().setCurrentMovieTracks(false, playbackController().currentMovieHasVideo());
    clearMoviePlayer();
    playbackController().playerViewContent().setNeedsDisplay();
    Q_EMIT playbackController().updateUserInterfaceRequested();
}

void PMMainController::chooseNoMovieIfMovieRepresentationsContainCurrent(const ArrayPtr& items)
{
    if (!items || items->isEmpty())
        return;
    const Value reference = playbackController().currentMovieRepresentation().isNull() ? playbackController().externalViewerMovieRepresentation() : playbackController().currentMovieRepresentation();
    PMMovieRepresentationPrototype* target = nonProxyRecord(reference);
    QStringList ids;
    bool contains = false;
    for (const Value& v : *items) {
        if (PMLibraryItem* item = PMItem(v))
            ids << item->uniqueLibraryID();
        contains = contains || (target && nonProxyRecord(v) == target);
    }
    if (contains)
        chooseNoMovie();
    PMAutoConvertedAssetsPurge(ids);
}

void PMMainController::chooseGroup(const PMLibraryContainerPtr& container)
{
    if (container)
        Q_EMIT playbackController().selectLibraryItemRequested(Value(container));
    chooseNoMovie();
    Q_EMIT playbackController().updateUserInterfaceRequested();
    showMainWindowIfNotVisible();
}

// ---------------------------------------------------------------------------
// Other applications

bool PMPlaybackController::openWithDefaultApplication(const Value& movie, bool requestConfirmation, bool startPlaying, bool* declined)
{
    if (declined)
        *declined = false;
    PMMovieRepresentationPrototype* record = PMMovie(movie);
    if (!record)
        return false;
    const QString path = record->path();
    if (path.isEmpty() || !platform::pathExists(path))
        return false;
    platform::DesktopApplication application;
    if (!platform::getDefaultApplicationForFile(path, &application) || platform::isOwnApplication(application))
        return false;
    const bool opened = _mc.openURL(path, movie, application.path, requestConfirmation, startPlaying);
    if (declined)
        *declined = externalOpenWasDeclined();
    return opened;
}

void PMPlaybackController::resetPlaybackForTesting()
{
    platform::cancelPreviousPerformRequests(&_mc);
    disconnect(this, &PMPlaybackController::playbackControlsNeedUpdate, this, &PMPlaybackController::updateTimeDisplay);
    if (PMMovieRepresentationPrototype* record = PMMovie(currentMovieRepresentation()))
        clearMovie(record);
    _mc.clearMoviePlayer();
    setCurrentMovieRepresentation(Value());
    setNextMovieRepresentation(Value());
    clearCurrentMovieState();
    setPresenting(false);
    setStartPresentingWhenReady(false);
    setLastWindDate({});
    setVolumeSliderValue(1.0);
    showMuteStateForVolume(1.0);
    clearTimeDisplay();
    setPlaybackControlsAreVisible(false);
    setPlayerControlsPresenter(nullptr);
    setStartApplicationOverride(nullptr);
    setAspectRatioLocked(false);
    setPlayerWindowZoomed(false);
    setMagnificationStep(1.0);
    lastCountedRecord().reset();
}
