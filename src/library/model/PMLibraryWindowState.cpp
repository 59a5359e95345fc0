#include "library/model/PMLibraryWindowState.h"
#include "library/model/PMMainControllerParts.h"

#include "library/model/PMMainController.h"
#include "library/model/PMMovieRepresentation.h"
#include "platform/ConcurrentApply.h"
#include "platform/WorkerTouchedAllocator.h"

#include <algorithm>
#include <vector>

PMLibraryWindowState::PMLibraryWindowState(QObject* parent) : QObject(parent) {}

PMLibraryWindowState::~PMLibraryWindowState() = default;

void PMLibraryWindowState::resetForTesting()
{
    _numberOfSelectedLibraryContainers = 0;
    _numberOfSelectedLibraryFiles = 0;
    _selectedContainerHeap.clear();
    _selectedContainerHistory.clear();
    _groupListSortsDescending = false;
}

namespace {

// Whether `items` are `movies` and `subgroups` merged, each in its order: told from the
// addresses alone, without reaching a hundred thousand records.
bool isSplitAs(const std::vector<platform::Value>& items, const std::vector<platform::Value>& movies, const std::vector<platform::Value>& subgroups)
{
    if (items.size() != movies.size() + subgroups.size())
        return false;
    std::size_t m = 0;
    std::size_t s = 0;
    for (const platform::Value& item : items) {
        const void* object = item.isObject() ? item.objectPointer() : nullptr;
        if (!object)
            return false;
        if (m < movies.size() && movies[m].isObject() && movies[m].objectPointer() == object)
            ++m;
        else if (s < subgroups.size() && subgroups[s].isObject() && subgroups[s].objectPointer() == object)
            ++s;
        else
            return false;
    }
    return true;
}

} // namespace

void PMLibraryWindowState::appendGroupContent(const platform::Array& items, platform::Array& subgroups, const platform::ArrayPtr& formerMovies,
                                              const platform::Array& formerSubgroups)
{
    const std::vector<platform::Value>& values = items.values();
    // The same content as before (a rating, a smart group filled again with the same
    // movies): the rows shown before are kept, not copied again. Nobody changes rows in
    // place, so sharing them is safe.
    if (formerMovies && !formerMovies->isEmpty() && _groupMovieItems->isEmpty() && subgroups.isEmpty()
        && isSplitAs(values, formerMovies->values(), formerSubgroups.values())) {
        _groupMovieItems = formerMovies;
        subgroups.values() = formerSubgroups.values();
        return;
    }
    // Slices of a few thousand, so that a content of some tens of thousands (a search's
    // matches) is shared evenly among the cores.
    constexpr std::size_t kSlice = 2048;
    if (values.size() < 8 * kSlice) {
        _groupMovieItems->values().reserve(values.size());
        for (const platform::Value& item : items)
            (PMMovie(item) ? *_groupMovieItems : subgroups).append(item);
        return;
    }
    // A hundred thousand records, rarely in the cache, are told from the subgroups and
    // copied (a reference counted in each) a slice per core, in their order.
    const std::size_t slices = (values.size() + kSlice - 1) / kSlice;
    std::vector<char> isMovie(values.size());
    std::vector<std::size_t> movieCounts(slices);
    platform::concurrentApply(slices, [&](std::size_t slice) {
        std::size_t count = 0;
        for (std::size_t i = slice * kSlice, end = std::min(values.size(), (slice + 1) * kSlice); i < end; ++i)
            count += (isMovie[i] = PMMovie(values[i]) != nullptr);
        movieCounts[slice] = count;
    });
    std::vector<platform::Value>& movies = _groupMovieItems->values();
    std::vector<std::size_t> firstOfSlice(slices);
    std::size_t total = movies.size();
    for (std::size_t slice = 0; slice < slices; ++slice) {
        firstOfSlice[slice] = total;
        total += movieCounts[slice];
    }
    platform::reserveTouchedOnWorkers(movies, total);
    movies.resize(total);
    platform::concurrentApply(slices, [&](std::size_t slice) {
        std::size_t at = firstOfSlice[slice];
        for (std::size_t i = slice * kSlice, end = std::min(values.size(), (slice + 1) * kSlice); i < end; ++i)
            if (isMovie[i])
                movies[at++] = values[i];
    });
    for (std::size_t i = 0; i < values.size(); ++i)
        if (!isMovie[i])
            subgroups.append(values[i]);
}

void PMLibraryWindowState::resetShownGroupForTesting()
{
    _groupItemsParent = nullptr;
    _groupMovieItems = platform::Array::make();
    _groupListSortsDescending = false;
}

// The window's views, the selection's freeze and the shown search are the library window
// part's; the selection's counts and the container history the library's
// (src/library/model/PMLibraryWindowState.h), made on first use.
PMLibraryWindowState& PMMainController::libraryWindowState() const
{
    auto* self = const_cast<PMMainController*>(this); // the part is the controller's, whatever the constness
    if (!_parts->libraryWindowState)
        _parts->libraryWindowState = new PMLibraryWindowState(self);
    return *_parts->libraryWindowState;
}
