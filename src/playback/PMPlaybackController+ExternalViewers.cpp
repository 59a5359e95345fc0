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

// ---------------------------------------------------------------------------
// Viewer rules

ArrayPtr PMPlaybackController::viewerRules()
{
    // The cache holds a pointer that can itself be null, so a failed parse is remembered as well:
    // the text is not parsed, and the error not logged, again on each call while the cached value
    // stands.
    if (_viewerRules)
        return *_viewerRules;
    QString text = settings().stringForKey(prefs::keys::ViewerRules);
    // A setting of nothing but spaces counts as unset and gives the built-in rules. A text that
    // fails to parse does not fall back to them: the caller gets null.
    if (text.trimmed().isEmpty())
        text = PMBuiltInViewerRules();
    QString error;
    ArrayPtr rules = PMParseViewerRules(text, &error);
    if (!rules)
        PMLog("ignoring the viewer rules: %@", error);
    _viewerRules = rules;
    return rules;
}

// ---------------------------------------------------------------------------
// Open With

DictionaryPtr PMPlaybackController::applicationsForMovieRepresentations(const ArrayPtr& items, bool includePellis,
                                                                   QString* getCommonDefaultApplicationPath)
{
    QString common;
    int commonCount = 0; // 0 none seen yet, 1 one common path, 2 they differ
    // Without a value, no file has named an application yet; an empty vector means the files have
    // none in common. The fallback further down depends on that difference.
    std::optional<std::vector<platform::DesktopApplication>> list;
    QSet<QString> askedExtensions;
    for (const Value& v : items ? *items : Array()) {
        PMMovieRepresentationPrototype* record = PMMovie(v);
        if (!record || record->path().isEmpty())
            continue;
        const QString own = record->applicationPath();
        // An empty path takes part in the comparison like any other. One item with its own
        // application and one without therefore differ, and no common default is reported.
        if (commonCount == 0) {
            common = own;
            commonCount = 1;
        } else if (commonCount == 1 && own != common) {
            commonCount = 2;
            common.clear();
        }
        for (const QString& file : filePathsOf(*record)) {
            const QString extension = QFileInfo(file).suffix().toLower();
            // Files sharing an extension are looked up once, by the first of them. A file without
            // an extension has nothing to be grouped by, so it is looked up each time.
            if (!extension.isEmpty()) {
                if (askedExtensions.contains(extension))
                    continue;
                askedExtensions.insert(extension);
            }
            std::vector<platform::DesktopApplication> found = platform::applicationsForFile(file);
            // A file no application claims is passed over; intersecting with its empty answer
            // would wipe out what the other files share.
            if (found.empty())
                continue;
            if (!list) {
                list = std::move(found);
            } else {
                // Keeps only what can open this file too, compared by path. With A and B found for
                // the first extension and B and C for the second, B remains.
                std::erase_if(*list, [&](const platform::DesktopApplication& a) {
                    return std::none_of(found.begin(), found.end(), [&](const platform::DesktopApplication& b) { return a.path == b.path; });
                });
            }
        }
    }
    std::vector<platform::DesktopApplication> applications = list.value_or(std::vector<platform::DesktopApplication>());
    // The items' shared application stands in only when no lookup found anything. It is not added
    // when lookups succeeded but had nothing in common.
    if (!list && commonCount == 1 && !common.isEmpty() && platform::pathExists(common)) {
        platform::DesktopApplication application;
        if (installedApplicationAtPath(common, &application))
            applications.push_back(application);
    }
    // A hex editor for a look at the bytes, when one is installed.
    for (const char* id : {"org.gnome.GHex.desktop", "okteta.desktop", "org.kde.okteta.desktop"}) {
        platform::DesktopApplication hex;
        // An editor that is already listed does not end the search: the next id is tried, and the
        // loop stops after the first one added.
        if (platform::getDesktopApplication(QString::fromLatin1(id), &hex)
            && std::none_of(applications.begin(), applications.end(), [&](const auto& a) { return a.path == hex.path; })) {
            applications.push_back(hex);
            break;
        }
    }
    // Titles become the keys of the result, so two applications of the same name would overwrite
    // each other. Names are counted first, and one that occurs twice gets its path appended in
    // both entries. The program's own entry is left out of the count when it is not shown, so it
    // cannot lengthen another's title.
    QHash<QString, int> nameCounts;
    for (const auto& a : applications)
        if (includePellis || !platform::isOwnApplication(a))
            ++nameCounts[a.name];
    const DictionaryPtr result = Dictionary::make();
    for (const auto& a : applications) {
        if (!includePellis && platform::isOwnApplication(a))
            continue;
        const QString title = nameCounts.value(a.name) > 1
            ? platform::format("%@%@%@", a.name, spacedDashString(), readablePathRepresentationRelativeToPath(a.path, QString(), false, true) + u'/'
                                   + QFileInfo(a.path).fileName())
            : a.name;
        result->setValue(title, Value(a.path));
    }
    // The caller gets an empty string in three cases: no usable item, differing applications, or
    // items that agree on having none of their own.
    if (getCommonDefaultApplicationPath)
        *getCommonDefaultApplicationPath = commonCount == 1 ? common : QString();
    return result->isEmpty() ? nullptr : result;
}

// A single item, with nothing current, goes through the main controller's openURL and is recorded
// as watched. In other cases the files of the chosen items are handed to the application's command
// lines, with no such record.
void PMPlaybackController::openWithApplicationFromMenuItem(QAction* item)
{
    const DictionaryPtr object = platform::menuItemRepresentedObject(item).dictionary();
    if (!object)
        return;
    const QString application = object->value(QStringLiteral("Application")).string();
    const ArrayPtr movies = object->value(QStringLiteral("Movies")).array();
    const QString title = item ? item->text() : QString();
    if (movies && movies->count() == 1 && currentMovieRepresentation().isNull()) {
        const Value movie = movies->at(0);
        PMMovieRepresentationPrototype* record = PMMovie(movie);
        // The last-watched entry and the counter change only if opening succeeded. After a failure
        // the method still returns, without trying the command lines.
        if (record && _mc.openURL(record->path(), movie, application, false, !settings().boolForKey(prefs::keys::DoNotPlayOnOpen))) {
            _mc.addLastWatchedMovieRepresentation(movie, _mc.parentOfLibraryItem(movie));
            _mc.incrementCounterForMovieRepresentation(movie, true);
        }
        return;
    }
    QStringList paths;
    for (const Value& v : movies ? *movies : Array())
        if (PMMovieRepresentationPrototype* record = PMMovie(v))
            paths << filePathsOf(*record);
    platform::DesktopApplication entry;
    QString error = QStringLiteral("no files");
    bool opened = false;
    if (!paths.isEmpty() && !refuseRunnableFiles(paths, QFileInfo(paths.first()).fileName())) {
        if (installedApplicationAtPath(application, &entry))
            opened = startCommandLines(_mc, platform::commandLinesForFiles(entry, paths), &error);
        else
            error = QStringLiteral("not an application's desktop entry");
    }
    if (!opened)
        PMLog("cannot open %@ with <%@>: %@", paths.join(QStringLiteral(", ")), title, error);
}

// Stores the choice in each chosen item and opens nothing. The interface is refreshed once, after
// the last item has been changed.
void PMPlaybackController::alwaysOpenWithApplicationFromMenuItem(QAction* item)
{
    const DictionaryPtr object = platform::menuItemRepresentedObject(item).dictionary();
    if (!object)
        return;
    const QString application = object->value(QStringLiteral("Application")).string();
    const ArrayPtr movies = object->value(QStringLiteral("Movies")).array();
    for (const Value& v : movies ? *movies : Array())
        if (PMMovieRepresentationPrototype* record = PMMovie(v))
            record->setApplicationPath(application);
    Q_EMIT updateUserInterfaceRequested();
}

void PMPlaybackController::filterOpenWithApplicationFromMenuItemSwitch(QAction* item)
{
    if (!item)
        return;
    const QString key = QStringLiteral("Open With: Hidden Applications");
    // The title kept in the property takes precedence; the visible text serves only when that
    // property is empty.
    const QString title = item->property("PMApplicationTitle").toString().isEmpty() ? item->text() : item->property("PMApplicationTitle").toString();
    const ArrayPtr old = settings().arrayForKey(key);
    const ArrayPtr hidden = Array::make();
    // The list is rebuilt without this title and the title is then appended if the item is
    // unchecked, so repeated switching leaves no duplicates. An emptied list removes the key
    // instead of storing an empty array.
    for (const Value& v : old ? *old : Array())
        if (v.string() != title)
            hidden->append(v);
    if (!item->isChecked())
        hidden->append(Value(title));
    if (hidden->isEmpty())
        settings().removeObjectForKey(key);
    else
        settings().setObject(Value(hidden), key);
}

// Does one poll: the settings and the watch's state are read here, the slow work runs on a pool
// thread, and the answer goes to applyExternalViewerState, which schedules the next poll if the
// watch goes on.
void PMPlaybackController::monitorExternalViewer()
{
    if (externalViewerMovieRepresentation().isNull())
        return;
    const bool detect = settings().boolForKey(prefs::keys::ContinueMonitorExternalViewerDetectPreview);
    const QString pattern = settings().stringForKey(prefs::keys::ContinueMonitorExternalViewerDetectPreviewPattern);
    QString directory = settings().stringForKey(prefs::keys::ContinueMonitorExternalViewerDetectPreviewDirectory);
    if (directory.isEmpty())
        directory = QStringLiteral("~/Desktop");
    directory = platform::stringByExpandingTildeInPath(directory);
    const qint64 since = externalViewerPreviewNewerThanMSecs();
    const QString desktopId = externalViewerBundleIdentifier();
    const QString watched = externalViewerFilePath();
    // Copied into a local like the other inputs, so that the worker's lambda captures values and
    // not this, and does not read the controller's members from another thread.
    const auto queryOverride = _externalViewerStateOverride;
    const QString busName = externalViewerBusName();
    // Remembers which watch this poll belongs to; the number is compared again when the answer
    // arrives.
    const quint64 serial = externalViewerWatchSerial();
    struct Answer {
        ExternalViewerState state;
        platform::ImagePtr image;
        qint64 imageMadeMSecs = 0;
    };
    auto* watcher = new QFutureWatcher<Answer>(&_mc);
    // Connected before setFuture, so a quickly finished future cannot be missed. With the main
    // controller as context and as the watcher's parent, the handler runs on that object's thread
    // and goes away with it.
    QObject::connect(watcher, &QFutureWatcherBase::finished, &_mc, [this, watcher, serial] {
        const Answer answer = watcher->result();
        watcher->deleteLater();
        // A late answer of an earlier watch says nothing about this one: it would stop it
        // or give this movie the other one's picture.
        if (serial != externalViewerWatchSerial()) {
            noteExternalViewerAnswer();
            return;
        }
        // The picture taken is not taken again by the next polls; only a newer one is.
        if (answer.image)
            noteExternalViewerPreviewTaken(answer.imageMadeMSecs);
        applyExternalViewerState(answer.state, answer.image);
    });
    watcher->setFuture(QtConcurrent::run(platform::carried([=]() -> Answer {
        Answer answer;
        // The pick-up comes before the state query, so it also happens when an override supplies
        // the state or the player no longer answers.
        if (detect && !pattern.isEmpty())
            answer.image = PMPickUpExternalViewerPreview(directory, pattern, since, &answer.imageMadeMSecs);
        if (queryOverride) {
            answer.state = queryOverride();
            return answer;
        }
        const PMMprisState mpris = PMQueryMprisPlayer(busName, desktopId, watched);
        answer.state.answered = mpris.answered;
        answer.state.path = mpris.path;
        answer.state.position = mpris.position;
        answer.state.duration = mpris.duration;
        answer.state.isPlaying = mpris.isPlaying;
        return answer;
    })));
}

// Takes the poll's answer in a fixed order: picture, durations, then whether to poll again, go on
// to the next part or item, or end the watch.
void PMPlaybackController::applyExternalViewerState(const ExternalViewerState& state, const platform::ImagePtr& pickedUpPreview)
{
    noteExternalViewerAnswer();
    PMMovieRepresentationPrototype* record = PMMovie(externalViewerMovieRepresentation());
    if (!record)
        return;
    // Done before the check for an answer, so a picture saved just before the player quit still
    // reaches the item.
    if (pickedUpPreview)
        record->setPosterImage(pickedUpPreview);
    if (!state.answered) {
        _mc.stopMonitoringExternalViewer();
        return;
    }
    // A length that is not finite or below a second says nothing (a player that has not
    // read the file yet): the file still counts, but not its end.
    const bool known = !state.path.isEmpty() && std::isfinite(state.duration) && state.duration >= 1 && std::isfinite(state.position);
    // With unknown times both stay false and the delay stays at five seconds, so a player still
    // loading the watched file is simply asked again.
    bool ended = false, nearEnd = false;
    double delay = 5.0;
    if (known) {
        if (!state.isPlaying) {
            // A player that stands still within the last two seconds has finished: with a length
            // of 100, 98.5 counts as ended and 98 does not.
            ended = state.position > state.duration - 2;
        } else {
            // The last tenth counts as near the end: for 600 seconds, from just after 540. A
            // paused player leaves this false, wherever it stands.
            nearEnd = (state.duration - state.position) / state.duration < 0.1;
            // Aims half a second past the expected end, within limits: 3 seconds left give 3.5,
            // 100 left give 5, and a position at or beyond the end gives 0.5.
            delay = std::max(0.5, std::min(state.duration - state.position + 0.5, 5.0));
        }
    }
    const QString shown = state.path.isEmpty() ? QString() : canonical(state.path);

    // Durations of the parts (or the file), once all are known.
    if (_checkExternalViewerDuration && known) {
        if (externalViewerDurationsBySequencePath()) {
            // A file outside the sequence ends the learning of durations, so a foreign length
            // never enters the sum.
            if (!externalViewerDurationsBySequencePath()->contains(shown)) {
                _checkExternalViewerDuration = false;
            } else {
                // Only a part still at zero is filled in; a length once learnt is not replaced by
                // later polls.
                if (externalViewerDurationsBySequencePath()->value(shown).toDouble() == 0)
                    externalViewerDurationsBySequencePath()->setValue(shown, Value(state.duration));
                double sum = 0;
                bool complete = true;
                for (const QString& key : externalViewerDurationsBySequencePath()->keys()) {
                    const double d = externalViewerDurationsBySequencePath()->value(key).toDouble();
                    complete = complete && d > 0;
                    sum += d;
                }
                // The item's duration is set only once every part has a length: 1800.4 and 1200.3
                // give 3000.7, stored as 3001. Until then the flag stays set and later polls go on
                // filling in parts.
                if (complete && sum >= 1) {
                    _checkExternalViewerDuration = false;
                    if (record->duration() != std::llround(sum)) {
                        record->setDuration(std::llround(sum));
                        _mc.updateLibrary();
                    }
                }
            }
        } else {
            // For a single file one usable length settles the matter, even when the player shows
            // another file; in that case the item's duration is left alone.
            _checkExternalViewerDuration = false;
            if (shown == externalViewerFilePath() && record->duration() != std::llround(state.duration)) {
                record->setDuration(std::llround(state.duration));
                _mc.updateLibrary();
            }
        }
    }

    if (!isMonitoringExternalViewer() || !_mc.shouldMonitorExternalViewer()) {
        _mc.pauseMonitoringExternalViewer();
        return;
    }
    if (!ended && !shown.isEmpty() && shown == externalViewerFilePath()) {
        // The preflight check is asked only near the end. Its result is kept because the next poll
        // may find the player already closed to this file or showing another, and then this flag
        // decides whether to continue.
        setMonitoredExternalViewerReadyToContinue(nearEnd && _mc.continueFromExternalViewerAsPreflightCheck(true));
        setExternalViewerNextPollDelay(delay);
        platform::performAfterDelay(&_mc, QStringLiteral("monitorExternalViewer"), Value(), delay, [this] { monitorExternalViewer(); });
        Q_EMIT updateApplicationIconRequested();
        return;
    }
    // Reached when the file has ended or the player no longer shows it. Leaving it midway, with
    // neither the end seen nor the flag set, ends the watch without continuing.
    if (!isMonitoredExternalViewerReadyToContinue() && !ended) {
        _mc.stopMonitoringExternalViewer();
        return;
    }
    // A player that has moved on to another file is continued from only if the setting for this
    // viewer allows it. One that reports no path is not a mismatch and passes.
    if (!shown.isEmpty() && shown != externalViewerFilePath()
        && !settings().boolForKey(prefs::prefixes::ContinueOnMismatch + externalViewerBundleIdentifier())) {
        _mc.stopMonitoringExternalViewer();
        return;
    }
    if (!_mc.continueFromExternalViewerAsPreflightCheck(false))
        _mc.stopMonitoringExternalViewer();
}
