// Names made from tags and series: the pattern and its one-time migration, the joined
// tag values, series names, positions, dates and the renumbering.
#include "ModelFixture.h"
#include "library/model/PMLibrarySeries.h"

using platform::Value;

namespace {

// Checks how the main controller's librarySeries() names, dates, describes and renumbers series,
// and how it settles on a name pattern. Tests create movies, group them with series(), which
// writes both the members' series IDs and the record in the library index, then query by ID prefix
// or by movie. User defaults are the state shared between tests, so these three keys are removed
// before and after each one.
const char* const kPatternKeys[] = {"Determine Names Automatically: Pattern", "Batch Rename Sequence Prefix", "Batch Rename Sequence Suffix"};

void clearPatternSettings()
{
    // The pattern key has to go along with the other two: while a pattern is stored, prefix and
    // suffix are ignored.
    for (const char* key : kPatternKeys)
        platform::UserDefaults::standard().removeObjectForKey(QString::fromUtf8(key));
}

} // namespace

class SeriesTest : public ModelTest {
protected:
    void SetUp() override
    {
        // The base fixture goes first, so a pattern stored by the end of its set-up cannot decide
        // a test.
        ModelTest::SetUp();
        clearPatternSettings();
    }
    void TearDown() override
    {
        clearPatternSettings();
        ModelTest::TearDown();
    }
    // A series record of the members, registered under its ID prefix, members pointing at it.
    static platform::DictionaryPtr series(const QString& seriesID, const QList<PMMovieRepresentationOriginalPtr>& members)
    {
        auto items = platform::Array::make();
        // Positions count from 1 in list order, matching the order of Items.
        std::uint64_t index = 1;
        for (const PMMovieRepresentationOriginalPtr& m : members) {
            m->setSeriesID(seriesID, index++);
            items->append(Value(m));
        }
        auto record = platform::Dictionary::make({{QStringLiteral("Items"), items}});
        // Lookups use the ID with a trailing colon: "S1" is registered as "S1:". The returned
        // record is the registered one, so a test can still add values to it.
        mainController().libraryIndex().insertSeries(seriesID + u':', record);
        return record;
    }
};

TEST_F(SeriesTest, PatternComesFromTheBatchRenameSettingsOnceAndAStoredOneIsKept)
{
    struct Case {
        const char* stored; // nullptr: none stored
        const char* prefix;
        const char* suffix;
        // nullptr leaves a setting unset, while a string of blanks counts as a stored pattern and
        // gives an empty result instead of a migration. Trimming applies to the joined text: "
        // Show " and the episode tag lose the leading blank but keep the one between them.
        const char* expected;
    } cases[] = {
        {nullptr, " Show ", "<?meta:Episode?>", "Show <?meta:Episode?>"},
        {nullptr, "", "<?meta:Episode?>", "<?meta:Episode?>"},
        {nullptr, "Show", "", "Show"},
        {nullptr, nullptr, nullptr, ""},
        {"  ", "Show", "Episode", ""},
        {" <?meta:Title?> ", "Show", "Episode", "<?meta:Title?>"},
    };
    PMMainController& controller = mainController();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        // Needed for each row, as the first query of the row before left its pattern settled.
        clearPatternSettings();
        if (c.stored)
            setDefault(QStringLiteral("Determine Names Automatically: Pattern"), QString::fromUtf8(c.stored));
        if (c.prefix)
            setDefault(QStringLiteral("Batch Rename Sequence Prefix"), QString::fromUtf8(c.prefix));
        if (c.suffix)
            setDefault(QStringLiteral("Batch Rename Sequence Suffix"), QString::fromUtf8(c.suffix));
        EXPECT_EQ(controller.librarySeries().tagBasedDisplayNamePattern(), QString::fromUtf8(c.expected));
        // Made once: later changes of the batch rename settings no longer count.
        setDefault(QStringLiteral("Batch Rename Sequence Prefix"), QStringLiteral("Other"));
        // Holds for an empty result too: in the row without any settings, the prefix "Other"
        // arrives too late to be picked up.
        EXPECT_EQ(controller.librarySeries().tagBasedDisplayNamePattern(), QString::fromUtf8(c.expected));
    }
}

TEST_F(SeriesTest, WithAnEmptyPatternTheNameJoinsTheTagValues)
{
    setDefault(QStringLiteral("Determine Names Automatically: Pattern"), QString());
    auto tagged = movie(QStringLiteral("file"));
    tagged->setValue(QStringLiteral("2001"), QStringLiteral("Year"));
    tagged->setValue(QStringLiteral("Drama, Comedy"), QStringLiteral("Genre"));
    // Genre comes before Year although it was set after it, and its own comma is left alone.
    EXPECT_EQ(mainController().librarySeries().tagBasedDisplayNameForMovieRepresentation(*tagged), QStringLiteral("Drama, Comedy \u00B7 2001"));
    auto untagged = movie(QStringLiteral("plain"));
    // The name "plain" is no fallback here; a movie without tags gives an empty result.
    EXPECT_TRUE(mainController().librarySeries().tagBasedDisplayNameForMovieRepresentation(*untagged).isEmpty());
}

TEST_F(SeriesTest, SeriesAreNamedDatedAndDescribedByPosition)
{
    setDefault(QStringLiteral("Determine Names Automatically: Pattern"), QString());
    PMMainController& controller = mainController();
    QList<PMMovieRepresentationOriginalPtr> episodes;
    for (int i = 1; i <= 5; ++i) {
        episodes << movie(QStringLiteral("Episode %1").arg(i));
        episodes.last()->setValue(QStringLiteral("Show"), QStringLiteral("Series"));
        // The notes differ between episodes, so they would show up in the series name if they were
        // not left out.
        episodes.last()->setValue(QStringLiteral("Notes %1, long").arg(i), QStringLiteral("Notes"));
    }
    auto show = series(QStringLiteral("S1"), episodes);
    // Only this one date is stored, which is why the oldest date is found below and the newest is
    // not.
    show->setValue(QStringLiteral("Date"), Value(platform::Date{1000}));
    QList<PMMovieRepresentationOriginalPtr> plainMembers = {movie(QStringLiteral("Plain One")), movie(QStringLiteral("Plain Two"))};
    series(QStringLiteral("S2"), plainMembers);
    mainController().libraryIndex().insertSeries(QStringLiteral("S3:"), platform::Dictionary::make());

    QString seriesName;
    // This first request also settles the name of S1 before the tag of its first episode changes
    // further down.
    EXPECT_EQ(controller.librarySeries().seriesIndexDescriptionForMovieRepresentation(*episodes[2], &seriesName), QStringLiteral("3\u2006/\u20065"));
    // The members' tags without their notes.
    EXPECT_EQ(seriesName, QStringLiteral("Show"));
    // Without tags, the first member's name stands in; a record without Items gives "?", and a
    // null prefix gives nothing.
    EXPECT_EQ(controller.displayNameForSeriesIDPrefix(QStringLiteral("S2:")), QStringLiteral("Plain One"));
    EXPECT_EQ(controller.displayNameForSeriesIDPrefix(QStringLiteral("S3:")), QStringLiteral("?"));
    EXPECT_TRUE(controller.displayNameForSeriesIDPrefix(QString()).isEmpty());
    EXPECT_EQ(controller.librarySeries().sortNameForSeriesIDPrefix(QStringLiteral("S2:")), plainMembers[0]->sortName());

    // The name is kept with the record until the next update replaces the record.
    episodes[0]->setValue(QStringLiteral("Other"), QStringLiteral("Series"));
    EXPECT_EQ(controller.displayNameForSeriesIDPrefix(QStringLiteral("S1:")), QStringLiteral("Show"));

    // Stops the test here if there is no date, since the next line dereferences the result.
    ASSERT_TRUE(controller.librarySeries().oldestDateForSeriesIDPrefix(QStringLiteral("S1:")).has_value());
    EXPECT_EQ(controller.librarySeries().oldestDateForSeriesIDPrefix(QStringLiteral("S1:"))->secondsSince1970, 1000);
    EXPECT_FALSE(controller.librarySeries().newestDateForSeriesIDPrefix(QStringLiteral("S1:")).has_value());
    EXPECT_FALSE(controller.librarySeries().oldestDateForSeriesIDPrefix(QStringLiteral("S9:")).has_value());

    // Not a member (a stale series setting), or no series: no description.
    auto stray = movie(QStringLiteral("Stray"));
    // The movie claims S1 but is missing from Items, and position 9 lies beyond the five members.
    stray->setSeriesID(QStringLiteral("S1"), 9);
    EXPECT_TRUE(controller.librarySeries().seriesIndexDescriptionForMovieRepresentation(*stray, nullptr).isEmpty());
    EXPECT_TRUE(controller.librarySeries().seriesIndexDescriptionForMovieRepresentation(*movie(QStringLiteral("Alone")), nullptr).isEmpty());
}

TEST_F(SeriesTest, RenumberingUsesTheFirstMemberAndDropsLoneMembers)
{
    QList<PMMovieRepresentationOriginalPtr> three = {movie(QStringLiteral("A")), movie(QStringLiteral("B")), movie(QStringLiteral("C"))};
    auto record = series(QStringLiteral("OLD"), three);
    // Gaps and a stale order: the record's order wins.
    three[0]->setSeriesID(QStringLiteral("OLD"), 7);
    // A now has 7, while B still has 2 from series() and C has 2 as well, so the indexes alone
    // could not give A, B, C.
    three[2]->setSeriesID(QStringLiteral("OLD"), 2);
    auto lone = movie(QStringLiteral("Lone"));
    series(QStringLiteral("LONE"), {lone});

    mainController().librarySeries().organizeSeriesIDs();

    // The first member's library ID replaces "OLD" as the series ID, with positions 1 to 3
    // appended.
    const QString id = three[0]->uniqueLibraryID();
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(three[i]->indexedSeriesID(), id + QStringLiteral(":%1").arg(i + 1));
    EXPECT_TRUE(lone->indexedSeriesID().isEmpty());
    EXPECT_TRUE(lone->seriesIDPrefix().isEmpty());
}
