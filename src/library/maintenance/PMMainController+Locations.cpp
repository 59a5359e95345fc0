// Where a library lives: the main library folder and its fallbacks, the known libraries,
// the supplementary library folders, the settings folder (with the move of the older
// layouts into place), the names of the index files and the image folders.
#include "library/model/PMMainController.h"
#include "library/model/PMLibrarySeries.h"
#include "library/maintenance/PMImportController.h"
#include "library/maintenance/PMLibraryLifecycle.h"
#include "library/maintenance/PMLibraryUpkeep.h"
#include "library/maintenance/PMMaintenanceWindowDelegate.h"

#include "foundation/NSString+PMHelpManagerFileNames.h"
#include "foundation/NSString+PMHelpManagerPaths.h"
#include "foundation/PMLog.h"
#include "library/maintenance/PMPlaybackDelegate.h"
#include "library/model/PMCachedSettings.h"
#include "library/model/PMLibraryFileRules.h"
#include "platform/FileStatus.h"
#include "platform/Paths.h"
#include "library/model/PMMovieRepresentation.h"
#include "foundation/PMSettingsKeys.h"
#include "platform/UserDefaults.h"
#include "library/model/PMLibraryWindowState.h"
#include "library/maintenance/LocationsInternal.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QHash>
#include <QtCore/QSet>

#include <cstdio>
#include <memory>
#include <mutex>

using platform::Dictionary;
using platform::DictionaryPtr;
using platform::Value;
using namespace locationsInternal;

namespace {
const QString kLibrariesKey = prefs::keys::Libraries;
const QString kSecondaryLibraryPathsKey = prefs::keys::SecondaryLibraryPaths;

// False for a path that does not exist as well as for a plain file, so the fallbacks below can
// test a candidate without a separate existence check.
bool isFolder(const QString& path)
{
    return platform::fileStatus(path).isFolder;
}

// A rename that never replaces what is already at the destination.
bool moveFolder(const QString& from, const QString& to)
{
    // The test comes before the rename because a POSIX rename may silently replace an existing
    // file or an empty folder. Both callers then go on using the old folder.
    if (platform::pathExists(to))
        return false;
    // A rename works within one volume and copies nothing. That is enough here, since both callers
    // rename a folder inside its own parent.
    return std::rename(platform::encodeFileName(from).constData(), platform::encodeFileName(to).constData()) == 0;
}

// Falls back to the stored text when no readable form comes out, so a library is never listed
// under an empty name.
QString readableNameForStoredPath(const QString& storedPath)
{
    const QString readable = readablePathRepresentation(platform::stringByExpandingTildeInPath(storedPath));
    return readable.isEmpty() ? storedPath : readable;
}

} // namespace

// A stored setting wins, and its path is returned even if the folder cannot be created. Without
// one, the home Movies folder is searched: "Pellis Library", then "Quentor Library", which is
// renamed on the way, then a fresh "Pellis". None of these fallbacks is written to the settings,
// so the search runs again on the next call.
QString PMMainController::libraryPath()
{
    platform::UserDefaults& defaults = platform::UserDefaults::standard();
    const QString stored = defaults.stringForKey(kLibraryPathKey);
    if (!stored.isEmpty()) {
        ResolvedFolders& resolved = resolvedFolders();
        {
            // The remembered path counts only while the setting still has the text it was resolved
            // from. The lock is let go before the folder check below, so other threads do not wait
            // on disk work.
            std::lock_guard lock(resolved.mutex);
            if (resolved.stored == stored && !resolved.library.isEmpty())
                return resolved.library;
        }
        const QString path = platform::stringByExpandingTildeInPath(stored);
        checkFolderPathAndCreateIfNecessary(path);
        std::lock_guard lock(resolved.mutex);
        // Image folders remembered under another setting belong to another library, so they go
        // together with the old text. Leaving them would mix the new library path with the old
        // image folders.
        if (resolved.stored != stored) {
            resolved.stored = stored;
            resolved.imageFolders.clear();
        }
        resolved.library = path;
        return path;
    }
    const QString movies = QDir::homePath() + QStringLiteral("/Movies");
    const QString standard = movies + QStringLiteral("/Pellis Library");
    if (isFolder(standard))
        return standard;
    const QString legacy = movies + QStringLiteral("/Quentor Library");
    // If the rename fails, the old folder stays in use, so an existing library is still found
    // under its former name.
    if (isFolder(legacy))
        return moveFolder(legacy, standard) ? standard : legacy;
    // Movies has to exist before a folder can be made inside it. When either step fails, the
    // Movies path itself is the answer, so the result is not empty.
    if (!checkFolderPathAndCreateIfNecessary(movies))
        return movies;
    const QString fresh = movies + QStringLiteral("/Pellis");
    return checkFolderPathAndCreateIfNecessary(fresh) ? fresh : movies;
}

// A folder inside the home folder is stored with "~", so that Films in the home folder becomes
// "~/Films" and still fits if the home folder moves. The order matters: libraryLocations() reads
// the setting back through libraryPath(), so the new library is listed only because the setting
// was written first.
void PMMainController::setLibraryPath(const QString& path)
{
    platform::UserDefaults::standard().setObject(Value(platform::stringByAbbreviatingWithTildeInPath(path)), kLibraryPathKey);
    saveLibraryLocations(libraryLocations());
}

namespace {

// Two stored folder paths name the same folder however they are written ("~", a trailing
// slash, "." and "..", links).
bool isSameFolder(const QString& a, const QString& b)
{
    // Links can be resolved only for a path that yields a canonical form. Otherwise the cleaned
    // text is compared, where "/A/B/../C/" becomes "/A/C", so a folder on an absent volume can
    // still be matched.
    const auto canonical = [](const QString& stored) {
        const QString path = platform::stringByExpandingTildeInPath(stored);
        const QString resolved = platform::canonicalPath(path);
        return resolved.isEmpty() ? QDir::cleanPath(path) : resolved;
    };
    return canonical(a) == canonical(b);
}

} // namespace

// Builds a new dictionary from readable name to stored path. The names are worked out afresh from
// the paths, and the keys of the saved dictionary are ignored. Entries that are not strings, are
// empty or repeat an earlier text are dropped.
DictionaryPtr PMMainController::libraryLocations()
{
    const QString current = platform::stringByAbbreviatingWithTildeInPath(libraryPath());
    DictionaryPtr known = platform::UserDefaults::standard().dictionaryForKey(kLibrariesKey);
    DictionaryPtr locations = Dictionary::make();
    QSet<QString> seen;
    if (known) {
        for (auto it = known->begin(); it != known->end(); ++it) {
            if (!it.value().isString())
                continue;
            const QString stored = it.value().string();
            // The text comparisons come first because isSameFolder() has to ask the file system.
            // An entry that is the current library under another spelling is skipped here, since
            // the current one is added below.
            if (stored.isEmpty() || stored == current || seen.contains(stored) || isSameFolder(stored, current))
                continue;
            seen.insert(stored);
            locations->setValue(readableNameForStoredPath(stored), stored);
        }
    }
    // Added last and without condition, so the current library is listed even when nothing was
    // saved before, and its path is the one kept if another entry has the same readable name.
    locations->setValue(readableNameForStoredPath(current), current);
    return locations;
}

void PMMainController::saveLibraryLocations(const DictionaryPtr& locations)
{
    platform::UserDefaults::standard().setObject(locations ? Value(locations) : Value(), kLibrariesKey);
}

// May be null when nothing is stored, which libraryPaths() tests for.
DictionaryPtr PMMainController::supplementaryLibraryPaths() const
{
    return platform::UserDefaults::standard().dictionaryForKey(kSecondaryLibraryPathsKey);
}

void PMMainController::saveSupplementaryLibraryPaths(const DictionaryPtr& paths)
{
    platform::UserDefaults::standard().setObject(paths ? Value(paths) : Value(), kSecondaryLibraryPathsKey);
}

// The main folder comes first and the supplementary folders follow with "~" expanded.
// libraryFolderForPath() relies on this order: it returns the first folder that matches, so the
// main one wins over a supplementary folder that lies inside it or around it.
QStringList PMMainController::libraryPaths()
{
    QStringList paths{libraryPath()};
    if (DictionaryPtr supplementary = supplementaryLibraryPaths())
        for (auto it = supplementary->begin(); it != supplementary->end(); ++it)
            if (it.value().isString() && !it.value().string().isEmpty())
                paths.append(platform::stringByExpandingTildeInPath(it.value().string()));
    return paths;
}

// Also accepts the library folder itself, not just what lies below it. An empty result means the
// path is outside the known folders.
QString PMMainController::libraryFolderForPath(const QString& path)
{
    if (path.isEmpty())
        return {};
    for (const QString& folder : libraryPaths())
        if (isEqualToOrChildOfPath(path, folder))
            return folder;
    return {};
}

QString PMMainController::libraryFolderForItem(const Value& item)
{
    PMMovieRepresentationPrototype* movie = PMMovie(item);
    return movie ? libraryFolderForPath(movie->path()) : QString();
}

// With the setting on, the plain "Quentor" folder is preferred, but a missing one still falls
// through to "Quentor.library". An empty result tells librarySettingsPath() that there is nothing
// older to take over.
QString PMMainController::vintageLibrarySettingsPath()
{
    const QString library = libraryPath();
    if (prefs::get(prefs::keys::DoNotEncapsulateSettings)) {
        const QString plain = library + QStringLiteral("/Quentor");
        if (isFolder(plain))
            return plain;
    }
    const QString encapsulated = library + QStringLiteral("/Quentor.library");
    return isFolder(encapsulated) ? encapsulated : QString();
}

// The older folder must be looked for before a new one is made: moveFolder() refuses an existing
// destination, so an empty "Pellis.library" made too early would keep the old settings from moving
// in. If the move fails, the old folder is returned and stays in use.
QString PMMainController::librarySettingsPath()
{
    const QString path = libraryPath() + QStringLiteral("/Pellis.library");
    if (isFolder(path))
        return path;
    const QString vintage = vintageLibrarySettingsPath();
    if (!vintage.isEmpty())
        return moveFolder(vintage, path) ? path : vintage;
    // Nothing is made where a volume that is away would be mounted.
    checkFolderPathAndCreateIfNecessary(path);
    return path;
}

// Lists candidates in order of preference without testing whether they exist; that is left to the
// caller. Pellis names come before Quentor names, and a main index comes before its backup. Asking
// for the list can itself move or create the settings folder, through librarySettingsPath().
QStringList PMMainController::libraryDatabasePaths()
{
    static const char* const names[] = {
        "Pellis.2.libraryindex", "Pellis.2.backup.libraryindex", "Pellis.libraryindex", "Pellis.backup.libraryindex",
        "Quentor.libraryindex", "Quentor.backup.libraryindex", "Library.QuentorLibrary", "Previous Library.QuentorLibrary",
        "Quentor Library.database",
    };
    const QString settings = librarySettingsPath();
    QStringList paths;
    for (const char* name : names)
        paths.append(settings + QLatin1Char('/') + QString::fromUtf8(name));
    return paths;
}

QString PMMainController::coverImageDirectoryPath()
{
    return libraryLifecycle().imageFolder(QStringLiteral("Cover Images"));
}

// The folder on disk is called "Preview Images", not after posters; changing the text would cut
// off the images already stored there.
QString PMMainController::posterImageDirectoryPath()
{
    return libraryLifecycle().imageFolder(QStringLiteral("Preview Images"));
}

QString PMMainController::standardIndexImagesDirectoryPath()
{
    return libraryLifecycle().imageFolder(QStringLiteral("Index Images"));
}

// The folder is named after the display name of the temporary storage, so a changed name gives a
// different path. With create false this folder is not made.
QString PMMainController::temporaryStoragePathByCreatingIfNecessary(bool create)
{
    QString name = cleanFilename(temporaryStorage()->displayName());
    // Cleaning may leave nothing of the name. Without a substitute the path would end in a slash
    // and mean the library folder itself.
    if (name.isEmpty())
        name = QCoreApplication::translate("PMStorage", "Temporary");
    const QString path = libraryPath() + QLatin1Char('/') + name;
    if (create)
        checkFolderPathAndCreateIfNecessary(path);
    return path;
}

// Changes to another library folder: saves this one, loads the other, updates.
bool PMMainController::setLibraryLocation(const QString& path)
{
    // Files still on their way into the library folder would end up in the wrong library if the
    // path changed under them.
    if (importController().numberOfRemainingItemsMovingToLibraryFolder() != 0 || path.isEmpty())
        return false;
    // Unlike libraryPath(), this does not create the folder: a location that is not there is
    // refused before any setting is touched.
    if (!platform::fileStatus(path).isFolder)
        return false;
    platform::UserDefaults::standard().removeObjectForKey(prefs::keys::Filter);
    // Records the library being left while it is still the current one, so it remains in the list
    // after the switch.
    saveLibraryLocations(libraryLocations());
    // Before launching has finished, changing the setting is enough; saving, loading and the
    // window are left out.
    if (!libraryLifecycle().didFinishLaunching()) {
        setLibraryPath(path);
        return true;
    }

    // Series and file names are put in order before the save below, so that the changes reach the
    // index of the library they belong to.
    librarySeries().organizeSeriesIDs();
    if (PMCachedSettings::determineNamesAutomatically)
        organizeLibraryFiles();
    // The movie playing keeps its place in the library being left.
    playbackDelegate().saveCurrentPlaybackPosition();
    // The library being left must be on disk before another one replaces it in memory.
    if (!saveLibraryAndCleanUpImagesIfAppropriate(true) && !libraryLifecycle().lastSaveError().isEmpty()) {
        PMLog("not switching to library <%@>: the current library could not be saved", path);
        return false;
    }
    if (QWidget* mainWindow = libraryUpkeep().maintenanceWindow().mainWindow())
        libraryUpkeep().maintenanceWindow().hideWindow(mainWindow);

    // From here on libraryPath() and the paths built on it lead to the new library, so whatever
    // belongs to the old one has to be finished above this line.
    setLibraryPath(path);
    if (QWidget* mainWindow = libraryUpkeep().maintenanceWindow().mainWindow())
        libraryUpkeep().maintenanceWindow().setWindowTitle(mainWindow, QFileInfo(libraryPath()).fileName());
    // The kept selection refers to records of the old library and must not be applied to the new
    // one.
    libraryLifecycle().setKeptSelectedLibraryItems(platform::Array::make());
    // Its records go: the player lets go of the movie, which must not play on unowned.
    playbackDelegate().chooseNoMovie();
    // The movie queued to play next is also a record of the old library, so it is cleared before
    // loadLibrary() replaces the records.
    playingMovies().setNextMovieRepresentation(Value());
    // The load's own rebuild has tested every file of the new library.
    loadLibrary();
    // The new library's own list columns.
    if (libraryWindowState().invalidateGroupListTableColumnsHandler())
        libraryWindowState().invalidateGroupListTableColumnsHandler()();
    updateLibraryAndInvalidateDependencies(true, false, false);
    libraryUpkeep().maintenanceWindow().setLibrarySelectionFromUserDefaultsOrSelectFirstLibraryItem();
    libraryLifecycle().bringMainWindowToFront();
    autoDetectAndIncludeNonLibraryFiles();
    return true;
}

// The open panel that chooses a library folder, with an explanation and a folder to
// show first (either may be empty); the empty string when cancelled. Modal.
QString PMMainController::libraryPathFromOpenPanelWithExplanation(const QString& explanation, const QString& suggestedPath)
{
    // When an override is set, its answer is returned and no panel opens.
    if (libraryLifecycle().chooseLibraryPathOverride())
        return libraryLifecycle().chooseLibraryPathOverride()(explanation, suggestedPath);
    const QString title = QCoreApplication::translate("PMMainController", "Choose Library Location");
    return libraryUpkeep().maintenanceWindow().chooseLibraryFolder(title, explanation, suggestedPath);
}
