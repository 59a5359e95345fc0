// Everything the outside world hands the program to open: files and URLs (open requests,
// the Open and Add panels, the Open URL window, the URL scripting command), the library
// a path names, and the two small texts that name a movie or a selection from outside:
// the playback URL of the program's own scheme and the focus string.
//
// Requests from outside are untrusted: every length is bounded, only the program's own
// scheme (and its predecessor's) with the hosts "play" and "open" reaches a movie, a web
// address is added only after the user agreed, and other schemes are refused.
#include "library/model/PMMainController.h"
#include "library/maintenance/PMImportController.h"
#include "library/maintenance/PMLibraryLifecycle.h"
#include "library/maintenance/PMLibraryServices.h"
#include "library/maintenance/PMLibraryUpkeep.h"
#include "library/maintenance/PMMaintenanceWindowDelegate.h"

#include "foundation/NSString+PMHelpManagerFileNames.h"
#include "foundation/PMFunctions.h"
#include "foundation/PMLog.h"
#include "library/maintenance/PMPlaybackDelegate.h"
#include "library/model/PMActionTable.h"
#include "library/model/PMLibraryItemArrays.h"
#include "library/model/PMLibraryWindowState.h"
#include "library/model/PMMovieRepresentation.h"
#include "library/model/PMSortLibraryItems.h"
#include "platform/FileStatus.h"
#include "platform/Alert.h"
#include "platform/DelayedPerform.h"
#include "platform/Queues.h"
#include "foundation/PMSettingsKeys.h"
#include "platform/UserDefaults.h"
#include "library/model/PMMovie.h"
#include "library/maintenance/OpenInternal.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QMimeData>
#include <QtCore/QUrl>
#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>
#include <QtCore/QStandardPaths>
#include <QtCore/QThread>

#include <algorithm>
#include <memory>
#include <optional>
#include <cmath>

using platform::Array;
using platform::ArrayPtr;
using platform::Value;
using namespace openInternal;

namespace {

// Longer requests are refused: no URL or focus string of the program comes near these.
constexpr qsizetype kMaximumURLLength = 8192;
constexpr qsizetype kMaximumFocusLength = 64 * 1024;

platform::UserDefaults& defaults()
{
    return platform::UserDefaults::standard();
}

bool playsOnOpen()
{
    return !defaults().boolForKey(prefs::keys::DoNotPlayOnOpen);
}

bool isOwnScheme(const QString& scheme)
{
    const QString lower = scheme.toLower();
    return lower == QLatin1String("pellis") || lower == QLatin1String("quentor");
}

bool isPlaybackHost(const QString& host)
{
    const QString lower = host.toLower();
    return lower == QLatin1String("play") || lower == QLatin1String("open");
}

bool isWebScheme(const QString& scheme)
{
    const QString lower = scheme.toLower();
    return lower == QLatin1String("http") || lower == QLatin1String("https");
}

// The integer at the start of the text (after blanks, with an optional sign); none
// without one, or when it lies beyond the range of 64 bits.
std::optional<long long> leadingInteger(const QString& text)
{
    const QString trimmed = text.trimmed();
    qsizetype end = 0;
    if (end < trimmed.size() && (trimmed[end] == u'-' || trimmed[end] == u'+'))
        ++end;
    while (end < trimmed.size() && trimmed[end].isDigit() && trimmed[end].unicode() < 128)
        ++end;
    bool ok = false;
    const long long value = trimmed.left(end).toLongLong(&ok);
    return ok ? std::optional<long long>(value) : std::nullopt;
}

Value arrayOfStrings(const QStringList& strings)
{
    auto array = Array::make();
    for (const QString& s : strings)
        array->append(Value(s));
    return Value(array);
}

bool isLibrarySettingsFolderName(const QString& name)
{
    return name == QLatin1String("Pellis") || name == QLatin1String("Quentor") || name == QLatin1String("Pellis.library")
        || name == QLatin1String("Quentor.library");
}

QString parentFolder(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(u'/');
    if (slash < 0)
        return {};
    return slash == 0 ? QStringLiteral("/") : path.left(slash);
}

} // namespace

void PMInstallLibraryServices()
{
    // Records that are told to go to a time ask the controller to choose them.
    PMMovieRepresentationServices::shared().chooseMovieRepresentation = [](PMMovieRepresentationPrototype& record, bool startPlaying) {
        PMMainController::mainController().chooseMovieRepresentation(Value(record.sharedRecord()), false, true, startPlaying, false);
    };
    // Records look for a file gone from its place at the same place under the other
    // library folders, and the rebuild repairs paths with them.
    PMMovieRepresentationServices::shared().libraryPaths = [] { return PMMainController::mainController().libraryPaths(); };
    // Records name their pictures in the library's image folders.
    PMMovieRepresentationServices::shared().imageFolder = [](const QString& name) { return PMMainController::mainController().libraryLifecycle().imageFolder(name); };
    // Automatic names and the tag editor's values decode their meta references here.
    PMMovieRepresentationServices::shared().decodeMetaReferencesInString = [](const QString& string, PMMovieRepresentationPrototype* movie,
                                                                              const QString& defaultImport, bool useCache, bool usePrettyButBrokenCSV,
                                                                              qsizetype index, QSet<QString>* decodedLowercaseTagNames) {
        return PMMainController::mainController().decodeMetaReferencesInString(string, movie, defaultImport, useCache, usePrettyButBrokenCSV, index,
                                                                               decodedLowercaseTagNames);
    };
    PMMovieRepresentationServices::shared().decodeMetaReferencesInStrings = [](const QStringList& strings, PMMovieRepresentationPrototype* movie,
                                                                               const QString& defaultImport, qsizetype index) {
        return PMMainController::mainController().decodeMetaReferencesInStrings(strings, movie, defaultImport, index);
    };
    // A search over several selected items takes them from the window.
    PMMainController& controller = PMMainController::mainController();
    controller.libraryWindowState().setSelectedLibraryItemsHandler(
        [&controller] { return controller.libraryUpkeep().maintenanceWindow().selectedLibraryItems(); });
    // The controller's menu items are validated by the commands, through the window.
    controller.actions().setCommandsValidator([&controller](QAction* item) { return controller.libraryUpkeep().maintenanceWindow().validateMainMenuItem(item); });
    // The image loader's pending saves and searches count on the launcher badge; the badge is
    // the main thread's.
    PMMovieRepresentationServices::shared().updateApplicationIconWithCrawlDelta = [](int delta) {
        QCoreApplication* app = QCoreApplication::instance();
        if (!app || QCoreApplication::closingDown())
            return; // work that ends as the program ends has nobody to show it to
        if (QThread::currentThread() == app->thread())
            PMMainController::mainController().updateApplicationIconWithCrawlDelta(delta);
        else
            QMetaObject::invokeMethod(app, [delta] { PMMainController::mainController().updateApplicationIconWithCrawlDelta(delta); }, Qt::QueuedConnection);
    };
}

// ---------------------------------------------------------------------------
// Open requests

// Plays a playback URL, changes to the library a path names, or adds the files (or web
// URLs) to the temporary storage and chooses the first one.
void PMMainController::openURLs(const QList<QUrl>& urls, const QStringList& paths)
{
    QStringList pathList = paths;
    QList<QUrl> acceptedURLs;
    bool hasWebURLs = false;
    if (!urls.isEmpty()) {
        QStringList filePaths;
        for (const QUrl& url : urls) {
            if (chooseMovieRepresentationFromPlaybackURL(url))
                return;
            if (url.isLocalFile()) {
                filePaths.append(url.toLocalFile());
                acceptedURLs.append(url);
            } else if (isWebScheme(url.scheme())) {
                hasWebURLs = true;
                acceptedURLs.append(url);
            } else {
                // A playback URL of no known movie, or a scheme nothing here can play.
                PMLog("ignoring URL <%@>", forLog(url.toString()));
            }
        }
        pathList = filePaths;
    }

    bool failedToSwitch = false;
    for (const QString& path : pathList) {
        const std::optional<QString> location = libraryLocationFromPath(path);
        if (!location)
            continue;
        if (setLibraryLocation(*location))
            return;
        failedToSwitch = true;
    }
    if (failedToSwitch) {
        PMLog("failed to switch to library: %@", arrayOfStrings(pathList));
        platform::beep();
        return;
    }

    platform::dispatchAsyncMain([this, acceptedURLs, pathList, hasWebURLs] {
        QList<QUrl> movieURLs;
        Array collectedItems;
        // Only files that are there: a record of a name that names nothing helps nobody.
        auto exists = [](const QString& path) {
            if (platform::pathExists(path))
                return true;
            PMLog("cannot open <%@>: no such file", forLog(path));
            return false;
        };
        if (hasWebURLs) {
            QList<QUrl> present;
            for (const QUrl& url : acceptedURLs)
                if (!url.isLocalFile() || exists(url.toLocalFile()))
                    present.append(url);
            addMovieURLs(movieURLs, present);
        } else {
            QStringList existingPaths;
            for (const QString& path : pathList)
                if (exists(path))
                    existingPaths.append(path);
            platform::Dictionary existing;
            for (auto it = libraryIndex().movieRepresentationsByPath().cbegin(); it != libraryIndex().movieRepresentationsByPath().cend(); ++it)
                existing.setValue(it.key(), Value(it.value()));
            addMovieURLsFromPaths(movieURLs, existingPaths, QString(), &existing, &collectedItems);
        }
        if (movieURLs.isEmpty()) {
            platform::beep();
            return;
        }
        std::stable_sort(movieURLs.begin(), movieURLs.end(),
                         [](const QUrl& a, const QUrl& b) { return PMCompareURLsByAbsoluteString(a, b) < 0; });
        libraryUpkeep().maintenanceWindow().freezeSelections();
        const PMLibraryContainerPtr temporary = temporaryStorage();
        if (defaults().boolForKey(prefs::keys::ForgetPlaylistOnAddHidden) && temporary && !temporary->rawChildren()->isEmpty())
            temporary->rawChildren()->removeAll();

        Array collectedMovies;
        const bool placed = addLibraryItems(collectedItems.isEmpty() ? ArrayPtr() : std::make_shared<Array>(collectedItems.values()), movieURLs,
                                            temporary ? temporary->rawChildren() : ArrayPtr(), -1, &collectedMovies);
        updateLibrary();
        saveLibrarySoon();

        const QUrl& first = movieURLs.first();
        Value movie;
        if (first.isLocalFile()) {
            if (PMMovieRepresentationOriginalPtr original =
                    libraryIndex().movieRepresentationsByPath().value(first.toLocalFile().normalized(QString::NormalizationForm_C)))
                movie = Value(original);
        } else {
            // A web address has no path to look up: its new record is among those placed.
            for (const Value& candidate : collectedMovies.values())
                if (PMMovieRepresentationPrototype* record = PMMovie(candidate); record && record->URL() == first) {
                    movie = record->nonProxySelf();
                    break;
                }
        }
        if (!movie.isNull() && chooseMovieRepresentation(movie, false, true, playsOnOpen(), false)) {
            libraryUpkeep().maintenanceWindow().releaseFrozenSelections();
            return;
        }
        if (!placed)
            platform::beep();
        libraryUpkeep().maintenanceWindow().unfreezeSelections();
        showMainWindowIfNotVisible();
    });
}

// The library folder a path names (nothing: no library file; empty: no usable folder).
std::optional<QString> PMMainController::libraryLocationFromPath(const QString& givenPath)
{
    QString path = givenPath;
    while (path.size() > 1 && path.endsWith(u'/'))
        path.chop(1);
    if (path.isEmpty())
        return std::nullopt;
    if (path.endsWith(QLatin1String("/Pellis.library")) || path.endsWith(QLatin1String("/Quentor.library"))) {
        if (!platform::fileStatus(path).isFolder)
            return QString(QLatin1String(""));
        const QString parent = parentFolder(path);
        return platform::fileStatus(parent).isFolder ? parent : QString(QLatin1String(""));
    }
    const QString extension = QFileInfo(path).suffix().toLower();
    if (extension != QLatin1String("libraryindex") && extension != QLatin1String("pellislibrary") && extension != QLatin1String("quentorlibrary"))
        return std::nullopt;
    // The index of the current layout lies in "Pellis.library"; older layouts kept it in
    // a folder "Pellis" or "Quentor".
    const QString folder = parentFolder(path);
    if (!isLibrarySettingsFolderName(QFileInfo(folder).fileName()))
        return QString(QLatin1String(""));
    const QString library = parentFolder(folder);
    return !library.isEmpty() && platform::fileStatus(library).isFolder ? library : QString(QLatin1String(""));
}

// A URL handed over from outside (the URL scripting command, the scheme handler).
void PMMainController::handleURLString(const QString& string)
{
    if (!libraryLifecycle().didFinishLaunching()) {
        platform::performAfterDelay(this, QStringLiteral("handleURLString"), Value(string), kStartUpRetryDelay,
                                    [this, string] { handleURLString(string); });
        return;
    }
    if (string.size() > kMaximumURLLength) {
        PMLog("ignoring URL request of %ld characters", long(string.size()));
        platform::beep();
        return;
    }
    const QUrl url(string.trimmed(), QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty()) {
        PMLog("ignoring URL request <%@>: not a URL", forLog(string));
        platform::beep();
        return;
    }
    const QString scheme = url.scheme().toLower();
    if (isOwnScheme(scheme)) {
        if (!isPlaybackHost(url.host()) || !chooseMovieRepresentationFromPlaybackURL(url)) {
            PMLog("ignoring URL request <%@>: no such movie", forLog(string));
            platform::beep();
        }
        return;
    }
    if (scheme == QLatin1String("file")) {
        const QString path = url.toLocalFile();
        if (!isAcceptablePathFromOtherProcess(path)) {
            PMLog("refusing to open <%@>", forLog(string));
            platform::beep();
            return;
        }
        openURLs({}, {path});
        return;
    }
    if (!isWebScheme(scheme)) {
        PMLog("ignoring URL request <%@>: unsupported scheme", forLog(string));
        platform::beep();
        return;
    }
    // Any web page can hand the program a URL: nothing from the web is added and played
    // unless the user agrees.
    platform::Alert alert;
    alert.messageText = QCoreApplication::translate("PMMainController", "Add this web address to the temporary storage and play it?");
    alert.informativeText = forLog(url.toDisplayString());
    alert.buttons = {QCoreApplication::translate("PMMainController", "Add and Play"),
                     QCoreApplication::translate("PMMainController", "Cancel")};
    if (platform::runAlert(alert).button != 0)
        return;
    openURLs({url}, {});
}

bool PMMainController::chooseMovieRepresentationFromPlaybackURL(const QUrl& url)
{
    if (!isOwnScheme(url.scheme()) || !isPlaybackHost(url.host()))
        return false;
    // Encoded: an escaped slash stays inside its component (and matches no ID).
    const QString path = url.path(QUrl::FullyEncoded);
    if (path.size() < 2 || path.size() > kMaximumURLLength)
        return false;
    const QStringList components = path.toUpper().split(u'/');
    if (components.size() != 4)
        return false;
    const Value movie = movieRepresentationWithUniqueLibraryID(components[2], components[1]);
    PMMovieRepresentationPrototype* record = PMMovie(movie);
    if (!record)
        return false;
    if (const PMLibraryContainerPtr parent = parentOfLibraryItem(movie))
        libraryUpkeep().maintenanceWindow().selectLibraryItem(Value(parent));
    // Only a position inside the movie replaces the stored one; 0 (the link of a movie
    // that was not playing) means "from the start".
    const std::optional<long long> seconds = leadingInteger(components[3]);
    if (seconds && *seconds >= 0 && *seconds < record->durationIfCached(true)) {
        record->userSettings()->setValue(QStringLiteral("Last Playback: Position"), Value(double(*seconds)));
        record->userSettings()->setValue(QStringLiteral("Last Playback: Resume Regardless Once"), Value(true));
    }
    return chooseMovieRepresentation(movie, false, true, url.host().toLower() == QLatin1String("play"), false);
}

void PMMainController::copyPlaybackURLViaMenuItem(int menuItemTag)
{
    const ArrayPtr movies = libraryUpkeep().maintenanceWindow().cachedInfoMovieRepresentationsSorted(true);
    if (!movies || movies->count() != 1 || !PMMovie(movies->at(0))) {
        platform::beep();
        return;
    }
    const Value movie = movies->at(0);
    PMMovieRepresentationPrototype* record = PMMovie(movie);
    long long seconds = 0;
    if (PMMovie(playingMovies().currentMovieRepresentation()) && PMMovie(record->nonProxySelf()) == PMMovie(PMMovie(playingMovies().currentMovieRepresentation())->nonProxySelf())
        && currentMovieRepresentationHasRelevantDuration())
        seconds = (long long)std::floor(std::max(0.0, playbackDelegate().timeSliderCurrentTime()));
    const PMLibraryContainerPtr parent = parentOfLibraryItem(movie);
    const QString host = menuItemTag >= 10 && menuItemTag <= 19 ? QStringLiteral("open") : QStringLiteral("play");
    const QString url = PMLibraryLifecycle::playbackURLString(host, parent ? parent->uniqueLibraryID() : QString(), record->uniqueLibraryID(), seconds);

    QClipboard* clipboard = qobject_cast<QGuiApplication*>(QCoreApplication::instance()) ? QGuiApplication::clipboard() : nullptr;
    if (!clipboard) {
        platform::beep();
        return;
    }
    if (menuItemTag % 10 == 1) {
        QString label = record->displayName();
        if (seconds >= 1)
            label = platform::format("%@ (%@)", label, PMDurationString(double(seconds)));
        // Brackets in a name would end the link text early.
        label.replace(QLatin1String("\\"), QLatin1String("\\\\")).replace(QLatin1String("["), QLatin1String("\\[")).replace(QLatin1String("]"), QLatin1String("\\]"));
        clipboard->setText(platform::format("[%@](%@)", label, url));
        return;
    }
    auto* mime = new QMimeData;
    mime->setUrls({QUrl(url)});
    mime->setText(url);
    clipboard->setMimeData(mime);
}

bool PMMainController::currentMovieRepresentationHasRelevantDuration()
{
    PMMovieRepresentationPrototype* current = PMMovie(playingMovies().currentMovieRepresentation());
    return playbackDelegate().playerViewHasMoviePlayer() && playbackDelegate().timeSliderDuration() > 0 && current
        && current->movieRepresentationValues().frameImageMovieRepresentations.empty();
}

// ---------------------------------------------------------------------------
// The focus

Value PMMainController::focusCurrentMovieRepresentationAtTimestamp(long long* getTimestamp)
{
    if (getTimestamp)
        *getTimestamp = 0;
    if (playingMovies().currentMovieRepresentation().isNull() || !playbackDelegate().playerView())
        return {};
    PMMaintenanceWindowDelegate& window = libraryUpkeep().maintenanceWindow();
    QWidget* playerWindow = window.windowOf(playbackDelegate().playerView());
    if (!playerWindow || !window.isWindowVisible(playerWindow))
        return {};
    const QList<QWidget*> windows = libraryLifecycle().orderedWindows();
    const qsizetype playerIndex = windows.indexOf(playerWindow);
    if (playerIndex < 0)
        return {};
    QWidget* mainWindow = window.mainWindow();
    const qsizetype mainIndex = mainWindow ? windows.indexOf(mainWindow) : -1;
    // A movie playing inside the main window is never the focus.
    if (mainIndex >= 0 && playerIndex >= mainIndex)
        return {};
    if (getTimestamp)
        *getTimestamp = playbackDelegate().playerViewHasMoviePlayer() ? (long long)std::floor(std::max(0.0, playbackDelegate().playerCurrentTime())) : 0;
    return playingMovies().currentMovieRepresentation();
}

QString PMMainController::currentFocus()
{
    long long seconds = 0;
    const Value movie = focusCurrentMovieRepresentationAtTimestamp(&seconds);
    if (PMMovieRepresentationPrototype* record = PMMovie(movie)) {
        QString focus;
        if (const PMLibraryContainerPtr parent = parentOfLibraryItem(movie))
            focus = parent->uniqueLibraryID() + QStringLiteral(">>");
        focus += record->uniqueLibraryID() + platform::format("@%ld", seconds);
        PMMaintenanceWindowDelegate& window = libraryUpkeep().maintenanceWindow();
        return focus + QStringLiteral("||") + window.windowTitle(window.windowOf(playbackDelegate().playerView()));
    }
    QStringList ids;
    for (const Value& item : libraryLifecycle().keptSelectedLibraryItems() ? libraryLifecycle().keptSelectedLibraryItems()->values() : std::vector<Value>())
        if (PMLibraryContainer* container = PMContainer(item))
            ids.append(container->uniqueLibraryID());
    PMMaintenanceWindowDelegate& window = libraryUpkeep().maintenanceWindow();
    QWidget* mainWindow = window.mainWindow();
    return ids.join(u'|') + QStringLiteral("||") + (mainWindow ? window.windowTitle(mainWindow) : QString());
}

void PMMainController::restoreFocus(const QString& focus)
{
    if (focus.size() > kMaximumFocusLength) {
        PMLog("ignoring focus of %ld characters", long(focus.size()));
        platform::beep();
        return;
    }
    const QStringList entries = focus.section(QStringLiteral("||"), 0, 0).split(u'|', Qt::SkipEmptyParts);
    auto containers = Array::make();
    for (const QString& entry : entries) {
        const QStringList parts = entry.split(QStringLiteral(">>"));
        QString containerID;
        QString rest = entry;
        if (parts.size() >= 2) {
            containerID = parts[parts.size() - 2];
            rest = parts.last();
        }
        const QStringList movieParts = rest.split(u'@');
        if (movieParts.size() == 2) {
            const Value movie = movieRepresentationWithUniqueLibraryID(movieParts[0], containerID);
            if (PMMovieRepresentationPrototype* record = PMMovie(movie)) {
                // A position from outside counts only inside the movie's known length (as
                // a playback URL's does); before the start, past the end, or with the length
                // not known yet, the movie starts from the beginning.
                const long long asked = leadingInteger(movieParts[1]).value_or(0);
                const double seconds = asked > 0 && asked < record->durationIfCached(true) ? double(asked) : 0;
                record->goToTimestamp(seconds, playsOnOpen());
                return;
            }
        }
        const QString id = movieParts.size() == 2 ? movieParts[0] : rest;
        if (const PMLibraryContainerPtr container = libraryIndex().containersByID().value(id))
            containers->append(Value(container));
    }
    if (!containers->isEmpty()) {
        libraryUpkeep().maintenanceWindow().selectLibraryItems(containers);
        libraryLifecycle().bringMainWindowToFront();
    }
}

// ---------------------------------------------------------------------------
// Windows and panels

void PMMainController::openURLOK(QObject*)
{
    libraryUpkeep().maintenanceWindow().hideOpenURLPanel();
    QList<QUrl> urls;
    for (const QString& line : libraryUpkeep().maintenanceWindow().openURLPanelText().split(u'\n')) {
        const QString trimmed = line.trimmed();
        if (trimmed.isEmpty())
            continue;
        const QUrl url(trimmed, QUrl::StrictMode);
        const QString scheme = url.scheme().toLower();
        if (!url.isValid() || !(isOwnScheme(scheme) || isWebScheme(scheme) || scheme == QLatin1String("file"))) {
            PMLog("ignoring URL <%@>: not a URL the program can open", forLog(trimmed));
            continue;
        }
        urls.append(url);
    }
    openURLs(urls, {});
}

void PMMainController::openFile(int senderTag)
{
    const bool add = senderTag == 1;
    const QString word = add ? QCoreApplication::translate("PMMainController", "Add") : QCoreApplication::translate("PMMainController", "Open");
    QList<QUrl> urls;
    if (importController().chooseFilesOverride()) {
        urls = importController().chooseFilesOverride()(word);
    } else {
        // Files and folders: a folder opened or added brings the movies inside it. The
        // panel starts where the movies are: the library's folders, else the user's videos
        // folder.
        QStringList starts = libraryPaths();
        starts.append(QStandardPaths::writableLocation(QStandardPaths::MoviesLocation));
        urls = libraryUpkeep().maintenanceWindow().chooseFilesAndFolders(word, starts);
    }
    if (urls.isEmpty())
        return;
    if (!add) {
        openURLs(urls, {});
        return;
    }
    if (!importController().dropFileURLsForAdd()) {
        // The import of a drop, into the downloads container.
        importController().setDropFileURLsForAdd([this](const QList<QUrl>& chosen) {
            const PMLibraryContainerPtr downloads = downloadsContainer();
            return downloads && dropFileURLs(chosen, nullptr, -1, downloads->rawChildren(), downloads, false);
        });
    }
    if (!importController().dropFileURLsForAdd()(urls))
        platform::beep();
}

// ---------------------------------------------------------------------------
// Choosing movies

void PMMainController::chooseMovieRepresentationFromMenuItem(const Value& representedObject, int menuItemTag)
{
    if (!PMMovie(representedObject))
        return;
    if (menuItemTag == 1)
        if (const PMLibraryContainerPtr parent = parentOfLibraryItem(representedObject))
            libraryUpkeep().maintenanceWindow().selectLibraryItem(Value(parent));
    chooseMovieRepresentation(representedObject, false, true, playsOnOpen(), false);
}

// Continues with the movie that playback set when the current one ended.
void PMMainController::chooseNextMovieRepresentation()
{
    const Value next = playingMovies().nextMovieRepresentation();
    playingMovies().setNextMovieRepresentation(Value());
    PMMovieRepresentationPrototype* nextRecord = PMMovie(next);
    PMMovieRepresentationPrototype* current = PMMovie(playingMovies().currentMovieRepresentation());
    if (!nextRecord || !current)
        return;
    const bool startPlaying = current->isConsideredStillImage() || !nextRecord->isConsideredStillImage()
        || defaults().boolForKey(prefs::keys::ContinueStartSlideshowAfterMovie);
    chooseMovieRepresentation(next, false, false, startPlaying, true);
    playbackDelegate().updatePlaybackControls();
}

// Without a handler (the playback part's) the movie simply becomes the current one.
bool PMMainController::chooseMovieRepresentation(const Value& movie, bool withDefaultApplication, bool changeSelection, bool startPlaying,
                                                 bool byContinuing)
{
    if (playbackDelegate().chooseMovieRepresentationHandler())
        return playbackDelegate().chooseMovieRepresentationHandler()(movie, withDefaultApplication, changeSelection, startPlaying, byContinuing);
    if (!PMMovie(movie))
        return false;
    playingMovies().setCurrentMovieRepresentation(movie);
    return true;
}

void PMMainController::showMainWindowIfNotVisible()
{
    PMMaintenanceWindowDelegate& window = libraryUpkeep().maintenanceWindow();
    if (QWidget* mainWindow = window.mainWindow(); mainWindow && !window.isWindowVisible(mainWindow))
        libraryLifecycle().bringMainWindowToFront();
}

// The library holds the main window, but only the window layer knows it as a widget.
QWidget* PMMainController::mainWindow() const
{
    return const_cast<PMMainController*>(this)->libraryUpkeep().maintenanceWindow().mainWindow();
}
