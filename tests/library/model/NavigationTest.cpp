/*
 * Runs the main controller against small libraries built in memory, and checks lookup, selection
 * search, navigation, playback order, the last watched list, dragging, storage layout and adding
 * files from disk. A test builds movies and folders with the fixture's helpers, places them in
 * containers or in the library index, and then compares what the controller or the free helper
 * functions answer. Settings are switched with setDefault between calls, so an expectation holds
 * only for the settings made above it. Steps inside a test build on each other and cannot be
 * reordered freely. A proxy stands for its original movie inside a further container, which is why
 * many checks go through nonProxySelf or compare names.
 */
#include "library/model/ModelFixture.h"
#include "library/LibraryWindowDouble.h"

#include "library/model/PMLibraryItemArrays.h"
#include "library/model/PMPasteboard.h"
#include "platform/SystemLog.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QMimeData>

#include <mutex>

using namespace platform;

TEST_F(ModelTest, LookupTablesFindItemsByIDAndPath)
{
    auto a = movie("a");
    auto b = movie("b");
    // With both flags set the movie drops out of the filtered movies. The sibling test further
    // down sets only the first flag, which is enough to make a movie unplayable.
    b->setMissing(true, true);
    auto inner = folder("inner", {Value(b)});
    PMLibraryContainerPtr movies = library({Value(a), Value(inner)});
    PMMainController& c = mainController();

    EXPECT_TRUE(PMIsSameItem(c.itemWithUniqueLibraryID(a->uniqueLibraryID()), Value(a)));
    EXPECT_TRUE(PMIsSameItem(c.itemWithUniqueLibraryID(inner->uniqueLibraryID()), Value(inner)));
    EXPECT_TRUE(c.itemWithUniqueLibraryID(QStringLiteral("NOPE")).isNull());
    // The path table is not filtered: b is listed there although it is missing, while the two
    // checks below no longer see it.
    EXPECT_TRUE(c.libraryIndex().movieRepresentationsByPath().contains(QStringLiteral("/media/test/Movies/b.mov")));
    // A movie on a missing volume is not among the filtered movies (mode 0).
    EXPECT_EQ(c.nonProxyFilteredMovieRepresentations()->count(), 1);
    EXPECT_TRUE(c.movieRepresentationWithUniqueLibraryID(b->uniqueLibraryID(), QString()).isNull());

    // In its container a movie is found as the child there, proxy or not.
    auto proxy = a->proxy();
    // The proxy goes in after the controller has already answered lookups, so the next call must
    // notice a child added late.
    inner->rawChildren()->append(Value(proxy));
    // The ID asked for is that of the original, yet the answer is the proxy, because that is the
    // object sitting in inner. An unknown container ID falls back to the movie itself, and an
    // empty movie ID gives null even with a valid container.
    EXPECT_TRUE(PMIsSameItem(c.movieRepresentationWithUniqueLibraryID(a->uniqueLibraryID(), inner->uniqueLibraryID()), Value(proxy)));
    EXPECT_TRUE(PMIsSameItem(c.movieRepresentationWithUniqueLibraryID(a->uniqueLibraryID(), QStringLiteral("GONE")), Value(a)));
    EXPECT_TRUE(c.movieRepresentationWithUniqueLibraryID(QString(), inner->uniqueLibraryID()).isNull());
}

TEST_F(ModelTest, MultipleSelectionsUniteOrIntersect)
{
    auto a = movie("a");
    auto b = movie("b");
    auto cMovie = movie("c");
    auto first = folder("first", {Value(a), Value(b)});
    auto second = folder("second", {Value(b->proxy()), Value(cMovie)});
    library({Value(first), Value(second)});
    PMMainController& c = mainController();
    // The unknown ID must be logged and left out. If it counted as an empty set, the intersection
    // below would come out empty instead of holding b.
    const QStringList ids{first->uniqueLibraryID(), second->uniqueLibraryID(), QStringLiteral("UNKNOWN")};

    QStringList lines;
    std::mutex mutex;
    // The sink keeps references to the local list and mutex, so it has to be taken out again
    // before they go out of scope.
    setSystemLogSink([&](const QString& line) {
        std::lock_guard lock(mutex);
        lines << line;
    });
    // The union of {a, b} and {b, c}. The second folder holds b as a proxy, but results are
    // reduced to originals, so b appears once.
    EXPECT_EQ(names(c.nonProxyFilteredItemsForUniqueLibraryIDs(ids, false)), (QStringList{"a", "b", "c"}));
    LibraryWindowDouble window(c);
    // Two containers are selected in a window first, so that canIntersectSearch() holds before the
    // default is changed to intersection.
    ASSERT_TRUE(window.selectLibraryItems(Array::make({Value(first), Value(second)})));
    ASSERT_TRUE(c.canIntersectSearch());
    setDefault("Implicit Multiple Selection Search", "Intersection");
    // The same IDs now give {a, b} ∩ {b, c}, which leaves b; its proxy in the second folder counts
    // as b itself.
    EXPECT_EQ(names(c.nonProxyFilteredItemsForUniqueLibraryIDs(ids, false)), (QStringList{"b"}));
    // A movie outside the intersection empties it; one inside leaves it.
    EXPECT_EQ(names(c.nonProxyFilteredItemsForUniqueLibraryIDs({first->uniqueLibraryID(), a->uniqueLibraryID()}, false)), (QStringList{"a", "b"}));
    EXPECT_TRUE(c.nonProxyFilteredItemsForUniqueLibraryIDs({first->uniqueLibraryID(), cMovie->uniqueLibraryID()}, false)->isEmpty());
    setSystemLogSink(nullptr);
    // Only two of the four calls pass the unknown ID, one for the union and one for the
    // intersection, and each reports it once.
    EXPECT_EQ(lines.count(QStringLiteral("unknown multiple selection identifier: UNKNOWN")), 2);
}

TEST_F(ModelTest, AncestorsParentsAndSearchResults)
{
    auto a = movie("a");
    auto inner = folder("inner", {Value(a)});
    auto outer = folder("outer", {Value(movie("x")), Value(inner)});
    PMLibraryContainerPtr movies = library({Value(outer)});
    PMMainController& c = mainController();
    PMLibraryContainerPtr storage = c.sourceStorage();

    qsizetype index = -1;
    ArrayPtr ancestors = c.ancestorsOfLibraryItem(Value(a), &index);
    ASSERT_TRUE(ancestors);
    // Ancestors run from the nearest container outwards and end with the storage. The item itself
    // is not part of the list.
    EXPECT_EQ(names(ancestors), (QStringList{"inner", "outer", movies->displayName(), storage->displayName()}));
    // The index is the item's position in its direct parent: a is the first child of inner, and
    // inner comes second in outer, after x.
    EXPECT_EQ(index, 0);
    c.ancestorsOfLibraryItem(Value(inner), &index);
    EXPECT_EQ(index, 1);
    // An empty array and null mean different things: the storage is in the library with nothing
    // above it, while the stranger is in no container at all.
    EXPECT_TRUE(c.ancestorsOfLibraryItem(Value(storage))->isEmpty());
    EXPECT_EQ(c.ancestorsOfLibraryItem(Value(movie("stranger"))), nullptr);
    EXPECT_EQ(c.parentOfLibraryItem(Value(a)).get(), inner.get());
    EXPECT_EQ(c.topLevelAncestorOfItem(Value(a)).get(), storage.get());

    // A movie reached only through a container's search results has that container as parent.
    auto found = movie("found");
    auto result = found->searchResultProxy();
    outer->setQuery(QStringLiteral("x"));
    // The "Search" dictionary has to exist before matches can be written into it by hand, so the
    // query is set and the children are requested first.
    outer->sortedChildrenForCurrentQueryAfterGettingMoreOnlineItems(false);
    // The movie is not among the raw children of outer, so these matches are the only way to it.
    // It stands second among them, hence the index 1 expected below.
    outer->value(QStringLiteral("Search")).dictionary()->setValue(QStringLiteral("Group Search Matches"), Array::make({movie("other"), Value(result)}));
    ancestors = c.ancestorsOfLibraryItem(Value(result), &index);
    outer->setQuery(QString());
    ASSERT_TRUE(ancestors);
    EXPECT_EQ(ancestors->at(0).object().get(), outer.get());
    EXPECT_EQ(index, 1);
}

TEST_F(ModelTest, SiblingStepsLoopAtMostOnceAndSkipWhatCannotPlay)
{
    auto a = movie("a");
    auto b = movie("b");
    auto cMovie = movie("c");
    // Missing is enough to make b unplayable, so a step from a has to pass over it and land on c.
    b->setMissing(true, false);
    auto siblings = Array::make({Value(a), Value(b), Value(cMovie)});
    PMMainController& ctl = mainController();
    // The -1 is not a valid position, so the method must find the starting item in the array
    // itself. The step of 1 then moves forward from there.
    EXPECT_TRUE(PMIsSameItem(ctl.siblingOfLibraryItem(Value(a), siblings, -1, 1, false, Value(), true), Value(cMovie)));
    // Without looping, a step past the last sibling gives null. With looping, the next check wraps
    // from c to a.
    EXPECT_TRUE(ctl.siblingOfLibraryItem(Value(cMovie), siblings, -1, 1, false, Value(), true).isNull());
    EXPECT_TRUE(PMIsSameItem(ctl.siblingOfLibraryItem(Value(cMovie), siblings, -1, 1, true, Value(cMovie), true), Value(a)));
    // Looping from the start item comes back to it and stops there.
    auto only = Array::make({Value(a), Value(b)});
    EXPECT_TRUE(ctl.siblingOfLibraryItem(Value(a), only, -1, 1, true, Value(a), true).isNull());
    // Containers count only when playability is not required.
    auto group = folder("group");
    auto mixed = Array::make({Value(a), Value(group)});
    EXPECT_TRUE(PMIsSameItem(ctl.siblingOfLibraryItem(Value(a), mixed, -1, 1, false, Value(), false), Value(group)));
    // The same pair as above, but now playability is required: the folder is passed over and
    // nothing else follows a.
    EXPECT_TRUE(ctl.siblingOfLibraryItem(Value(a), mixed, -1, 1, false, Value(a), true).isNull());
}

TEST_F(ModelTest, ContinuousPlaybackInModes0And1StaysAmongTheSiblings)
{
    auto a = movie("a");
    auto b = movie("b");
    // A playable movie in the following folder shows that modes 0 and 1 do not wander out of the
    // group when they reach its end.
    auto next = folder("next", {Value(movie("elsewhere"))});
    auto group = folder("group", {Value(a), Value(b)});
    library({Value(group), Value(next)});
    setDefault("Continue: Mode", 0);
    EXPECT_TRUE(PMIsSameItem(mainController().playableSiblingOfMovieRepresentation(Value(a), 1, nullptr), Value(b)));
    // Mode 0 stops at the last sibling. Mode 1 wraps in both directions, so b leads on to a and a
    // step of -1 from a leads back to b.
    EXPECT_TRUE(mainController().playableSiblingOfMovieRepresentation(Value(b), 1, nullptr).isNull());
    setDefault("Continue: Mode", 1);
    EXPECT_TRUE(PMIsSameItem(mainController().playableSiblingOfMovieRepresentation(Value(b), 1, nullptr), Value(a)));
    EXPECT_TRUE(PMIsSameItem(mainController().playableSiblingOfMovieRepresentation(Value(a), -1, nullptr), Value(b)));
    // Without a "Continue: Mode" of its own, the mode follows "Loop Group Movies".
    UserDefaults::standard().removeObjectForKey(QStringLiteral("Continue: Mode"));
    // With the mode's own key removed, the value 1 here must act like mode 1, so the step from b
    // wraps to a again.
    setDefault("Loop Group Movies", 1);
    EXPECT_TRUE(PMIsSameItem(mainController().playableSiblingOfMovieRepresentation(Value(b), 1, nullptr), Value(a)));
}

TEST_F(ModelTest, ContinuousPlaybackCrossesSubdivisionsOnlyWithinTheSmartGroupInMode2)
{
    auto a = movie("a");
    auto b = movie("b");
    auto later = movie("later");
    auto smart = PMLibraryContainer::make({{"Smart", true}, {"Name", "smart"}, {"Group Sorting Criterion", "GroupListName"}});
    // Both the name and the order of appending put this group after "smart", so it is the next one
    // whether the storage is read by name or in raw order.
    auto otherGroup = PMLibraryContainer::make({{"Smart", true}, {"Name", "z other"}});
    PMLibraryContainerPtr storage = mainController().smartGroupStorage();
    storage->rawChildren()->append(Value(smart));
    storage->rawChildren()->append(Value(otherGroup));
    library({});
    auto sub1 = PMLibraryContainer::make({{"Smart", true}, {"Subdivision", "1"}, {"Name", "1"}});
    auto sub2 = PMLibraryContainer::make({{"Smart", true}, {"Subdivision", "2"}, {"Name", "2"}});
    // The proxy is kept in a variable because stepping must start from the object that sits in
    // sub1. The original is in neither smart group.
    auto aInSub1 = a->proxy();
    sub1->rawChildren()->append(Value(aInSub1));
    sub2->rawChildren()->append(Value(b->proxy()));
    smart->rawChildren()->append(Value(sub1));
    smart->rawChildren()->append(Value(sub2));
    otherGroup->rawChildren()->append(Value(later->proxy()));

    setDefault("Continue: Mode", 2);
    ArrayPtr ancestors;
    // The third argument receives the ancestors of the movie that was found, not of the one left
    // behind. They start with sub2, which shows that the step crossed from one subdivision into
    // the next.
    const Value next = mainController().playableSiblingOfMovieRepresentation(Value(aInSub1), 1, &ancestors);
    ASSERT_FALSE(next.isNull());
    // The child of sub2 is a proxy of b made on the spot, so it can only be matched through its
    // original.
    EXPECT_TRUE(PMIsSameItem(PMItem(next)->nonProxySelf(), Value(b)));
    ASSERT_TRUE(ancestors);
    EXPECT_EQ(ancestors->at(0).object().get(), sub2.get());
    // From the last movie of the smart group, mode 2 never leaves it ...
    const Value afterLast = mainController().playableSiblingOfMovieRepresentation(next, 1, nullptr);
    // Stopping and wrapping to a are both accepted here. What must not come back is the movie of
    // the other group.
    EXPECT_TRUE(afterLast.isNull() || PMIsSameItem(PMItem(afterLast)->nonProxySelf(), Value(a)));
    // ... and mode 3 goes on to the next group of the storage.
    setDefault("Continue: Mode", 3);
    const Value beyond = mainController().playableSiblingOfMovieRepresentation(next, 1, nullptr);
    ASSERT_FALSE(beyond.isNull());
    EXPECT_TRUE(PMIsSameItem(PMItem(beyond)->nonProxySelf(), Value(later)));
}

TEST_F(ModelTest, LastWatchedListKeepsTheNewestFirstWithinItsLimit)
{
    auto a = movie("a");
    auto b = movie("b");
    auto cMovie = movie("c");
    auto first = folder("first", {Value(a), Value(b), Value(cMovie)});
    auto second = folder("second", {Value(a->proxy())});
    library({Value(first), Value(second)});
    PMMainController& ctl = mainController();

    ctl.addLastWatchedMovieRepresentation(Value(a), first);
    ctl.addLastWatchedMovieRepresentation(Value(b), first);
    // Adding a again must not leave two entries for it. The list goes from b, a to a, b, and the
    // stored "Parent" changes to the ID of the second folder.
    ctl.addLastWatchedMovieRepresentation(Value(a), second); // moves to the front with its new container
    EXPECT_EQ(names(ctl.lastWatchedMovieRepresentations()), (QStringList{"a", "b"}));
    // The stored default is read directly, because the list the controller returns can be shorter
    // than what is stored, as the steps below show.
    const ArrayPtr stored = UserDefaults::standard().arrayForKey(QStringLiteral("Last Watched"));
    ASSERT_EQ(stored->count(), 2);
    EXPECT_EQ(stored->at(0).dictionary()->value(QStringLiteral("Parent")).string(), second->uniqueLibraryID());

    // A value that is not a number falls back to a limit of 10.
    setDefault("Last Watched Count", "many");
    EXPECT_EQ(ctl.maximumNumberOfLastWatchedMovieRepresentations(), 10u);
    setDefault("Last Watched Count", 1);
    // Lowering the limit shortens the answer at once, while the stored list keeps both entries
    // until something is added.
    EXPECT_EQ(names(ctl.lastWatchedMovieRepresentations()), QStringList{"a"});
    EXPECT_EQ(UserDefaults::standard().arrayForKey(QStringLiteral("Last Watched"))->count(), 2); // shortened at the next playback
    // With a limit of 1 the new entry pushes out both a and b, leaving only c. A movie may be
    // added without a container.
    ctl.addLastWatchedMovieRepresentation(Value(cMovie), nullptr);
    EXPECT_EQ(UserDefaults::standard().arrayForKey(QStringLiteral("Last Watched"))->count(), 1);
    setDefault("Last Watched Count", 10);

    // An entry whose movie is filtered out is skipped but kept.
    cMovie->setMissing(true, true);
    // The controller must be told that its derived lists are out of date after a movie's missing
    // state has changed, here and again after it is restored.
    ctl.invalidateLibraryDependencies();
    ctl.addLastWatchedMovieRepresentation(Value(b), nullptr);
    EXPECT_EQ(names(ctl.lastWatchedMovieRepresentations()), QStringList{"b"});
    // The stored list holds b and c, although only b is shown. Because the entry for c was kept,
    // it reappears once the movie is available again.
    EXPECT_EQ(UserDefaults::standard().arrayForKey(QStringLiteral("Last Watched"))->count(), 2);
    cMovie->setMissing(false, false);
    ctl.invalidateLibraryDependencies();
    EXPECT_EQ(names(ctl.lastWatchedMovieRepresentations()), (QStringList{"b", "c"}));

    ctl.clearLastWatchedMovieRepresentations(nullptr);
    EXPECT_TRUE(ctl.lastWatchedMovieRepresentations()->isEmpty());
}

TEST_F(ModelTest, ThePasteboardHandsItemsOnlyToThisProcessesDrag)
{
    auto a = movie("a");
    auto inner = folder("inner", {Value(movie("b"))});
    const ArrayPtr items = Array::make({Value(a), Value(inner)});
    QMimeData pasteboard;
    setLibraryItems(pasteboard, items, Value("grid"));
    // One file comes from a itself and one from the movie inside the folder; the folder adds no
    // URL of its own.
    EXPECT_EQ(pasteboard.urls().size(), 2); // the files of all movies below, for other programs
    // This compares pointers: within the process the very same array comes back, not one rebuilt
    // from the pasteboard data.
    EXPECT_EQ(libraryItems(pasteboard), items);
    EXPECT_EQ(lastDraggedLibraryItemsSource(), Value("grid"));

    QMimeData foreign;
    // Data of the right type is not enough. Its content was not written by a drag of this process,
    // so the answer is null, just as for plain text.
    foreign.setData(internalLibraryIndexPasteboardType(), "4242:1");
    EXPECT_EQ(libraryItems(foreign), nullptr);
    QMimeData plain;
    plain.setText(QStringLiteral("hello"));
    EXPECT_EQ(libraryItems(plain), nullptr);

    // A newer drag makes the older pasteboard stale.
    QMimeData newer;
    // A folder without movies yields no URLs but still counts as the current drag, and so replaces
    // the earlier one.
    setLibraryItems(newer, Array::make({Value(folder("empty"))}), Value());
    EXPECT_FALSE(newer.hasUrls());
    EXPECT_EQ(libraryItems(pasteboard), nullptr);
    // Clearing the cache makes even the newest pasteboard stale.
    invalidateDraggedLibraryItemsCache();
    EXPECT_EQ(libraryItems(newer), nullptr);
}

TEST_F(ModelTest, ItemArrayHelpers)
{
    auto elements = Array::make({Value(Dictionary::make({{"Tag", "genre"}})), Value(Dictionary::make({{"Tag", "Genre 1"}}))});
    // Tags are compared without regard to case, and a taken name gets the first free number:
    // "genre" blocks "Genre", "Genre 1" is taken too, so the result is "Genre 2".
    EXPECT_EQ(uniqueTagName(*elements, QStringLiteral("Genre"), Value()), QStringLiteral("Genre 2"));
    EXPECT_EQ(uniqueTagName(*elements, QStringLiteral("Year"), Value()), QStringLiteral("Year"));
    // The third argument is the element being renamed. Its own tag does not count as taken, so it
    // can keep its name.
    EXPECT_EQ(uniqueTagName(*elements, QStringLiteral("genre"), elements->at(0)), QStringLiteral("genre"));
    // This name is replaced although no element in the array uses it.
    EXPECT_EQ(uniqueTagName(*elements, QStringLiteral("NOTES"), Value()), QStringLiteral("Listed Notes"));

    EXPECT_EQ(commonRatingAmongRatings(*Array::make({Value(movie("a", -1, 3)), Value(movie("b", -1, 3))}), nullptr), 3);
    std::vector<double> ratings;
    // Ratings that differ give -1, and the vector receives the single ratings in item order. An
    // empty array also gives -1, since there is no rating to share.
    EXPECT_EQ(commonRatingAmongRatings(*Array::make({Value(movie("a", -1, 3)), Value(movie("b", -1, 4))}), &ratings), -1);
    EXPECT_EQ(ratings, (std::vector<double>{3, 4}));
    EXPECT_EQ(commonRatingAmongRatings(Array(), nullptr), -1);

    // Strings are trimmed before they are compared without regard to case. The first spelling
    // wins, so " Drama " becomes "Drama" and "drama" is dropped, and strings of nothing but spaces
    // disappear.
    EXPECT_EQ(uniqueTrimmedStrings({" Drama ", "drama", "", "Comedy", "  "}), (QStringList{"Drama", "Comedy"}));

    auto a = movie("a");
    auto b = movie("b");
    auto z = movie("z");
    auto y = movie("y");
    Dictionary byID;
    for (const auto& m : {a, b, z, y})
        byID.setValue(m->uniqueLibraryID(), Value(m));
    Array ordered;
    // Listed IDs come first in the given order and unknown ones are skipped. What is left over
    // follows by name, so y comes before z although z was put in first. Entries are taken out of
    // the dictionary as they are used, which leaves it empty.
    addSequence(ordered, {b->uniqueLibraryID(), QStringLiteral("MISSING"), a->uniqueLibraryID()}, byID);
    EXPECT_EQ(names(std::make_shared<Array>(ordered.values())), (QStringList{"b", "a", "y", "z"}));
    EXPECT_TRUE(byID.isEmpty());

    // 245 seconds are 4 minutes and 5 seconds. The spaced form adds a leading space and
    // parentheses, but stays empty for no items, so it can be appended to a title without a stray
    // " ()".
    EXPECT_EQ(durationAndMovieFileSizeDescription(*Array::make({Value(movie("d", 245))})), QStringLiteral("4:05"));
    EXPECT_EQ(spacedParanthesizedDurationAndMovieFileSizeDescription(*Array::make({Value(movie("d", 245))})), QStringLiteral(" (4:05)"));
    EXPECT_EQ(spacedParanthesizedDurationAndMovieFileSizeDescription(Array()), QString());

    long long duration = 0;
    // Starting at 1 makes the later check for 0 prove that the function overwrites the value.
    std::uint64_t size = 1;
    // A negative duration adds nothing: 30 and -1 give 30, not 29.
    getAggregateDuration(*Array::make({Value(movie("d", 30)), Value(movie("e", -1))}), &duration, &size, true);
    EXPECT_EQ(duration, 30);
    EXPECT_EQ(size, 0u);
}

TEST_F(ModelTest, StoragesAreCreatedInTheirPlaces)
{
    PMMainController& c = mainController();
    c.temporaryStorage();
    // Only the temporary storage was asked for, yet the library storage is there too and comes
    // first.
    ASSERT_EQ(c.libraryIndex().library()->count(), 2);
    EXPECT_EQ(PMContainer(c.libraryIndex().library()->at(0))->topLevelRole(), QStringLiteral("Library"));
    EXPECT_EQ(PMContainer(c.libraryIndex().library()->at(1))->topLevelRole(), QStringLiteral("Temporary"));
    QStringList sections;
    for (const Value& v : *c.sourceStorage()->rawChildren())
        sections << PMContainer(v)->value(QStringLiteral("Library Section")).string();
    // The sections have a fixed order, with the movies section in front.
    EXPECT_EQ(sections, (QStringList{"Movies", "iTunes", "iPhoto", "Aperture", "Online"}));
    c.smartGroupStorage();
    QStringList roles;
    for (const Value& v : *c.libraryIndex().library())
        roles << PMContainer(v)->topLevelRole();
    // Downloads and Conversions are in place before the smart groups, although the test never asks
    // for them by name.
    EXPECT_EQ(roles, (QStringList{"Library", "Temporary", "Downloads", "Conversions", "Smart Groups"}));
}

TEST_F(ModelTest, OlderLibraryLayoutsMigrateIntoSections)
{
    PMMainController& c = mainController();
    // A Library storage with plain folders and movies: they all move into one movies section.
    auto storage = PMLibraryContainer::make({{"Top Level", "Library"}, {"Name", "Library"}});
    // This child already carries a section mark, but one for a different section. It must move
    // like the plain folder and lose the mark, or it would still count as a section inside the
    // movies section.
    auto oldSection = PMLibraryContainer::make({{"Name", "old"}, {"Library Section", "iTunes"}});
    storage->rawChildren()->append(Value(folder("f")));
    storage->rawChildren()->append(Value(movie("m")));
    storage->rawChildren()->append(Value(oldSection));
    // The old layout has to be in the index before the section is first requested, since that
    // request carries out the migration.
    c.libraryIndex().library()->append(Value(storage));
    PMLibraryContainerPtr movies = c.pellisSourceStorageSection();
    ASSERT_EQ(storage->rawChildren()->count(), 1);
    EXPECT_EQ(storage->rawChildren()->at(0).object().get(), movies.get());
    EXPECT_EQ(names(movies->rawChildren()), (QStringList{"f", "m", "old"}));
    EXPECT_FALSE(oldSection->contains(QStringLiteral("Library Section")));

    // The old marker of the movies section is recognised; no second section is made.
    c.resetForTesting();
    auto marked = PMLibraryContainer::make({{"Top Level", "Library"}});
    auto flagged = PMLibraryContainer::make({{"Library Movies", true}, {"Name", "mine"}});
    marked->rawChildren()->append(Value(flagged));
    c.libraryIndex().library()->append(Value(marked));
    EXPECT_EQ(c.pellisSourceStorageSection().get(), flagged.get());
    // The old container is kept as the same object and gains the current section mark.
    EXPECT_EQ(flagged->value(QStringLiteral("Library Section")).string(), QStringLiteral("Movies"));

    // An old top-level storage hands its children to the new section once.
    auto oldITunes = PMLibraryContainer::make({{"Top Level", "iTunes"}});
    oldITunes->rawChildren()->append(Value(movie("track")));
    c.libraryIndex().library()->append(Value(oldITunes));
    PMLibraryContainerPtr iTunes = c.iTunesSourceStorageSection();
    EXPECT_EQ(names(iTunes->rawChildren()), QStringList{"track"});
    EXPECT_TRUE(oldITunes->rawChildren()->isEmpty());
    // The emptied storage stays in the library; only its children have moved.
    EXPECT_GE(c.libraryIndex().library()->indexOfIdentical(oldITunes.get()), 0);

    // "Downloads Container" naming the Library storage answers the movies section.
    c.invalidateLibraryDependencies();
    setDefault("Downloads Container", marked->uniqueLibraryID());
    EXPECT_EQ(c.downloadsContainer().get(), flagged.get());
}

TEST_F(ModelTest, ProxiesShareTheOriginalsSettingsButNotTheirSortingDates)
{
    auto original = movie("m");
    auto p1 = original->proxy();
    auto p2 = p1->proxy(); // never a proxy of a proxy
    EXPECT_EQ(p2->proxyOriginal().get(), original.get());
    p1->setRating(4);
    // A rating set through one proxy reaches the original and shows through the other proxy as
    // well.
    EXPECT_EQ(original->rating(), 4);
    EXPECT_EQ(p2->rating(), 4);
    // The sorting date belongs to the single proxy, so one movie can sort differently in each
    // place where it appears.
    p1->setNewestDateInSortingContext(Date{1});
    p2->setNewestDateInSortingContext(Date{2});
    EXPECT_EQ(p1->newestDateInSortingContext(), Date{1});
    EXPECT_EQ(p2->newestDateInSortingContext(), Date{2});
    EXPECT_TRUE(PMIsSameItem(p1->nonProxySelf(), Value(original)));
}

TEST_F(ModelTest, AddingPathsCollectsMoviesAndKeepsFolders)
{
    const QString root = testsupport::makeTempDir(QStringLiteral("drop"));
    testsupport::writeFile(root + QStringLiteral("/b.mov"), "x");
    testsupport::writeFile(root + QStringLiteral("/.hidden.mov"), "x");
    testsupport::writeFile(root + QStringLiteral("/Season 1/e2.mov"), "x");
    testsupport::writeFile(root + QStringLiteral("/Season 1/e10.mov"), "x");
    QDir().mkpath(root + QStringLiteral("/Empty"));
    // A link back to the top must not be followed.
    ASSERT_TRUE(QFile::link(root, root + QStringLiteral("/Season 1/loop")));

    QList<QUrl> urls;
    Array collected;
    Dictionary existing;
    auto known = movie("known");
    // Known files are keyed by their full path, so this entry marks b.mov as already in the
    // library.
    existing.setValue(root + QStringLiteral("/b.mov"), Value(known));
    EXPECT_TRUE(addMovieURLsFromPaths(urls, {root}, QString(), &existing, &collected));
    QStringList files;
    // The temporary folder and the slash after it are cut off, so the expected names do not depend
    // on where the folder was created.
    for (const QUrl& u : urls)
        files << u.toLocalFile().mid(root.size() + 1);
    // Sorting makes the check independent of the order of collection. It compares plain text, so
    // e10 comes before e2 and the capital S before b. The file already in the library is still
    // listed among the URLs.
    files.sort();
    EXPECT_EQ(files, (QStringList{"Season 1/e10.mov", "Season 1/e2.mov", "b.mov"}));
    // The dropped folder itself becomes a container holding a container for "Season 1";
    // the file already in the library gets no second record; the empty folder is left out.
    ASSERT_EQ(collected.count(), 1);
    PMLibraryContainer* top = PMContainer(collected.at(0));
    ASSERT_TRUE(top);
    const ArrayPtr inside = top->rawChildren();
    ASSERT_EQ(inside->count(), 1);
    EXPECT_EQ(PMContainer(inside->at(0))->displayName(), QStringLiteral("Season 1"));
    // Both episodes are here, and the link beside them has added no child.
    EXPECT_EQ(PMContainer(inside->at(0))->rawChildren()->count(), 2);

    setDefault("Ignore External Folder Structure", true);
    QList<QUrl> flatURLs;
    Array flat;
    // With the folder structure ignored, the movies arrive directly without containers. No known
    // files are passed this time, so b.mov gets a record too, which makes three.
    EXPECT_TRUE(addMovieURLsFromPaths(flatURLs, {root}, QString(), nullptr, &flat));
    EXPECT_EQ(flat.count(), 3);
    EXPECT_TRUE(containsMovieRepresentationsOnly(flat));

    QList<QUrl> mixed;
    // Web addresses and local files can be mixed in one call, and both are taken.
    EXPECT_TRUE(addMovieURLs(mixed, {QUrl(QStringLiteral("https://example.org/clip.mp4")), QUrl::fromLocalFile(root + QStringLiteral("/b.mov"))}));
    EXPECT_EQ(mixed.size(), 2);
    // Inside folders, hidden files are never collected.
    EXPECT_FALSE(files.join(u' ').contains(QStringLiteral(".hidden")));
}
