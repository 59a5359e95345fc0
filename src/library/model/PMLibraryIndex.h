// The library tree and its lookup tables (by ID, by path, series by ID prefix, the shown
// movies), and the tag types built from the movies. Owned by the main controller; the
// library update fills the tables, everyone else reads them.
#pragma once

#include "library/model/PMLibraryContainer.h"
#include "library/model/PMTagType.h"
#include "platform/UninitializedAllocator.h"
#include "platform/Value.h"
#include "platform/WorkerTouchedAllocator.h"

#include <QtCore/QHash>
#include <QtCore/QSet>
#include <QtCore/QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

class PMMovieRepresentationOriginal;
using PMMovieRepresentationOriginalPtr = std::shared_ptr<PMMovieRepresentationOriginal>;

class PMLibraryIndex {
public:
    using MoviesByKey = QHash<QString, PMMovieRepresentationOriginalPtr>;

    // ---------------------------------------------------------------------------------
    // The tree and the tables

    const platform::ArrayPtr& library() const { return _library; }
    void setLibrary(platform::ArrayPtr library) { _library = std::move(library); }
    // The "Library" storage, without making it when it is missing.
    PMLibraryContainerPtr existingSourceStorage() const;
    const QHash<QString, PMLibraryContainerPtr>& containersByID() const { return _containersByID; }
    void insertContainer(const QString& uniqueID, const PMLibraryContainerPtr& container) { _containersByID.insert(uniqueID, container); }
    void removeContainer(const QString& uniqueID) { _containersByID.remove(uniqueID); }
    void clearContainers() { _containersByID.clear(); }
    // The movies by their precomposed paths.
    const MoviesByKey& movieRepresentationsByPath() const { return _movieRepresentationsByPath; }
    void insertMovieRepresentationAtPath(const QString& precomposedPath, const PMMovieRepresentationOriginalPtr& movie)
    {
        _movieRepresentationsByPath.insert(precomposedPath, movie);
    }
    const MoviesByKey& movieRepresentationsByID() const { return _movieRepresentationsByID; }
    void insertMovieRepresentation(const QString& uniqueID, const PMMovieRepresentationOriginalPtr& movie) { _movieRepresentationsByID.insert(uniqueID, movie); }
    const QHash<QString, platform::DictionaryPtr>& seriesByIDPrefix() const { return _seriesByIDPrefix; }
    void insertSeries(const QString& IDPrefix, const platform::DictionaryPtr& record) { _seriesByIDPrefix.insert(IDPrefix, record); }
    // The movies the filters let through, by ID and in the order of the walk.
    const MoviesByKey& filteredMovieRepresentationsByID() const { return _filteredMovieRepresentationsByID; }
    void insertFilteredMovieRepresentation(const QString& uniqueID, const PMMovieRepresentationOriginalPtr& movie)
    {
        _filteredMovieRepresentationsByID.insert(uniqueID, movie);
    }
    const platform::ArrayPtr& filteredMovieRepresentations() const { return _filteredMovieRepresentations; }
    void setFilteredMovieRepresentations(platform::ArrayPtr movies) { _filteredMovieRepresentations = std::move(movies); }
    // The downloads and playable movies by their web address, made on first request after
    // each rebuild (none until then).
    const std::optional<QHash<QString, platform::Value>>& availableMovieRepresentationsByOriginalURL() const
    {
        return _availableMovieRepresentationsByOriginalURL;
    }
    void setAvailableMovieRepresentationsByOriginalURL(std::optional<QHash<QString, platform::Value>> table)
    {
        _availableMovieRepresentationsByOriginalURL = std::move(table);
    }

    // The container, else the movie, with the ID (null when neither is known).
    platform::Value itemWithUniqueLibraryID(const QString& uniqueLibraryID) const;
    // The movie with the ID as a child of the container with the other ID (its proxy there),
    // else the shown movie with the ID; null for none.
    platform::Value movieRepresentationWithUniqueLibraryID(const QString& uniqueLibraryID, const QString& inContainerWithUniqueLibraryID) const;

    // The tables the library update rebuilds in place (its workers fill them side by side,
    // so they are handed out whole rather than entry by entry).
    QHash<QString, PMLibraryContainerPtr>& containersByIDForUpdate() { return _containersByID; }
    MoviesByKey& movieRepresentationsByPathForUpdate() { return _movieRepresentationsByPath; }
    MoviesByKey& movieRepresentationsByIDForUpdate() { return _movieRepresentationsByID; }
    QHash<QString, platform::DictionaryPtr>& seriesByIDPrefixForUpdate() { return _seriesByIDPrefix; }
    MoviesByKey& filteredMovieRepresentationsByIDForUpdate() { return _filteredMovieRepresentationsByID; }

    // Forgets the tree and every table (not the tag types).
    void clear();

    // ---------------------------------------------------------------------------------
    // The walk of a rebuild: the movies it met are registered in the tables after it. The
    // walk of the last rebuild and the tables it made are kept (shared with the live ones
    // until somebody changes those): a walk that meets the same movies with the same IDs,
    // paths and filtering would make the same tables, which are then kept.

    // A movie met by the walk of one rebuild.
    struct WalkedMovie {
        PMMovieRepresentationOriginalPtr original;
        QString uniqueLibraryID;
        QString path;
        bool filteredIn = true;
        // The record's missing state as the walk read it.
        bool missing = false;
        bool missingVolume = false;
    };
    // (Sized on the main thread as the walk starts; its pages are first written by the workers.)
    using WalkedMovies = std::vector<WalkedMovie, platform::WorkerTouchedAllocator<WalkedMovie>>;
    // The walk under way (the library update fills it).
    WalkedMovies& walkedMoviesForUpdate() { return _walkedMovies; }
    // How many movies the last walk met.
    size_t previousWalkSize() const { return _previousWalk.size(); }
    bool walkMatchesPrevious() const;
    // The tables a rebuild replaces, moved out of the index before the walk.
    struct TablesBefore {
        QHash<QString, PMLibraryContainerPtr> containers;
        MoviesByKey byPath;
        MoviesByKey byID;
        MoviesByKey filteredByID;
    };
    // After the walk: the tables of movies (kept when the walk is the last one's), the
    // series records and the list of shown movies; the walk becomes the last one.
    void registerWalk(TablesBefore& old);
    // The tables of movies by ID, by path and shown, filled from the walk by workers.
    void registerWalkedMovies(std::span<const WalkedMovie> walked);
    // The series records and the list of shown movies (kept as it is when `walkUnchanged`
    // and nobody added to it), with the table of shown movies when `tablesToo`.
    void registerWalkedSeriesAndFilteredMovies(std::span<const WalkedMovie> walked, bool tablesToo, bool walkUnchanged);
    // Lets go of what the last rebuild kept (its walk, tables and tag-type sources), so that
    // the next rebuild starts afresh; called when a library replaces another.
    void forgetPreviousRebuild();
    // Before an addition to the list of shown movies: while anyone else holds it (the last
    // rebuild, work handed the list, which may still read it), it becomes a copy.
    void copyFilteredMovieRepresentationsIfShared();

    // Set at the end of the first library update; before it the source list's expansion
    // state is not stored (there is nothing on screen to store yet).
    bool libraryWasBuiltOnce() const { return _libraryWasBuiltOnce; }
    void setLibraryWasBuiltOnce(bool built) { _libraryWasBuiltOnce = built; }
    // Tests and diagnostics: called with the name of each step of an update as it runs.
    const std::function<void(const QString& step)>& libraryUpdateStepObserver() const { return _libraryUpdateStepObserver; }
    void setLibraryUpdateStepObserver(std::function<void(const QString& step)> observer) { _libraryUpdateStepObserver = std::move(observer); }
    // Counts changes that are saved with the library (every one asks for a save).
    quint64 libraryEditGeneration() const { return _libraryEditGeneration; }
    void countLibraryEdit() { ++_libraryEditGeneration; }

    // ---------------------------------------------------------------------------------
    // Tags: the tag types by lower-case tag name, and the tag names imported from files.

    const QHash<QString, PMTagType>& tagTypes() const { return _tagTypes; }
    const QSet<QString>& importTagNames() const { return _importTagNames; }
    void setImportTagNames(const QSet<QString>& names) { _importTagNames = names; }
    // Forgets the tag types and the imported names.
    void clearTags();
    // Adds the values to the tag's type (made when there is none yet), as they are typed.
    void storeTagValues(const QString& tag, const QStringList& values);
    // Builds the tag types again from the movies by ID, reusing what the last build made
    // from movies whose tags did not change. With `makeSharesOnWorkers` the movies' shares
    // are read on worker threads (only when reading them has no other effect).
    void rebuildTagTypes(bool makeSharesOnWorkers);
    // Forgets what the last build was made from: the next one reads every movie again.
    void forgetTagTypesRebuild();

private:
    platform::ArrayPtr _library = platform::Array::make();
    QHash<QString, PMLibraryContainerPtr> _containersByID;
    MoviesByKey _movieRepresentationsByPath;
    std::optional<QHash<QString, platform::Value>> _availableMovieRepresentationsByOriginalURL;
    MoviesByKey _movieRepresentationsByID;
    QHash<QString, platform::DictionaryPtr> _seriesByIDPrefix;
    MoviesByKey _filteredMovieRepresentationsByID;
    platform::ArrayPtr _filteredMovieRepresentations = platform::Array::make();
    bool _libraryWasBuiltOnce = false;
    quint64 _libraryEditGeneration = 0;
    std::function<void(const QString& step)> _libraryUpdateStepObserver;
    WalkedMovies _walkedMovies;
    WalkedMovies _previousWalk;
    MoviesByKey _builtByPath, _builtByID, _builtFilteredByID;
    // The list of shown movies the last rebuild made, and its length then: kept with the
    // tables while nobody added to it (an addition copies it first).
    platform::ArrayPtr _builtFiltered;
    qsizetype _builtFilteredCount = 0;
    void keepOrRebuildMovieTables(TablesBefore& old);

    QHash<QString, PMTagType> _tagTypes;
    QSet<QString> _importTagNames;

    // What the tag types were last built from: the movies and IDs in the order visited and
    // the tag epoch of the records then, with the table built (shared with `_tagTypes` while
    // nobody changed that). A rebuild from the same sources would build the same table.
    struct TagTypesSource {
        PMMovieRepresentationOriginalPtr movie;
        QString key;      // the ID as the table held it (kept, so that its text stays)
        QString uniqueID; // for a movie with tags a copy, side by side with the others
        bool isSame(const PMMovieRepresentationOriginalPtr& m, const QString& k) const
        {
            return m == movie && ((k.constData() == key.constData() && k.size() == key.size()) || k == key);
        }
    };
    using TagTypesSources = std::vector<TagTypesSource, platform::WorkerTouchedAllocator<TagTypesSource>>;
    TagTypesSources _tagTypesSources;
    // Each movie's share then, and the shares as numbers side by side (per movie from
    // `_tagTypeFlatStart[i]`: for each tag its number, 1 when non-numeric, the count of
    // values and their numbers), so that a rebuild reads only what changed from the movies.
    std::vector<std::shared_ptr<const PMTagTypeShare>> _tagTypeShares;
    // (Filled on the workers, a movie's part at a time: sizing it writes nothing.)
    using TagTypeFlatTable = std::vector<qsizetype, platform::UninitializedAllocator<qsizetype>>;
    TagTypeFlatTable _tagTypeFlat;
    std::vector<size_t> _tagTypeFlatStart;
    std::uint64_t _tagTypesEpoch = 0;
    QHash<QString, PMTagType> _builtTagTypes;
    // The steps of a rebuild (`rebuildTagTypes`).
    struct TagTypesRebuild;
    void matchTagTypesSources(TagTypesRebuild& rebuild);
    void makeTagTypeShares(TagTypesRebuild& rebuild, bool makeSharesOnWorkers);
    void findReusableTagValueLists(TagTypesRebuild& rebuild) const;
    void buildTagTypes(const TagTypesRebuild& rebuild, const QHash<QString, PMTagType>& lastBuilt);
    bool tagTypesAreCurrent() const;
};
