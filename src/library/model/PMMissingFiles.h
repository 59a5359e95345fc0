// The library's missing files: whether a rebuild tests the files, what the load leaves to
// be tested or looked for once the window shows, the search for them on a worker and its
// answers, and the watch over mounts. Owned by the main controller, made on first use; the
// controller's reset between tests drops what is pending. The work itself is the library
// upkeep's (src/library/maintenance/PMMissingFiles.cpp).
#pragma once

#include "library/model/PMMainController.h"

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtCore/QtGlobal>

#include <memory>
#include <vector>

class QObject;

class PMMissingFiles {
public:
    explicit PMMissingFiles(PMMainController& controller);
    PMMissingFiles(const PMMissingFiles&) = delete;
    PMMissingFiles& operator=(const PMMissingFiles&) = delete;

    // Whether the next rebuild leaves the files untested (set after each rebuild; a change
    // that may have moved or brought back files clears it).
    bool skipMissingStatusUpdate() const { return _skipMissingStatusUpdate; }
    void setSkipMissingStatusUpdate(bool skip) { _skipMissingStatusUpdate = skip; }

    // The movies the walk of a rebuild met, read (on the workers) and their files tested,
    // into the library index's walk under way.
    void walkMovies(PMMainController::RebuildFileTests& fileTests);

    // The files the load finds missing on a mounted volume (or, in a library folder that
    // moved, not at their place in it) are looked for once the window shows: the searches
    // run on a worker, so that a renamed folder or a disk that is away costs the load
    // nothing. Each record keeps its stored path (and shows as missing) until its file is
    // found; the records found are changed on the main thread a slice at a time, followed
    // by one rebuild.
    struct PendingFileSearch {
        PMMovieRepresentationOriginalPtr movie;
        QString path;
        QString relativePath;
        QByteArray bookmark;
    };
    // The load's rebuild notes the files to look for instead of looking for them.
    void setDefersFileSearches(bool defers) { _defersFileSearches = defers; }
    void addPendingFileSearch(PendingFileSearch search) { _pendingFileSearches.push_back(std::move(search)); }
    // At start-up the files are not tested before the window shows either: from the load
    // until the search starts, the rebuilds leave every record as it is (a record just
    // read shows as present) and note it here; the search tests them all on its worker
    // first. A load started by the user (another library chosen) is searched for at once.
    struct PendingExistenceTest {
        PMMovieRepresentationOriginalPtr movie;
        QString path;
    };
    bool launchDefersExistenceTests() const { return _launchDefersExistenceTests; }
    void setLaunchDefersExistenceTests(bool defers) { _launchDefersExistenceTests = defers; }
    bool defersExistenceTests() const { return _defersExistenceTests; }
    void setDefersExistenceTests(bool defers) { _defersExistenceTests = defers; }
    bool isSearchingMissingFiles() const { return _isSearchingMissingFiles; }
    // The folders the last search listed (tests).
    quint64 missingFileSearchFolderReads() const { return _missingFileSearchFolderReads; }
    // A new load: what the last one left pending goes, and the answers of a search still
    // running for it are dropped when they come.
    void forgetPendingSearches();
    // Between tests: as after forgetPendingSearches, and nothing is deferred.
    void reset();

    // Starts the search for what the load left pending (nothing when nothing is).
    void searchForMissingFilesInBackground();
    bool isSearchingForMissingFiles() const
    {
        return _isSearchingMissingFiles || !_pendingFileSearches.empty() || !_pendingExistenceTests.empty();
    }
    // What the search learnt of one record: its file found at `newPath` (the same path
    // when it was there all along), or, with no new path, missing (its volume too, or not).
    struct FoundFile {
        PMMovieRepresentationOriginalPtr movie;
        QString oldPath;
        QString newPath;
        QByteArray bookmark;
        bool volumeMissing = false;
    };
    void applyFoundFiles(std::shared_ptr<const std::vector<FoundFile>> found, size_t from, quint64 generation);

    // Mount and unmount: the missing state is tested again and the library updated.
    void startWatchingVolumes();
    QObject* volumeWatcher() const { return _volumeWatcher; }

private:
    PMMainController& _controller;
    bool _skipMissingStatusUpdate = false;
    bool _defersFileSearches = false;
    std::vector<PendingFileSearch> _pendingFileSearches;
    bool _launchDefersExistenceTests = false;
    bool _defersExistenceTests = false;
    std::vector<PendingExistenceTest> _pendingExistenceTests;
    // Counts the loads, so that the answers of a search for a library since replaced are dropped.
    quint64 _fileSearchGeneration = 0;
    bool _isSearchingMissingFiles = false;
    bool _foundFilesToApply = false;
    quint64 _missingFileSearchFolderReads = 0;
    bool _missingFilesToShow = false;
    QObject* _volumeWatcher = nullptr;
};
