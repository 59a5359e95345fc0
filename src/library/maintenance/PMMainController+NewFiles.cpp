// Files that reached a library folder without passing through the program (copied there in
// the file manager, downloaded, left by another program) are found by a search of the
// library folders and offered to the user, who may add them, ignore them for good (the
// blacklist) or stop the automatic search. The search runs in the background against a
// snapshot of the library's table of records by path; a result that arrives after the
// library changed is dropped, and the folders' timestamps are only recorded once their
// result was handed over, so that nothing is skipped unseen.
#include "library/model/PMMainController.h"
#include "library/maintenance/PMFileLocationsRequest.h"
#include "library/maintenance/PMImportController.h"
#include "library/maintenance/PMLibraryLifecycle.h"
#include "library/maintenance/PMLibraryUpkeep.h"
#include "library/maintenance/PMMaintenanceWindowDelegate.h"

#include "library/maintenance/PMMaintenanceShared.h"

#include "foundation/NSDictionary+PMExtensions.h"
#include "foundation/NSString+PMHelpManagerLibraryFiles.h"
#include "foundation/NSString+PMHelpManagerPaths.h"
#include "foundation/PMFunctions.h"
#include "foundation/PMLog.h"
#include "library/model/PMMovieRepresentation.h"
#include "library/model/PMSortLibraryItems.h"
#include "platform/Alert.h"
#include "platform/Bookmark.h"
#include "platform/FileOperations.h"
#include "platform/Format.h"
#include "platform/Paths.h"
#include "platform/Queues.h"
#include "foundation/PMSettingsKeys.h"
#include "platform/UserDefaults.h"
#include "platform/Volumes.h"
#include "library/maintenance/NewFilesInternal.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QSet>

#include <algorithm>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <memory>
#include <optional>
#include <utility>

using platform::Array;
using platform::ArrayPtr;
using platform::Dictionary;
using platform::DictionaryPtr;
using platform::Value;

using pmmaintenance::defaults;
using pmmaintenance::localized;
using namespace newFilesInternal;

namespace {

// A null pointer leaves the timestamps stored earlier untouched, so a crawl that fills in none
// does not erase them.
void storeTimestamps(const DictionaryPtr& timestamps)
{
    if (timestamps)
        defaults().setObject(Value(timestamps), kTimestamps);
}

} // namespace

// Starts a background search unless one of the checks below forbids it, and passes what it finds
// to includeNonLibraryFiles(). The lambda runs on the main thread and is not called when nothing
// was found.
void PMMainController::autoDetectAndIncludeNonLibraryFiles()
{
    // The suppression level is a number, not a flag: as long as it is not 0 the check stays off,
    // whatever the user's setting says.
    if (importController().nonLibraryFilesCheckSuppressionLevel() != 0 || defaults().boolForKey(prefs::keys::DoNotCheckForNonLibraryFiles))
        return;
    // The check is given up here, not postponed: nothing in this method schedules another attempt.
    if (libraryUpkeep().maintenanceWindow().isRunningModal())
        return;
    // The setting is phrased in the negative, hence the inversion: external volumes are searched
    // unless the user excluded them.
    nonLibraryFilesFromAllVolumes(!defaults().boolForKey(prefs::keys::DoNotCheckExternalVolumesForNonLibraryFiles),
                                  [this](const QStringList& paths) {
                                      // Debugging aid: each new file's name is compared with the
                                      // name of every known record, whatever folders the two lie
                                      // in. It runs before anything is added, so a file cannot
                                      // match its own new record.
                                      if (defaults().boolForKey(prefs::keys::DebugNonLibraryNameDuplicates)) {
                                          for (const QString& path : paths) {
                                              QStringList duplicates;
                                              const QString name = QFileInfo(path).fileName();
                                              for (auto it = libraryIndex().movieRepresentationsByPath().constBegin();
                                                   it != libraryIndex().movieRepresentationsByPath().constEnd(); ++it) {
                                                  const QString other = QFileInfo(it.key()).fileName();
                                                  // Case is ignored, so "Clip.MOV" matches "clip.mov".
                                                  // An empty name, which QFileInfo gives for a path
                                                  // ending in a slash, counts as ".none" on both
                                                  // sides.
                                                  if ((other.isEmpty() ? QStringLiteral(".none") : other).compare(name.isEmpty() ? QStringLiteral(".none") : name,
                                                                                                                   Qt::CaseInsensitive)
                                                      == 0)
                                                      duplicates.append(it.key());
                                              }
                                              if (duplicates.isEmpty())
                                                  continue;
                                              libraryLifecycle().bringMainWindowToFront();
                                              const long answer = PMRunAlert(
                                                  localized("Are these duplicates?"),
                                                  platform::format(
                                                      localized("Detected new file:\n%@\n\nPossible duplicate(s):\n%@\n\nIf you suspect that any of these "
                                                                "point to the exact same file on the file system level, please take a screenshot of this "
                                                                "alert before clicking either button below and send it to us."),
                                                      path, duplicates.join(u'\n')),
                                                  localized("Continue"), localized("Cancel"));
                                              // Any answer but Continue ends the whole handler: no
                                              // file of this batch is added, not even those
                                              // already confirmed in earlier alerts.
                                              if (answer != PMAlertFirstButtonReturn)
                                                  return;
                                          }
                                      }
                                      includeNonLibraryFiles(paths, !defaults().boolForKey(prefs::keys::IncludeNonLibraryFilesWithoutPrompt));
                                  });
}

// With a handler the search runs in the background and answers nothing.
QStringList PMMainController::nonLibraryFilesFromAllVolumes(bool allVolumes, std::function<void(const QStringList& paths)> handler)
{
    // Counts searches started, with or without a handler, so a search whose result is later
    // dropped is included.
    ++libraryUpkeep().numberOfNonLibraryFileSearches();
    const QStringList folders = libraryPaths();
    const QString settingsPath = librarySettingsPath();
    // Without a handler the crawl runs on the calling thread and blocks it until done. It reads
    // the live table directly, and the caller gets the list as the return value.
    if (!handler) {
        DictionaryPtr timestamps;
        const QStringList found = crawlLibraryFolders(folders, settingsPath, allVolumes, libraryIndex().movieRepresentationsByPath(), &timestamps);
        storeTimestamps(timestamps);
        return found;
    }
    // Read once and captured by the blocks below: if the user changes the setting during the
    // crawl, the +1 here still gets its matching -1.
    const bool showProgress = defaults().boolForKey(prefs::keys::ShowProgressForBackgroundChecks);
    if (showProgress)
        updateApplicationIconWithCrawlDelta(1);
    // The copy serves twice: the background crawl reads it instead of the live table, which the
    // main thread may change meanwhile, and it is later compared with the live table to detect
    // such a change.
    const RecordsByPath snapshot = libraryIndex().movieRepresentationsByPath();
    platform::dispatchAsyncGlobal([this, folders, settingsPath, allVolumes, snapshot, showProgress, handler] {
        DictionaryPtr timestamps;
        const QStringList found = crawlLibraryFolders(folders, settingsPath, allVolumes, snapshot, &timestamps);
        // With nothing to hand over, the handler is not called and the snapshot is not compared;
        // the timestamps are stored on the main thread all the same.
        if (found.isEmpty()) {
            platform::dispatchAsyncMain([this, timestamps, showProgress] {
                storeTimestamps(timestamps);
                if (showProgress)
                    updateApplicationIconWithCrawlDelta(-1);
            });
            return;
        }
        // The background block waits here until the handler has returned, including any alert it
        // shows. The handler changes the library and runs alerts, so it has to be on the main
        // thread.
        platform::dispatchSyncMain([this, found, snapshot, timestamps, showProgress, handler] {
            // Comparison and handler share one main-thread block, so no other queued work can
            // change the table between them. After a change the list might name files that have
            // been added since; it is then dropped together with its timestamps, and the stored
            // ones stay as they were.
            if (snapshot == libraryIndex().movieRepresentationsByPath()) {
                storeTimestamps(timestamps);
                handler(found);
            } else {
                PMLog("skipping %lu non-library files because of context change", (unsigned long long)found.size());
            }
            // Placed after both branches, so the icon's count returns to its former value whether
            // the result was used or dropped.
            if (showProgress)
                updateApplicationIconWithCrawlDelta(-1);
        });
    });
    return {};
}

void PMMainController::includeNonLibraryFilesFromMenuItem(const QStringList& paths, int menuItemTag)
{
    // Tag 0 asks first; any other tag adds the files without a prompt.
    includeNonLibraryFiles(paths, menuItemTag == 0);
}

// Optionally asks, then places each path in a tree of containers that mirrors its folders and
// registers it by path. File locations, dependencies and the saved library are updated once at the
// end for the whole batch.
void PMMainController::includeNonLibraryFiles(const QStringList& paths, bool askForPermission)
{
    if (paths.isEmpty())
        return;
    if (askForPermission) {
        // Paths can also be passed in while the automatic check is off. The second button then has
        // nothing to stop and is a plain Cancel. The value is read before the alert, so the
        // button's label and the handling of its answer agree.
        const bool checkIsOff = defaults().boolForKey(prefs::keys::DoNotCheckForNonLibraryFiles);
        const long answer = PMRunAlert(
            localized("Found New Files in Library Folder"),
            // clang-format off
            platform::format(localized("The following files are located inside your library folder, but not yet part of your library:\n\n%@\n\nDo you want to add them to your library?"),
                             // clang-format on
                             namesListForItems(nullptr, paths, true, true, {})),
            localized("Add"), checkIsOff ? localized("Cancel") : localized("Stop Auto-Detecting New Files"), localized("Ignore"), PMAlertNoAnswer);
        // Unanswered (the session ends): nothing is added, ignored or switched off; the
        // files are found again next time.
        if (answer == PMAlertNoAnswer)
            return;
        if (answer == PMAlertThirdButtonReturn) {
            // Ignoring covers the whole list shown in the alert, not single files.
            addBlacklistPaths(paths);
            return;
        }
        if (answer == PMAlertSecondButtonReturn) {
            if (!checkIsOff) {
                // True switches the check off; autoDetectAndIncludeNonLibraryFiles() reads this
                // setting before it starts a search.
                defaults().setBool(true, prefs::keys::DoNotCheckForNonLibraryFiles);
                libraryUpkeep().maintenanceWindow().setConfirmationSwitch(QStringLiteral("Do Not Check For Non-Library Files"), false);
            }
            return;
        }
    }

    // Must be paired with unfreezeSelections() at the end. From here on, paths that cannot be used
    // are skipped with continue; an early return would leave the selections frozen.
    libraryUpkeep().maintenanceWindow().freezeSelections();
    const QStringList folders = libraryPaths();
    const QString temporaryFolder = temporaryStoragePathByCreatingIfNecessary(false);
    // These pointers refer to the library's own child lists, so appending to them below changes
    // the library directly.
    const ArrayPtr temporaryChildren = temporaryStorage()->rawChildren();
    const ArrayPtr movieChildren = pellisSourceStorageSection()->rawChildren();
    const ArrayPtr added = Array::make();
    for (const QString& path : paths) {
        QString base;
        ArrayPtr list;
        // Tested before the library folders, so that a temporary folder lying inside one of them
        // still leads to the temporary storage.
        if (isEqualToOrChildOfPath(path, temporaryFolder)) {
            base = temporaryFolder;
            list = temporaryChildren;
        } else {
            // The first folder that matches wins: if both "/M" and "/M/Sub" are library folders,
            // their order in the list decides which is the base and so how many containers are
            // made.
            for (const QString& folder : folders)
                if (isEqualToOrChildOfPath(path, folder)) {
                    base = folder;
                    break;
                }
            list = movieChildren;
        }
        // A path outside all these folders has no base to derive containers from and is skipped.
        if (base.isEmpty())
            continue;
        // Found twice in one list (a path given twice): added once.
        if (isKnownPath(libraryIndex().movieRepresentationsByPath(), path))
            continue;
        const PMMovieRepresentationOriginalPtr record = PMMovieRepresentationOriginal::movieRepresentationWithPath(path);
        // Checked before the containers are made, so a file without a record leaves no empty
        // containers behind.
        if (!record)
            continue;
        // The folders between the base and the file become containers of the same names.
        QString relativeFolder = QFileInfo(path).path().mid(base.size());
        // With base "/M" and file "/M/A/B/x.mov", the relative folder is "/A/B", which gives "A"
        // and then "B". A file directly in "/M" gives no names and goes straight into the top
        // list.
        for (const QString& folderName : relativeFolder.split(u'/', Qt::SkipEmptyParts)) {
            PMLibraryContainerPtr next;
            for (const Value& v : *list) {
                PMLibraryContainer* container = PMContainer(v);
                // Smart groups are passed over even if the name fits, as are children that are not
                // containers. The comparison is case-sensitive, and the first match is taken.
                if (container && !container->isSmartGroup() && container->displayName() == folderName) {
                    next = PMContainerPtr(v);
                    break;
                }
            }
            if (!next) {
                next = PMLibraryContainer::make({{QStringLiteral("Name"), folderName}});
                // Attached at once, so the next file from the same folder finds this container
                // instead of making a second one.
                list->append(Value(next));
            }
            // Goes one level down; after the last name, the list is that of the innermost
            // container, where the record belongs.
            list = next->rawChildren();
        }
        list->append(Value(record));
        added->append(Value(record));
        // The key is in composed Unicode form: "e" followed by a combining acute accent becomes
        // the single character "é". Registering inside the loop is what lets the check above
        // recognise a path given twice.
        libraryIndex().insertMovieRepresentationAtPath(precomposedStringWithCanonicalMapping(path), record);
    }
    // If every path was skipped, nothing is moved, updated or saved.
    if (!added->isEmpty()) {
        FileLocationsRequest request;
        request.items = added;
        request.organize = !defaults().boolForKey(prefs::keys::DoNotOrganizeLibraryFolder);
        updateFileLocations(request);
        updateLibraryAndInvalidateDependencies(true, false, true);
        // Saved last, so that the changes made by the two calls before it are included.
        saveLibrary();
    }
    libraryUpkeep().maintenanceWindow().unfreezeSelections();
}
