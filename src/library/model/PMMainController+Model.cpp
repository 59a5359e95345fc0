// The library model's share of the main controller: lookup by unique ID, tree
// navigation and the last-watched list.
#include "library/model/PMMainController.h"
#include "library/model/PMMainControllerParts.h"
#include "library/model/PMLibraryContext.h"
#include "library/model/PMLibrarySeries.h"
#include "library/model/PMInfoPanelState.h"
#include "library/model/PMMissingFiles.h"
#include "library/model/PMSmartGroupMaintenance.h"

#include "foundation/PMLog.h"
#include "library/model/PMImportTagNames.h"
#include "library/model/PMLibraryItemArrays.h"
#include "library/model/PMMovieRepresentation.h"
#include "foundation/PMSettingsKeys.h"
#include "platform/UserDefaults.h"
#include "library/model/PMLibraryWindowState.h"

#include <QtCore/QUrl>

using platform::Array;
using platform::ArrayPtr;
using platform::Value;

namespace {

// Looks up library items by ID, finds their parents and neighbours in the tree, picks the next
// movie to play and keeps the last-watched list in the settings. The tree questions rest on an
// ancestors list that runs from the direct parent to the top-level section; it is empty for a
// top-level item and null when the item was not found. The sibling methods take the parent from
// its first entry, and continuous playback climbs along it. Positions are found by address, so a
// proxy and its original are different items there until nonProxySelf brings them together.
constexpr qsizetype kNotFound = -1;

platform::UserDefaults& defaults()
{
    return platform::UserDefaults::standard();
}

// The controller's library as its items see it.
class ControllerLibrary final : public PMLibraryContext {
public:
    // Keeps just the reference, since the controller is still under construction when it makes
    // this object. The answers are fetched from the controller at the time of the call.
    explicit ControllerLibrary(PMMainController& controller) : m_c(controller) {}

    PMLibraryIndex* index() override { return &m_c.libraryIndex(); }
    // Asking here is what makes the series part on first use, so it may be reached from a thread
    // of a concurrent sort.
    PMLibrarySeries* series() override { return &m_c.librarySeries(); }
    QString displayNameForSeriesIDPrefix(const QString& prefix) const override { return m_c.displayNameForSeriesIDPrefix(prefix); }
    bool isRelevantTag(const QString& lowercaseTag) const override { return m_c.isRelevantTag(lowercaseTag); }
    Value itemWithUniqueLibraryID(const QString& uniqueLibraryID) const override { return m_c.itemWithUniqueLibraryID(uniqueLibraryID); }
    ArrayPtr nonProxyFilteredItemsForUniqueLibraryIDs(const QStringList& uniqueLibraryIDs, bool includeContainers) override
    {
        return m_c.nonProxyFilteredItemsForUniqueLibraryIDs(uniqueLibraryIDs, includeContainers);
    }
    ArrayPtr nonProxyFilteredMovieRepresentations() const override { return m_c.nonProxyFilteredMovieRepresentations(); }
    QList<PMLibraryContainerPtr> filteredContainers() const override { return m_c.filteredContainers(); }
    ArrayPtr ancestorsOfLibraryItem(const Value& item, qsizetype* getIndex) override { return m_c.ancestorsOfLibraryItem(item, getIndex); }
    PMLibraryContainerPtr nonVolatileAncestorOfLibraryItem(const Value& item, ArrayPtr* getAncestors) override
    {
        return m_c.nonVolatileAncestorOfLibraryItem(item, getAncestors);
    }
    QHash<QString, Value> availableMovieRepresentationsByOriginalURLString() override { return m_c.availableMovieRepresentationsByOriginalURLString(); }
    ArrayPtr multipleSelectionLibraryItems() override { return m_c.multipleSelectionLibraryItems(); }
    bool canSelectSearchScope() override { return m_c.canSelectSearchScope(); }
    bool canSearchContainers() override { return m_c.canSearchContainers(); }
    bool canIntersectSearch() override { return m_c.canIntersectSearch(); }
    // Turns the notice from the library's items into the controller's own signal, so the model
    // needs no knowledge of who shows the sums.
    void librarySumsChanged() override { Q_EMIT m_c.statusFieldsNeedUpdate(); }

private:
    PMMainController& m_c;
};

} // namespace

// Runs inside the initialisation of the static in mainController(), so nothing called from here
// may ask for mainController() again: entering that initialisation a second time on the same
// thread is undefined behaviour. The services therefore get the controller passed as an argument.
PMMainController::PMMainController()
    : _parts(new PMMainControllerParts)
{
    // Never taken back: the controller lives as long as the program.
    PMLibraryContext::handIn(new ControllerLibrary(*this));
    PMInstallSeriesServices(*this);
    PMInstallImportTagNamesService();
}

// The language guarantees that a static local is initialised once even when several threads make
// the first call together; the others wait until the constructor has finished.
PMMainController& PMMainController::mainController()
{
    // Never destroyed: other singletons and queued work may still reach it at exit.
    static PMMainController* controller = new PMMainController;
    return *controller;
}

// The downloads by their addresses, then the playable movies by the web address they came
// from ("Original URL"); made on first request after each library rebuild.
QHash<QString, Value> PMMainController::availableMovieRepresentationsByOriginalURLString()
{
    // A stored table is handed back as it is, even when it is empty; what changed in the library
    // since it was made shows after the index has dropped it.
    if (libraryIndex().availableMovieRepresentationsByOriginalURL())
        return *libraryIndex().availableMovieRepresentationsByOriginalURL();
    QHash<QString, Value> table;
    for (const Value& storage : *libraryIndex().library())
        if (PMLibraryContainer* downloads = PMContainer(storage); downloads && downloads->topLevelRole() == QLatin1String("Downloads")) {
            // Downloads go in first because insert replaces the value of an equal key: when a
            // download and a playable movie share an address, the movie inserted further down
            // wins.
            for (const Value& v : *downloads->rawChildren())
                if (PMLibraryItem* item = PMItem(v))
                    table.insert(item->URLString(), item->nonProxySelf());
            // The first section with the Downloads role is the one used; later sections are not
            // looked at.
            break;
        }
    for (const PMMovieRepresentationOriginalPtr& movie : std::as_const(libraryIndex().movieRepresentationsByPath())) {
        // Playability is tested while the table is made, not when an address is looked up, so the
        // stored answer keeps the state of that moment.
        if (!movie || !movie->canPlay())
            continue;
        const Value original = movie->userSettings()->value(QStringLiteral("Original URL"));
        if (original.isString())
            table.insert(original.string(), Value(movie));
    }
    libraryIndex().setAvailableMovieRepresentationsByOriginalURL(table);
    return table;
}

// ---------------------------------------------------------------------------
// Lookup

Value PMMainController::itemWithUniqueLibraryID(const QString& uniqueLibraryID) const
{
    return libraryIndex().itemWithUniqueLibraryID(uniqueLibraryID);
}

Value PMMainController::movieRepresentationWithUniqueLibraryID(const QString& uniqueLibraryID, const QString& inContainerWithUniqueLibraryID)
{
    return libraryIndex().movieRepresentationWithUniqueLibraryID(uniqueLibraryID, inContainerWithUniqueLibraryID);
}

QList<PMLibraryContainerPtr> PMMainController::filteredContainers() const
{
    // Every container may be selected until the library list has its own rule.
    return libraryIndex().containersByID().values();
}

// Combines what the selected IDs stand for, in the order of the IDs: a container contributes its
// filtered content, a movie itself. Contributions are joined as a union unless the search can
// intersect and the setting asks for it. Originals are used instead of proxies, so the same movie
// reached through two groups has one address and can be matched. The answer is an empty array, not
// null, when no ID was known.
ArrayPtr PMMainController::nonProxyFilteredItemsForUniqueLibraryIDs(const QStringList& uniqueLibraryIDs, bool includeContainers)
{
    const bool intersection = canIntersectSearch()
        && defaults().stringForKey(prefs::keys::ImplicitMultipleSelectionSearch) == QLatin1String("Intersection");
    // Null means that no known ID has been met yet, which differs from an empty array. If A and B
    // have nothing in common, the intersection is empty but not null, so a third container C is
    // intersected with nothing instead of starting the result afresh.
    ArrayPtr result;
    // Membership of the result by identity, so that neither kind of combination costs a
    // scan of the result per item.
    QSet<const platform::Object*> inResult;
    // Has to run whenever `result` is replaced by another array. The union branches append to the
    // array and insert into the set side by side, which keeps the two in step without a rebuild.
    auto rebuildMembership = [&] {
        inResult.clear();
        for (const Value& v : *result)
            inResult.insert(v.objectPointer());
    };
    for (const QString& id : uniqueLibraryIDs) {
        if (PMLibraryContainerPtr container = libraryIndex().containersByID().value(id)) {
            ArrayPtr contribution;
            // For this kind of container the direct children are taken as they stand, without
            // walking into the groups among them; a child group counts as an item itself, and only
            // if containers are wanted.
            if (container->value(QStringLiteral("Flattened Non-Others")).toBool()) {
                contribution = Array::make();
                for (const Value& child : *container->filteredChildren()) {
                    PMLibraryItem* item = PMItem(child);
                    if (!item || (item->isContainer() && !includeContainers))
                        continue;
                    contribution->append(item->nonProxySelf());
                }
            } else {
                contribution = container->allNonProxyChildrenFromFilteredChildren(true, includeContainers);
            }
            if (!result) {
                // Copied, because the union appends to `result` and must not change the array the
                // container handed out.
                result = std::make_shared<Array>(contribution->values());
                rebuildMembership();
            } else if (intersection) {
                QSet<const platform::Object*> members;
                for (const Value& v : *contribution)
                    members.insert(v.objectPointer());
                // Filtering the former result, rather than the new contribution, keeps the order
                // set by the first ID: {A, B, C} met with {C, A} gives {A, C}.
                auto kept = Array::make();
                for (const Value& v : *result)
                    if (members.contains(v.objectPointer()))
                        kept->append(v);
                result = kept;
                rebuildMembership();
            } else {
                for (const Value& v : *contribution) {
                    if (!inResult.contains(v.objectPointer())) {
                        result->append(v);
                        inResult.insert(v.objectPointer());
                    }
                }
            }
        } else if (PMMovieRepresentationOriginalPtr movie = libraryIndex().filteredMovieRepresentationsByID().value(id)) {
            if (!result) {
                result = Array::make({Value(movie)});
                rebuildMembership();
            } else if (intersection) {
                if (!inResult.contains(movie.get())) {
                    result = Array::make();
                    inResult.clear();
                }
            } else if (!inResult.contains(movie.get())) {
                result->append(Value(movie));
                inResult.insert(movie.get());
            }
        } else {
            // An unknown ID is logged and skipped. It does not count as an empty set, so it leaves
            // an intersection as it was.
            PMLog("unknown multiple selection identifier: %@", id);
        }
    }
    return result ? result : Array::make();
}

// ---------------------------------------------------------------------------
// Ancestors

bool PMMainController::collectAncestors(Array& ancestors, const Value& ofLibraryItem, const ArrayPtr& fromSiblings, bool checkSearchResults,
                                        qsizetype* getIndex)
{
    if (!ofLibraryItem.isObject() || !fromSiblings)
        return false;
    const platform::Object* target = ofLibraryItem.objectPointer();
    qsizetype position = 0;
    for (const Value& sibling : *fromSiblings) {
        if (sibling.isObject() && sibling.objectPointer() == target) {
            // Written at the innermost level, where the target sits, so the index is the position
            // within the list of its direct parent and not that of some ancestor.
            if (getIndex)
                *getIndex = position;
            return true;
        }
        if (PMLibraryContainer* container = PMContainer(sibling)) {
            bool found = false;
            // Search results are tried before the stored tree because a result proxy may exist in
            // them alone. A container without cached results hands over null, which the first
            // check of the recursive call answers with false.
            if (checkSearchResults)
                found = collectAncestors(ancestors, ofLibraryItem, container->cachedSortedChildrenForCurrentQuery(), true, getIndex);
            if (!found) {
                // Members still held as records have no proxies yet, so nothing but a record
                // can be one of them: the walk need not make the proxies of every group.
                PMMovieRepresentationPrototype* movie = PMMovie(ofLibraryItem);
                const bool record = movie && !movie->isProxy();
                // The condition groups as (members await proxies and the target is no record). In
                // that case the stored children suffice, as the groups among them can still be
                // entered; otherwise rawChildren is asked, which may have to make the proxies.
                const ArrayPtr children = container->membersAwaitProxies() && !record ? container->storedChildren() : container->rawChildren();
                found = collectAncestors(ancestors, ofLibraryItem, children, checkSearchResults, getIndex);
            }
            if (found) {
                ancestors.append(sibling);
                return true;
            }
        }
        ++position;
    }
    return false;
}

// Answers for the movie being played, or the one in the external viewer when none is played here,
// from the ancestors remembered with it. It applies when the item is among the cached search
// results of its remembered parent. A null value means that the shortcut does not apply and the
// tree must be searched; `getIndex` is then left alone.
Value PMMainController::searchAncestorsFastPath(const Value& item, qsizetype* getIndex)
{
    const Value subject = playingMovies().currentMovieRepresentation().isNull() ? playingMovies().externalViewerMovieRepresentation() : playingMovies().currentMovieRepresentation();
    if (!PMIsSameItem(item, subject) || !playingMovies().currentOrMonitoredMovieRepresentationAncestors() || playingMovies().currentOrMonitoredMovieRepresentationAncestors()->isEmpty())
        return {};
    PMLibraryContainer* parent = PMContainer(playingMovies().currentOrMonitoredMovieRepresentationAncestors()->at(0));
    if (!parent)
        return {};
    const ArrayPtr results = parent->cachedSortedChildrenForCurrentQuery();
    if (!results)
        return {};
    const qsizetype position = results->indexOfIdentical(item.objectPointer());
    if (position < 0)
        return {};
    if (getIndex)
        *getIndex = position;
    // The list is copied, so a caller that changes its answer does not change the ancestors
    // remembered for playback.
    return Value(std::make_shared<Array>(playingMovies().currentOrMonitoredMovieRepresentationAncestors()->values()));
}

ArrayPtr PMMainController::ancestorsOfLibraryItem(const Value& item, const ArrayPtr& fromSiblings, qsizetype* getIndex)
{
    // The shortcut's remembered ancestors reach up to the top level, so it is taken only when the
    // search starts at the library's own array, told by its address.
    if (fromSiblings == libraryIndex().library()) {
        const Value fast = searchAncestorsFastPath(item, getIndex);
        if (fast.isArray())
            return fast.array();
    }
    PMLibraryItem* libraryItem = PMItem(item);
    // Looking through cached results costs an extra walk per container, so it is done for result
    // proxies and online items, the kinds that may be found there and not among the stored
    // children.
    bool checkSearchResults = false;
    if (PMMovieRepresentationPrototype* movie = PMMovie(item))
        checkSearchResults = movie->isSearchResultProxy() || movie->isOnlineItem();
    else if (libraryItem)
        checkSearchResults = libraryItem->isOnlineItem();
    auto ancestors = Array::make();
    if (collectAncestors(*ancestors, item, fromSiblings, checkSearchResults, getIndex))
        return ancestors;
    return nullptr;
}

// Containers are first tried by climbing their parent IDs; movies, and containers whose chain is
// broken, go through the full search at the end. A chain counts only if it reaches an item of the
// library's own array. For a group at position 2 of section S, the first round notes index 2 and
// appends S; the second finds that S has no parent ID, sees it in the library and returns [S].
ArrayPtr PMMainController::ancestorsOfLibraryItem(const Value& item, qsizetype* getIndex)
{
    PMLibraryContainer* container = PMContainer(item);
    if (container) {
        // Climb by "Parent ID": one lookup per level instead of a search of the tree.
        auto ancestors = Array::make();
        qsizetype index = kNotFound;
        bool first = true;
        PMLibraryContainer* current = container;
        Value currentValue = item;
        // The bound ends the climb when damaged parent IDs form a circle; the tree search then
        // decides.
        for (int depth = 0; depth < 10000; ++depth) {
            const Value parentID = current->value(QStringLiteral("Parent ID"));
            if (!parentID.isString()) {
                if (libraryIndex().library()->indexOfIdentical(currentValue.objectPointer()) >= 0) {
                    // While `first` holds no parent has been passed, so the item is itself at the
                    // top level and its index is its place in the library. Later rounds report the
                    // index noted in the direct parent.
                    if (first && getIndex)
                        *getIndex = libraryIndex().library()->indexOfIdentical(currentValue.objectPointer());
                    else if (getIndex)
                        *getIndex = index;
                    return ancestors;
                }
                break;
            }
            PMLibraryContainerPtr parent = libraryIndex().containersByID().value(parentID.string());
            if (!parent)
                break;
            // A parent ID is believed only if the parent really holds this child. A stale ID
            // breaks off the climb, and the ancestors gathered so far are dropped with it.
            const qsizetype position = parent->storedChildren()->indexOfIdentical(currentValue.objectPointer());
            if (position < 0)
                break;
            if (first) {
                index = position;
                first = false;
            }
            ancestors->append(Value(parent));
            current = parent.get();
            currentValue = Value(parent);
        }
    }
    return ancestorsOfLibraryItem(item, libraryIndex().library(), getIndex);
}

// A container with a top-level role is its own answer. Otherwise the last ancestor is taken, the
// list being ordered from the inside out; null is returned when there is none.
PMLibraryContainerPtr PMMainController::topLevelAncestorOfItem(const Value& item)
{
    if (PMLibraryContainer* container = PMContainer(item); container && !container->topLevelRole().isEmpty())
        return PMContainerPtr(item);
    const ArrayPtr ancestors = ancestorsOfLibraryItem(item);
    if (!ancestors || ancestors->isEmpty())
        return nullptr;
    return PMContainerPtr(ancestors->at(ancestors->count() - 1));
}

// Climbs from the direct parent to the first container that can be relied on to last: subdivisions
// of smart groups are passed over, and so are external media items, unless they are a top-level
// section or carry a "Library Section". `getAncestors` receives the complete list, or null, even
// when no container qualifies.
PMLibraryContainerPtr PMMainController::nonVolatileAncestorOfLibraryItem(const Value& item, ArrayPtr* getAncestors)
{
    const ArrayPtr ancestors = ancestorsOfLibraryItem(item);
    if (getAncestors)
        *getAncestors = ancestors;
    if (!ancestors)
        return nullptr;
    for (const Value& a : *ancestors) {
        PMLibraryContainer* container = PMContainer(a);
        if (!container || container->isSmartGroupSubdivision())
            continue;
        if (!container->isExternalMediaItem() || !container->topLevelRole().isEmpty() || container->contains(QStringLiteral("Library Section")))
            return PMContainerPtr(a);
    }
    return nullptr;
}

PMLibraryContainerPtr PMMainController::parentOfLibraryItem(const Value& item, qsizetype* getIndex)
{
    const ArrayPtr ancestors = ancestorsOfLibraryItem(item, getIndex);
    if (!ancestors || ancestors->isEmpty())
        return nullptr;
    return PMContainerPtr(ancestors->at(0));
}

// ---------------------------------------------------------------------------
// Siblings

ArrayPtr PMMainController::siblingsOfLibraryItem(const Value& item, const ArrayPtr& fromSiblings, qsizetype* getIndex, qsizetype* getSortedIndex,
                                                 ArrayPtr* getAncestors)
{
    qsizetype rawIndex = kNotFound;
    const ArrayPtr ancestors = fromSiblings == libraryIndex().library() ? ancestorsOfLibraryItem(item, &rawIndex) : ancestorsOfLibraryItem(item, fromSiblings, &rawIndex);
    if (getAncestors)
        *getAncestors = ancestors;
    if (!ancestors)
        return nullptr;
    // No ancestors means a top-level item, and the library's own order is also its display order,
    // so both indexes are the same.
    if (ancestors->isEmpty()) {
        if (getIndex)
            *getIndex = rawIndex;
        if (getSortedIndex)
            *getSortedIndex = rawIndex;
        return libraryIndex().library();
    }
    PMLibraryContainer* parent = PMContainer(ancestors->at(0));
    qsizetype sortedIndex = parent->sortedChildren()->indexOfIdentical(item.objectPointer());
    if (sortedIndex < 0) {
        if (const ArrayPtr results = parent->cachedSortedChildrenForCurrentQuery()) {
            const qsizetype inResults = results->indexOfIdentical(item.objectPointer());
            if (inResults >= 0) {
                if (getIndex)
                    *getIndex = rawIndex;
                if (getSortedIndex)
                    *getSortedIndex = inResults;
                return results;
            }
        }
    }
    if (getIndex)
        *getIndex = rawIndex;
    if (getSortedIndex)
        *getSortedIndex = sortedIndex;
    return parent->rawChildren();
}

ArrayPtr PMMainController::siblingsOfLibraryItem(const Value& item, qsizetype* getIndex)
{
    return siblingsOfLibraryItem(item, libraryIndex().library(), getIndex, nullptr, nullptr);
}

// Trades the parent's raw children for its sorted ones, so that the returned array fits
// `getSortedIndex`. The address comparison tells the raw children from search results, which are
// sorted already and must be returned as they are.
ArrayPtr PMMainController::sortedSiblingsOfLibraryItem(const Value& item, qsizetype* getSortedIndex, ArrayPtr* getAncestors)
{
    ArrayPtr ancestors;
    const ArrayPtr siblings = siblingsOfLibraryItem(item, libraryIndex().library(), nullptr, getSortedIndex, &ancestors);
    if (getAncestors)
        *getAncestors = ancestors;
    if (siblings && ancestors && !ancestors->isEmpty()) {
        PMLibraryContainer* parent = PMContainer(ancestors->at(0));
        if (siblings == parent->rawChildren())
            return parent->sortedChildren();
    }
    return siblings;
}

// Steps by `indexDelta` from `index` without entering containers: they are returned, or skipped if
// the sibling must be playable. Movies that cannot play are skipped in both cases. The answer is
// null at the end of the list without `loop`, on meeting `stopAt`, or on a second wrap. `index`
// may be out of range; the item is then located by address.
Value PMMainController::siblingOfLibraryItem(const Value& item, const ArrayPtr& fromSiblings, qsizetype index, qsizetype indexDelta, bool loop,
                                             const Value& stopAt, bool mustBePlayable)
{
    if (!fromSiblings || fromSiblings->isEmpty())
        return {};
    if (index < 0 || index >= fromSiblings->count()) {
        index = item.isObject() ? fromSiblings->indexOfIdentical(item.objectPointer()) : kNotFound;
        if (index < 0)
            return {};
    }
    if (indexDelta == 0)
        return {};
    const qsizetype count = fromSiblings->count();
    bool wrapped = false;
    // Each element is visited at most twice (once before and once after the wrap).
    for (qsizetype steps = 0; steps <= 2 * count + 2; ++steps) {
        // Leaving the list restarts at its far end, not at the remainder of the step: in a list of
        // 5, a step of 2 from index 4 gives 6 and continues at 0, not at 1.
        index += indexDelta;
        if (index < 0) {
            if (!loop || wrapped)
                return {};
            wrapped = true;
            index = count - 1;
        } else if (index >= count) {
            if (!loop || wrapped)
                return {};
            wrapped = true;
            index = 0;
        }
        const Value& candidate = fromSiblings->at(index);
        // Tested before playability, so that a full round ends at the starting movie even if that
        // movie can no longer play.
        if (PMIsSameItem(candidate, stopAt))
            return {};
        if (PMContainer(candidate)) {
            if (!mustBePlayable)
                return candidate;
            continue;
        }
        if (PMMovieRepresentationPrototype* movie = PMMovie(candidate); movie && movie->canPlay())
            return candidate;
    }
    return {};
}

// Takes the first playable movie in display order, or the last in reverse. With `useFanOutProxies`
// it looks at the direct children alone and accepts fan-out proxies; without it, those are skipped
// and nested groups are searched depth first. Null means that the group offers nothing, and the
// caller goes on to the next sibling.
Value PMMainController::playableChildOfGroup(PMLibraryContainer& group, bool enumerateInReverse, bool useFanOutProxies,
                                             const Value& excludeMovieRepresentationOriginal)
{
    const ArrayPtr children = group.sortedChildren();
    const qsizetype n = children->count();
    for (qsizetype k = 0; k < n; ++k) {
        const Value& child = children->at(enumerateInReverse ? n - 1 - k : k);
        if (PMMovieRepresentationPrototype* movie = PMMovie(child)) {
            if (!useFanOutProxies && movie->isFanOutProxy())
                continue;
            if (!movie->canPlay())
                continue;
            // Compared by original, so that another proxy of the movie just played is not offered
            // as the next one.
            if (!excludeMovieRepresentationOriginal.isNull() && PMIsSameItem(movie->nonProxySelf(), excludeMovieRepresentationOriginal))
                continue;
            return child;
        }
        if (PMLibraryContainer* container = PMContainer(child)) {
            if (useFanOutProxies)
                continue;
            const Value found = playableChildOfGroup(*container, enumerateInReverse, false, excludeMovieRepresentationOriginal);
            if (!found.isNull())
                return found;
        }
    }
    return {};
}

// Finds the movie to continue with. Below mode 2 it stays in the sorted siblings, looping from
// mode 1 on. From mode 2 it may enter groups and climb: mode 2 stops at the first ancestor that is
// no smart group subdivision, higher modes go on to the top-level section. `getAncestors` first
// receives the ancestors of the given movie and is replaced by those of the movie found.
Value PMMainController::playableSiblingOfMovieRepresentation(const Value& movie, qsizetype withSortedIndexDelta, ArrayPtr* getAncestors)
{
    qsizetype sortedIndex = kNotFound;
    ArrayPtr ancestors;
    const ArrayPtr siblings = sortedSiblingsOfLibraryItem(movie, &sortedIndex, &ancestors);
    if (getAncestors)
        *getAncestors = ancestors;
    if (!siblings)
        return {};
    const Value modeValue = defaults().objectForKey(prefs::keys::ContinueMode);
    // Without a continue mode of its own, the setting for looping a group decides, its 0 and 1
    // having the same meaning here.
    const long long mode = modeValue.isNull() ? defaults().integerForKey(prefs::keys::LoopGroupMovies) : modeValue.toLongLong();
    PMMovieRepresentationPrototype* record = PMMovie(movie);
    // Search results are a flat list of proxies, so for them the higher modes act like plain
    // looping.
    if (mode < 2 || (record && record->isSearchResultProxy()))
        return siblingOfLibraryItem(movie, siblings, sortedIndex, withSortedIndexDelta, mode >= 1, movie, true);
    if (!ancestors || ancestors->isEmpty())
        return {};

    // The descent rule.
    PMLibraryContainer* parent = PMContainer(ancestors->at(0));
    bool stayFlat;
    bool enterContainersAtFirstLevel;
    if (parent->isSmartGroup() && parent->value(QStringLiteral("Flattened")).toBool()) {
        stayFlat = true;
        enterContainersAtFirstLevel = false;
    } else {
        stayFlat = defaults().boolForKey(prefs::keys::ContinueAlwaysStayFlat);
        PMLibraryContainer* highestSmartGroup = nullptr;
        // The last match stays, and as the list runs outwards this is the outermost smart group.
        // If it is flattened, groups beside the movie are not entered at the first level.
        for (const Value& a : *ancestors)
            if (PMLibraryContainer* c = PMContainer(a); c && c->isSmartGroup())
                highestSmartGroup = c;
        enterContainersAtFirstLevel = !(highestSmartGroup && highestSmartGroup->value(QStringLiteral("Flattened")).toBool());
    }
    const Value excluded = record ? record->nonProxySelf() : Value();
    Value current = movie;
    for (qsizetype level = 0; level < ancestors->count(); ++level) {
        PMLibraryContainer* a = PMContainer(ancestors->at(level));
        // Only the last level may wrap around. In a group of 4 with the movie at index 3, a step
        // forward leaves the list: on a lower level this moves the search to the group's own place
        // in its parent, on the last level it goes on at index 0.
        const bool lastLevel = !a->topLevelRole().isEmpty() || (mode == 2 && !a->isSmartGroupSubdivision()) || level + 1 == ancestors->count();
        const ArrayPtr children = a->sortedChildren();
        const qsizetype start = children->indexOfIdentical(current.objectPointer());
        const bool enter = level > 0 || enterContainersAtFirstLevel;
        // If the movie or group is missing from the sorted children, say because it is filtered
        // out, there is no place to step from, and the search goes up a level.
        if (start >= 0 && withSortedIndexDelta != 0) {
            const qsizetype n = children->count();
            qsizetype index = start;
            bool wrapped = false;
            for (qsizetype steps = 0; steps <= 2 * n + 2; ++steps) {
                index += withSortedIndexDelta;
                if (index < 0 || index >= n) {
                    if (!lastLevel || wrapped)
                        break;
                    wrapped = true;
                    index = index < 0 ? n - 1 : 0;
                }
                // Back at the starting point after wrapping, so this level has nothing else to
                // offer.
                if (index == start)
                    break;
                const Value& candidate = children->at(index);
                if (PMMovieRepresentationPrototype* m = PMMovie(candidate)) {
                    if (!m->canPlay())
                        continue;
                    // Above the movie's own level its fan-out proxies no longer count as
                    // neighbours; the groups they come from are entered instead.
                    if (level > 0 && m->isFanOutProxy())
                        continue;
                    if (getAncestors)
                        *getAncestors = ancestorsOfLibraryItem(candidate);
                    return candidate;
                }
                if (PMLibraryContainer* c = PMContainer(candidate); c && enter) {
                    // A flattened smart group shows its movies as fan-out proxies; when playback
                    // is to stay flat, these are taken directly instead of going into the nested
                    // groups.
                    const bool fanOut = stayFlat && c->isSmartGroup() && c->value(QStringLiteral("Flattened")).toBool();
                    const Value found = playableChildOfGroup(*c, withSortedIndexDelta < 0, fanOut, excluded);
                    if (!found.isNull()) {
                        if (getAncestors)
                            *getAncestors = ancestorsOfLibraryItem(found);
                        return found;
                    }
                }
            }
        }
        if (lastLevel)
            return {};
        // The container just exhausted becomes the point to step from in its parent.
        current = ancestors->at(level);
    }
    return {};
}

// Searches depth first for the first movie at the address and returns the array that holds it, or
// null. Smart groups are not entered. Addresses are compared through PMMovieLocationKey on both
// sides, not as raw strings. `getParent` is left untouched when the movie is in `fromSiblings`
// itself, as the parent of that array is not known here.
ArrayPtr PMMainController::nonSmartPlaylistSiblingsOfLibraryItemWithURL(const QString& URL, const ArrayPtr& fromSiblings, Value* getMovieRepresentation,
                                                                        qsizetype* getIndex, qsizetype* getSortedIndex, PMLibraryContainerPtr* getParent)
{
    if (!fromSiblings)
        return nullptr;
    const QString key = PMMovieLocationKey(QUrl(URL));
    qsizetype position = 0;
    for (const Value& sibling : *fromSiblings) {
        if (PMMovieRepresentationPrototype* movie = PMMovie(sibling)) {
            if (PMMovieLocationKey(movie->URL()) == key) {
                if (getMovieRepresentation)
                    *getMovieRepresentation = sibling;
                if (getIndex)
                    *getIndex = position;
                if (getSortedIndex)
                    *getSortedIndex = position;
                return fromSiblings;
            }
        } else if (PMLibraryContainer* container = PMContainer(sibling); container && !container->isSmartGroup()) {
            Value found;
            qsizetype index = kNotFound;
            qsizetype sorted = kNotFound;
            PMLibraryContainerPtr parent;
            const ArrayPtr raw = container->rawChildren();
            const ArrayPtr result = nonSmartPlaylistSiblingsOfLibraryItemWithURL(URL, raw, &found, &index, &sorted, &parent);
            if (result) {
                // Equal arrays mean that the movie is a direct child of this container, so parent
                // and sorted index are settled here. For a deeper match the inner call has already
                // filled them, and they are passed on unchanged.
                if (result == raw) {
                    parent = PMContainerPtr(sibling);
                    sorted = container->sortedChildren()->indexOfIdentical(found.objectPointer());
                }
                if (getMovieRepresentation)
                    *getMovieRepresentation = found;
                if (getIndex)
                    *getIndex = index;
                if (getSortedIndex)
                    *getSortedIndex = sorted;
                if (getParent)
                    *getParent = parent;
                return result;
            }
        }
        ++position;
    }
    return nullptr;
}

// ---------------------------------------------------------------------------
// Last watched

std::uint64_t PMMainController::maximumNumberOfLastWatchedMovieRepresentations() const
{
    // A missing or non-numeric setting gives 10. A negative number becomes 0 before the conversion
    // to unsigned, which would otherwise turn -1 into a huge count.
    const Value v = defaults().objectForKey(prefs::keys::LastWatchedCount);
    return v.isNumber() ? std::uint64_t(std::max<long long>(0, v.toLongLong())) : 10;
}

// Puts the movie at the front and drops its older entry, whatever parent that had: with a maximum
// of 3, watching A after [B, A, C] stores [A, B, C], and after [B, C, D] also [A, B, C]. Items
// without an ID are not recorded, as they could not be found again.
void PMMainController::addLastWatchedMovieRepresentation(const Value& movie, const PMLibraryContainerPtr& withParent)
{
    PMLibraryItem* item = PMItem(movie);
    if (!item)
        return;
    const QString id = item->uniqueLibraryID();
    if (id.isEmpty())
        return;
    auto entry = platform::Dictionary::make({{QStringLiteral("Movie"), id}});
    if (withParent) {
        const QString parentID = withParent->uniqueLibraryID();
        if (!parentID.isEmpty())
            entry->setValue(QStringLiteral("Parent"), parentID);
    }
    auto list = Array::make({Value(entry)});
    if (const ArrayPtr old = defaults().arrayForKey(prefs::keys::LastWatched))
        for (const Value& v : *old)
            if (const platform::DictionaryPtr d = v.dictionary(); d && d->value(QStringLiteral("Movie")).string() != id)
                list->append(v);
    // The cap of about a million keeps the conversion to a signed size in range for whatever
    // number the settings hold. A maximum of 0 empties the list, the new entry included.
    const qsizetype maximum = qsizetype(std::min<std::uint64_t>(maximumNumberOfLastWatchedMovieRepresentations(), 1u << 20));
    while (list->count() > maximum)
        list->removeAt(list->count() - 1);
    defaults().setObject(Value(list), prefs::keys::LastWatched);
}

// Entries whose movie cannot be found now are left out of the answer but stay in the settings, so
// they show again once the movie is back.
ArrayPtr PMMainController::lastWatchedMovieRepresentations()
{
    auto result = Array::make();
    if (const ArrayPtr entries = defaults().arrayForKey(prefs::keys::LastWatched)) {
        for (const Value& v : *entries) {
            const platform::DictionaryPtr entry = v.dictionary();
            if (!entry)
                continue;
            const Value movie = movieRepresentationWithUniqueLibraryID(entry->value(QStringLiteral("Movie")).string(), entry->value(QStringLiteral("Parent")).string());
            if (!movie.isNull())
                result->append(movie);
        }
    }
    const qsizetype maximum = qsizetype(std::min<std::uint64_t>(maximumNumberOfLastWatchedMovieRepresentations(), 1u << 20));
    // Trimmed after the lookup, so missing movies take up no places: if the maximum was lowered
    // from 5 to 3 and the second entry is missing, the first, third and fourth are returned.
    while (result->count() > maximum)
        result->removeAt(result->count() - 1);
    return result;
}

void PMMainController::clearLastWatchedMovieRepresentations(QObject*)
{
    defaults().setObject(Value(Array::make()), prefs::keys::LastWatched);
}
