// Choosing the library folder and its supplementary folders: the folder chooser, the change
// to another library, and adding, locating and removing supplementary folders. No two
// library folders may contain one another. Locating a folder that moved brings back the
// records that went missing with it.
#include "library/model/PMMainController.h"

#include "library/maintenance/PMMaintenanceShared.h"

#include "foundation/NSDictionary+PMExtensions.h"
#include "foundation/NSString+PMHelpManagerPaths.h"
#include "foundation/PMLog.h"
#include "library/model/PMMovieRepresentation.h"
#include "platform/FileStatus.h"
#include "platform/Alert.h"
#include "platform/Format.h"
#include "platform/Paths.h"
#include "foundation/PMSettingsKeys.h"
#include "platform/UserDefaults.h"
#include "platform/Volumes.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QFileInfo>

using platform::Array;
using platform::ArrayPtr;
using platform::Dictionary;
using platform::DictionaryPtr;
using platform::Value;

using pmmaintenance::defaults;
using pmmaintenance::localized;

namespace {

// Callers run this after a failed nesting check and then return, before they have saved any path,
// so a refusal leaves the stored folders as they were.
void refuseNesting()
{
    PMLog("library paths cannot be nested");
    platform::beep();
}

// The path with the prefix (whole components) replaced by another folder.
QString replacingFolderPrefix(const QString& path, const QString& oldFolder, const QString& newFolder)
{
    // The path must be the old folder or lie below it: nothing here checks that, and the cut goes
    // by length alone.
    if (path == oldFolder)
        return newFolder;
    // What is cut off keeps its leading slash: "/a/Old/x.mov" with "/a/Old" replaced by "/b/New"
    // gives "/b/New" + "/x.mov".
    return newFolder + path.mid(oldFolder.size());
}

} // namespace

void PMMainController::changeLibraryLocation(const QString& menuItemPath, bool menuItemIsOn, int menuItemTag)
{
    // A menu item that is already on changes nothing, whatever its tag or path.
    if (menuItemIsOn)
        return;
    // A negative tag stands for no folder: the path is ignored and null is saved as the locations.
    if (menuItemTag < 0) {
        saveLibraryLocations(nullptr);
        return;
    }
    QString path = platform::stringByExpandingTildeInPath(menuItemPath);
    // An item without a path opens the folder chooser; a path still empty after that means none
    // was chosen, and the library stays.
    if (path.isEmpty())
        path = libraryPathFromOpenPanelWithExplanation({}, {});
    if (path.isEmpty())
        return;
    setLibraryLocation(path);
}

void PMMainController::addSupplementaryLibraryLocation()
{
    const QString chosen = libraryPathFromOpenPanelWithExplanation({}, {});
    if (chosen.isEmpty())
        return;
    if (isEqualToOrChildOrParentOfPath(chosen, libraryPath())) {
        refuseNesting();
        return;
    }
    // The entries are copied into a new dictionary, so the one handed out by
    // `supplementaryLibraryPaths` is not changed by the addition below.
    DictionaryPtr stored = supplementaryLibraryPaths();
    DictionaryPtr paths = Dictionary::make();
    if (stored)
        paths->map() = stored->map();
    // Stored paths may begin with "~" and are expanded before the comparison. An equal path is
    // refused too, so a folder is not added twice.
    for (auto it = paths->begin(); it != paths->end(); ++it)
        if (it.value().isString() && isEqualToOrChildOrParentOfPath(chosen, platform::stringByExpandingTildeInPath(it.value().string()))) {
            refuseNesting();
            return;
        }
    // The readable path is the key and the abbreviated path the value;
    // `deleteSupplementaryLibraryLocation` removes an entry by this key.
    paths->setValue(readablePathRepresentation(chosen), platform::stringByAbbreviatingWithTildeInPath(chosen));
    saveSupplementaryLibraryPaths(paths);
    const QStringList found = nonLibraryFilesFromAllVolumes(true, nullptr);
    includeNonLibraryFiles(found, !defaults().boolForKey(prefs::keys::IncludeNonLibraryFilesWithoutPrompt));
}

void PMMainController::locateSupplementaryLibraryLocation(const QString& oldPath)
{
    if (oldPath.isEmpty()) {
        platform::beep();
        return;
    }
    // A volume that came back mounted under a numbered name ("Media 1" for "Media").
    QString suggestion;
    const QString plainOld = pathByDeletingNumericVolumeSuffix(oldPath);
    for (const platform::Volume& volume : platform::mountedVolumes()) {
        if (volume.isSystemVolume)
            continue;
        if (!isEqualToOrChildOfPath(plainOld, pathByDeletingNumericVolumeSuffix(volume.path)))
            continue;
        const QString oldVolume = volumePathOrSlash(oldPath);
        // With an old path "/media/Media/Films", an old volume "/media/Media" and a volume now at
        // "/media/Media 1", the candidate is "/media/Media 1/Films".
        const QString candidate = volume.path + oldPath.mid(oldVolume.size());
        if (platform::fileStatus(candidate).isFolder)
            suggestion = candidate;
        // The first volume that matches ends the search even when the folder is not on it; the
        // chooser then gets an empty suggestion.
        break;
    }
    const QString explanation = platform::format(localized("If %@ has moved, select it to confirm its new location."),
                                                 readablePathRepresentationIndicatingAvailability(oldPath, false));
    const QString chosen = libraryPathFromOpenPanelWithExplanation(explanation, suggestion);
    if (chosen.isEmpty())
        return;
    if (isEqualToOrChildOrParentOfPath(chosen, libraryPath())) {
        refuseNesting();
        return;
    }
    // The entries are gathered anew without the old folder and saved only after the checks have
    // passed, so each early return leaves the stored ones alone.
    DictionaryPtr paths = Dictionary::make();
    bool found = false;
    if (const DictionaryPtr stored = supplementaryLibraryPaths())
        for (auto it = stored->begin(); it != stored->end(); ++it) {
            // A value that is not text becomes an empty path. It cannot match the old path, which
            // is not empty here, and is carried over unchanged.
            const QString expanded = it.value().isString() ? platform::stringByExpandingTildeInPath(it.value().string()) : QString();
            // The old entry is skipped before the nesting test, so the new place may lie inside
            // the old folder or be the same one.
            if (!found && expanded.compare(oldPath, Qt::CaseInsensitive) == 0) {
                found = true;
                continue;
            }
            if (!expanded.isEmpty() && isEqualToOrChildOrParentOfPath(expanded, chosen)) {
                refuseNesting();
                return;
            }
            paths->setValue(it.key(), it.value());
        }
    if (!found) {
        PMLog("cannot find original");
        platform::beep();
        return;
    }
    paths->setValue(readablePathRepresentation(chosen), platform::stringByAbbreviatingWithTildeInPath(chosen));
    saveSupplementaryLibraryPaths(paths);

    // Records that went missing with the folder point at the new place when a file is there.
    ArrayPtr recovered = Array::make();
    for (auto it = libraryIndex().movieRepresentationsByPath().constBegin(); it != libraryIndex().movieRepresentationsByPath().constEnd(); ++it) {
        const PMMovieRepresentationOriginalPtr& record = it.value();
        // Whole components: "/x/Movies" does not stand for "/x/Movies2".
        if (!record || !record->isMissing() || !isEqualToOrChildOfPath(it.key(), oldPath))
            continue;
        const QString moved = replacingFolderPrefix(it.key(), oldPath, chosen);
        // A record without a file at the new place stays missing and keeps its URL.
        if (!platform::pathExists(moved))
            continue;
        record->setURL(QUrl::fromLocalFile(moved));
        record->setMissing(false, false);
        recovered->append(Value(record));
    }
    if (defaults().boolForKey(prefs::keys::PMDebugLog))
        PMLog("[Debug] recovered previously missing files: %@", Value(recovered));
    // The new folder is already saved by now; only recovered records call for the library to be
    // updated and saved.
    if (!recovered->isEmpty()) {
        updateCachedFileMetadataTagsForMovieRepresentations(recovered);
        updateLibraryAfterDelay(0, false);
        saveLibrarySoon();
    }
}

void PMMainController::deleteSupplementaryLibraryLocation(const QString& readablePath)
{
    const DictionaryPtr stored = supplementaryLibraryPaths();
    if (!stored)
        return;
    DictionaryPtr paths = Dictionary::make();
    paths->map() = stored->map();
    paths->remove(readablePath);
    // When the last folder is removed, null is saved instead of an empty dictionary.
    saveSupplementaryLibraryPaths(paths->isEmpty() ? nullptr : paths);
}
