// Items the program does not play itself open in another application: the item's own
// (chosen with Open With or found by the viewer rules) or one picked from the Open With
// menu. A player that speaks MPRIS is followed: the durations of a sequence's parts are
// learnt, a preview image the user saved from it is picked up, and near its end the next
// part or the next item of the group follows.
#include "library/model/PMMainController.h"

#include "foundation/NSString+PMHelpManager.h"
#include "foundation/NSString+PMHelpManagerLibraryFiles.h"
#include "foundation/NSString+PMHelpManagerPaths.h"
#include "foundation/PMLSONSerialization.h"
#include "foundation/PMLog.h"
#include "library/model/PMLibraryContainer.h"
#include "library/model/PMMovieRepresentation.h"
#include "platform/FileStatus.h"
#include "platform/Alert.h"
#include "platform/Applications.h"
#include "platform/DelayedPerform.h"
#include "platform/Format.h"
#include "platform/Image.h"
#include "platform/Paths.h"
#include "platform/ImageReading.h"
#include "platform/RegularExpression.h"
#include "platform/ResponderChain.h"
#include "foundation/PMSettingsKeys.h"
#include "platform/ThreadSanitizer.h"
#include "platform/UserDefaults.h"
#include "playback/PMExternalViewerWatch.h"
#include "playback/PMPlaybackController.h"
#include "playback/ExternalViewersInternal.h"

#include <QtConcurrent/QtConcurrentRun>
#include <QtCore/QDateTime>
#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QFutureWatcher>
#include <QtCore/QProcess>
#include <QtCore/QTimer>
#include <QtCore/QUrl>
#include <QtGui/QAction>

#include <algorithm>
#include <cmath>

using platform::Array;
using platform::ArrayPtr;
using platform::Dictionary;
using platform::DictionaryPtr;
using platform::Value;
using namespace externalViewersInternal;

namespace {

// A record counts as a sequence when its path is a folder on disk and it lists at least two files.
// A folder with a single listed file is not one, so openURL hands over the folder path itself.
bool isSequence(PMMovieRepresentationPrototype& record)
{
    return platform::fileStatus(record.path()).isFolder && filePathsOf(record).size() >= 2;
}

// A viewer that shows video is followed over MPRIS after it opens; it gets only the first
// part of a sequence (the watch opens the next ones).
bool isWatchableViewer(const platform::DesktopApplication& application)
{
    // One video type among many is enough: an application that lists "image/png" and "video/mp4"
    // is watchable, one that lists only "image/png" is not.
    for (const QString& type : application.mimeTypes)
        if (type.startsWith(QLatin1String("video/")))
            return true;
    return false;
}

} // namespace

// ---------------------------------------------------------------------------
// Opening elsewhere

// Answers whether the application was started.
bool PMMainController::openURL(const QString& path, const Value& forMovieRepresentation, const QString& withApplicationAtURL,
                               bool requestConfirmation, bool startPlaying)
{
    // openWithDefaultApplication reads this flag after openURL returns, so it is reset before any
    // early return. Only the Cancel path below sets it, which keeps a refusal apart from a
    // failure.
    playbackController().setExternalOpenWasDeclined(false);
    PMMovieRepresentationPrototype* record = PMMovie(forMovieRepresentation);
    DictionaryPtr keptDurations;
    // Opening the item that is already being watched keeps the part durations learnt so far.
    // Originals are compared, so a proxy and its original count as the same item. This has to be
    // read before the old watch ends below.
    if (record && !playbackController().externalViewerMovieRepresentation().isNull()
        && PMMovie(playbackController().externalViewerMovieRepresentation()) && &PMMovie(playbackController().externalViewerMovieRepresentation())->original() == &record->original())
        keptDurations = playbackController().externalViewerDurationsBySequencePath();
    // The old watch ends even if nothing opens afterwards: a missing application, a refused file
    // or a declined question all leave no item followed.
    stopMonitoringExternalViewer();
    if (withApplicationAtURL.isEmpty())
        return false;
    platform::DesktopApplication application;
    if (!installedApplicationAtPath(withApplicationAtURL, &application)) {
        PMLog("cannot open %@ with <%@>: it is not an installed application's desktop entry", path, withApplicationAtURL);
        return false;
    }
    const bool watchable = isWatchableViewer(application);

    QStringList paths;
    // Only the record's own folder path expands into parts. When a single part's path is passed,
    // just that file opens.
    const bool sequence = record && isSequence(*record) && path == record->path();
    if (sequence) {
        paths = filePathsOf(*record);
        if (watchable) {
            // With three parts a video viewer gets only the first;
            // continueFromExternalViewerAsPreflightCheck opens the second and third in turn.
            paths = paths.mid(0, 1);
        } else {
            // The first part decides for all of them. Prefix matching lets "htm" cover "html" too,
            // and parts 1.txt, 2.txt, 3.txt are handed over as 3, 2, 1.
            const QString extension = QFileInfo(paths.first()).suffix().toLower();
            if (extension == QLatin1String("txt") || extension.startsWith(QLatin1String("rtf")) || extension.startsWith(QLatin1String("htm")))
                std::reverse(paths.begin(), paths.end());
        }
    } else {
        paths = {path};
    }
    const QString name = record ? record->displayName() : QFileInfo(path).fileName();
    // This comes before the question below, so the user is not asked about files that will be
    // refused, and their application is not remembered as confirmed.
    if (refuseRunnableFiles(paths, name))
        return false;

    // The question is asked once per application, not per file: the file URL of its desktop entry
    // is kept in the settings, and a later call that finds it there goes straight on.
    if (requestConfirmation) {
        const QString key = QStringLiteral("Confirmed External Applications");
        const QString url = QUrl::fromLocalFile(withApplicationAtURL).toString();
        const ArrayPtr confirmed = settings().arrayForKey(key);
        bool known = false;
        for (const Value& v : confirmed ? *confirmed : Array())
            known = known || v.string() == url;
        if (!known) {
            // The question needs a name to show. Without one nothing opens, and the declined flag
            // stays false because the user was not asked.
            if (application.name.isEmpty())
                return false;
            platform::Alert alert;
            alert.messageText = platform::format("Open in %@?", application.name);
            alert.informativeText = platform::format(
                "Pellis cannot make sense of this file. Do you want to open it in its assigned default app, %@, instead?\n\n"
                "If you'd rather assign a different app for opening this file from within Pellis, you can do so in the Info dialog, "
                "or by setting up default app rules in Pellis's Advanced preferences.",
                application.name);
            alert.buttons = {platform::format("Open in %@", application.name), QStringLiteral("Cancel")};
            alert.style = platform::AlertStyle::Informational;
            // Button 0 is the Open button; every other answer counts as declining.
            if (platform::runAlert(alert).button != 0) {
                playbackController().setExternalOpenWasDeclined(true);
                return false;
            }
            // The list is copied into a new array before the URL is added, so earlier
            // confirmations are kept. It is stored before the application starts, and a failed
            // start does not bring the question back.
            const ArrayPtr updated = Array::make();
            if (confirmed)
                *updated = *confirmed;
            updated->append(Value(url));
            settings().setObject(Value(updated), key);
        }
    }

    QString error;
    if (!startCommandLines(*this, platform::commandLinesForFiles(application, paths), &error)) {
        PMLog("cannot open %@ with <%@>: %@", paths.join(QStringLiteral(", ")), withApplicationAtURL, error);
        return false;
    }
    playbackController().setExternalViewerBundleIdentifier(application.id);
    // "Push-Start: " and the viewer's desktop entry: a viewer that opens files paused is
    // asked to play once its player is on the bus.
    if (startPlaying && !application.id.isEmpty() && settings().boolForKey(prefs::prefixes::PushStart + application.id)) {
        PMMprisPushStart::start(playbackController().externalViewerBusName(), application.id, 30000, this);
    }

    // Without a record no watch begins here. The preflight check relies on this when it opens the
    // next part with a null item and sets up the watch itself.
    if (watchable && record) {
        playbackController().setCheckExternalViewerDuration(true);
        DictionaryPtr durations;
        if (keptDurations) {
            durations = keptDurations;
        } else if (sequence) {
            // Each part starts at 0.0, meaning not yet learnt. The keys are canonical paths, the
            // same form in which the watched file's path is stored.
            durations = Dictionary::make();
            for (const QString& part : filePathsOf(*record))
                durations->setValue(canonical(part), Value(0.0));
        }
        // The watch is recorded even if monitoring does not start below, so the watched item is
        // known either way.
        playbackController().beginExternalViewerWatch(forMovieRepresentation, canonical(paths.first()), durations, QDateTime::currentMSecsSinceEpoch());
        if (shouldMonitorExternalViewer())
            startMonitoringExternalViewer(false);
    }
    return true;
}

// ---------------------------------------------------------------------------
// Watching the viewer

bool PMMainController::shouldMonitorExternalViewer()
{
    // Monitoring is worthwhile if the settings allow continuing after this item, or if a later
    // part of the same sequence is still to come.
    if (playbackController().externalViewerMovieRepresentation().isNull())
        return false;
    if (settings().boolForKey(prefs::keys::ContinueMonitorExternalViewer) && shouldContinueAfterMovieRepresentation(playbackController().externalViewerMovieRepresentation()))
        return true;
    PMMovieRepresentationPrototype* record = PMMovie(playbackController().externalViewerMovieRepresentation());
    if (!record)
        return false;
    QStringList parts = filePathsOf(*record);
    if (parts.size() < 2)
        return false;
    // The watched path was stored in canonical form, so the parts must be converted before they
    // are compared.
    for (QString& part : parts)
        part = canonical(part);
    // With three parts, index 0 or 1 answers true and index 2, the last, answers false. A path
    // that is not among the parts gives -1 and also answers false.
    return parts.indexOf(playbackController().externalViewerFilePath()) >= 0 && parts.indexOf(playbackController().externalViewerFilePath()) < parts.size() - 1;
}

// Does nothing while monitoring is already on or when no item is watched, so a second call cannot
// schedule a second check. The first check runs after 5 seconds, or without delay when immediately
// is set.
void PMMainController::startMonitoringExternalViewer(bool immediately)
{
    if (playbackController().isMonitoringExternalViewer() || playbackController().externalViewerMovieRepresentation().isNull())
        return;
    playbackController().setMonitoringExternalViewer(true);
    platform::performAfterDelay(this, QStringLiteral("monitorExternalViewer"), Value(), immediately ? 0.0 : 5.0, [this] { playbackController().monitorExternalViewer(); });
    invalidateCurrentOrMonitoredMovieRepresentationAncestors();
    Q_EMIT playbackController().updateUserInterfaceRequested();
}

// Halts the checks but keeps the watched item and its durations, so monitoring can start again.
// The ready flag is cleared even if monitoring was already off.
void PMMainController::pauseMonitoringExternalViewer()
{
    playbackController().setMonitoredExternalViewerReadyToContinue(false);
    if (!playbackController().isMonitoringExternalViewer())
        return;
    playbackController().setMonitoringExternalViewer(false);
    if (playbackController().currentMovieRepresentation().isNull())
        invalidateCurrentOrMonitoredMovieRepresentationAncestors();
    // The target, name and argument must match those given to performAfterDelay in
    // startMonitoringExternalViewer, or the pending check would still run.
    platform::cancelPreviousPerformRequests(this, QStringLiteral("monitorExternalViewer"), Value());
    Q_EMIT playbackController().updateApplicationIconRequested();
}

void PMMainController::stopMonitoringExternalViewer()
{
    pauseMonitoringExternalViewer();
    playbackController().endExternalViewerWatch();
}

// Tries the next part of the sequence first, then the next playable sibling. With check set it
// only answers whether there is something to go on to, and opens nothing; actual opening may still
// fail later.
bool PMMainController::continueFromExternalViewerAsPreflightCheck(bool check)
{
    // A copy is held because openURL ends the watch, while the item is still needed afterwards to
    // resume it or to find its sibling.
    const Value watched = playbackController().externalViewerMovieRepresentation();
    PMMovieRepresentationPrototype* record = PMMovie(watched);
    if (!record)
        return false;
    const QStringList parts = filePathsOf(*record);
    if (parts.size() >= 2) {
        qsizetype index = -1;
        // The loop leaves out the last part, which has no successor: with three parts only indexes
        // 0 and 1 can match. On the last part index stays -1 and the sibling is tried.
        for (qsizetype i = 0; i + 1 < parts.size(); ++i)
            if (canonical(parts.at(i)) == playbackController().externalViewerFilePath())
                index = i;
        if (index >= 0) {
            const QString next = parts.at(index + 1);
            // The item's own application wins; otherwise the default for the next part's file is
            // used. If neither exists, control falls through to the sibling.
            QString application = record->applicationPath();
            if (application.isEmpty()) {
                platform::DesktopApplication entry;
                if (platform::getDefaultApplicationForFile(next, &entry))
                    application = entry.path;
            }
            if (!application.isEmpty()) {
                if (check)
                    return true;
                // Both values are read before openURL ends the watch, and are put back once the
                // next part has opened.
                const DictionaryPtr durations = playbackController().externalViewerDurationsBySequencePath();
                const bool checking = playbackController().checkExternalViewerDuration();
                if (openURL(next, Value(), application, true, true)) {
                    // The next part belongs to the same item: keep following it.
                    playbackController().setExternalViewerWatchedItem(watched, canonical(next), durations);
                    playbackController().setCheckExternalViewerDuration(checking);
                    // openURL switched monitoring off, so this call is not turned away as a
                    // repeat. The watched item must be set first, because a null one makes it
                    // return at once.
                    startMonitoringExternalViewer(false);
                    return true;
                }
            }
        }
    }
    const Value sibling = playableSiblingOfMovieRepresentation(watched, 1, nullptr);
    if (sibling.isNull())
        return false;
    if (check)
        return true;
    PMMovieRepresentationPrototype* next = PMMovie(sibling);
    // A still image starts playing only if the slideshow setting asks for it; anything else plays.
    const bool play = !(next && next->isConsideredStillImage()) || settings().boolForKey(prefs::keys::ContinueStartSlideshowAfterMovie);
    return chooseMovieRepresentation(sibling, false, true, play, true);
}

// When neither a part nor a sibling could be opened, the watch is dropped so that the finished
// item is no longer followed.
void PMMainController::continueFromExternalViewer()
{
    if (!continueFromExternalViewerAsPreflightCheck(false))
        stopMonitoringExternalViewer();
}
