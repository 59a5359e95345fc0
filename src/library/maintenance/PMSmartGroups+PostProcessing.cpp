// The smart-group engine, post-processing: the bucket tree shaped as the user sees it.
#include "library/maintenance/PMSmartGroups.h"
#include "library/maintenance/PMSmartGroupsShared.h"

#include "foundation/NSDate+PMExtensions.h"
#include "foundation/NSDictionary+PMExtensions.h"
#include "foundation/NSString+PMHelpManager.h"
#include "foundation/NSString+PMHelpManagerPaths.h"
#include "foundation/PMCSVParser.h"
#include "foundation/PMFunctions.h"
#include "foundation/PMLog.h"
#include "library/maintenance/PMMaintenanceShared.h"
#include "library/model/PMCachedSettings.h"
#include "library/model/PMLibraryItemArrays.h"
#include "library/model/PMMovieRepresentation.h"
#include "library/model/PMSortLibraryItems.h"
#include "platform/CallStack.h"
#include "platform/ConcurrentApply.h"

#include <QtCore/QDateTime>
#include <QtCore/QLocale>
#include <QtCore/QMap>

#include <algorithm>
#include <cmath>
#include <limits>

using platform::Array;
using platform::ArrayPtr;
using platform::Date;
using platform::Dictionary;
using platform::DictionaryPtr;
using platform::Value;

using namespace pmsmartgroups;

// ---- Post-processing -----------------------------------------------------------------------

namespace {

// The same items in the same order (by identity: equal but distinct containers differ).
bool sameItems(const std::vector<Value>& a, const std::vector<Value>& b)
{
    // The sizes are compared first because std::equal walks the whole of `a` and would read past
    // the end of a shorter `b`.
    return a.size() == b.size()
        && std::equal(a.begin(), a.end(), b.begin(), [](const Value& x, const Value& y) { return x.objectPointer() == y.objectPointer(); });
}

// A movie's ID, from the facts taken while the main thread waited when there are any (the
// job runs beside the main thread, which goes on changing the records' settings).
QString uniqueIDOf(const PMSmartGroupMovieFacts* facts, PMMovieRepresentationPrototype& movie, const Value& item)
{
    // Without facts the record itself is asked. That is also the way out when the movie is not in
    // the facts, when no IDs were taken (the column is then empty, hence the bounds check) or when
    // the ID taken is an empty string.
    if (facts) {
        // The facts are indexed by the address of the movie object, so a proxy is looked up by its
        // original; its own address would not be the one the facts were taken under.
        const size_t* index = facts->find(movie.isProxy() ? Value(movie.proxyOriginal()) : item);
        if (index && *index < facts->uniqueIDs.size() && !facts->uniqueIDs[*index].isEmpty())
            return facts->uniqueIDs[*index];
    }
    return movie.uniqueLibraryID();
}

// Gathers the movies of the whole subtree depth first, each bucket's movies at the place where the
// bucket stands. One `seen` set goes through the entire recursion, so a movie held by several
// buckets is taken at its first place only.
void collectMovies(PMLibraryContainer& container, std::vector<Value>& into, QSet<const void*>& seen)
{
    for (const Value& v : *container.storedChildren()) {
        if (PMLibraryContainer* c = PMContainer(v)) {
            collectMovies(*c, into, seen);
            continue;
        }
        addRecordOnce(v, into, seen);
    }
}

// The bypass of needless levels: the container of buckets that only pass their movies on
// holds what they hold. Answers whether its children changed.
bool bypassNeedlessLevels(const PMLibraryContainer& container, const ArrayPtr& raw, long long bypassLevel)
{
    // One movie directly among the children is enough to leave the container alone, as is a
    // positive bypass level. Level 0 and negative levels both go on, but differ in the collapsing
    // loop at the end.
    if (container.isIntermediate() || bypassLevel > 0 || raw->isEmpty()
        || !std::all_of(raw->begin(), raw->end(), [](const Value& v) { return PMContainer(v) != nullptr; }))
        return false;
    std::vector<Value> intermediates, otherBuckets;
    PMLibraryContainerPtr firstDropped;
    for (const Value& v : *raw) {
        PMLibraryContainer* c = PMContainer(v);
        if (c->isIntermediate() && !c->isOthers()) {
            const ArrayPtr sub = c->storedChildren();
            const bool onlyOthers = sub->count() == 1 && PMContainer(sub->at(0)) && PMContainer(sub->at(0))->isOthers();
            // An intermediate bucket that is empty, or holds a lone "others" bucket, divides
            // nothing and is dropped. The first one is remembered, since its movies are needed
            // when no other bucket remains.
            if (sub->isEmpty() || onlyOthers) {
                if (!firstDropped)
                    firstDropped = PMContainerPtr(v);
                continue;
            }
            intermediates.push_back(v);
        } else {
            otherBuckets.push_back(v);
        }
    }
    std::vector<Value> next;
    if (!intermediates.empty()) {
        // Surviving intermediates come first and the other buckets follow. A single "others"
        // bucket beside them is left out; two or more buckets are kept even when one of them is
        // "others".
        next = intermediates;
        const bool onlyOthers = otherBuckets.size() == 1 && PMContainer(otherBuckets.front())->isOthers();
        if (!onlyOthers)
            next.insert(next.end(), otherBuckets.begin(), otherBuckets.end());
    } else if (!otherBuckets.empty()) {
        next = otherBuckets;
    } else if (firstDropped) {
        // With all buckets dropped, the container takes over the content of the "others" bucket
        // inside the first dropped one, so its movies move up two levels.
        for (const Value& sub : *firstDropped->storedChildren())
            if (PMContainer(sub) && PMContainer(sub)->isOthers())
                next = PMContainer(sub)->storedChildren()->values();
    }
    // Collapses a chain of single buckets. Level 0 opens only an "others" bucket, a negative level
    // opens any bucket that is not intermediate. For example, [A [others [m1, m2]]] stays [A] at
    // level 0 and becomes [m1, m2] at level -1.
    while (next.size() == 1) {
        PMLibraryContainer* only = PMContainer(next.front());
        if (!only || only->isIntermediate() || (bypassLevel == 0 && !only->isOthers()))
            break;
        // `only` stays alive while `next` is overwritten, because `raw` still holds the old tree;
        // `raw` must therefore not be changed before the loop has ended.
        next = only->storedChildren()->values();
    }
    if (!sameItems(next, raw->values())) {
        raw->values() = std::move(next);
        return true;
    }
    return false;
}

} // namespace

// Shapes one container and, by recursion, everything below it: bypass, movie count,
// sub-containers, registration, new list of children. The order matters, since each step reads the
// tree as the step before has left it. `parentCount` is the number of distinct movies one level up
// and is read only for intermediate containers.
qsizetype PMSmartGroupSubdivider::postProcessSmartGroupOrSubdivision(PMLibraryContainer& container, PMLibraryContainer& group,
                                                                     const Dictionary& criteria, bool raiseOthers, int fanOutLevel,
                                                                     qsizetype parentCount, PMSmartGroupRegistry& registry)
{
    const long long bypassLevel = longLongValueOfObjectForKey(&criteria, QStringLiteral("Subdivider Bypass Level"));
    // Every container of the shaped tree passes here: the members it holds as records get
    // their proxies when a view first reads them.
    container.setMembersAwaitProxies(true);
    // This is the container's own array, not a copy: the bypass and the last step change the
    // container by writing through it.
    ArrayPtr raw = container.storedChildren();
    bool changed = false;
    // Movies only, in no manual order: nothing to shape (their members are distinct).
    if (std::none_of(raw->begin(), raw->end(), [](const Value& v) { return PMContainer(v) != nullptr; })
        && container.indexSequenceFromNonVolatileAncestor(group.sharedContainer()).isEmpty()) {
        container.setHoldsNoContainers(true);
        return raw->count();
    }

    // 1. Bypass of needless levels.
    if (bypassNeedlessLevels(container, raw, bypassLevel))
        changed = true;

    // 2. Whether this container lists the movies of its descendants.
    const bool isGroup = &container == &group;
    // Level 0 fans out nowhere, 1 only below the group, 2 and 3 in the group as well. Intermediate
    // containers are decided again below, once their movies are counted.
    bool fansOut = fanOutLevel >= 2 || (fanOutLevel == 1 && !isGroup);
    std::vector<Value> ownMovies;
    QSet<const void*> ownSeen;
    for (const Value& v : *raw) {
        if (PMContainer(v))
            continue;
        PMMovieRepresentationPrototype* movie = PMMovie(v);
        if (!movie)
            continue;
        // A proxy counts as its original, so a movie that is present both as a record and as a
        // proxy is listed once, in the form met first.
        const void* key = movie->isProxy() ? static_cast<const void*>(static_cast<const platform::Object*>(movie->proxyOriginal().get())) : v.objectPointer();
        if (!ownSeen.contains(key)) {
            ownSeen.insert(key);
            ownMovies.push_back(v);
        }
    }
    std::vector<Value> all;
    QSet<const void*> allSeen;
    // Taken after the bypass, which can remove buckets, and before the sub-containers are
    // processed, which may add fan-out proxies to their own lists or dissolve their "others"
    // buckets.
    collectMovies(container, all, allSeen);
    const qsizetype movieCount = qsizetype(all.size());
    // At level 2 an intermediate container lists movies only when it holds a different number than
    // its parent: with 10 above, one of 10 stays bare and one of 7 fans out. Level 3 always fans
    // out, level 1 never does here.
    if (container.isIntermediate() && !isGroup)
        fansOut = fanOutLevel == 3 || (fanOutLevel == 2 && movieCount != parentCount);

    // 3. Sub-containers first; raising of others.
    std::vector<PMLibraryContainerPtr> subs, raised;
    for (const Value& v : *raw)
        if (PMLibraryContainerPtr c = PMContainerPtr(v))
            subs.push_back(c);
    bool nonOthersContributed = false;
    std::vector<PMLibraryContainerPtr> keptSubs;
    for (const PMLibraryContainerPtr& sub : subs) {
        // The sub-container is finished before its children are read below, so whatever is raised
        // out of an "others" bucket already has its final shape.
        postProcessSmartGroupOrSubdivision(*sub, group, criteria, raiseOthers, fanOutLevel, movieCount, registry);
        if (raiseOthers && sub->isOthers()) {
            for (const Value& v : *sub->storedChildren()) {
                if (PMLibraryContainerPtr c = PMContainerPtr(v))
                    raised.push_back(c);
                else if (PMMovieRepresentationPrototype* m = PMMovie(v)) {
                    const void* key = m->isProxy() ? static_cast<const void*>(static_cast<const platform::Object*>(m->proxyOriginal().get())) : v.objectPointer();
                    // Fan-out proxies in an "others" bucket only repeat movies of the buckets
                    // inside it. Those buckets are raised themselves, so taking the proxies too
                    // would list their movies as this container's own.
                    if (!m->isProxy() || !dynamic_cast<PMMovieRepresentationFanOutProxy*>(m))
                        if (!ownSeen.contains(key)) {
                            ownSeen.insert(key);
                            ownMovies.push_back(v);
                        }
                }
            }
            // The "others" bucket itself goes, even when it was empty, so the children have to be
            // made anew.
            changed = true;
            continue;
        }
        // Buckets raised out of "others" do not count here, as the loop has already moved on for
        // them; the mark is set only when a kept bucket is not "others".
        if (!sub->isOthers())
            nonOthersContributed = true;
        keptSubs.push_back(sub);
    }

    // 4. Registration.
    for (const PMLibraryContainerPtr& sub : keptSubs)
        registry.insert(sub->uniqueLibraryID(), sub);
    // The registry also decides which subgroup settings survive the cleaning in
    // postProcessSmartGroup, so each container that ends up in the tree has to be entered.
    for (const PMLibraryContainerPtr& sub : raised)
        registry.insert(sub->uniqueLibraryID(), sub);
    keptSubs.insert(keptSubs.end(), raised.begin(), raised.end());

    // 5. The new children.
    std::vector<Value> next;
    auto containers = Array::make();
    for (const PMLibraryContainerPtr& sub : keptSubs)
        containers->append(Value(sub));
    const QStringList sequence = container.indexSequenceFromNonVolatileAncestor(group.sharedContainer());
    std::vector<Value> movies;
    // Fanning out needs sub-containers: a container that has none left keeps its own movies as
    // they are instead of proxies of them. Movies that give no fan-out proxy are skipped.
    if (fansOut && !keptSubs.empty()) {
        for (const Value& m : all)
            if (PMMovieRepresentationPrototype* movie = PMMovie(m))
                if (auto proxy = movie->fanOutProxy())
                    movies.push_back(Value(proxy));
    } else {
        movies = ownMovies;
    }
    if (!sequence.isEmpty()) {
        // The containers are sorted before the manual order is applied, so that it starts from a
        // defined order.
        if (containers->count() >= 2)
            PMSortLibraryItemsInPlace(containers, QString(), false, nullptr);
        auto ordered = Array::make();
        ordered->values() = containers->values();
        Dictionary byID;
        // The manual order names movies by ID. When two movies share an ID, the later one replaces
        // the earlier in this table.
        for (const Value& m : movies)
            if (PMMovieRepresentationPrototype* movie = PMMovie(m))
                byID.setValue(uniqueIDOf(facts, *movie, m), m);
        addSequence(*ordered, sequence, byID);
        next = ordered->values();
    } else {
        next = containers->values();
        next.insert(next.end(), movies.begin(), movies.end());
    }
    // Compared by identity and order, so a container whose children come out the same keeps its
    // array.
    if (!sameItems(next, raw->values())) {
        raw->values() = std::move(next);
        changed = true;
    }
    // `changed` may have been set long before: the bypass has already rewritten `raw`, so the
    // comparison above cannot notice that change.
    if (changed)
        container.invalidateChildren();
    container.setHoldsNoContainers(keptSubs.empty());
    if (fansOut && !keptSubs.empty()) {
        container.setValue(kFlattened, true);
        if (nonOthersContributed)
            container.setValue(kFlattenedNonOthers, true);
    }
    return movieCount;
}

void PMSmartGroupSubdivider::postProcessSmartGroup(PMLibraryContainer& group, const Dictionary& criteria, bool raiseOthers, bool allowFanOutFineTuning,
                                                   long long cleaningZeal, bool checkPseudoAncestors, PMSmartGroupRegistry& registry)
{
    // Raising "others" or switching fine-tuning off forces level 3. Otherwise "Flatten" gives 2,
    // or 1 with "Subdivisions Only", where the group itself lists no movies of its buckets.
    int fanOutLevel = 0;
    if (!m_settings.blendsSubgroupPreviews && boolValueOfObjectForKey(&group, QStringLiteral("Flatten"))) {
        fanOutLevel = 3;
        if (allowFanOutFineTuning && !raiseOthers)
            fanOutLevel = boolValueOfObjectForKey(&group, QStringLiteral("Flatten: Subdivisions Only")) ? 1 : 2;
    }
    // Must come before the cleaning below, which walks the shaped tree and relies on the registry
    // filled here. The parent count of 0 is harmless, as the group itself never reads it.
    postProcessSmartGroupOrSubdivision(group, group, criteria, raiseOthers, fanOutLevel, 0, registry);

    // Subgroup settings: what a bucket stores and already inherits goes.
    const Value stored = group.value(kSubgroupSettings);
    if (!stored.isDictionary())
        return;
    // An empty dictionary is removed whatever the zeal; a negative zeal only stops the cleaning
    // after this point.
    if (stored.dictionary()->isEmpty()) {
        group.remove(kSubgroupSettings);
        return;
    }
    if (cleaningZeal < 0)
        return;
    DictionaryPtr settings = stored.dictionary();
    // The stored dictionary is never edited. Reads go through `current`, which switches to the
    // copy once there is one, so later steps see what earlier ones removed.
    DictionaryPtr copy; // made at the first change
    QSet<QString> usedPseudoParents;
    const auto mutableCopy = [&]() -> Dictionary& {
        if (!copy)
            copy = deeplyMutableCopy(settings);
        return *copy;
    };
    const auto current = [&]() -> const Dictionary& { return copy ? *copy : *settings; };
    // The entry of `id` without what `inherited` holds; answers what is left (null: nothing).
    const auto clean = [&](const QString& id, const Dictionary& inherited, const char* what) -> DictionaryPtr {
        const DictionaryPtr entry = current().value(id).dictionary();
        if (!entry)
            return nullptr;
        DictionaryPtr left = Dictionary::make();
        bool lost = false;
        for (auto it = entry->begin(); it != entry->end(); ++it) {
            // With {a: 1} inherited, an entry {a: 1, b: 2} shrinks to {b: 2}, while {a: 3} stays
            // because it overrides. A key that is not inherited gives null and is kept.
            const Value inheritedValue = inherited.value(it.key());
            if (!inheritedValue.isNull() && inheritedValue == it.value()) {
                lost = true;
                if (PMDebugLogEnabled())
                    PMLog(what, id, it.key(), it.value().description());
                continue;
            }
            left->setValue(it.key(), it.value());
        }
        // Entries that lost nothing are not written back, so they do not cause a copy. One that
        // lost everything disappears along with its ID.
        if (lost) {
            if (left->isEmpty())
                mutableCopy().remove(id);
            else
                mutableCopy().setValue(id, Value(left));
        }
        return left->isEmpty() ? nullptr : left;
    };
    // A std::function because the lambda calls itself through the captured name.
    std::function<void(PMLibraryContainer&, const Dictionary&)> walk = [&](PMLibraryContainer& container, const Dictionary& inherited) {
        for (const Value& v : *container.storedChildren()) {
            PMLibraryContainer* bucket = PMContainer(v);
            if (!bucket)
                continue;
            // A copy for each bucket: what one bucket adds reaches its own descendants but not its
            // siblings.
            Dictionary inheritedHere = inherited;
            if (checkPseudoAncestors) {
                const QString pseudoParent = bucket->pseudoParentUniqueLibraryID();
                if (!pseudoParent.isEmpty()) {
                    // Remembered so that the removal of unused entries below spares this ID, which
                    // need not be in the registry.
                    usedPseudoParents.insert(pseudoParent);
                    const bool had = current().contains(pseudoParent);
                    const DictionaryPtr left = clean(pseudoParent, inheritedHere, "[Debug] redundant setting in pseudo-ancestor <%@>: <%@> => <%@>");
                    if (had && !left)
                        continue;
                    if (left)
                        for (auto it = left->begin(); it != left->end(); ++it)
                            inheritedHere.setValue(it.key(), it.value());
                }
            }
            // Cleaned against everything handed down so far, the pseudo-parent's settings
            // included. What remains overrides the inherited values for the levels below.
            const DictionaryPtr left = clean(bucket->uniqueLibraryID(), inheritedHere, "[Debug] redundant setting in subdivision <%@>: <%@> => <%@>");
            if (left)
                for (auto it = left->begin(); it != left->end(); ++it)
                    inheritedHere.setValue(it.key(), it.value());
            walk(*bucket, inheritedHere);
        }
    };
    // The group is passed twice: as the container to walk and, being a dictionary, as the settings
    // its topmost buckets inherit.
    walk(group, group);
    if (cleaningZeal != 0) {
        const QString groupID = group.uniqueLibraryID();
        // Any zeal above 0 also drops entries whose ID belongs to no registered bucket. The
        // group's own ID is excepted by name, since only sub-containers are registered.
        for (const QString& id : current().keys())
            if (id != groupID && !registry.contains(id) && !usedPseudoParents.contains(id))
                mutableCopy().remove(id);
    }
    // Without a copy nothing has changed and the group is not written to. A copy that has become
    // empty removes the key instead of storing an empty dictionary.
    if (copy) {
        if (copy->isEmpty())
            group.remove(kSubgroupSettings);
        else
            group.setValue(kSubgroupSettings, Value(copy));
    }
}
