// The library index on its own (no controller reads or writes it here): its tables answer
// what was put in, taken out or cleared, and its tag-type rebuild reuses what did not change.
#include "ModelFixture.h"

#include "library/model/PMLibraryIndex.h"
#include "library/model/PMTagType.h"

using platform::Value;

namespace {

PMMovieRepresentationOriginalPtr tagged(const QString& name, std::initializer_list<std::pair<const char*, const char*>> tags)
{
    auto m = PMMovieRepresentationOriginal::movieRepresentationWithPath(QStringLiteral("/media/test/Index/") + name + QStringLiteral(".mov"));
    m->userSettings()->setValue(QStringLiteral("Name"), name);
    for (const auto& [tag, value] : tags)
        m->setValue(QString::fromUtf8(value), QString::fromUtf8(tag));
    return m;
}

} // namespace

class LibraryIndexPartTest : public ModelTest {};

TEST_F(LibraryIndexPartTest, TablesAnswerWhatWasInsertedReplacedRemovedAndCleared)
{
    PMLibraryIndex index;
    const auto a = movie(QStringLiteral("A"));
    const auto b = movie(QStringLiteral("B"));
    const auto group = folder(QStringLiteral("Group"));
    const auto other = folder(QStringLiteral("Other"));

    index.insertContainer(QStringLiteral("G"), group);
    index.insertContainer(QStringLiteral("O"), other);
    index.insertMovieRepresentation(QStringLiteral("A"), a);
    index.insertMovieRepresentation(QStringLiteral("B"), b);
    index.insertMovieRepresentationAtPath(QStringLiteral("/a.mov"), a);
    index.insertFilteredMovieRepresentation(QStringLiteral("B"), b);
    const auto series = platform::Dictionary::make();
    index.insertSeries(QStringLiteral("S:"), series);
    index.setAvailableMovieRepresentationsByOriginalURL(QHash<QString, Value>{{QStringLiteral("http://x"), Value(a)}});
    auto tree = platform::Array::make();
    tree->append(Value(group));
    index.setLibrary(tree);
    auto shown = platform::Array::make();
    shown->append(Value(b));
    index.setFilteredMovieRepresentations(shown);

    // An entry put in again under the same key replaces the one there; a removal leaves the others.
    index.insertMovieRepresentation(QStringLiteral("A"), b);
    index.removeContainer(QStringLiteral("O"));
    index.removeContainer(QStringLiteral("missing"));

    EXPECT_EQ(index.library(), tree);
    EXPECT_EQ(index.containersByID().keys(), QStringList{QStringLiteral("G")});
    EXPECT_EQ(index.containersByID().value(QStringLiteral("G")), group);
    EXPECT_EQ(index.movieRepresentationsByID().size(), 2);
    EXPECT_EQ(index.movieRepresentationsByID().value(QStringLiteral("A")), b);
    EXPECT_EQ(index.movieRepresentationsByPath().value(QStringLiteral("/a.mov")), a);
    EXPECT_EQ(index.filteredMovieRepresentationsByID().keys(), QStringList{QStringLiteral("B")});
    EXPECT_EQ(index.filteredMovieRepresentations(), shown);
    EXPECT_EQ(index.seriesByIDPrefix().value(QStringLiteral("S:")), series);
    ASSERT_TRUE(index.availableMovieRepresentationsByOriginalURL().has_value());
    EXPECT_TRUE(index.availableMovieRepresentationsByOriginalURL()->contains(QStringLiteral("http://x")));

    // The tables the update fills in place are the ones read.
    index.containersByIDForUpdate().insert(QStringLiteral("O"), other);
    EXPECT_EQ(index.containersByID().value(QStringLiteral("O")), other);

    index.clear();
    EXPECT_TRUE(index.containersByID().isEmpty());
    EXPECT_TRUE(index.movieRepresentationsByID().isEmpty());
    EXPECT_TRUE(index.movieRepresentationsByPath().isEmpty());
    EXPECT_TRUE(index.filteredMovieRepresentationsByID().isEmpty());
    EXPECT_TRUE(index.seriesByIDPrefix().isEmpty());
    EXPECT_FALSE(index.availableMovieRepresentationsByOriginalURL().has_value());
    // A cleared index holds empty lists, never none: readers walk them without checking.
    ASSERT_TRUE(index.library());
    EXPECT_EQ(index.library()->count(), 0);
    EXPECT_NE(index.library(), tree);
    ASSERT_TRUE(index.filteredMovieRepresentations());
    EXPECT_EQ(index.filteredMovieRepresentations()->count(), 0);
    EXPECT_EQ(tree->count(), 1) << "the old tree is left to whoever still holds it";
}

TEST_F(LibraryIndexPartTest, TagTypeRebuildReusesTheListsOfUnchangedValues)
{
    PMLibraryIndex index;
    const auto a = tagged(QStringLiteral("A"), {{"Genre", "Western"}, {"Year", "1950"}});
    const auto b = tagged(QStringLiteral("B"), {{"Genre", "Noir"}, {"Year", "1950"}});
    const auto c = tagged(QStringLiteral("C"), {{"Studio", "Lion"}});
    for (const auto& m : {a, b, c})
        index.insertMovieRepresentation(m->uniqueLibraryID(), m);

    index.rebuildTagTypes(false);
    const QHash<QString, PMTagType> first = index.tagTypes();
    ASSERT_EQ(first.size(), 3);
    EXPECT_EQ(first.value(QStringLiteral("genre")).counter, 2);
    QStringList yearCarriers = first.value(QStringLiteral("year")).values.value(QStringLiteral("1950")).associatedIdentifiers;
    yearCarriers.sort();
    QStringList expected = {a->uniqueLibraryID(), b->uniqueLibraryID()};
    expected.sort();
    EXPECT_EQ(yearCarriers, expected);
    EXPECT_FALSE(first.value(QStringLiteral("year")).nonNumeric);
    EXPECT_TRUE(first.value(QStringLiteral("genre")).nonNumeric);

    // Nothing changed: the table stays the one built.
    index.rebuildTagTypes(false);
    EXPECT_EQ(index.tagTypes().constBegin(), first.constBegin());

    // One movie's genre changes: its old and new values get new lists, those of the
    // movies that did not change are taken over as they were.
    b->setValue(QStringLiteral("Drama"), QStringLiteral("Genre"));
    index.rebuildTagTypes(false);
    const QHash<QString, PMTagType>& second = index.tagTypes();
    EXPECT_NE(second.constBegin(), first.constBegin());
    const PMTagType genre = second.value(QStringLiteral("genre"));
    EXPECT_FALSE(genre.values.contains(QStringLiteral("noir")));
    EXPECT_EQ(genre.values.value(QStringLiteral("drama")).associatedIdentifiers, QStringList{b->uniqueLibraryID()});
    const auto sameList = [&](const char* tag, const char* value) {
        return second.value(QString::fromUtf8(tag)).values.value(QString::fromUtf8(value)).associatedIdentifiers.constData()
            == first.value(QString::fromUtf8(tag)).values.value(QString::fromUtf8(value)).associatedIdentifiers.constData();
    };
    EXPECT_TRUE(sameList("genre", "western"));
    EXPECT_TRUE(sameList("studio", "lion"));
    EXPECT_EQ(second.value(QStringLiteral("studio")).values.value(QStringLiteral("lion")).associatedIdentifiers,
              QStringList{c->uniqueLibraryID()});
}

TEST_F(LibraryIndexPartTest, StoredTagValuesLastUntilTheNextRebuildFromTheMovies)
{
    PMLibraryIndex index;
    const auto a = tagged(QStringLiteral("A"), {{"Genre", "Western"}});
    index.insertMovieRepresentation(a->uniqueLibraryID(), a);
    index.rebuildTagTypes(false);

    // Typed values join the tag's type (a new type is made for a new tag, named as typed).
    index.storeTagValues(QStringLiteral("Genre"), {QStringLiteral("Drama")});
    index.storeTagValues(QStringLiteral("Mood"), {QStringLiteral("Calm"), QStringLiteral("calm")});
    EXPECT_EQ(index.tagTypes().value(QStringLiteral("genre")).values.value(QStringLiteral("drama")).value, QStringLiteral("Drama"));
    EXPECT_EQ(index.tagTypes().value(QStringLiteral("mood")).tag, QStringLiteral("Mood"));
    EXPECT_EQ(index.tagTypes().value(QStringLiteral("mood")).values.size(), 1);

    // The table was changed since it was built: the next rebuild makes it from the movies again.
    index.rebuildTagTypes(false);
    EXPECT_FALSE(index.tagTypes().contains(QStringLiteral("mood")));
    EXPECT_FALSE(index.tagTypes().value(QStringLiteral("genre")).values.contains(QStringLiteral("drama")));
    EXPECT_TRUE(index.tagTypes().value(QStringLiteral("genre")).values.contains(QStringLiteral("western")));

    // Forgetting the last rebuild reads every movie again, to the same table.
    const QHash<QString, PMTagType> built = index.tagTypes();
    index.forgetTagTypesRebuild();
    index.rebuildTagTypes(false);
    EXPECT_EQ(index.tagTypes().keys(), built.keys());
    EXPECT_EQ(index.tagTypes().value(QStringLiteral("genre")).values.value(QStringLiteral("western")).associatedIdentifiers,
              QStringList{a->uniqueLibraryID()});

    index.clearTags();
    EXPECT_TRUE(index.tagTypes().isEmpty());
    EXPECT_TRUE(index.importTagNames().isEmpty());
}

TEST_F(LibraryIndexPartTest, LookupsByIDFindContainersFirstAndMoviesInTheGivenContainer)
{
    PMLibraryIndex index;
    const auto shown = movie(QStringLiteral("Shown"));
    const auto hidden = movie(QStringLiteral("Hidden"));
    const auto group = folder(QStringLiteral("Group"), {Value(hidden)});
    index.insertContainer(group->uniqueLibraryID(), group);
    index.insertMovieRepresentation(shown->uniqueLibraryID(), shown);
    index.insertMovieRepresentation(hidden->uniqueLibraryID(), hidden);
    index.insertFilteredMovieRepresentation(shown->uniqueLibraryID(), shown);
    // A container and a movie under one ID: the container is the item.
    index.insertMovieRepresentation(group->uniqueLibraryID(), shown);

    EXPECT_EQ(index.itemWithUniqueLibraryID(group->uniqueLibraryID()).objectPointer(), group.get());
    EXPECT_EQ(index.itemWithUniqueLibraryID(hidden->uniqueLibraryID()).objectPointer(), hidden.get());
    EXPECT_TRUE(index.itemWithUniqueLibraryID(QStringLiteral("unknown")).isNull());

    struct Case {
        const char* what;
        QString movieID;
        QString containerID;
        QString expectedID; // empty for none
    };
    const Case cases[] = {
        {"a movie of the container", hidden->uniqueLibraryID(), group->uniqueLibraryID(), hidden->uniqueLibraryID()},
        {"a shown movie, no container", shown->uniqueLibraryID(), QString(), shown->uniqueLibraryID()},
        {"a shown movie not in the container", shown->uniqueLibraryID(), group->uniqueLibraryID(), shown->uniqueLibraryID()},
        {"an unknown container", shown->uniqueLibraryID(), QStringLiteral("unknown"), shown->uniqueLibraryID()},
        {"a movie that is not shown, no container", hidden->uniqueLibraryID(), QString(), QString()},
        {"no ID", QString(), group->uniqueLibraryID(), QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Value found = index.movieRepresentationWithUniqueLibraryID(c.movieID, c.containerID);
        if (c.expectedID.isEmpty()) {
            EXPECT_TRUE(found.isNull());
            continue;
        }
        ASSERT_TRUE(PMMovie(found));
        EXPECT_EQ(PMMovie(found)->uniqueLibraryID(), c.expectedID);
    }
}

namespace {

// The tables of the index moved out as a rebuild does before its walk.
PMLibraryIndex::TablesBefore takeTables(PMLibraryIndex& index)
{
    return {std::move(index.containersByIDForUpdate()), std::move(index.movieRepresentationsByPathForUpdate()),
            std::move(index.movieRepresentationsByIDForUpdate()), std::move(index.filteredMovieRepresentationsByIDForUpdate())};
}

void rebuild(PMLibraryIndex& index, const PMLibraryIndex::WalkedMovies& walk)
{
    PMLibraryIndex::TablesBefore old = takeTables(index);
    index.seriesByIDPrefixForUpdate() = {};
    index.walkedMoviesForUpdate() = walk;
    index.registerWalk(old);
}

} // namespace

TEST_F(LibraryIndexPartTest, AWalkLikeTheLastKeepsItsTablesAndAnyOtherBuildsThemAnew)
{
    PMLibraryIndex index;
    const auto a = movie(QStringLiteral("A"));
    const auto b = movie(QStringLiteral("B"));
    a->setSeriesID(QStringLiteral("S"), 1);
    const QString pathA = QStringLiteral("/media/test/Movies/A.mov");
    const QString pathB = QStringLiteral("/media/test/Movies/B.mov");
    const PMLibraryIndex::WalkedMovies walk = {{a, QStringLiteral("A"), pathA, true}, {b, QStringLiteral("B"), pathB, false}};

    rebuild(index, walk);
    EXPECT_EQ(index.movieRepresentationsByID().value(QStringLiteral("A")), a);
    EXPECT_EQ(index.movieRepresentationsByID().value(QStringLiteral("B")), b);
    EXPECT_EQ(index.movieRepresentationsByPath().value(pathB), b);
    // Only the movies the filters let through are shown, in the order of the walk.
    EXPECT_EQ(index.filteredMovieRepresentationsByID().keys(), QStringList{QStringLiteral("A")});
    EXPECT_EQ(names(index.filteredMovieRepresentations()), QStringList{QStringLiteral("A")});
    ASSERT_EQ(index.seriesByIDPrefix().size(), 1);
    EXPECT_EQ(index.seriesByIDPrefix().constBegin().value()->value(QStringLiteral("Items")).array()->count(), 1);
    EXPECT_EQ(index.previousWalkSize(), 2u);
    EXPECT_TRUE(index.walkedMoviesForUpdate().empty());

    // The same walk again: the tables and the list of shown movies are the ones made before.
    const auto byIDBefore = index.movieRepresentationsByID().constBegin();
    const platform::ArrayPtr shownBefore = index.filteredMovieRepresentations();
    rebuild(index, walk);
    EXPECT_EQ(index.movieRepresentationsByID().constBegin(), byIDBefore);
    EXPECT_EQ(index.filteredMovieRepresentations(), shownBefore);
    EXPECT_EQ(index.seriesByIDPrefix().size(), 1);

    // An addition to the shown list goes into a copy of its own while anyone else holds
    // the list (the rebuild that made it, work it was handed to), and into the list itself
    // once the index alone holds it.
    index.copyFilteredMovieRepresentationsIfShared();
    EXPECT_NE(index.filteredMovieRepresentations(), shownBefore);
    EXPECT_EQ(names(index.filteredMovieRepresentations()), QStringList{QStringLiteral("A")});
    const platform::Array* own = index.filteredMovieRepresentations().get();
    index.copyFilteredMovieRepresentationsIfShared();
    EXPECT_EQ(index.filteredMovieRepresentations().get(), own);
    const platform::ArrayPtr handedOut = index.filteredMovieRepresentations();
    index.copyFilteredMovieRepresentationsIfShared();
    EXPECT_NE(index.filteredMovieRepresentations(), handedOut);
    EXPECT_EQ(names(index.filteredMovieRepresentations()), QStringList{QStringLiteral("A")});

    // A movie at another place: the tables are made anew and answer for the new path only.
    PMLibraryIndex::WalkedMovies moved = walk;
    moved[1].path = QStringLiteral("/media/test/Elsewhere/B.mov");
    moved[1].filteredIn = true;
    rebuild(index, moved);
    EXPECT_EQ(index.movieRepresentationsByPath().value(moved[1].path), b);
    EXPECT_FALSE(index.movieRepresentationsByPath().contains(pathB));
    EXPECT_EQ(names(index.filteredMovieRepresentations()), (QStringList{QStringLiteral("A"), QStringLiteral("B")}));

    // After the last rebuild is forgotten, the same walk builds everything again.
    const platform::ArrayPtr shownThen = index.filteredMovieRepresentations();
    index.forgetPreviousRebuild();
    EXPECT_EQ(index.previousWalkSize(), 0u);
    rebuild(index, moved);
    EXPECT_NE(index.filteredMovieRepresentations(), shownThen);
    EXPECT_EQ(index.movieRepresentationsByID().size(), 2);
}
