/*
 * Checks how a library container derives its roles, names, dates, totals, child lists and sorting
 * from its stored keys and children. The tests build small trees from folders, movies and proxies
 * and compare names, counts or object identity. Derived lists are cached, so a test that changes
 * children or a filtering default after a first read drops the caches with invalidateChildren
 * before reading again. Tests on inherited subdivision settings first put the smart group into the
 * controller's storage and rebuild, then add the subdivision, because a rebuild empties smart
 * groups.
 */
#include "ModelFixture.h"

#include "foundation/NSDate+PMExtensions.h"
#include "library/model/PMLibraryItemArrays.h"

#include <QtCore/QRegularExpression>

#include <functional>

using namespace platform;

TEST_F(ModelTest, RolesFollowTheContainerKeys)
{
    struct Case {
        std::initializer_list<std::pair<QString, Value>> keys;
        bool smart, subdivision, nonSubdivision, intermediate, others, external, online, section, pellisSection;
    };
    // The flags follow the order of the fields in Case. A subdivision needs both Smart and
    // Subdivision, so the fourth row, with Subdivision alone, has no role. Library Movies counts
    // as the same kind of section as Library Section with the value Movies.
    const Case cases[] = {
        {{}, false, false, false, false, false, false, false, false, false},
        {{{"Smart", true}}, true, false, true, false, false, false, false, false, false},
        {{{"Smart", true}, {"Subdivision", "A"}}, true, true, false, false, false, false, false, false, false},
        {{{"Subdivision", "A"}}, false, false, false, false, false, false, false, false, false},
        {{{"Subdivision Intermediate", "x"}, {"Subdivision Others", true}}, false, false, false, true, true, false, false, false, false},
        {{{"External", "Movies"}}, false, false, false, false, false, true, false, false, false},
        {{{"Online", "YouTube"}}, false, false, false, false, false, false, true, false, false},
        {{{"Library Section", "iTunes"}}, false, false, false, false, false, false, false, true, false},
        {{{"Library Section", "Movies"}}, false, false, false, false, false, false, false, true, true},
        {{{"Library Movies", true}}, false, false, false, false, false, false, false, true, true},
    };
    int row = 0;
    for (const Case& c : cases) {
        // Puts the row number, counted from 0, into a failure message, since the rows have no
        // names.
        SCOPED_TRACE(row++);
        auto container = PMLibraryContainer::make(c.keys);
        EXPECT_EQ(container->isSmartGroup(), c.smart);
        EXPECT_EQ(container->isSmartGroupSubdivision(), c.subdivision);
        EXPECT_EQ(container->isNonSubdivisionSmartGroup(), c.nonSubdivision);
        EXPECT_EQ(container->isIntermediate(), c.intermediate);
        EXPECT_EQ(container->isOthers(), c.others);
        EXPECT_EQ(container->isExternalMediaItem(), c.external);
        EXPECT_EQ(container->isOnlineItem(), c.online);
        EXPECT_EQ(container->isSourceStorageSection(), c.section);
        EXPECT_EQ(container->isPellisSourceStorageSection(), c.pellisSection);
        EXPECT_TRUE(container->isContainer());
        EXPECT_FALSE(container->isMovieRepresentation());
        EXPECT_FALSE(container->isProxy());
    }
    // The key only makes the group a candidate. It takes effect once the default is switched on,
    // and the default is read at each call, so the same object changes its answer.
    auto emancipating = PMLibraryContainer::make({{"Smart", true}, {"Emancipate", true}});
    EXPECT_TRUE(emancipating->emancipatesChildrenIfEnabled());
    EXPECT_FALSE(emancipating->emancipatesChildren());
    setDefault("Enable Smart Playlist Emancipation", true);
    EXPECT_TRUE(emancipating->emancipatesChildren());
}

TEST_F(ModelTest, UniqueIDsAreUpperCaseUUIDsMadeOnceAndRemovable)
{
    auto container = folder("A");
    // The first read makes the ID and stores it under Unique ID, which is why the next read
    // returns the same one.
    const QString id = container->uniqueLibraryID();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$")).match(id).hasMatch()) << id.toStdString();
    EXPECT_EQ(container->uniqueLibraryID(), id);
    // Setting a null string removes the key instead of storing an empty ID, so the following read
    // makes a new one.
    container->setUniqueLibraryID(QString());
    EXPECT_FALSE(container->contains(QStringLiteral("Unique ID")));
    EXPECT_NE(container->uniqueLibraryID(), id);

    auto original = movie("m");
    auto proxy = original->proxy();
    // A proxy answers with the ID of its original, so either can be used to look up the movie.
    EXPECT_EQ(proxy->uniqueLibraryID(), original->uniqueLibraryID());
    // The items must be in the library for the following lookups to have something to collide
    // with.
    library({Value(container), Value(original)});
    for (int i = 0; i < 50; ++i) {
        const QString fresh = availableUniqueLibraryID();
        EXPECT_TRUE(mainController().itemWithUniqueLibraryID(fresh).isNull());
    }
}

// The result is the ID without its ending of separator and subdivision, provided that the ID is
// longer than pseudo-parent, separator and subdivision together.
TEST_F(ModelTest, PseudoParentIDOnlyWhereTheParentIDStandsInTheID)
{
    struct Case {
        const char* id;
        const char* pseudoParent;
        const char* subdivision;
        const char* expected;
    };
    // PARENT, two colons and 2019 make 12 characters, exactly the length of the first ID, so the
    // result is empty. The second has 14, and cutting off "::2019" leaves X-PARENT. The third does
    // not contain the pseudo-parent.
    const Case cases[] = {
        {"PARENT::2019", "PARENT", "2019", ""}, // not longer than the parts plus the separator
        {"X-PARENT::2019", "PARENT", "2019", "X-PARENT"},
        {"OTHER::2019", "PARENT", "2019", ""},
        {"AB-P::A", "P", "A", "AB-P"},
    };
    for (const Case& c : cases) {
        auto container = PMLibraryContainer::make({{"Unique ID", c.id}, {"Pseudo-Parent", c.pseudoParent}, {"Subdivision", c.subdivision}});
        EXPECT_EQ(container->pseudoParentUniqueLibraryID(), QString::fromLatin1(c.expected)) << c.id;
    }
    // Without a Pseudo-Parent key there is nothing to look for, and the result is empty whatever
    // the ID looks like.
    EXPECT_EQ(PMLibraryContainer::make({{"Unique ID", "PARENT::2019"}, {"Subdivision", "2019"}})->pseudoParentUniqueLibraryID(), QString());
}

// The names of the storage and of its own section depend on whether a second source exists, so
// they are read before and after one is added.
TEST_F(ModelTest, StorageAndSectionNamesDependOnTheLibrary)
{
    PMLibraryContainerPtr movies = mainController().pellisSourceStorageSection();
    PMLibraryContainerPtr libraryStorage = mainController().sourceStorage();
    EXPECT_EQ(libraryStorage->displayName(), QStringLiteral("Library"));
    EXPECT_EQ(movies->displayName(), QStringLiteral("All Media"));
    // Called for its side effect: asking for the section creates it. The storage must then drop
    // its cached children before it can notice the second source.
    mainController().iTunesSourceStorageSection();
    libraryStorage->invalidateChildren();
    EXPECT_EQ(libraryStorage->displayName(), QStringLiteral("Sources"));
    EXPECT_EQ(movies->displayName(), QStringLiteral("Pellis"));

    PMLibraryContainerPtr smart = mainController().smartGroupStorage();
    EXPECT_EQ(smart->displayName(), QStringLiteral("Playlists"));
    // A name of blanks alone counts as not set, so the standard name stays.
    setDefault("Smart Groups Storage Name", "  ");
    EXPECT_EQ(smart->displayName(), QStringLiteral("Playlists"));
    setDefault("Smart Groups Storage Name", "Collections");
    EXPECT_EQ(smart->displayName(), QStringLiteral("Collections"));
    // For online containers and for sections of other libraries the role decides the name, and the
    // stored Name is ignored.
    EXPECT_EQ(PMLibraryContainer::make({{"Online", "YouTube"}, {"Name", "x"}})->displayName(), QStringLiteral("Web"));
    EXPECT_EQ(PMLibraryContainer::make({{"Library Section", "iPhoto"}, {"Name", "x"}})->displayName(), QStringLiteral("Photos"));
    EXPECT_EQ(folder("Holidays")->displayName(), QStringLiteral("Holidays"));
    // The sort name prefers the dated form, so May is placed by 2019-05 and not by its letters.
    EXPECT_EQ(PMLibraryContainer::make({{"Name", "May"}, {"Year-Month-Day Name", "2019-05"}})->sortName(), QStringLiteral("2019-05"));
}

TEST_F(ModelTest, DatesOfOrdinaryContainersAreTheirOwnAndOfSubdivisionsInferred)
{
    auto plain = folder("plain");
    // Reading the date of a plain folder writes a timestamp into it when it has none. The second
    // read below returns that stored value and not a later time.
    const Date first = plain->additionDate();
    EXPECT_TRUE(plain->contains(QStringLiteral("Generic Timestamp")));
    EXPECT_EQ(plain->additionDate(), first);

    auto a = movie("a");
    auto b = movie("b");
    a->setAdditionDate(Date{1000});
    b->setAdditionDate(Date{5000});
    auto subdivision = PMLibraryContainer::make({{"Smart", true}, {"Subdivision", "x"}});
    subdivision->rawChildren()->append(Value(a->fanOutProxy()));
    subdivision->rawChildren()->append(Value(b->fanOutProxy()));
    auto empty = PMLibraryContainer::make({{"Smart", true}, {"Subdivision", "y"}});

    setDefault("Subdivision Date Sorting Priority", 1);
    // With priority 1 the subdivision takes the latest date of its members, 5000 out of 1000 and
    // 5000. Without members there is no date to take, so the result is the never date.
    EXPECT_EQ(subdivision->additionDate(), Date{5000});
    EXPECT_TRUE(isNeverDate(empty->additionDate()));

    setDefault("Subdivision Date Sorting Priority", 0);
    // The date found under the other priority is cached, so it has to be dropped before the new
    // setting can show.
    subdivision->invalidateChildren();
    EXPECT_TRUE(isNeverDate(subdivision->additionDate()));
    // A subdivision for a series infers its date from its members even with priority 0, where an
    // ordinary one gives the never date.
    auto series = PMLibraryContainer::make({{"Smart", true}, {"Subdivision", "z"}, {"Series ID Prefix", "S:"}});
    series->rawChildren()->append(Value(a->fanOutProxy()));
    EXPECT_EQ(series->additionDate(), Date{1000});
}

TEST_F(ModelTest, AggregatesSumTheMoviesBelow)
{
    auto a = movie("a", 100);
    // Added as it stands, the -1 would make the total 119 instead of 120.
    auto b = movie("b", -1); // unknown duration counts as nothing
    auto c = movie("c", 20);
    a->incrementCounter();
    a->incrementCounter();
    c->incrementCounter();
    auto inner = folder("inner", {Value(c)});
    auto outer = folder("outer", {Value(a), Value(b), Value(inner)});
    EXPECT_EQ(outer->duration(), 120);
    // The play counts are summed across levels as well: 2 from a, 0 from b and 1 from c in the
    // inner folder.
    EXPECT_EQ(outer->counter(), 3u);
    auto sample = folder("sample", {Value(a), Value(c)});
    sample->setValue(QStringLiteral("Use Sample Duration"), true);
    // With the key set the duration is that of a single movie, 20, and no longer the sum of 120.
    EXPECT_EQ(sample->duration(), 20);
}

TEST_F(ModelTest, MissingMoviesModeFiltersFoldersButNotSmartGroups)
{
    auto present = movie("present");
    auto missing = movie("missing");
    auto offline = movie("offline");
    // The first flag says that the file is missing, the second that its whole volume is. Mode 0
    // hides a movie only when both are set.
    missing->setMissing(true, false);
    offline->setMissing(true, true);
    auto plainFolder = folder("folder", {Value(present), Value(missing), Value(offline)});
    auto smart = PMLibraryContainer::make({{"Smart", true}, {"Name", "smart"}});
    // The smart group holds just a missing movie, so any filtering there would leave its list
    // empty.
    smart->rawChildren()->append(Value(missing->proxy()));
    struct Case {
        int mode;
        QStringList folderNames;
    };
    const Case cases[] = {
        {1, {"present", "missing", "offline"}},
        {0, {"present", "missing"}},
        {-1, {"present"}},
    };
    for (const Case& c : cases) {
        setDefault("Missing Movies Mode", c.mode);
        // The filtered lists depend on the mode but are cached, so both containers drop them
        // before each case.
        plainFolder->invalidateChildren();
        smart->invalidateChildren();
        // Counted before the list is made, the folder's count leaves out the same movies.
        EXPECT_EQ(plainFolder->numberOfChildrenToDisplay(), std::uint64_t(c.folderNames.size())) << c.mode;
        EXPECT_EQ(names(plainFolder->filteredChildren()), c.folderNames) << c.mode;
        EXPECT_EQ(names(smart->filteredChildren()), QStringList{"missing"}) << c.mode;
    }
}

TEST_F(ModelTest, ParentIDIsWrittenByTheParentsFilteredChildren)
{
    auto child = folder("child");
    auto parent = folder("parent", {Value(child)});
    EXPECT_FALSE(child->contains(QStringLiteral("Parent ID")));
    // Called for its side effect alone: building the filtered list writes the parent's ID into
    // each child container.
    parent->filteredChildren();
    EXPECT_EQ(child->value(QStringLiteral("Parent ID")).string(), parent->uniqueLibraryID());
    // The key is derived data. Dropping the child's own caches removes it, and it stays away until
    // the parent builds its list again.
    child->invalidateChildren();
    EXPECT_FALSE(child->contains(QStringLiteral("Parent ID")));
}

// A section made up of kind containers is left out of the list and its containers take its place.
// As soon as it also holds a movie directly, the section itself is shown.
TEST_F(ModelTest, TheLibraryListShowsKindContainersInPlaceOfAnExternalSection)
{
    mainController().pellisSourceStorageSection();
    PMLibraryContainerPtr iTunes = mainController().iTunesSourceStorageSection();
    auto kindMovies = PMLibraryContainer::make({{"External", "Movies"}, {"Name", "Movies"}});
    auto kindShows = PMLibraryContainer::make({{"External", "TV Shows"}, {"Name", "TV Shows"}});
    iTunes->rawChildren()->append(Value(kindMovies));
    iTunes->rawChildren()->append(Value(kindShows));
    PMLibraryContainerPtr libraryStorage = mainController().sourceStorage();
    const QStringList withKinds = names(libraryStorage->filteredChildren());
    EXPECT_TRUE(withKinds.contains(QStringLiteral("TV Shows")));
    EXPECT_FALSE(withKinds.contains(iTunes->displayName()));

    iTunes->rawChildren()->append(Value(movie("song video")));
    // Both levels hold a cached list: the section has to notice the new movie, and the storage has
    // to decide anew which of the two forms to show.
    iTunes->invalidateChildren();
    libraryStorage->invalidateChildren();
    const QStringList withSection = names(libraryStorage->filteredChildren());
    EXPECT_TRUE(withSection.contains(iTunes->displayName()));
    EXPECT_FALSE(withSection.contains(QStringLiteral("TV Shows")));
}

namespace {
// A smart group whose two subdivisions both hold `a` (and the second `b`).
PMLibraryContainerPtr smartGroupWithRepeats(const PMMovieRepresentationOriginalPtr& a, const PMMovieRepresentationOriginalPtr& b)
{
    auto sub1 = PMLibraryContainer::make({{"Smart", true}, {"Subdivision", "1"}, {"Name", "1"}});
    auto sub2 = PMLibraryContainer::make({{"Smart", true}, {"Subdivision", "2"}, {"Name", "2"}});
    // Fan-out proxies let one record stand in several subdivisions. The group ends up with three
    // proxies for two records, so a list that drops repeats has two movies.
    sub1->rawChildren()->append(Value(a->fanOutProxy()));
    sub2->rawChildren()->append(Value(a->fanOutProxy()));
    sub2->rawChildren()->append(Value(b->fanOutProxy()));
    auto smart = PMLibraryContainer::make({{"Smart", true}, {"Name", "smart"}});
    smart->rawChildren()->append(Value(sub1));
    smart->rawChildren()->append(Value(sub2));
    return smart;
}
} // namespace

// Covers the three rules for collecting movies below a container: smart groups list a record once,
// plain folders keep repeats, and flattened folders list just the movies directly inside them.
TEST_F(ModelTest, AllNonProxyChildrenResolveProxiesFlattenAndDropDuplicatesOfSmartGroups)
{
    auto a = movie("a");
    auto b = movie("b");
    auto smart = smartGroupWithRepeats(a, b);
    const ArrayPtr movies = smart->allNonProxyMovieChildren();
    ASSERT_EQ(movies->count(), 2);
    EXPECT_TRUE(PMIsSameItem(movies->at(0), Value(a)));
    EXPECT_TRUE(PMIsSameItem(movies->at(1), Value(b)));
    // The two subdivisions plus the movies a and b. With the repeated a kept it would be 5.
    EXPECT_EQ(smart->allNonProxyChildrenFromFilteredChildren(true, true)->count(), 4);

    auto plain = folder("plain", {Value(a), Value(folder("inner", {Value(a->proxy())}))});
    EXPECT_EQ(plain->allNonProxyMovieChildren()->count(), 2); // plain folders keep repeats
    auto flattened = folder("flat", {Value(b), Value(folder("inner", {Value(a)}))});
    flattened->setValue(QStringLiteral("Flattened"), true);
    // The movie in the inner folder is left out, although the folder itself is a child.
    EXPECT_EQ(names(flattened->allNonProxyMovieChildren()), QStringList{"b"});
}

// Members held as records become proxies of the same records when a view first reads
// them, in their order, with the containers and proxies among them kept (a large group's
// are made in runs on several threads).
TEST_F(ModelTest, MembersAwaitingProxiesGetThemInTheirOrder)
{
    // The small group can be checked by hand: index 2 is the inner folder, index 3 the ready-made
    // proxy, and 0, 1 and 4 are records. The large one exercises the division into runs, whose
    // borders must not disturb the order.
    for (const int count : {5, 9000}) {
        SCOPED_TRACE(count);
        auto group = PMLibraryContainer::make({{QStringLiteral("Smart"), true}});
        // A reference to the vector inside the group's own list, so pushing to it fills the group
        // directly.
        std::vector<Value>& held = group->rawChildren()->values();
        for (int i = 0; i < count; ++i) {
            if (i == count / 2)
                held.push_back(Value(folder("inner")));
            else if (i == count - 2)
                held.push_back(Value(movie(QStringLiteral("proxied"))->proxy()));
            else
                held.push_back(Value(movie(QStringLiteral("m%1").arg(i))));
        }
        // A copy, because the next read of the children exchanges the records for proxies and the
        // test needs the former values for comparison.
        const std::vector<Value> records = held;
        // Set once the list is complete. The flag itself converts nothing; the following call to
        // rawChildren does.
        group->setMembersAwaitProxies(true);
        const ArrayPtr shown = group->rawChildren();
        ASSERT_EQ(shown->count(), count);
        int proxiesMade = 0;
        for (int i = 0; i < count; ++i) {
            const Value& was = records[size_t(i)];
            const Value& now = shown->at(i);
            if (PMContainer(was) || PMItem(was)->isProxy()) {
                // Containers and existing proxies must remain the same objects. A proxy made for a
                // proxy would no longer lead straight to its record.
                EXPECT_EQ(now.objectPointer(), was.objectPointer()) << i;
                continue;
            }
            ASSERT_TRUE(PMMovie(now) && PMItem(now)->isProxy()) << i;
            EXPECT_EQ(PMMovie(now)->proxyOriginal().get(), was.objectPointer()) << i;
            ++proxiesMade;
        }
        EXPECT_EQ(proxiesMade, count - 2);
        // A second read returns the same list, so the conversion happens once and pointers into it
        // stay valid.
        EXPECT_EQ(group->rawChildren(), shown);
    }
}

// Counting and listing take separate paths but must agree. For shapes other than smart groups the
// test also shows that counting did not quietly build the list.
TEST_F(ModelTest, CountsOfTheMoviesBelowAgreeWithTheirListsWithoutMakingThem)
{
    auto a = movie("a");
    auto b = movie("b");
    // Each shape is made twice: once counted first, once listed first.
    auto smartWithRepeats = [&] { return smartGroupWithRepeats(a, b); };
    auto flattened = [&] {
        auto flat = folder("flat", {Value(b), Value(folder("inner", {Value(a)}))});
        flat->setValue(QStringLiteral("Flattened"), true);
        return flat;
    };
    struct Shape {
        const char* name;
        // A function and not a finished container, because listing fills the caches. Each call has
        // to give an untouched tree.
        std::function<PMLibraryContainerPtr()> make;
        qsizetype count;
    };
    // The nested shape has two movies in the innermost folder and one beside it, so 3. A smart
    // group inside a folder adds its two distinct movies to the one next to it, also 3.
    const Shape shapes[] = {
        {"movies only", [&] { return folder("f", {Value(a->proxy()), Value(b)}); }, 2},
        {"repeats in plain folders", [&] { return folder("f", {Value(a), Value(folder("inner", {Value(a->proxy())}))}); }, 2},
        {"nested", [&] { return folder("f", {Value(folder("1", {Value(folder("2", {Value(a), Value(b)})), Value(b)}))}); }, 3},
        {"flattened", flattened, 1},
        {"a flattened folder inside", [&] { return folder("f", {Value(a), Value(flattened())}); }, 2},
        {"smart group dropping repeats", smartWithRepeats, 2},
        {"a smart group inside", [&] { return folder("f", {Value(a), Value(smartWithRepeats())}); }, 3},
        {"empty", [&] { return folder("f"); }, 0},
    };
    for (const Shape& shape : shapes) {
        const PMLibraryContainerPtr counted = shape.make();
        EXPECT_EQ(counted->numberOfChildrenToDisplay(), std::uint64_t(shape.count)) << shape.name;
        EXPECT_EQ(shape.make()->allNonProxyMovieChildren()->count(), shape.count) << shape.name;
        if (!counted->isSmartGroup()) { // only repeats to drop need the list
            // The list is cached under this key, so a null value after counting proves that it was
            // not made.
            EXPECT_TRUE(counted->value(QStringLiteral("All Non-Proxy Movie Children")).isNull()) << shape.name;
        }
    }

    // A change below is counted once the caches are dropped, as the list would be made anew.
    auto inner = folder("inner", {Value(a)});
    auto outer = folder("outer", {Value(b), Value(inner)});
    EXPECT_EQ(outer->numberOfChildrenToDisplay(), 2u);
    inner->rawChildren()->append(Value(movie("c")));
    // The change lies one level below, where the inner folder has cached results of its own, so
    // the caches are dropped recursively from the outer folder.
    outer->invalidateChildrenRecursively(true);
    EXPECT_EQ(outer->numberOfChildrenToDisplay(), 3u);
}

TEST_F(ModelTest, AFolderOfMoviesOnlyListsThemOnceForItsItemsAndItsMovies)
{
    auto a = movie("a");
    auto b = movie("b");
    auto movies = folder("movies", {Value(a->proxy()), Value(b)});
    const ArrayPtr items = movies->allNonProxyChildrenFromFilteredChildren(true, true);
    EXPECT_EQ(names(items), (QStringList{"a", "b"}));
    EXPECT_TRUE(items->at(0).objectPointer() == a.get()); // the record, not the proxy
    // Every item is a movie: one list serves as both (a folder of 100,000 movies would
    // otherwise hold two copies of a 100,000-value list).
    EXPECT_EQ(movies->allNonProxyMovieChildren().get(), items.get());

    auto mixed = folder("mixed", {Value(a), Value(folder("inner", {Value(b)}))});
    const ArrayPtr mixedItems = mixed->allNonProxyChildrenFromFilteredChildren(true, true);
    const ArrayPtr mixedMovies = mixed->allNonProxyMovieChildren();
    EXPECT_NE(mixedItems.get(), mixedMovies.get());
    EXPECT_EQ(mixedItems->count(), 3);
    EXPECT_EQ(names(mixedMovies), (QStringList{"a", "b"}));
}

TEST_F(ModelTest, ItemCountModes)
{
    auto played = movie("played");
    played->incrementCounter();
    auto inner = folder("inner", {Value(movie("deep"))});
    // Three movies on two levels, one of them played, so the result moves between 3, 2 and 1 with
    // what a mode counts. No cache is dropped between the cases: the count follows the default at
    // once.
    auto container = folder("c", {Value(played), Value(movie("new")), Value(inner)});
    struct Case {
        int mode;
        std::uint64_t count;
    };
    for (const Case& c : {Case{0, 3}, Case{2, 3}, Case{1, 2}, Case{4, 1}, Case{3, 2}, Case{7, 2}, Case{-1, 3}}) {
        setDefault("Item Count Mode", c.mode);
        EXPECT_EQ(container->numberOfChildrenToDisplay(), c.count) << c.mode;
    }
}

TEST_F(ModelTest, ManualOrderAndItsSettings)
{
    auto a = movie("a");
    auto b = movie("b");
    auto c = movie("c");
    auto container = folder("f", {Value(c), Value(a), Value(b)});
    // Manual order is the default of plain folders: the raw order.
    EXPECT_EQ(names(container->sortedChildren()), (QStringList{"c", "a", "b"}));

    // The second argument marks an auxiliary criterion. Here it is false, so the new criterion
    // replaces manual order instead of joining it.
    container->setSortCriterion(QStringLiteral("GroupListName"), false, true);
    EXPECT_EQ(names(container->sortedChildren()), (QStringList{"a", "b", "c"}));
    container->setSortsDescending(true, true);
    EXPECT_EQ(names(container->sortedChildren()), (QStringList{"c", "b", "a"}));
    // Back to ascending, so that the descending flag does not carry over into the following steps.
    container->setSortsDescending(false, true);

    // Choosing manual order remembers the criterion it replaced.
    container->setSortCriterion(QStringLiteral("GroupListIndex"), false, true);
    EXPECT_EQ(container->value(QStringLiteral("Group Sorting Criterion: Previous")).string(), QStringLiteral("GroupListName"));

    // An auxiliary criterion is merged into the list, last or first.
    auto tiered = folder("t");
    tiered->setSortCriterion(QStringLiteral("GroupListTime"), false, false);
    // As an auxiliary criterion the name is added to the stored list behind the time, separated by
    // a comma. With the default set below, the same two calls give the opposite order.
    tiered->setSortCriterion(QStringLiteral("GroupListName"), true, false);
    EXPECT_EQ(tiered->value(QStringLiteral("Group Sorting Criterion")).string(), QStringLiteral("GroupListTime,GroupListName"));
    auto prepended = folder("p");
    setDefault("Prepend Tiered Settings", true);
    prepended->setSortCriterion(QStringLiteral("GroupListTime"), false, false);
    prepended->setSortCriterion(QStringLiteral("GroupListName"), true, false);
    EXPECT_EQ(prepended->value(QStringLiteral("Group Sorting Criterion")).string(), QStringLiteral("GroupListName,GroupListTime"));

    // A single ID describes no order, so nothing is stored. From two IDs on, the sequence is kept
    // as a text joined with commas.
    container->setIndexSequence({a->uniqueLibraryID()});
    EXPECT_FALSE(container->contains(QStringLiteral("Index Sequence")));
    container->setIndexSequence({a->uniqueLibraryID(), b->uniqueLibraryID()});
    EXPECT_EQ(container->value(QStringLiteral("Index Sequence")).string(), a->uniqueLibraryID() + u',' + b->uniqueLibraryID());

    // One child cannot be rearranged, so the call reports false.
    EXPECT_FALSE(folder("one", {Value(movie("x"))})->rearrangeChildrenAsPreflightCheck(false));
}

TEST_F(ModelTest, RearrangingMakesTheSortedOrderTheManualOrder)
{
    auto container = folder("f", {Value(movie("c")), Value(movie("a")), Value(movie("b"))});
    container->setSortCriterion(QStringLiteral("GroupListName"), false, true);
    // With true the call just tells whether it could rearrange, and the raw order stays c, a, b.
    // With false it carries the change out.
    EXPECT_TRUE(container->rearrangeChildrenAsPreflightCheck(true));
    EXPECT_EQ(names(container->rawChildren()), (QStringList{"c", "a", "b"}));
    EXPECT_TRUE(container->rearrangeChildrenAsPreflightCheck(false));
    EXPECT_EQ(names(container->rawChildren()), (QStringList{"a", "b", "c"}));
    // After the rearrangement the criterion becomes the manual one, so the list goes on showing
    // the order that was just written into it.
    EXPECT_EQ(container->primarySortCriterionFromCSVString(nullptr, nullptr, true), QStringLiteral("GroupListIndex"));
}

// Subdivisions are made anew after an update, so settings stored in them would be lost. They are
// kept in the parent smart group under the subdivision's ID, and the subdivision inherits from the
// group where it has none of its own.
TEST_F(ModelTest, VolatileSubdivisionsKeepTheirSettingsInTheirSmartGroup)
{
    auto smart = PMLibraryContainer::make({{"Smart", true}, {"Name", "smart"}, {"Group Sorting Criterion", "GroupListDate"}});
    auto subdivision = PMLibraryContainer::make({{"Smart", true}, {"Subdivision", "A"}, {"Name", "A"}});
    PMLibraryContainerPtr storage = mainController().smartGroupStorage();
    storage->rawChildren()->append(Value(smart));
    // The update empties smart groups; their subdivisions are made anew after it.
    mainController().invalidateLibraryDependencies();
    smart->rawChildren()->append(Value(subdivision));

    Value source;
    // The second argument returns the item that supplied the criterion, here the smart group and
    // not the subdivision that was asked.
    EXPECT_EQ(subdivision->primarySortCriterionFromCSVString(nullptr, &source, false), QStringLiteral("GroupListDate"));
    EXPECT_TRUE(PMIsSameItem(source, Value(smart)));

    subdivision->setSortCriterion(QStringLiteral("GroupListName"), false, false);
    // The subdivision itself stays free of the key; the entry is found in the group's Subgroup
    // Settings.
    EXPECT_FALSE(subdivision->contains(QStringLiteral("Group Sorting Criterion")));
    const DictionaryPtr entry = smart->value(QStringLiteral("Subgroup Settings")).dictionary()->value(subdivision->uniqueLibraryID()).dictionary();
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->value(QStringLiteral("Group Sorting Criterion")).string(), QStringLiteral("GroupListName"));
    EXPECT_EQ(subdivision->primarySortCriterionFromCSVString(nullptr, nullptr, false), QStringLiteral("GroupListName"));

    // Returns true because an entry of its own was removed, after which the group's criterion
    // applies again. The smart group is no volatile subdivision, so the same call on it returns
    // false.
    EXPECT_TRUE(subdivision->removeVolatileSortCriterionAndIndexSequence(true));
    EXPECT_EQ(subdivision->primarySortCriterionFromCSVString(nullptr, nullptr, false), QStringLiteral("GroupListDate"));
    EXPECT_FALSE(smart->removeVolatileSortCriterionAndIndexSequence(true));

    EXPECT_EQ(subdivision->displayMode(), 10);
    // Set on the group alone, and the subdivision follows from 10 to 11 without a change of its
    // own.
    smart->setDisplayMode(11);
    EXPECT_EQ(subdivision->displayMode(), 11);
    // The explicit mode goes before List Group is tested, so that the 0 below comes from that key.
    smart->remove(QStringLiteral("Group Content Display Mode"));
    smart->setValue(QStringLiteral("List Group"), true);
    EXPECT_EQ(smart->displayModeByCheckingAncestors(true, true), 0);
}

TEST_F(ModelTest, ASubdivisionWhoseManualOrderMatchesItsParentReturnsToTheInheritedCriterion)
{
    auto a = movie("a");
    auto b = movie("b");
    auto smart = PMLibraryContainer::make({{"Smart", true}, {"Name", "smart"}, {"Group Sorting Criterion", "GroupListName"}});
    auto subdivision = PMLibraryContainer::make({{"Smart", true}, {"Subdivision", "A"}, {"Name", "A"}});
    subdivision->rawChildren()->append(Value(a->fanOutProxy()));
    subdivision->rawChildren()->append(Value(b->fanOutProxy()));
    mainController().smartGroupStorage()->rawChildren()->append(Value(smart));
    mainController().invalidateLibraryDependencies();
    smart->rawChildren()->append(Value(subdivision));

    subdivision->setSortCriterion(QStringLiteral("GroupListIndex"), false, false);
    // The sequence a, b is the same order that the parent's name criterion gives, which is the
    // condition for returning to inheritance.
    subdivision->setIndexSequence({a->uniqueLibraryID(), b->uniqueLibraryID()});
    EXPECT_EQ(subdivision->primarySortCriterionFromCSVString(nullptr, nullptr, false), QStringLiteral("GroupListIndex"));
    // This read does more than return the list: while sorting, the subdivision finds its manual
    // order redundant and gives it up. The criterion was still manual on the line before.
    EXPECT_EQ(names(subdivision->sortedChildren()), (QStringList{"a", "b"}));
    // The manual order equals the parent's name order, so the subdivision inherits again.
    EXPECT_EQ(subdivision->primarySortCriterionFromCSVString(nullptr, nullptr, false), QStringLiteral("GroupListName"));
}

// A playlist folder shows the plain folder icon when it contains folders and no movie. Empty, or
// with at least one movie, it keeps the playlist icon.
TEST_F(ModelTest, SmartPlaylistFolderIcons)
{
    auto empty = PMLibraryContainer::make({{"Smart Playlists Folder", true}});
    EXPECT_EQ(empty->iconName(), QStringLiteral("PMPlaylist"));
    auto foldersOnly = PMLibraryContainer::make({{"Smart Playlists Folder", true}});
    foldersOnly->rawChildren()->append(Value(folder("sub")));
    EXPECT_EQ(foldersOnly->iconName(), QStringLiteral("PMBasicFolder"));
    auto withMovie = PMLibraryContainer::make({{"Smart Playlists Folder", true}});
    withMovie->rawChildren()->append(Value(folder("sub")));
    withMovie->rawChildren()->append(Value(movie("m")));
    EXPECT_EQ(withMovie->iconName(), QStringLiteral("PMPlaylist"));
    EXPECT_EQ(PMLibraryContainer::make({{"Smart", true}})->iconName(), QStringLiteral("PMSmartFolder"));
    // The intermediate role takes precedence over the ordinary smart group icon.
    EXPECT_EQ(PMLibraryContainer::make({{"Smart", true}, {"Subdivision", "x"}, {"Subdivision Intermediate", "i"}})->iconName(),
              QStringLiteral("PMSmartIntermediateFolder"));
    EXPECT_EQ(folder("plain")->iconName(), QStringLiteral("PMFolder"));
}
