// The import's steps, the import controller's own: the two kinds of import a drop or the
// Open panel's "Add" leads to (the controller's dropFileURLs decides which), the transfer
// of imported files into the library folder, the import's end, and the window's share of it
// (the player view redrawn, the progress sheet).
#include "library/maintenance/PMImportController.h"

#include "foundation/NSArray+PMExtensions.h"
#include "foundation/NSString+PMHelpManagerFileNames.h"
#include "foundation/PMLog.h"
#include "foundation/PMSettingsKeys.h"
#include "library/maintenance/PMDropWindow.h"
#include "library/maintenance/PMFileLocationsRequest.h"
#include "library/maintenance/PMLibraryUpkeep.h"
#include "library/maintenance/PMMaintenanceWindowDelegate.h"
#include "library/maintenance/PMPlaybackDelegate.h"
#include "library/model/PMLibraryItemArrays.h"
#include "library/model/PMLibraryWindowState.h"
#include "library/model/PMMainController.h"
#include "library/model/PMMovieRepresentation.h"
#include "library/model/PMSortLibraryItems.h"
#include "platform/FilePromises.h"
#include "platform/PropertyList.h"
#include "platform/Queues.h"
#include "platform/UserDefaults.h"

#include <QtCore/QMimeData>
#include <QtCore/QSet>
#include <QtCore/QUrl>

#include <algorithm>

using platform::Array;
using platform::ArrayPtr;
using platform::Dictionary;
using platform::DictionaryPtr;
using platform::Value;

namespace {

// Under this key a container keeps the unique library IDs of the movies it lists.
// importLibraryItems rewrites the list when a drop changes the children.
const QString kStaticProxies = QStringLiteral("Static Proxies");

platform::UserDefaults& defaults()
{
    return platform::UserDefaults::standard();
}

// A name of a promised file as another program gives it, made safe as one file name in
// the folder; empty when it is refused.
QString safePromisedFileName(const QString& name)
{
    // The name is joined to a folder path, so a slash, as in "../film.mkv", or a bare ".." could
    // lead out of that folder. Such a name gives an empty string, which the import logs and skips.
    if (name.contains(u'/') || name.contains(QChar(0)) || name == QLatin1String("..") || name == QLatin1String("."))
        return {};
    return cleanFilename(name);
}

// URLs from another program become movie records only when they name a file or a web
// address.
bool isAcceptableDroppedURL(const QUrl& url)
{
    // An ftp address or a bare word without a scheme is refused. The case of the scheme does not
    // matter.
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (url.isLocalFile() || scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

} // namespace

// The player view, redrawn after an import.
void PMImportController::redrawPlayerView()
{
    PMMainController& controller = PMMainController::mainController();
    if (QWidget* view = controller.playbackDelegate().playerView())
        controller.libraryUpkeep().maintenanceWindow().redrawWidget(view);
}

void PMImportController::showProgressSheet(bool cancellable)
{
    // Set even when there is no drop window: transferFilesToLibraryFolder asks this flag, not the
    // window, whether a sheet has to be hidden.
    _progressSheetIsVisible = true;
    PMMainController::mainController().libraryWindowState().setProgressSheetMayCancel(cancellable);
    if (_dropWindow)
        _dropWindow->progressSheet(true);
}

void PMImportController::hideProgressSheet()
{
    _progressSheetIsVisible = false;
    if (_dropWindow)
        _dropWindow->progressSheet(false);
}

// The two kinds of import: files from outside (new records placed, what is to be moved
// into the library folder added to `transfer`), and library items moved or listed
// (importLibraryItems). Each answers whether the library changed.
bool PMImportController::importExternalFiles(const QList<QUrl>& fileURLs, const QMimeData* pasteboard, qsizetype atIndex, const ArrayPtr& ofSiblings,
                                             const PMLibraryContainerPtr& parent, Array& transfer, ArrayPtr* getDropped)
{
    // Works in three stages: find out which forms the drop offers, collect addresses from the
    // first form that yields something, then place the records and pick those to be transferred.
    // Up to the placing, each failure returns false with `transfer` and `getDropped` untouched, so
    // the caller can treat false as "nothing imported".
    PMMainController& controller = PMMainController::mainController();
    const bool moveOrCopyToLibrary = defaults().boolForKey(prefs::keys::MoveCopyToLibrary);
    const PMLibraryContainerPtr temporary = controller.storageWithName(QStringLiteral("Temporary"), nullptr, false);
    // Taken from the container that was dropped on, before a smart group is exchanged for the
    // downloads container below. The new movies thus still get the tags of the subdivision they
    // were dropped on.
    const ArrayPtr branch = parent ? parent->subdivisionBranches() : nullptr;
    const QStringList types = pasteboard ? pasteboard->formats() : QStringList();
    const QList<QUrl> pasteboardURLs = pasteboard && pasteboard->hasUrls() ? pasteboard->urls() : QList<QUrl>();
    QStringList fileNames;
    for (const QUrl& url : pasteboardURLs)
        if (url.isLocalFile())
            fileNames << url.toLocalFile();
    const bool hasTrackList = types.contains(trackListPasteboardType());
    const QString promiseType = platform::filesPromisePasteboardType();
    // Without a pasteboard the list of types is empty, so the pointer is not followed in the
    // second half. A promise whose data names webloc does not count as one; such a drop is left to
    // its URL.
    const bool hasPromise = types.contains(promiseType)
                            && !QString::fromUtf8(pasteboard->data(promiseType)).contains(QLatin1String("<string>webloc</string>"));
    // Only the first URL is judged, and only that one is taken in the URL step below. Local files
    // among the others come in through `fileNames`.
    const bool hasURL = !pasteboardURLs.isEmpty() && isAcceptableDroppedURL(pasteboardURLs.first());
    if (fileURLs.isEmpty() && !hasTrackList && fileNames.isEmpty() && !hasPromise && !hasURL)
        return false;

    PMLibraryContainerPtr target = parent;
    ArrayPtr siblings = ofSiblings;
    qsizetype index = atIndex;
    // New records are not stored in a smart group itself. They go to the end of the downloads
    // container, at index 5 if it has five children; the caller's siblings and index belonged to
    // the smart group and no longer apply.
    if (parent && parent->isSmartGroup()) {
        target = controller.downloadsContainer();
        if (!target)
            return false;
        siblings = target->rawChildren();
        index = siblings->count();
    }

    QList<QUrl> urls;
    const ArrayPtr newItems = Array::make();
    // The paths that already have a record, as keys. Built once and shared by all the path steps
    // below.
    Dictionary existing;
    existing.reserve(controller.libraryIndex().movieRepresentationsByPath().size());
    for (auto it = controller.libraryIndex().movieRepresentationsByPath().constBegin(); it != controller.libraryIndex().movieRepresentationsByPath().constEnd(); ++it)
        existing.setValue(it.key(), Value(true));
    // Success is judged by `newItems`. A later step runs only after the earlier ones yielded
    // nothing, so the array is still empty when it starts and cannot report an earlier step's
    // items as its own.
    auto fromPaths = [&](const QStringList& paths, const QString& basePath) {
        addMovieURLsFromPaths(urls, paths, basePath, &existing, newItems.get());
        return !newItems->isEmpty();
    };
    // Promised files go to the temporary storage folder, which also serves as the base path. If
    // all names are refused, the step yields nothing.
    auto fromPromise = [&] {
        const QString folder = controller.temporaryStoragePathByCreatingIfNecessary(true);
        QStringList paths;
        for (const QString& name : platform::namesOfPromisedFilesDroppedAtDestination(*pasteboard, folder)) {
            const QString safe = safePromisedFileName(name);
            if (safe.isEmpty())
                PMLog("refusing promised file name <%@>", name);
            else
                paths << folder + u'/' + safe;
        }
        return !paths.isEmpty() && fromPaths(paths, folder);
    };

    // One drag can offer the same files in several forms, so a form is tried only when those
    // before it yielded nothing; taking them all could import a file twice. The order is: given
    // file URLs, track list, file names, then the URL or the promise.
    bool yielded = false;
    if (!fileURLs.isEmpty()) {
        QStringList paths;
        for (const QUrl& url : fileURLs)
            if (url.isLocalFile())
                paths << url.toLocalFile();
        yielded = fromPaths(paths, QString());
    }
    if (!yielded && hasTrackList)
        yielded = addMovieURLs(urls, trackListLocations(pasteboard->data(trackListPasteboardType())));
    if (!yielded && !fileNames.isEmpty())
        yielded = fromPaths(fileNames, QString());
    if (!yielded) {
        // With the preference set and both forms present, the promise alone is tried. Otherwise
        // the URL goes first and the promise is the fallback.
        if (hasURL && hasPromise && defaults().boolForKey(prefs::keys::PreferPromisedFilesOverURLs)) {
            yielded = fromPromise();
        } else {
            if (hasURL)
                yielded = addMovieURLs(urls, {pasteboardURLs.first()});
            if (!yielded && hasPromise)
                yielded = fromPromise();
        }
    }
    if (!yielded)
        return false;

    // The addresses are handed on in the order of their text, whatever order the other program
    // listed them in.
    std::stable_sort(urls.begin(), urls.end(), [](const QUrl& a, const QUrl& b) { return PMCompareURLsByAbsoluteString(a, b) < 0; });
    Array collected;
    if (!controller.addLibraryItems(newItems, urls, siblings, index, &collected))
        return false;
    if (branch)
        for (const Value& movie : collected)
            if (PMLibraryItem* item = PMItem(movie))
                item->addTagValuesFromSubdivisionBranch(branch);
    // Files that land in the "Temporary" storage or below it are not transferred yet. Their turn
    // comes when importLibraryItems moves them from there.
    if (moveOrCopyToLibrary && target != temporary && (siblings == controller.libraryIndex().library() || !liesBelowContainer(Value(target), temporary)))
        for (const Value& item : *newItems)
            transfer.append(item);
    if (getDropped)
        *getDropped = newItems;
    return true;
}

bool PMImportController::importLibraryItems(const ArrayPtr& items, qsizetype atIndex, const ArrayPtr& ofSiblings, const PMLibraryContainerPtr& parent,
                                            bool dropOnParent, Array& transfer)
{
    // The operation decided by the controller selects one of three ways: a new playlist made from
    // the movies, a listing of movies in an existing static playlist, or a move within the tree.
    // The last two share one loop, in which `index` is the place for the next item and is
    // corrected whenever a removal shifts it.
    PMMainController& controller = PMMainController::mainController();
    const bool moveOrCopyToLibrary = defaults().boolForKey(prefs::keys::MoveCopyToLibrary);
    const PMLibraryContainerPtr temporary = controller.storageWithName(QStringLiteral("Temporary"), nullptr, false);
    const bool parentIsSmartGroup = parent && parent->isSmartGroup();
    const ArrayPtr branch = parent ? parent->subdivisionBranches() : nullptr;
    PMLibraryContainerPtr playlistStorage;
    // A drop on the parent is judged as such (index -1), whatever index it places at;
    // a drop the rules refuse changes nothing.
    const int operation = controller.operationForDraggingLibraryItems(items, parent, dropOnParent ? -1 : atIndex, PMMainController::PMLibraryView::None, &playlistStorage);
    if (operation == PMMainController::PMDragOperationNone)
        return false;
    bool changed = false;
    ArrayPtr listedIDs;
    ArrayPtr siblings = ofSiblings;
    qsizetype index = atIndex;
    // The new playlist holds only the IDs of the movies; the dragged items stay where they are.
    if (operation == PMMainController::PMDragOperationCopy && playlistStorage) {
        const ArrayPtr movies = controller.uniqueMovieRepresentationsFromItems(items, {}, true, false, true);
        QStringList names;
        auto ids = Array::make();
        for (const Value& movie : *movies) {
            names << PMItem(movie)->displayName();
            ids->append(PMItem(movie)->uniqueLibraryID());
        }
        // A shared beginning of two characters or more becomes the name. A single shared letter
        // says too little, so the general name is used then.
        const QString prefix = commonPrefix(names);
        const QString name = prefix.length() >= 2 ? prefix : PMMainController::tr("Untitled Playlist");
        const PMLibraryContainerPtr playlist = PMLibraryContainer::make({{QStringLiteral("Name"), name}, {kStaticProxies, Value(ids)}});
        controller.libraryUpkeep().maintenanceWindow().addAndSelectLibraryItem(Value(playlist), playlistStorage, Value(), false, nullptr);
        // Posted to the main queue so that editing starts after the playlist has been added and
        // selected. The capture holds on to the playlist until then.
        platform::dispatchAsyncMain([playlist] {
            PMMainController::mainController().libraryUpkeep().maintenanceWindow().editNameOfLibraryItem(Value(playlist));
        });
        changed = true;
    } else {
        // From here on, a `listedIDs` that is not null means listing: movies enter through proxies
        // and keep their own place. When it is null, items are really moved.
        if (operation == PMMainController::PMDragOperationCopy) {
            // A static playlist inside the "Smart Groups" storage.
            if (!parent)
                return false;
            // Stored only when the drop changes something.
            listedIDs = parent->value(kStaticProxies).array();
            if (!listedIDs)
                listedIDs = Array::make();
        }
        // An index out of range, -1 included, means the end.
        if (index < 0 || index > siblings->count())
            index = siblings->count();
        QSet<QString> listed;
        if (listedIDs)
            for (const Value& id : *listedIDs)
                if (id.isString())
                    listed.insert(id.string());
        // Copied first, because the loop removes from and inserts into arrays of children, and
        // `items` could be one of them.
        const std::vector<Value> dragged = items->values();
        for (const Value& draggedItem : dragged) {
            PMLibraryItem* item = PMItem(draggedItem);
            if (!item)
                continue;
            qsizetype fromIndex = -1;
            // Null means that the item is not found in the tree, and it is skipped. An empty array
            // means that it stands at the top level, where its siblings are the library array
            // itself.
            const ArrayPtr ancestors = controller.ancestorsOfLibraryItem(draggedItem, &fromIndex);
            if (!ancestors)
                continue;
            const PMLibraryContainerPtr itemParent = ancestors->isEmpty() ? nullptr : PMContainerPtr(ancestors->at(0));
            const ArrayPtr itemSiblings = itemParent ? itemParent->rawChildren() : controller.libraryIndex().library();
            if (itemSiblings == siblings) {
                if (dropOnParent)
                    continue; // left in place
                // A reorder (inside a static playlist too: the entry moves).
                const qsizetype at = siblings->indexOfIdentical(draggedItem.objectPointer());
                if (at < 0)
                    continue;
                // Example: in A B C D, A is dropped at index 3, before D. Its removal shifts D to
                // 2, so the index becomes 2 and the result is B C A D. The index then goes up to
                // 3, and the next dragged item follows A.
                if (at < index)
                    --index;
                siblings->removeAt(at);
                siblings->insert(index++, draggedItem);
                changed = true;
            } else if (parentIsSmartGroup) {
                // An item from elsewhere is not moved into a smart group: it stays in place and
                // gets the tags of the subdivision. Without a branch the drop changes nothing.
                if (branch) {
                    item->addTagValuesFromSubdivisionBranch(branch);
                    changed = true;
                }
            } else {
                Value moving = draggedItem;
                ArrayPtr from = itemSiblings;
                ArrayPtr movingAncestors = ancestors;
                // A proxy stands for an item kept elsewhere, and that item is what moves, so its
                // ancestors and siblings replace the proxy's. If it is not in the tree, `from` is
                // null and it is only inserted.
                if (item->isProxy()) {
                    moving = item->nonProxySelf();
                    movingAncestors = controller.ancestorsOfLibraryItem(moving, &fromIndex);
                    from = !movingAncestors ? nullptr : movingAncestors->isEmpty() ? controller.libraryIndex().library() : PMContainer(movingAncestors->at(0))->rawChildren();
                }
                if (!listedIDs) {
                    if (from) {
                        const qsizetype at = from->indexOfIdentical(moving.objectPointer());
                        if (at >= 0) {
                            from->removeAt(at);
                            // The item was already in the target array, which happens here when
                            // its proxy was dragged from another container. As in the reorder
                            // above, removing an earlier entry shifts the target by one.
                            if (from == siblings && at < index)
                                --index;
                        }
                        // `movingAncestors` was taken before the removal, so it still names the
                        // old containers. Only an item that had "Temporary" among them is handed
                        // over for transfer; the storage itself is excluded.
                        if (moveOrCopyToLibrary && from != siblings && temporary && !PMIsSameItem(moving, Value(temporary)) && movingAncestors
                            && movingAncestors->indexOfIdentical(temporary.get()) >= 0)
                            transfer.append(moving);
                    }
                    siblings->insert(index++, moving);
                    changed = true;
                } else if (PMMovieRepresentationPrototype* movie = PMMovie(moving)) {
                    const QString id = movie->uniqueLibraryID();
                    // A movie is listed once. As its ID is noted right away, this also catches a
                    // movie that occurs twice in one drag, for instance as itself and as a proxy.
                    if (listed.contains(id))
                        continue;
                    listed.insert(id);
                    const PMMovieRepresentationProxyPtr proxy = movie->staticPlaylistProxy();
                    if (!proxy)
                        continue;
                    // The playlist receives the proxy; the movie itself is not removed from its
                    // container.
                    siblings->insert(index++, Value(proxy));
                    changed = true;
                } else {
                    siblings->insert(index++, moving);
                    changed = true;
                }
            }
            // After a reorder inside a smart group the new sequence is stored separately, once per
            // moved item.
            if (parentIsSmartGroup && itemParent == parent)
                controller.libraryUpkeep().maintenanceWindow().storeSequence(siblings, parent);
        }
        // A container with this mark keeps an ID list as well, although its items came by a move.
        // Fetching the list here lets the rebuild below cover both cases.
        if (!listedIDs && changed && parent && parent->value(QStringLiteral("Smart Playlists Folder")).toBool()) {
            listedIDs = parent->value(kStaticProxies).array();
            if (!listedIDs)
                listedIDs = Array::make();
        }
        if (listedIDs && changed) {
            // The order of the children, then what was listed but is not a child.
            auto rebuilt = Array::make();
            // Example: with the children C, A and the old list A, B, C, the children give C, A;
            // then A and C are skipped as seen and B is added, so the new list is C, A, B. An ID
            // without a child at present is thus not lost, and no ID appears twice. Children that
            // are not movies are passed over.
            QSet<QString> seen;
            for (const Value& child : *siblings)
                if (PMMovieRepresentationPrototype* movie = PMMovie(child)) {
                    const QString id = movie->uniqueLibraryID();
                    if (!seen.contains(id)) {
                        seen.insert(id);
                        rebuilt->append(id);
                    }
                }
            for (const Value& id : *listedIDs)
                if (id.isString() && !seen.contains(id.string())) {
                    seen.insert(id.string());
                    rebuilt->append(id);
                }
            parent->setValue(kStaticProxies, Value(rebuilt));
        }
    }
    return changed;
}

// The end of every import that changed something: organiser, library update, window.
void PMImportController::finishImport(const ArrayPtr& dropped, bool organize)
{
    // The organiser runs here with neither `move` nor `copy` set; only `organize` is passed on.
    // The library update comes after it, so that it works with the locations the organiser leaves,
    // and the window is refreshed last.
    PMMainController& controller = PMMainController::mainController();
    PMMainController::FileLocationsRequest request;
    request.items = dropped;
    request.organize = organize;
    controller.updateFileLocations(request);
    controller.updateLibraryAndInvalidateDependencies(true, false, true);
    controller.libraryUpkeep().maintenanceWindow().unfreezeSelections();
    controller.updateButtons();
    redrawPlayerView();
}

// The scheduled transfer of an import: the organiser over the records, then the import's end.
void PMImportController::transferFilesToLibraryFolder(const ArrayPtr& records, bool copy, const ArrayPtr& dropped, bool organize)
{
    // Exactly one of `move` and `copy` is set, from the same flag that chooses the progress text.
    // The text takes the file's number, the count and the name, as in "Copying file 2 of 5: Name".
    PMMainController& controller = PMMainController::mainController();
    PMMainController::FileLocationsRequest transfer;
    transfer.items = records;
    transfer.includeMovingFiles = true;
    transfer.move = !copy;
    transfer.copy = copy;
    transfer.showProgress = copy ? PMMainController::tr("Copying file %@ of %@: %@") : PMMainController::tr("Moving file %@ of %@: %@");
    transfer.startDate = platform::Date::now();
    controller.updateFileLocations(transfer);
    // The moving mark is taken off each record whatever became of its file; otherwise a record
    // whose transfer failed would keep it.
    for (const Value& v : *records)
        if (PMMovieRepresentationPrototype* movie = PMMovie(v))
            movie->setIsMoving(false);
    if (_progressSheetIsVisible)
        hideProgressSheet();
    // The library is saved only after the import's end, so that what the organiser and the library
    // update changed is saved with it.
    finishImport(dropped, organize);
    controller.saveLibrary();
    // Each call lowers the counter by one and ends one suppression, so whoever schedules a
    // transfer must have raised the counter and begun the suppression for it. An early return
    // above would leave both standing.
    --layoutCounter();
    endNonLibraryFilesCheckSuppression();
}

// The container itself counts as lying below it. A null container, or an item that is not found in
// the tree, gives false.
bool PMImportController::liesBelowContainer(const Value& item, const PMLibraryContainerPtr& container)
{
    if (!container)
        return false;
    if (PMIsSameItem(item, Value(container)))
        return true;
    const ArrayPtr ancestors = PMMainController::mainController().ancestorsOfLibraryItem(item);
    return ancestors && ancestors->indexOfIdentical(container.get()) >= 0;
}

QList<QUrl> PMImportController::trackListLocations(const QByteArray& propertyList)
{
    // Another program's data: only well-formed entries count.
    QList<QUrl> urls;
    // Unreadable data is logged and gives an empty list, which the import takes as "nothing here"
    // and goes on to the next form.
    const platform::PropertyListReadResult read = platform::readPropertyList(propertyList);
    if (!read.ok()) {
        PMLog("cannot read dropped track list: %@", read.error);
        return urls;
    }
    const DictionaryPtr root = read.value.dictionary();
    const DictionaryPtr tracks = root ? root->value(QStringLiteral("Tracks")).dictionary() : nullptr;
    if (!tracks)
        return urls;
    // An entry that is no dictionary, has no text as its location or names an unsuitable address
    // is skipped alone; the other tracks still count.
    for (const Value& track : *tracks) {
        const DictionaryPtr entry = track.dictionary();
        const Value location = entry ? entry->value(QStringLiteral("Location")) : Value();
        if (!location.isString())
            continue;
        const QUrl url(location.string());
        if (isAcceptableDroppedURL(url))
            urls << url;
    }
    return urls;
}
