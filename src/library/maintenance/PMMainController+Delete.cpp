// Deleting library items: containers, movies, movies shown through proxies (their originals
// go), entries of static playlists and items of the external media libraries (blacklisted,
// since they cannot be removed from their libraries). The user is asked first (each
// question can be turned off for good); files of deleted movies that lie inside the library
// folders go to the Trash when the user agrees, or are blacklisted when the user keeps
// them, so that the search for new files does not bring them back. Cancel changes nothing.
#include "library/model/PMMainController.h"
#include "library/maintenance/PMImportController.h"
#include "library/maintenance/PMLibraryLifecycle.h"
#include "library/maintenance/PMLibraryUpkeep.h"
#include "library/maintenance/PMMaintenanceWindowDelegate.h"

#include "library/maintenance/PMMaintenanceShared.h"

#include "foundation/NSString+PMHelpManagerFileAttributes.h"
#include "foundation/NSString+PMHelpManagerPaths.h"
#include "foundation/PMFunctions.h"
#include "foundation/PMLog.h"
#include "library/maintenance/PMPlaybackDelegate.h"
#include "library/model/PMMovieRepresentation.h"
#include "platform/FileStatus.h"
#include "platform/Alert.h"
#include "platform/Format.h"
#include "platform/Paths.h"
#include "platform/Queues.h"
#include "foundation/PMSettingsKeys.h"
#include "library/model/PMLibraryWindowState.h"
#include "platform/UserDefaults.h"
#include "library/maintenance/DeleteInternal.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QSet>

#include <sys/stat.h>

using platform::Array;
using platform::ArrayPtr;
using platform::Value;

using pmmaintenance::defaults;
using pmmaintenance::localized;
using namespace deleteInternal;

namespace {

const QString kStaticProxies = QStringLiteral("Static Proxies");
const QString kDeleteIfTrashingFails = QStringLiteral("Delete If Trashing Fails (Apply To All)");
const QString kKeepIfTrashingFails = QStringLiteral("Keep If Trashing Fails (Apply To All)");

// The items of a list, by identity: a selection of thousands is looked up in it without
// going through the list each time.
using ItemSet = QSet<const platform::Object*>;

void appendOnce(Array& array, ItemSet& members, const Value& value)
{
    if (!members.contains(value.objectPointer())) {
        members.insert(value.objectPointer());
        array.append(value);
    }
}

// The paths of the movie records the library tree holds (smart groups and external media
// sections, which only show records held elsewhere, left out), apart from the items given.
QSet<QString> pathsHeldByLibrary(PMMainController& c, const ItemSet* except)
{
    QSet<QString> paths;
    std::function<void(const ArrayPtr&, int)> walk = [&](const ArrayPtr& children, int depth) {
        if (!children || depth > 256)
            return;
        for (const Value& v : *children) {
            if (except && except->contains(v.objectPointer()))
                continue;
            if (PMLibraryContainer* container = PMContainer(v)) {
                if (!container->isSmartGroup() && !container->isExternalMediaItem())
                    walk(container->rawChildren(), depth + 1);
            } else if (PMMovieRepresentationPrototype* movie = PMMovie(v)) {
                if (!movie->isProxy() && !movie->isExternalMediaItem())
                    paths.insert(movie->path());
            }
        }
    };
    walk(c.libraryIndex().library(), 0);
    return paths;
}

// A file on disk as the kernel knows it: its identity (following links) and its real path.
struct DiskItem {
    dev_t device = 0;
    ino_t inode = 0;
    bool folder = false;
    QString realPath;
};

bool diskItem(const QString& path, DiskItem* item)
{
    struct stat st;
    if (path.isEmpty() || ::stat(platform::encodeFileName(path).constData(), &st) != 0)
        return false;
    item->device = st.st_dev;
    item->inode = st.st_ino;
    item->folder = S_ISDIR(st.st_mode);
    return true;
}

// The files among `candidates` that a path of `held` still reaches: the same file by
// device and inode (through a symbolic link, a linked folder or another spelling), a file
// inside a candidate folder (a bundle whose part another record names), or a candidate
// inside a held folder. Path texts alone cannot tell.
QSet<QString> filesStillReached(const QStringList& candidates, const QSet<QString>& held)
{
    QSet<QString> reached;
    QList<std::pair<QString, DiskItem>> items;
    QSet<dev_t> devices;
    for (const QString& path : candidates) {
        if (held.contains(path)) {
            reached.insert(path);
            continue;
        }
        DiskItem item;
        if (!diskItem(path, &item))
            continue;
        item.realPath = platform::canonicalPath(path);
        devices.insert(item.device);
        items.append({path, item});
    }
    if (items.isEmpty())
        return reached;
    for (const QString& path : held) {
        DiskItem other;
        if (!diskItem(path, &other) || !devices.contains(other.device))
            continue;
        for (const auto& [candidate, item] : std::as_const(items)) {
            if (reached.contains(candidate))
                continue;
            bool same = other.device == item.device && other.inode == item.inode;
            if (!same && (item.folder || other.folder)) {
                if (other.realPath.isEmpty())
                    other.realPath = platform::canonicalPath(path);
                same = !item.realPath.isEmpty() && !other.realPath.isEmpty()
                    && ((item.folder && isEqualToOrChildOfPath(other.realPath, item.realPath))
                        || (other.folder && isEqualToOrChildOfPath(item.realPath, other.realPath)));
            }
            if (same)
                reached.insert(candidate);
        }
    }
    return reached;
}

// Lets go of the current movie (leaving presentation mode first) when it is among the items
// or below one of them.
void letGoOfCurrentMovieIfAmong(PMMainController& c, const Array& items, bool checkBelow)
{
    if (c.playingMovies().currentMovieRepresentation().isNull())
        return;
    PMLibraryItem* current = PMItem(c.playingMovies().currentMovieRepresentation());
    if (!current)
        return;
    const Value original = current->nonProxySelf();
    bool among = items.indexOfIdentical(original.objectPointer()) >= 0 || items.indexOfIdentical(c.playingMovies().currentMovieRepresentation().objectPointer()) >= 0;
    if (!among && checkBelow) {
        const ArrayPtr ancestors = c.ancestorsOfLibraryItem(original);
        if (ancestors)
            for (const Value& a : *ancestors)
                if (items.indexOfIdentical(a.objectPointer()) >= 0) {
                    among = true;
                    break;
                }
    }
    if (!among)
        return;
    if (c.playbackDelegate().isPresenting())
        c.playbackDelegate().togglePresentation();
    // The player lets go too: a movie whose record is gone must not play on unowned.
    c.playbackDelegate().chooseNoMovie();
    c.playingMovies().setNextMovieRepresentation(Value());
    c.playbackDelegate().updatePlaybackControls();
}

} // namespace

// Whether the items may be dragged or deleted; what a deletion would do comes out.
bool PMMainController::canDragOrDeleteItems(const ArrayPtr& items, bool* byRemovingFromLibrary, bool* orBlacklisting)
{
    bool removes = false;
    bool blacklists = false;
    if (!items || items->isEmpty())
        return false;
    for (const Value& v : *items) {
        PMLibraryItem* item = PMItem(v);
        if (!item || item->isOnlineItem())
            return false;
        if (PMLibraryContainer* container = PMContainer(v)) {
            if (container->isSourceStorageSection() || container->isExternalMediaItem() || container->isSmartGroupSubdivision()
                || !container->topLevelRole().isEmpty())
                return false;
            removes = true;
        } else if (item->isExternalMediaItem()) {
            blacklists = true;
        } else if (!item->isStaticPlaylistProxy()) {
            removes = true;
        }
    }
    if (byRemovingFromLibrary)
        *byRemovingFromLibrary = removes;
    if (orBlacklisting)
        *orBlacklisting = blacklists;
    return true;
}

bool PMMainController::handleSelectAllRequestFromCollectionView(PMLibraryView view)
{
    if (view != PMLibraryView::LibraryList)
        return false;
    const PMLibraryContainerPtr selected = libraryUpkeep().maintenanceWindow().selectedContainer();
    if (!selected || selected != libraryWindowState().groupItemsParent())
        return false;
    libraryUpkeep().maintenanceWindow().selectAllInSelectedGroupTab();
    return true;
}

namespace {
ArrayPtr selectedItemsOfView(PMMainController& c, PMMainController::PMLibraryView view)
{
    if (view == PMMainController::PMLibraryView::GroupList)
        return c.libraryUpkeep().maintenanceWindow().selectedGroupListItems();
    if (view == PMMainController::PMLibraryView::LibraryList)
        return c.libraryUpkeep().maintenanceWindow().selectedLibraryItems();
    return nullptr;
}
} // namespace

bool PMMainController::canDeleteSelectedItemsFromCollectionView(PMLibraryView view)
{
    const ArrayPtr items = selectedItemsOfView(*this, view);
    return items && canDragOrDeleteItems(items, nullptr, nullptr);
}

bool PMMainController::deleteSelectedItemsFromCollectionView(PMLibraryView view)
{
    if (view != PMLibraryView::GroupList && view != PMLibraryView::LibraryList)
        return false;
    deleteItems(selectedItemsOfView(*this, view));
    return true;
}

void PMMainController::deleteItemsFromMenuItem(const Value& representedObject)
{
    deleteItems(representedObject.array());
}

void PMMainController::deleteMovieRepresentationRegardless(const Value& movie)
{
    libraryUpkeep().maintenanceWindow().freezeSelections();
    deleteItems(Array::make({movie}), nullptr, false, false, true);
    libraryUpkeep().maintenanceWindow().unfreezeSelections();
}

namespace {

// What a deletion concerns, sorted out of the items given.
struct DeletionItems {
    Array toRemove;
    ItemSet toRemoveSet;
    Array originalsViaProxies;
    ItemSet originalsViaProxiesSet;
    QStringList blacklistPaths;
    QList<std::pair<PMLibraryContainerPtr, QString>> staticEntries;
    bool throughProxy = false;
};

// Entries of static playlists are only noted here: they leave their playlists when the user
// has confirmed (a cancelled deletion changes nothing).
DeletionItems sortOutItemsToDelete(PMMainController& c, const Array& items)
{
    DeletionItems d;
    for (const Value& v : items) {
        PMMovieRepresentationPrototype* movie = PMMovie(v);
        if (movie && movie->isStaticPlaylistProxy()) {
            const ArrayPtr ancestors = c.ancestorsOfLibraryItem(v);
            PMLibraryContainerPtr playlist = ancestors && !ancestors->isEmpty() ? PMContainerPtr(ancestors->at(0)) : nullptr;
            if (playlist)
                d.staticEntries.append({playlist, movie->uniqueLibraryID()});
            continue;
        }
        if (movie && movie->isExternalMediaItem()) {
            if (!movie->path().isEmpty())
                d.blacklistPaths.append(movie->path());
            d.throughProxy = d.throughProxy || movie->isProxy();
            continue;
        }
        if (movie && movie->isProxy()) {
            d.throughProxy = true;
            const Value original = movie->nonProxySelf();
            appendOnce(d.originalsViaProxies, d.originalsViaProxiesSet, original);
            appendOnce(d.toRemove, d.toRemoveSet, original);
            continue;
        }
        if (PMItem(v))
            appendOnce(d.toRemove, d.toRemoveSet, v);
    }
    return d;
}

// Takes the noted entries out of their static playlists; answers whether any was there.
bool removeStaticPlaylistEntries(const QList<std::pair<PMLibraryContainerPtr, QString>>& entries)
{
    bool removed = false;
    for (const auto& [playlist, id] : entries) {
        const ArrayPtr ids = playlist->value(kStaticProxies).array();
        if (!ids)
            continue;
        for (qsizetype i = 0; i < ids->count(); ++i)
            if (ids->at(i).isString() && ids->at(i).string() == id) {
                ids->removeAt(i);
                playlist->invalidateChildren();
                removed = true;
                break;
            }
    }
    return removed;
}

// The originals reached through proxies join the movies below the items, after them.
void appendOriginalsReachedThroughProxies(Array& movies, const Array& originals)
{
    if (originals.isEmpty())
        return;
    ItemSet movieSet;
    for (const Value& v : movies)
        movieSet.insert(v.objectPointer());
    for (const Value& original : originals)
        appendOnce(movies, movieSet, original);
}

// The deletion question (each of its three kinds can be turned off for good).
enum class DeletionAnswer { NotAsked, Delete, Cancel, WouldAsk };

DeletionAnswer askToDelete(PMMainController& c, bool throughProxy, bool moviesConcerned, bool dry)
{
    QString key;
    QString text;
    if (throughProxy) {
        key = QStringLiteral("Delete Smart Group Children Without Confirmation");
        text = localized("Are you sure you want to delete the selected files from your library?");
    } else if (!moviesConcerned) {
        key = QStringLiteral("Delete Containers Without Confirmation");
        text = localized("Are you sure you want to delete the selected items?");
    } else {
        key = QStringLiteral("Delete Items Without Confirmation");
        text = localized("Are you sure you want to delete the selected files from your library?");
    }
    if (defaults().boolForKey(key))
        return DeletionAnswer::NotAsked;
    if (dry)
        return DeletionAnswer::WouldAsk;
    const long answer = PMRunAlert(localized("Delete Items?"), text, localized("Delete"), localized("Cancel"),
                                   localized("Delete and Stop Asking for Confirmation"));
    if (answer == PMAlertSecondButtonReturn)
        return DeletionAnswer::Cancel;
    if (answer == PMAlertThirdButtonReturn) {
        defaults().setBool(true, key);
        c.libraryUpkeep().maintenanceWindow().setConfirmationSwitch(key, false);
    }
    return DeletionAnswer::Delete;
}

// The files of the movies that lie inside a library folder (never the folder itself), each
// once; with `existingOnly` only those there now.
QStringList filesInsideLibraryFolders(const Array& movies, const QStringList& libraries, bool existingOnly)
{
    QStringList files;
    QSet<QString> seen;
    for (const Value& v : movies) {
        PMMovieRepresentationPrototype* movie = PMMovie(v);
        const QString path = movie ? movie->path() : QString();
        if (path.isEmpty() || seen.contains(path))
            continue;
        seen.insert(path);
        if (existingOnly && !platform::pathExists(path))
            continue;
        if (std::any_of(libraries.begin(), libraries.end(), [&](const QString& l) { return isEqualToOrChildOfPath(path, l) && path != l; }))
            files.append(path);
    }
    return files;
}

// For a menu's title: whether the Trash question would be asked, as a check of the disk to
// run later, off the main thread (none when the answer is no without looking).
std::function<bool()> deferredTrashCheck(PMMainController& c, const Array& movies, const QStringList& libraries, const ItemSet& toRemoveSet)
{
    if (defaults().boolForKey(prefs::keys::DoNotOrganizeLibraryFolder) || libraries.isEmpty())
        return {};
    const QStringList candidates = filesInsideLibraryFolders(movies, libraries, false);
    if (candidates.isEmpty())
        return {};
    return [candidates, held = pathsHeldByLibrary(c, &toRemoveSet)] {
        QStringList existing;
        for (const QString& path : candidates)
            if (platform::pathExists(path))
                existing.append(path);
        if (existing.isEmpty())
            return false;
        const QSet<QString> reached = filesStillReached(existing, held);
        return std::any_of(existing.begin(), existing.end(), [&](const QString& path) { return !reached.contains(path); });
    };
}

// The files to move to the Trash: those of the movies concerned inside the library folders,
// never one that a record staying in the library still refers to.
QStringList filesToTrashOf(PMMainController& c, const Array& movies, const QStringList& libraries, const ItemSet& toRemoveSet)
{
    if (defaults().boolForKey(prefs::keys::DoNotOrganizeLibraryFolder) || libraries.isEmpty())
        return {};
    QStringList files = filesInsideLibraryFolders(movies, libraries, true);
    if (!files.isEmpty()) {
        const QSet<QString> reached = filesStillReached(files, pathsHeldByLibrary(c, &toRemoveSet));
        files.removeIf([&](const QString& path) { return reached.contains(path); });
    }
    return files;
}

// The Trash question. Asked `first` (no deletion question before it), it can cancel the
// deletion; asked after one, the files only go or stay. A dry run asks nothing.
enum class TrashAnswer { Trash, Keep, Cancel, WouldAsk, DryRun };

TrashAnswer askToTrash(PMMainController& c, const QStringList& files, bool first, bool dry)
{
    // clang-format off
    const QString text = platform::format(localized("Pellis is currently configured to keep your library folder organized. The following files that are about to be removed from your library are located inside said library folder:") + QStringLiteral("\n\n%@\n\n") + localized("Do you want to move them to the Trash?"),
                                          c.namesListForItems(nullptr, files, true, true, {}));
    // clang-format on
    if (first) {
        if (dry)
            return TrashAnswer::WouldAsk;
        const long answer = PMRunAlert(localized("Move Files to Trash?"), text, localized("Move Files to Trash"), localized("Cancel"),
                                       localized("Keep Files"));
        if (answer == PMAlertSecondButtonReturn)
            return TrashAnswer::Cancel;
        return answer == PMAlertFirstButtonReturn ? TrashAnswer::Trash : TrashAnswer::Keep;
    }
    if (dry)
        return TrashAnswer::DryRun;
    // Nobody there to answer (a quit without a screen): the files stay.
    const bool trash = PMRunAlert(localized("Move Files to Trash?"), text, localized("Move Files to Trash"), localized("Keep Files"), {},
                                  PMAlertSecondButtonReturn)
        == PMAlertFirstButtonReturn;
    return trash ? TrashAnswer::Trash : TrashAnswer::Keep;
}

// Takes the items out of their siblings (storages stay); answers whether any went.
bool removeFromLibraryTree(PMMainController& c, const Array& toRemove)
{
    bool removed = false;
    for (const Value& v : toRemove) {
        PMLibraryItem* item = PMItem(v);
        if (!item->topLevelRole().isEmpty())
            continue; // storages stay
        qsizetype index = -1;
        const Value self = item->nonProxySelf();
        const ArrayPtr siblings = c.siblingsOfLibraryItem(self, &index);
        if (siblings && index >= 0 && index < siblings->count() && PMIsSameItem(siblings->at(index), self)) {
            siblings->removeAt(index);
            removed = true;
        } else {
            PMLog("cannot delete <%@> ", item->displayName());
        }
    }
    return removed;
}

void trashFiles(PMMainController& c, const QStringList& filesToTrash, const QStringList& libraries)
{
    // The index forgets the records before their files go: a crash in between leaves
    // a file that the search for new files offers again, never a record of a file
    // that is gone.
    if (c.libraryLifecycle().libraryIsLoaded())
        c.saveLibrary();
    // What the tree holds now decides: a file another record still refers to stays.
    const QSet<QString> kept = filesStillReached(filesToTrash, pathsHeldByLibrary(c, nullptr));
    defaults().removeObjectForKey(kDeleteIfTrashingFails);
    defaults().removeObjectForKey(kKeepIfTrashingFails);
    for (const QString& path : filesToTrash) {
        if (kept.contains(path))
            continue;
        if (moveFileToTrashOrDeleteWithoutAsking(path, false, filesToTrash.size() > 1))
            c.deleteFolder(QFileInfo(path).path(), libraries);
    }
    defaults().removeObjectForKey(kDeleteIfTrashingFails);
    defaults().removeObjectForKey(kKeepIfTrashingFails);
}

} // namespace

// Asks (unless told not to), moves the files of deleted movies that lie inside the library
// folders to the Trash when the user agrees, and blacklists what must not come back. With
// `dryRun` (orDetermineWhetherConfirmationIsRequired) it changes nothing and only reports
// (YES through it) whether a question would be asked.
bool PMMainController::deleteItems(const ArrayPtr& items, bool* dryRun, bool confirm, bool confirmTrash, bool updateUI)
{
    const bool dry = dryRun != nullptr;
    const bool U = updateUI && !dry;
    if (!items || items->isEmpty()) {
        if (U)
            platform::beep();
        return false;
    }
    if (U)
        libraryUpkeep().maintenanceWindow().freezeSelections();

    DeletionItems d = sortOutItemsToDelete(*this, *items);

    bool changed = false;
    auto removeStaticEntries = [&] {
        if (!dry && removeStaticPlaylistEntries(d.staticEntries))
            changed = true;
    };
    // The end without removal (step 8) and the end after a change (step 9).
    auto finish = [&]() -> bool {
        if (!changed) {
            if (U)
                libraryUpkeep().maintenanceWindow().releaseFrozenSelections();
            return false;
        }
        saveLibrarySoon();
        if (U) {
            platform::dispatchAsyncMain([this] { updateLibraryWithFrozenSelections(); });
            importController().redrawPlayerView();
        }
        return true;
    };
    // Nothing was confirmed: nothing changes.
    auto cancel = [&]() -> bool {
        if (U)
            libraryUpkeep().maintenanceWindow().releaseFrozenSelections();
        return false;
    };

    if (d.toRemove.isEmpty() && d.blacklistPaths.isEmpty()) {
        removeStaticEntries();
        return finish();
    }

    // The movies concerned: those below the items, then the originals reached through proxies.
    const ArrayPtr toRemoveArray = Array::make();
    for (const Value& v : d.toRemove)
        toRemoveArray->append(v);
    const ArrayPtr movies = uniqueMovieRepresentationsFromItems(toRemoveArray, {}, false, true, false);
    appendOriginalsReachedThroughProxies(*movies, d.originalsViaProxies);

    bool askedToDelete = false;
    if (confirm) {
        const DeletionAnswer answer = askToDelete(*this, d.throughProxy, !movies->isEmpty(), dry);
        if (answer == DeletionAnswer::WouldAsk) {
            *dryRun = true;
            return false;
        }
        if (answer == DeletionAnswer::Cancel)
            return cancel();
        askedToDelete = answer == DeletionAnswer::Delete;
    }

    const QStringList libraries = libraryPaths();
    if (dry && gDeferredDiskCheck) {
        const bool wouldAsk = confirmTrash && confirm && !askedToDelete && !defaults().boolForKey(prefs::keys::MoveFilesToTrashWithoutConfirmation);
        if (wouldAsk)
            if (std::function<bool()> check = deferredTrashCheck(*this, *movies, libraries, d.toRemoveSet))
                *gDeferredDiskCheck = std::move(check);
        return false;
    }
    QStringList filesToTrash = filesToTrashOf(*this, *movies, libraries, d.toRemoveSet);
    if (!filesToTrash.isEmpty() && confirmTrash && !defaults().boolForKey(prefs::keys::MoveFilesToTrashWithoutConfirmation)) {
        const TrashAnswer answer = askToTrash(*this, filesToTrash, !askedToDelete && confirm, dry);
        if (answer == TrashAnswer::WouldAsk)
            *dryRun = true;
        if (dry)
            return false;
        if (answer == TrashAnswer::Cancel)
            return cancel();
        if (answer == TrashAnswer::Keep) {
            d.blacklistPaths += filesToTrash;
            filesToTrash.clear();
        }
    }
    if (dry)
        return false;

    // Removal.
    removeStaticEntries();
    if (U)
        letGoOfCurrentMovieIfAmong(*this, d.toRemove, true);
    if (removeFromLibraryTree(*this, d.toRemove))
        changed = true;
    for (const Value& v : *movies) {
        PMMovieRepresentationPrototype* movie = PMMovie(v);
        if (!movie)
            continue;
        if (U)
            letGoOfCurrentMovieIfAmong(*this, Array{v}, false);
        if (auto& removeImages = PMMovieRepresentationServices::shared().removeImagesOfMovieRepresentation)
            removeImages(*movie);
    }
    if (!filesToTrash.isEmpty())
        trashFiles(*this, filesToTrash, libraries);
    if (!d.blacklistPaths.isEmpty()) {
        addBlacklistPaths(d.blacklistPaths);
        changed = true;
    }
    return finish();
}
