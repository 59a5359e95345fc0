// The library's tree and tables, and the tag types built from its movies.
#include "library/model/PMLibraryIndex.h"

#include "library/model/PMLibraryItem.h"
#include "library/model/PMMovieRepresentation.h"
#include "foundation/NSDictionary+PMExtensions.h"
#include "platform/ConcurrentApply.h"
#include "platform/ThreadSanitizer.h"
#include "platform/WaitingWork.h"

#include <QtConcurrent/QtConcurrentRun>
#include <QtCore/QFuture>

#include <algorithm>
#include <numeric>

void PMLibraryIndex::clear()
{
    _availableMovieRepresentationsByOriginalURL.reset();
    _library = platform::Array::make();
    _containersByID.clear();
    _movieRepresentationsByPath.clear();
    _movieRepresentationsByID.clear();
    _seriesByIDPrefix.clear();
    _filteredMovieRepresentationsByID.clear();
    _filteredMovieRepresentations = platform::Array::make();
}

platform::Value PMLibraryIndex::itemWithUniqueLibraryID(const QString& uniqueLibraryID) const
{
    if (PMLibraryContainerPtr container = _containersByID.value(uniqueLibraryID))
        return platform::Value(container);
    if (PMMovieRepresentationOriginalPtr movie = _movieRepresentationsByID.value(uniqueLibraryID))
        return platform::Value(movie);
    return {};
}

platform::Value PMLibraryIndex::movieRepresentationWithUniqueLibraryID(const QString& uniqueLibraryID,
                                                                       const QString& inContainerWithUniqueLibraryID) const
{
    if (uniqueLibraryID.isEmpty())
        return {};
    if (!inContainerWithUniqueLibraryID.isEmpty()) {
        if (PMLibraryContainerPtr container = _containersByID.value(inContainerWithUniqueLibraryID)) {
            const platform::Value child = container->childWithUniqueLibraryID(uniqueLibraryID);
            if (PMMovie(child))
                return child;
        }
    }
    if (PMMovieRepresentationOriginalPtr movie = _filteredMovieRepresentationsByID.value(uniqueLibraryID))
        return platform::Value(movie);
    return {};
}

void PMLibraryIndex::clearTags()
{
    _tagTypes.clear();
    _importTagNames.clear();
}

void PMLibraryIndex::storeTagValues(const QString& tag, const QStringList& values)
{
    const QString key = tag.toLower();
    auto type = _tagTypes.find(key);
    if (type == _tagTypes.end()) {
        PMTagType created;
        created.tag = tag;
        created.counter = 1;
        type = _tagTypes.insert(key, created);
    }
    for (const QString& value : values) {
        const QString lowercase = value.toLower();
        if (!type->values.contains(lowercase))
            type->values.insert(lowercase, PMTagValue{value, {}});
    }
}

void PMLibraryIndex::forgetTagTypesRebuild()
{
    _tagTypesSources = {};
    _tagTypeShares = {};
    _tagTypeFlat = {};
    _tagTypeFlatStart = {};
    _builtTagTypes = {};
    _tagTypesEpoch = 0;
}

namespace {

// A movie that was not in the last rebuild.
constexpr size_t kNone = size_t(-1);

// A movie's tags in the rebuild's flat table: per tag its key's slot, whether its values are
// not numbers, their count, then their slots.
size_t flatSizeOf(const PMTagTypeShare& share)
{
    size_t size = 0;
    for (const PMTagTypeShare::Tag& tag : share.tags)
        size += 3 + tag.valueSlots.size();
    return size;
}

// Writes a movie's tags at `out` (`flatSizeOf` numbers).
void writeToFlat(qsizetype* out, const PMTagTypeShare& share)
{
    for (const PMTagTypeShare::Tag& tag : share.tags) {
        *out++ = tag.keySlot;
        *out++ = tag.nonNumeric ? 1 : 0;
        *out++ = qsizetype(tag.valueSlots.size());
        out = std::copy(tag.valueSlots.begin(), tag.valueSlots.end(), out);
    }
}

} // namespace

// One rebuild of the tag types: which movies changed tags, the sources in the order
// visited, where each was in the last rebuild, and their shares as numbers side by side.
struct PMLibraryIndex::TagTypesRebuild {
    bool changesKnown = false;
    QSet<const PMMovieRepresentationOriginal*> changedSet;
    TagTypesSources sources;
    std::vector<size_t> earlier; // where each movie was in the last rebuild
    std::vector<bool> renamed;   // a movie met again with another ID
    std::vector<std::shared_ptr<const PMTagTypeShare>> shares;
    TagTypeFlatTable flat;
    std::vector<size_t> flatStart;
    std::vector<bool> dirty;
    bool reuseLists = false;
};

void PMLibraryIndex::rebuildTagTypes(bool makeSharesOnWorkers)
{
    if (tagTypesAreCurrent())
        return;
    const std::uint64_t epoch = PMCachedTagsEpoch();
    // What each movie adds is taken from the last rebuild unless its tags changed since
    // (all are read again when too many changed to be remembered).
    std::vector<const PMMovieRepresentationOriginal*> changed;
    TagTypesRebuild rebuild;
    rebuild.changesKnown = PMTakeRecordsWithDroppedTags(changed) && _tagTypeShares.size() == _tagTypesSources.size();
    rebuild.changedSet = QSet<const PMMovieRepresentationOriginal*>(changed.begin(), changed.end());
    matchTagTypesSources(rebuild);
    makeTagTypeShares(rebuild, makeSharesOnWorkers);
    findReusableTagValueLists(rebuild);
    const QHash<QString, PMTagType> lastBuilt = rebuild.reuseLists ? _builtTagTypes : QHash<QString, PMTagType>();

    _tagTypesSources = std::move(rebuild.sources);
    _tagTypeShares = std::move(rebuild.shares);
    _tagTypeFlat = std::move(rebuild.flat);
    _tagTypeFlatStart = std::move(rebuild.flatStart);

    buildTagTypes(rebuild, lastBuilt);
    _tagTypesEpoch = epoch;
    _builtTagTypes = _tagTypes;
}

// The movies of the library in the order of the table, each with its place in the last rebuild.
void PMLibraryIndex::matchTagTypesSources(TagTypesRebuild& rebuild)
{
    const bool changesKnown = rebuild.changesKnown;
    TagTypesSources& sources = rebuild.sources;
    std::vector<size_t>& earlier = rebuild.earlier;
    std::vector<bool>& renamed = rebuild.renamed;
    bool sameMovies = size_t(_movieRepresentationsByID.size()) == _tagTypesSources.size();
    if (sameMovies) {
        size_t i = 0;
        for (auto it = _movieRepresentationsByID.cbegin(); sameMovies && it != _movieRepresentationsByID.cend(); ++it, ++i)
            sameMovies = _tagTypesSources[i].isSame(it.value(), it.key());
    }
    if (sameMovies) {
        sources = std::move(_tagTypesSources);
        earlier.resize(sources.size());
        std::iota(earlier.begin(), earlier.end(), size_t(0));
    } else {
        // A movie is looked for where the one before it was found, and the one after (one
        // movie less since); only when neither is it, in a table of them all, made then.
        // (A movie is in the table by ID once, so the two ways find the same place.)
        QHash<const PMMovieRepresentationOriginal*, size_t> position;
        bool positionMade = false;
        size_t next = 0;
        const auto placeOf = [&](const PMMovieRepresentationOriginal* movie) {
            for (size_t candidate = next; candidate < std::min(next + 2, _tagTypesSources.size()); ++candidate)
                if (_tagTypesSources[candidate].movie.get() == movie)
                    return candidate;
            if (!positionMade) {
                positionMade = true;
                position.reserve(qsizetype(_tagTypesSources.size()));
                for (size_t i = 0; i < _tagTypesSources.size(); ++i)
                    position.insert(_tagTypesSources[i].movie.get(), i);
            }
            return position.value(movie, kNone);
        };
        sources.reserve(size_t(_movieRepresentationsByID.size()));
        earlier.reserve(size_t(_movieRepresentationsByID.size()));
        // The movies come in the table's order, not in that of their memory: each one is
        // asked for a few steps before it is copied.
        constexpr int kPrefetchDistance = 8;
        auto ahead = _movieRepresentationsByID.cbegin();
        for (int k = 0; k < kPrefetchDistance && ahead != _movieRepresentationsByID.cend(); ++k)
            ++ahead;
        for (auto it = _movieRepresentationsByID.cbegin(); it != _movieRepresentationsByID.cend(); ++it) {
            if (ahead != _movieRepresentationsByID.cend()) {
                __builtin_prefetch(ahead.value().get());
                ++ahead;
            }
            const size_t was = changesKnown ? placeOf(it.value().get()) : kNone;
            if (was != kNone)
                next = was + 1;
            if (was != kNone && _tagTypesSources[was].isSame(it.value(), it.key())) {
                sources.push_back(std::move(_tagTypesSources[was])); // each movie is met once
            } else {
                if (was != kNone) {
                    renamed.resize(sources.size() + 1);
                    renamed[sources.size()] = true;
                }
                // The IDs of movies with tags are copied side by side (below): every value
                // list shares them, and counting their uses then touches one run of memory
                // rather than every movie's settings. A movie without tags keeps its own.
                sources.push_back({it.value(), it.key(), it.key()});
            }
            earlier.push_back(was);
        }
    }
}

// Each movie's share of the tag types (the last one where its tags did not change), and
// the shares as numbers side by side.
void PMLibraryIndex::makeTagTypeShares(TagTypesRebuild& rebuild, bool makeSharesOnWorkers)
{
    const bool changesKnown = rebuild.changesKnown;
    const QSet<const PMMovieRepresentationOriginal*>& changedSet = rebuild.changedSet;
    TagTypesSources& sources = rebuild.sources;
    const std::vector<size_t>& earlier = rebuild.earlier;
    std::vector<std::shared_ptr<const PMTagTypeShare>>& shares = rebuild.shares;
    shares.resize(sources.size());
    const auto keepsShare = [&](size_t i) { return changesKnown && earlier[i] != kNone && !changedSet.contains(sources[i].movie.get()); };
    // The shares not kept are made on the workers while this thread waits (a record makes
    // its share under its own lock, and nothing writes the settings meanwhile). Only those
    // whose making has no effect but the share: a record whose metadata was never read
    // starts its first read when asked on this thread, and with imported metadata off what
    // was imported is removed then; those are made below, on this thread.
    std::vector<size_t> toMake;
    if (makeSharesOnWorkers)
        for (size_t i = 0; i < sources.size(); ++i)
            if (sources[i].movie && !keepsShare(i))
                toMake.push_back(i);
    // A few are not worth waking the workers for.
    constexpr size_t kChunk = 512;
    if (toMake.size() >= kChunk)
        platform::concurrentApply((toMake.size() + kChunk - 1) / kChunk, [&](size_t chunk) {
            const size_t end = std::min(toMake.size(), (chunk + 1) * kChunk);
            for (size_t k = chunk * kChunk; k < end; ++k)
                if (PMMovieRepresentationOriginal* movie = sources[toMake[k]].movie.get(); movie->hasAttemptedToCacheRawFileMetadataTagsAtLeastOnce())
                    shares[toMake[k]] = movie->cachedTagTypeShare();
        });
    // Here, in the order of the movies: each one's share (those left to this thread made
    // now) and where its numbers start.
    std::vector<size_t>& flatStart = rebuild.flatStart;
    flatStart.resize(sources.size() + 1);
    size_t flatSize = 0;
    for (size_t i = 0; i < sources.size(); ++i) {
        flatStart[i] = flatSize;
        if (i + 16 < sources.size() && sources[i + 16].movie && !shares[i + 16])
            sources[i + 16].movie->prefetchTagTypeShare();
        if (i + 8 < sources.size() && sources[i + 8].movie && !shares[i + 8])
            sources[i + 8].movie->prefetchTagTypeShareContents();
        const PMMovieRepresentationOriginalPtr& movie = sources[i].movie;
        const size_t was = earlier[i];
        if (keepsShare(i)) {
            shares[i] = std::move(_tagTypeShares[was]); // each movie is met once
            flatSize += _tagTypeFlatStart[was + 1] - _tagTypeFlatStart[was];
            continue;
        }
        if (!shares[i])
            shares[i] = movie ? movie->cachedTagTypeShare() : nullptr;
        if (shares[i])
            flatSize += flatSizeOf(*shares[i]);
    }
    flatStart[sources.size()] = flatSize;
    // The numbers, and the copies of the IDs of movies with tags, are written on the workers
    // while this thread waits, each run of movies by one thread: a first rebuild writes a
    // few megabytes of each, whose pages cost the thread that writes them first.
    TagTypeFlatTable& flat = rebuild.flat;
    flat.resize(flatSize);
    platform::concurrentApply((sources.size() + kChunk - 1) / kChunk, [&](size_t chunk) {
        const size_t end = std::min(sources.size(), (chunk + 1) * kChunk);
        for (size_t i = chunk * kChunk; i < end; ++i) {
            qsizetype* out = flat.data() + flatStart[i];
            if (keepsShare(i)) {
                const size_t was = earlier[i];
                std::copy(_tagTypeFlat.begin() + qsizetype(_tagTypeFlatStart[was]), _tagTypeFlat.begin() + qsizetype(_tagTypeFlatStart[was + 1]), out);
                continue;
            }
            if (!shares[i])
                continue;
            if (!shares[i]->tags.empty() && sources[i].uniqueID.constData() == sources[i].key.constData())
                sources[i].uniqueID = QString(sources[i].key.constData(), sources[i].key.size());
            writeToFlat(out, *shares[i]);
        }
    });
}

void PMLibraryIndex::findReusableTagValueLists(TagTypesRebuild& rebuild) const
{
    const bool changesKnown = rebuild.changesKnown;
    const QSet<const PMMovieRepresentationOriginal*>& changedSet = rebuild.changedSet;
    const TagTypesSources& sources = rebuild.sources;
    const std::vector<size_t>& earlier = rebuild.earlier;
    const std::vector<bool>& renamed = rebuild.renamed;
    const TagTypeFlatTable& flat = rebuild.flat;
    const std::vector<size_t>& flatStart = rebuild.flatStart;
    // A value's list of carriers is the one of the last rebuild when none of its carriers
    // then or now came, went, changed tags or ID, and the movies kept their order: those
    // lists are taken as they are. Values of the movies that did are "dirty".
    std::vector<bool>& dirty = rebuild.dirty;
    bool& reuseLists = rebuild.reuseLists;
    reuseLists = changesKnown && !_builtTagTypes.isEmpty();
    if (reuseLists) {
        // (The sources of the last rebuild may have been taken over already: their number
        // is read from the starts of their shares.)
        std::vector<bool> kept(_tagTypeFlatStart.empty() ? 0 : _tagTypeFlatStart.size() - 1);
        size_t last = 0;
        bool first = true;
        const auto markSlots = [&dirty](const TagTypeFlatTable& table, size_t from, size_t to) {
            for (size_t at = from; at < to;) {
                const size_t count = size_t(table[at + 2]);
                for (size_t k = 0; k < count; ++k) {
                    const size_t slot = size_t(table[at + 3 + k]);
                    if (slot >= dirty.size())
                        dirty.resize(std::max(slot + 1, dirty.size() * 2));
                    dirty[slot] = true;
                }
                at += 3 + count;
            }
        };
        for (size_t i = 0; reuseLists && i < sources.size(); ++i) {
            const size_t was = earlier[i];
            const bool same = was != kNone && !(i < renamed.size() && renamed[i]) && !changedSet.contains(sources[i].movie.get());
            if (was != kNone) {
                if (!first && was <= last)
                    reuseLists = false; // the order changed
                first = false;
                last = was;
                kept[was] = same;
            }
            if (!same) {
                markSlots(flat, flatStart[i], flatStart[i + 1]);
                if (was != kNone)
                    markSlots(_tagTypeFlat, _tagTypeFlatStart[was], _tagTypeFlatStart[was + 1]);
            }
        }
        for (size_t j = 0; reuseLists && j < kept.size(); ++j)
            if (!kept[j])
                markSlots(_tagTypeFlat, _tagTypeFlatStart[j], _tagTypeFlatStart[j + 1]);
    }
}

// The table of tag types from the shares taken over (`_tagTypeFlat`), with the lists of
// carriers of the last one (`lastBuilt`) where they are still right.
void PMLibraryIndex::buildTagTypes(const TagTypesRebuild& rebuild, const QHash<QString, PMTagType>& lastBuilt)
{
    const bool reuseLists = rebuild.reuseLists;
    const std::vector<bool>& dirty = rebuild.dirty;
    _tagTypes.clear();
    // The tables are gathered by the numbers of tags and values, in the order of the
    // movies; the texts are read from a movie's share only where a tag or value is met first.
    struct TypeBuild {
        bool seen = false;
        PMTagType type;
        QString key;
    };
    struct ValueBuild {
        bool seen = false;
        bool reused = false;
        qsizetype keySlot = 0;
        QString lowercase;
        PMTagValue value;
    };
    std::vector<TypeBuild> types;
    std::vector<ValueBuild> values;
    std::vector<qsizetype> typeOrder, valueOrder;
    // How many movies carry each value, so that each list of carriers is made at its size
    // at once rather than grown one movie at a time.
    std::vector<qsizetype> carriers;
    for (size_t i = 0; i < _tagTypesSources.size(); ++i) {
        const qsizetype* p = _tagTypeFlat.data() + _tagTypeFlatStart[i];
        const qsizetype* end = _tagTypeFlat.data() + _tagTypeFlatStart[i + 1];
        while (p < end) {
            const size_t count = size_t(p[2]);
            for (const qsizetype* slot = p + 3; slot < p + 3 + count; ++slot) {
                if (size_t(*slot) >= carriers.size())
                    carriers.resize(std::max(size_t(*slot) + 1, carriers.size() * 2));
                ++carriers[size_t(*slot)];
            }
            p += 3 + count;
        }
    }
    for (size_t i = 0; i < _tagTypesSources.size(); ++i) {
        const QString& uniqueID = _tagTypesSources[i].uniqueID;
        const qsizetype* p = _tagTypeFlat.data() + _tagTypeFlatStart[i];
        const qsizetype* end = _tagTypeFlat.data() + _tagTypeFlatStart[i + 1];
        for (size_t t = 0; p < end; ++t) {
            const qsizetype keySlot = p[0];
            const bool nonNumeric = p[1] != 0;
            const size_t count = size_t(p[2]);
            const qsizetype* slots = p + 3;
            p += 3 + count;
            if (size_t(keySlot) >= types.size())
                types.resize(size_t(keySlot) + 1);
            TypeBuild& type = types[size_t(keySlot)];
            if (!type.seen) {
                const PMTagTypeShare::Tag& tag = _tagTypeShares[i]->tags[t];
                type.seen = true;
                type.key = tag.key;
                type.type.tag = tag.tag.isEmpty() ? tag.key : tag.tag;
                typeOrder.push_back(keySlot);
            }
            ++type.type.counter;
            for (size_t k = 0; k < count; ++k) {
                const qsizetype slot = slots[k];
                if (size_t(slot) >= values.size())
                    values.resize(std::max(size_t(slot) + 1, values.size() * 2));
                ValueBuild& value = values[size_t(slot)];
                if (!value.seen) {
                    const PMTagTypeShare::Tag& tag = _tagTypeShares[i]->tags[t];
                    value.seen = true;
                    value.keySlot = keySlot;
                    value.lowercase = tag.lowercaseValues.at(qsizetype(k));
                    value.value.value = tag.values.at(qsizetype(k));
                    if (reuseLists && !(size_t(slot) < dirty.size() && dirty[size_t(slot)])) {
                        const auto oldType = lastBuilt.constFind(types[size_t(keySlot)].key);
                        const auto oldValue = oldType != lastBuilt.constEnd() ? oldType->values.constFind(value.lowercase)
                                                                              : QHash<QString, PMTagValue>::const_iterator();
                        if (oldType != lastBuilt.constEnd() && oldValue != oldType->values.constEnd()) {
                            value.value.associatedIdentifiers = oldValue->associatedIdentifiers;
                            value.reused = true;
                        }
                    }
                    if (!value.reused)
                        value.value.associatedIdentifiers.reserve(carriers[size_t(slot)]);
                    valueOrder.push_back(slot);
                }
                if (!value.reused)
                    value.value.associatedIdentifiers << uniqueID;
            }
            if (nonNumeric)
                type.type.nonNumeric = true;
        }
    }
    _tagTypes.reserve(qsizetype(typeOrder.size()));
    for (qsizetype slot : typeOrder) {
        TypeBuild& type = types[size_t(slot)];
        _tagTypes.insert(type.key, std::move(type.type));
    }
    for (qsizetype slot : valueOrder) {
        ValueBuild& value = values[size_t(slot)];
        _tagTypes[types[size_t(value.keySlot)].key].values.insert(value.lowercase, std::move(value.value));
    }
}

bool PMLibraryIndex::tagTypesAreCurrent() const
{
    // Unchanged when no record's tags were dropped since, the same movies with the same
    // IDs come in the same order, and the table is still the one built then.
    if (_tagTypesEpoch != PMCachedTagsEpoch() || _tagTypes.size() != _builtTagTypes.size() || _tagTypes.constBegin() != _builtTagTypes.constBegin()
        || size_t(_movieRepresentationsByID.size()) != _tagTypesSources.size())
        return false;
    size_t i = 0;
    for (auto it = _movieRepresentationsByID.cbegin(); it != _movieRepresentationsByID.cend(); ++it, ++i)
        if (!_tagTypesSources[i].isSame(it.value(), it.key()))
            return false;
    return true;
}

// ---------------------------------------------------------------------------------
// The walk of a rebuild

using platform::Array;
using platform::Dictionary;
using platform::DictionaryPtr;
using platform::Value;

void PMLibraryIndex::registerWalk(TablesBefore& old)
{
    keepOrRebuildMovieTables(old);
    // The storage of the walk before is kept for the next one (fresh memory for a
    // library's worth of entries costs more than their writing).
    std::swap(_previousWalk, _walkedMovies);
    _walkedMovies.clear();
}

// The same movies as last time, untouched tables: those are kept. Otherwise the tables are
// filled anew from the walk by workers while the old ones are let go of here.
void PMLibraryIndex::keepOrRebuildMovieTables(TablesBefore& old)
{
    const auto unchanged = [](const auto& table, const auto& made) {
        return table.size() == made.size() && table.constBegin() == made.constBegin();
    };
    const bool keepTables = walkMatchesPrevious() && unchanged(old.byPath, _builtByPath) && unchanged(old.byID, _builtByID)
        && unchanged(old.filteredByID, _builtFilteredByID);
    if (keepTables) {
        _movieRepresentationsByPath = std::move(old.byPath);
        _movieRepresentationsByID = std::move(old.byID);
        _filteredMovieRepresentationsByID = std::move(old.filteredByID);
        old.containers = {};
        registerWalkedSeriesAndFilteredMovies(_walkedMovies, false, true);
        return;
    }
    _builtByPath = {};
    _builtByID = {};
    _builtFilteredByID = {};
    _movieRepresentationsByPath = {};
    _movieRepresentationsByPath.reserve(std::max(old.byPath.size(), qsizetype(_walkedMovies.size())));
    _movieRepresentationsByID = {};
    _movieRepresentationsByID.reserve(qsizetype(_walkedMovies.size()));
    _filteredMovieRepresentationsByID = {};
    // The workers get the walk as it stands (not the vector, which this thread moves
    // away once they are done).
    const std::span<const WalkedMovie> walked(_walkedMovies);
    QFuture<void> building;
    {
        building = QtConcurrent::run(platform::carried([this, walked] {
            registerWalkedMovies(walked);
            platform::handOver(&_walkedMovies);
        }));
    }
    old.containers = {};
    old.byPath = {};
    old.byID = {};
    old.filteredByID = {};
    platform::doWorkWhileWaiting([&building] { return !building.isFinished(); });
    building.waitForFinished();
    platform::takeOver(&_walkedMovies);
    _builtByPath = _movieRepresentationsByPath;
    _builtByID = _movieRepresentationsByID;
    _builtFilteredByID = _filteredMovieRepresentationsByID;
}

void PMLibraryIndex::copyFilteredMovieRepresentationsIfShared()
{
    // Held only here, nobody else can have it: it is handed out on this thread alone.
    if (_filteredMovieRepresentations && _filteredMovieRepresentations.use_count() > 1)
        _filteredMovieRepresentations = std::make_shared<platform::Array>(*_filteredMovieRepresentations);
}

void PMLibraryIndex::registerWalkedMovies(std::span<const WalkedMovie> walked)
{
    // With every movie shown, the table of shown movies would hold just what the table of
    // all movies holds (the last movie walked for each ID): it shares that one. Nothing
    // iterates it, so only its contents matter.
    const bool allShown = std::all_of(walked.begin(), walked.end(), [](const WalkedMovie& m) { return m.filteredIn; });
    if (!allShown)
        filteredMovieRepresentationsByIDForUpdate().reserve(qsizetype(walked.size()));
    // Independent tables: each is filled by its own worker; the walk order of the
    // filtered list is kept.
    auto byID = QtConcurrent::run(platform::carried([this, walked] {
        // Backwards, so that this worker does not touch the same records as the others at
        // the same moment; the first entry met for a key is then the last one walked, the
        // one a forward pass would have kept. One look-up per movie: the entry is made
        // where a look-up would have found no movie (an original is never null).
        for (auto it = walked.rbegin(); it != walked.rend(); ++it) {
            PMMovieRepresentationOriginalPtr& entry = movieRepresentationsByIDForUpdate()[it->uniqueLibraryID];
            if (!entry)
                entry = it->original;
        }
        platform::handOver(&movieRepresentationsByIDForUpdate());
    }));
    auto byPath = QtConcurrent::run(platform::carried([this, walked] {
        for (const WalkedMovie& m : walked)
            if (!m.path.isEmpty())
                insertMovieRepresentationAtPath(precomposedStringWithCanonicalMapping(m.path), m.original);
        platform::handOver(&movieRepresentationsByPathForUpdate());
    }));
    registerWalkedSeriesAndFilteredMovies(walked, !allShown, false);
    byID.waitForFinished();
    byPath.waitForFinished();
    platform::takeOver(&movieRepresentationsByIDForUpdate());
    platform::takeOver(&movieRepresentationsByPathForUpdate());
    if (allShown)
        filteredMovieRepresentationsByIDForUpdate() = movieRepresentationsByID();
}

void PMLibraryIndex::registerWalkedSeriesAndFilteredMovies(std::span<const WalkedMovie> walked, bool tablesToo, bool walkUnchanged)
{
    // Series records, from the settings the walk left untouched: the prefixes are read on
    // the workers (each record under its own lock; most movies have none), the records
    // made here in the order of the walk.
    std::vector<QString> prefixes(walked.size());
    constexpr size_t kChunk = 1024;
    platform::concurrentApply((walked.size() + kChunk - 1) / kChunk, [&](size_t chunk) {
        const size_t end = std::min(walked.size(), (chunk + 1) * kChunk);
        for (size_t i = chunk * kChunk; i < end; ++i)
            prefixes[i] = walked[i].original->seriesIDPrefix();
    });
    for (size_t i = 0; i < walked.size(); ++i) {
        if (prefixes[i].isEmpty())
            continue;
        DictionaryPtr& record = seriesByIDPrefixForUpdate()[prefixes[i]];
        if (!record)
            record = Dictionary::make({{QStringLiteral("Items"), Value(Array::make())}});
        record->value(QStringLiteral("Items")).array()->append(Value(walked[i].original));
    }
    // The same walk makes the same list: the one made last is kept while nobody added to it.
    if (walkUnchanged && !tablesToo && _builtFiltered && filteredMovieRepresentations() == _builtFiltered
        && _builtFiltered->count() == _builtFilteredCount)
        return;
    auto filtered = Array::make();
    filtered->reserve(qsizetype(walked.size()));
    for (const WalkedMovie& m : walked) {
        if (!m.filteredIn)
            continue;
        if (tablesToo)
            insertFilteredMovieRepresentation(m.uniqueLibraryID, m.original);
        filtered->append(Value(m.original));
    }
    setFilteredMovieRepresentations(filtered);
    _builtFiltered = filtered;
    _builtFilteredCount = filtered->count();
}

void PMLibraryIndex::forgetPreviousRebuild()
{
    _previousWalk = {};
    _builtFiltered = nullptr;
    _builtFilteredCount = 0;
    _builtByPath = {};
    _builtByID = {};
    _builtFilteredByID = {};
    forgetTagTypesRebuild();
}

bool PMLibraryIndex::walkMatchesPrevious() const
{
    if (_walkedMovies.size() != _previousWalk.size())
        return false;
    const auto same = [](const QString& a, const QString& b) { return (a.constData() == b.constData() && a.size() == b.size()) || a == b; };
    for (size_t i = 0; i < _walkedMovies.size(); ++i) {
        const WalkedMovie& now = _walkedMovies[i];
        const WalkedMovie& then = _previousWalk[i];
        if (now.original != then.original || now.filteredIn != then.filteredIn || !same(now.uniqueLibraryID, then.uniqueLibraryID)
            || !same(now.path, then.path))
            return false;
    }
    return true;
}

PMLibraryContainerPtr PMLibraryIndex::existingSourceStorage() const
{
    if (_library)
        for (const Value& v : *_library)
            if (PMLibraryContainer* c = PMContainer(v); c && c->topLevelRole() == QLatin1String("Library"))
                return PMContainerPtr(v);
    return nullptr;
}
