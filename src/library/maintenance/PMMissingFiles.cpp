// The library's missing files: the files a rebuild's walk tests, the search for the files
// the load left to be looked for, and the watch over mounts.
#include "library/model/PMMissingFiles.h"
#include "library/model/PMMainControllerParts.h"

#include "foundation/NSString+PMHelpManagerPaths.h"
#include "foundation/PMFunctions.h"
#include "library/maintenance/PMRebuildFileTests.h"
#include "library/model/PMMovieRepresentation.h"
#include "platform/Bookmark.h"
#include "platform/ConcurrentApply.h"
#include "platform/ThreadSanitizer.h"
#include "platform/Volumes.h"

#include <QtConcurrent/QtConcurrentRun>
#include <QtCore/QPointer>
#include <QtCore/QSet>
#include <QtCore/QUrl>

#include <algorithm>

using platform::Value;

PMMissingFiles::PMMissingFiles(PMMainController& controller) : _controller(controller) {}

// The missing files: file tests of the rebuilds, the search after the load, the watch
// over mounts (src/library/model/PMMissingFiles.h).
PMMissingFiles& PMMainController::missingFiles()
{
    if (!_parts->missingFiles)
        _parts->missingFiles = new PMMissingFiles(*this);
    return *_parts->missingFiles;
}

void PMMissingFiles::forgetPendingSearches()
{
    ++_fileSearchGeneration;
    _pendingFileSearches.clear();
    _pendingExistenceTests.clear();
    _isSearchingMissingFiles = false;
    _foundFilesToApply = false;
    _missingFilesToShow = false;
}

void PMMissingFiles::reset()
{
    forgetPendingSearches();
    _defersExistenceTests = false;
    _launchDefersExistenceTests = false;
}

void PMMissingFiles::walkMovies(PMMainController::RebuildFileTests& fileTests)
{
    const long long mode = fileTests.missingMoviesMode;
    PMLibraryIndex::WalkedMovies& walkedMovies = _controller.libraryIndex().walkedMoviesForUpdate();
    // What the walk reads of each record is read for all of them first, on the workers
    // while this thread waits (each record under its own lock), into the walk's own list:
    // the records of a large library lie all over memory, and one thread reading them in
    // turn waits on each. Nothing is made or changed there: a record without an ID gets
    // one below, on this thread, and the files are tested in the order of the walk.
    const std::vector<const Value*>& values = fileTests.movieValues;
    walkedMovies.resize(values.size());
    constexpr size_t kChunk = 1024;
    platform::concurrentApply((values.size() + kChunk - 1) / kChunk, [&](size_t chunk) {
        const size_t end = std::min(values.size(), (chunk + 1) * kChunk);
        for (size_t i = chunk * kChunk; i < end; ++i) {
            PMLibraryIndex::WalkedMovie& read = walkedMovies[i];
            PMMovieRepresentationPrototype* movie = PMMovie(*values[i]);
            if (!movie || movie->isProxy())
                continue; // (left out below)
            read.original = std::static_pointer_cast<PMMovieRepresentationOriginal>(values[i]->object());
            read.uniqueLibraryID = movie->storedUniqueLibraryID();
            read.path = movie->path();
            read.missing = movie->isMissing();
            read.missingVolume = movie->isMissingVolume();
        }
    });
    // Every movie of a deferred rebuild is noted: room for them all at once, not grown as it goes.
    if (fileTests.testsMissingStatus && _defersExistenceTests)
        _pendingExistenceTests.reserve(_pendingExistenceTests.size() + values.size());
    // The movies close up in place, in the order of the walk.
    size_t kept = 0;
    const auto keep = [&](PMLibraryIndex::WalkedMovie& walked) {
        if (&walked != &walkedMovies[kept])
            walkedMovies[kept] = std::move(walked);
        ++kept;
    };
    for (size_t i = 0; i < values.size(); ++i) {
        PMLibraryIndex::WalkedMovie& walked = walkedMovies[i];
        PMMovieRepresentationOriginal* movie = walked.original.get();
        if (!movie)
            continue;
        // IDs are made here, on the main thread, before the workers read them.
        if (walked.uniqueLibraryID.isEmpty())
            walked.uniqueLibraryID = movie->uniqueLibraryID();
        // A file test may move a record's file: a record met twice is read again then.
        if (fileTests.testsMissingStatus && !_defersExistenceTests)
            walked.path = movie->path();
        if (walked.path.isEmpty()) {
            // Nothing to test: always shown.
        } else if (!fileTests.testsMissingStatus || _defersExistenceTests) {
            if (mode != 1)
                walked.filteredIn = !walked.missingVolume && !(mode == -1 && walked.missing);
            if (fileTests.testsMissingStatus)
                _pendingExistenceTests.push_back({walked.original, walked.path});
        } else if (const QString volume = fileTests.volumeOf(walked.path);
                   fileExistsAtPathOnVolume(walked.path, volume, fileTests.useSimplifiedVolumeCache, &fileTests.probe)) {
            movie->setMissing(false, false);
        } else {
            // A volume is asked about at most once per rebuild.
            auto cached = fileTests.volumes.constFind(volume);
            if (cached == fileTests.volumes.constEnd())
                cached = fileTests.volumes.insert(volume, platform::isVolumeMounted(volume));
            if (!*cached) {
                movie->setMissing(true, true);
                walked.filteredIn = mode == 1;
            } else {
                // The file is not there, so no bookmark can be made of it now: only one
                // stored earlier can find it. Without one, only a file inside a library
                // folder can be found (at its place in another library folder).
                const QByteArray bookmark = movie->storedBookmark();
                const bool findable = !bookmark.isEmpty()
                    || std::any_of(fileTests.libraryPaths.cbegin(), fileTests.libraryPaths.cend(), [&](const QString& library) {
                           return walked.path != library && isEqualToOrChildOfPath(walked.path, library);
                       });
                if (findable && _defersFileSearches) {
                    // Looked for once the window shows; missing until found.
                    movie->setMissing(true, false);
                    walked.filteredIn = mode != -1;
                    _pendingFileSearches.push_back({walked.original, walked.path, QString(), bookmark});
                    keep(walked);
                    continue;
                }
                const QString fixed = findable ? PMMovieRepresentationPrototype::fixedPath(walked.path, QString(), bookmark, movie) : QString();
                if (!fixed.isEmpty()) {
                    walked.path = fixed;
                    movie->setMissing(false, false);
                } else {
                    movie->setMissing(true, false);
                    walked.filteredIn = mode != -1;
                    if (!bookmark.isEmpty())
                        fileTests.notFoundByBookmark.emplace_back(kept, platform::bookmarkSearchMovedFoldersLearned());
                }
            }
        }
        keep(walked);
    }
    walkedMovies.resize(kept);
}

void PMMissingFiles::searchForMissingFilesInBackground()
{
    // The rebuilds from now on test the files themselves again.
    _defersExistenceTests = false;
    if (_pendingFileSearches.empty() && _pendingExistenceTests.empty())
        return;
    // The lists go to the worker whole: a library's worth of tests is not copied, nor
    // hashed, on this thread while the window fills.
    auto searches = std::make_shared<std::vector<PendingFileSearch>>(std::exchange(_pendingFileSearches, {}));
    auto tests = std::make_shared<std::vector<PendingExistenceTest>>(std::exchange(_pendingExistenceTests, {}));
    _isSearchingMissingFiles = true;
    // What the search reads of the settings and the library folders is read here, on the
    // main thread; the worker reads only the disk (and the records' bookmarks, under
    // their locks).
    const PMMovieRepresentationPrototype::FileSearchSettings settings = PMMovieRepresentationPrototype::FileSearchSettings::current();
    const quint64 generation = _fileSearchGeneration;
    QPointer<PMMainController> self(&_controller);
    // One thread at the usual priority, not the idle background pool: until a file is found
    // its tile shows it missing, so the answers are what the window shows.
    (void)QtConcurrent::run(platform::carried([self, searches, tests, settings, generation] {
        // One search per record: the load's own (with the saved relative path) comes first,
        // and a record searched for anyway needs no test of its own. (A record met twice
        // by a walk, or walked by two rebuilds before this, is noted more than once.)
        {
            QSet<const PMMovieRepresentationOriginal*> seen;
            seen.reserve(qsizetype(searches->size() + tests->size()));
            // Keeps the first entry of each record, in order.
            const auto keepFirsts = [&seen](auto& entries) {
                size_t kept = 0;
                for (auto& entry : entries) {
                    const qsizetype before = seen.size();
                    seen.insert(entry.movie.get());
                    if (seen.size() != before && &entry != &entries[kept])
                        entries[kept] = std::move(entry);
                    kept += seen.size() != before ? 1 : 0;
                }
                entries.resize(kept);
            };
            keepFirsts(*searches);
            keepFirsts(*tests);
        }
        auto found = std::make_shared<std::vector<FoundFile>>();
        // The files the rebuild did not test: those not there are looked for like the
        // load's own, when a bookmark or their place in a library folder can find them.
        {
            PMMainController::RebuildFileTests fileTests;
            for (const PendingExistenceTest& test : *tests) {
                const QString volume = fileTests.volumeOf(test.path);
                if (fileExistsAtPathOnVolume(test.path, volume, settings.simplifiedVolumeCache, &fileTests.probe))
                    continue;
                auto mounted = fileTests.volumes.constFind(volume);
                if (mounted == fileTests.volumes.constEnd())
                    mounted = fileTests.volumes.insert(volume, platform::isVolumeMounted(volume));
                const QByteArray bookmark = *mounted ? test.movie->storedBookmark() : QByteArray();
                const bool findable = *mounted
                    && (!bookmark.isEmpty() || std::any_of(settings.libraryPaths.cbegin(), settings.libraryPaths.cend(), [&](const QString& library) {
                           return test.path != library && isEqualToOrChildOfPath(test.path, library);
                       }));
                if (findable)
                    searches->push_back({test.movie, test.path, QString(), bookmark});
                else
                    found->push_back({test.movie, test.path, QString(), QByteArray(), !*mounted});
            }
        }
        // Files moved together are looked for once, not once each.
        const platform::BookmarkSearchSession bookmarkSearch;
        const quint64 readsBefore = platform::bookmarkSearchFolderReads();
        std::vector<char> searchFound(searches->size(), 0);
        std::vector<std::pair<size_t, quint64>> notFoundByBookmark;
        const auto search = [&](size_t index) {
            const PendingFileSearch& pending = (*searches)[index];
            const QString fixed = PMMovieRepresentationPrototype::searchedPath(pending.path, pending.relativePath, pending.bookmark, settings);
            if (!fixed.isEmpty()) {
                // The bookmark of the new place, made here rather than on the main thread.
                found->push_back({pending.movie, pending.path, fixed, fixed == pending.path ? QByteArray() : PMBookmarkDataFromPath(fixed)});
                searchFound[index] = 1;
                return true;
            }
            return false;
        };
        for (size_t i = 0; i < searches->size(); ++i)
            if (!search(i) && !(*searches)[i].bookmark.isEmpty())
                notFoundByBookmark.emplace_back(i, platform::bookmarkSearchMovedFoldersLearned());
        // A folder that moved is found by the first of its files whose search reaches it;
        // the files met before that are looked for where it went.
        for (const auto& [index, movesKnown] : notFoundByBookmark)
            if (movesKnown != platform::bookmarkSearchMovedFoldersLearned())
                search(index);
        // What was not found is missing (the load's own records show so already).
        for (size_t i = 0; i < searches->size(); ++i)
            if (!searchFound[i])
                found->push_back({(*searches)[i].movie, (*searches)[i].path, QString(), QByteArray(), false});
        const quint64 folderReads = platform::bookmarkSearchFolderReads() - readsBefore;
        if (!self)
            return;
        QMetaObject::invokeMethod(
            self.data(),
            platform::carried([self, found, generation, folderReads] {
                if (!self)
                    return;
                PMMissingFiles& files = self->missingFiles();
                files._missingFileSearchFolderReads = folderReads;
                files.applyFoundFiles(found, 0, generation);
            }),
            Qt::QueuedConnection);
    }));
}

void PMMissingFiles::applyFoundFiles(std::shared_ptr<const std::vector<FoundFile>> found, size_t from, quint64 generation)
{
    // The library was replaced meanwhile (the new load has its own search).
    if (generation != _fileSearchGeneration)
        return;
    // A slice at a time, so that the window answers between them.
    constexpr size_t kSlice = 2000;
    const size_t end = std::min(found->size(), from + kSlice);
    for (size_t i = from; i < end; ++i) {
        const FoundFile& file = (*found)[i];
        PMMovieRepresentationOriginal* movie = file.movie.get();
        // A record moved, located or removed meanwhile by the user keeps what it has now.
        if (movie->path() != file.oldPath || !_controller.libraryIndex().movieRepresentationsByID().contains(movie->uniqueLibraryID()))
            continue;
        if (file.newPath.isEmpty()) {
            if (!movie->isMissing() || movie->isMissingVolume() != file.volumeMissing) {
                movie->setMissing(true, file.volumeMissing);
                _missingFilesToShow = true;
            }
            continue;
        }
        if (file.newPath != file.oldPath)
            movie->setURLWithBookmark(QUrl::fromLocalFile(file.newPath), file.bookmark);
        movie->setMissing(false, false);
        _foundFilesToApply = true;
    }
    if (end < found->size()) {
        QMetaObject::invokeMethod(&_controller, [this, found, end, generation] { applyFoundFiles(found, end, generation); }, Qt::QueuedConnection);
        return;
    }
    _isSearchingMissingFiles = false;
    const bool moved = std::exchange(_foundFilesToApply, false);
    if (std::exchange(_missingFilesToShow, false) || moved) {
        // The new paths go into the tables and the index, and the window shows the movies
        // present again or missing: one rebuild, one refresh.
        _controller.updateLibrary();
        if (moved)
            _controller.saveLibrarySoon();
    }
}

void PMMissingFiles::startWatchingVolumes()
{
    if (_volumeWatcher)
        return;
    auto* watcher = new platform::VolumeWatcher(&_controller);
    QObject::connect(watcher, &platform::VolumeWatcher::volumeMounted, &_controller, &PMMainController::volumeWasMountedOrUnmounted);
    QObject::connect(watcher, &platform::VolumeWatcher::volumeUnmounted, &_controller, &PMMainController::volumeWasMountedOrUnmounted);
    watcher->start();
    _volumeWatcher = watcher;
}
