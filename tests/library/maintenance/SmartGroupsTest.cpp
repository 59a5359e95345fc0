// Smart groups through the real update: the criteria and their actions, pseudo-tags and
// the path criterion, calendar steps and the expiry, the subdivision by every kind and by
// tag levels (limits, thresholds, others, alternates), the fast track, and the shaping of
// the tree (bypass, fan-out, raised others, manual order, cleaned subgroup settings). The
// default library of a first start is the window's (tests/ui/library_window).
#include "library/maintenance/SmartGroupsFixture.h"
#include "common/TestSupport.h"

#include "library/maintenance/PMSmartGroups.h"
#include "library/model/PMCachedSettings.h"
#include "platform/PropertyList.h"

#include <QtCore/QDateTime>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QScopeGuard>
#include <QtCore/QSemaphore>
#include <QtCore/QTemporaryDir>
#include <QtCore/QThread>
#include <QtCore/QThreadPool>
#include <QtTest/QTest>

#include <atomic>
#include <limits>

using platform::Array;
using platform::ArrayPtr;
using platform::Date;
using platform::Dictionary;
using platform::DictionaryPtr;
using platform::Value;

namespace {

using namespace smartgroupstest;

// Runs a table of criteria against three movies through members(), which makes a throwaway group
// outside the smart-group storage and populates it directly. No row therefore depends on a library
// update or on an earlier row. members() sorts the names it returns, so the expected lists must be
// in alphabetical order.
TEST_F(SmartGroupsTest, TagNameRatingAndTimeCriteriaFollowTheActionTable)
{
    // The numbers sit on the limits the table probes. Alpha lasts 30 seconds, Beta 600 and Gamma
    // 7200. Beta is exactly ten minutes, so "at most 10 minutes" shows that the limit itself is
    // included. Gamma has neither a rating nor tags and stands for missing values.
    auto a = movie(QStringLiteral("Alpha"), 30, 1);
    auto b = movie(QStringLiteral("Beta"), 600, 4);
    auto g = movie(QStringLiteral("Gamma"), 7200, 0);
    // On a movie setValue takes the value first and the tag second, while on a dictionary or a
    // container the key comes first. Swapping the two compiles without complaint.
    a->setValue(QStringLiteral("Drama"), QStringLiteral("Genre"));
    b->setValue(QStringLiteral("Drama, Comedy"), QStringLiteral("Genre"));
    // The seasons are chosen so that text and numbers disagree: as text "3" comes after "10", as
    // numbers before it. Beta can only pass "less than 10" by number. Gamma, which has no season,
    // passes "less than" as well and fails "greater than".
    a->setValue(QStringLiteral("12"), QStringLiteral("Season"));
    b->setValue(QStringLiteral("3"), QStringLiteral("Season"));
    library({Value(a), Value(b), Value(g)});

    struct Case {
        const char* what;
        DictionaryPtr criteria;
        QStringList expected;
    };
    const auto tags = [](std::initializer_list<Value> entries, bool any = false) {
        auto d = dict({{QStringLiteral("Tags"), Value(Array::make(entries))}});
        // The key is written only when asked for, so the all-mode rows also cover criteria that
        // lack it.
        if (any)
            d->setValue(QStringLiteral("Match Any"), true);
        return d;
    };
    // The passed entry is changed in place, since the pointer is shared. Each row therefore hands
    // over a newly made dictionary.
    const auto fixed = [](const char* key, DictionaryPtr entry) {
        entry->setValue(QStringLiteral("Enabled"), true);
        return dict({{QString::fromLatin1(key), Value(entry)}});
    };
    // This entry has no "Enabled" key at all, and a missing key has to count as disabled.
    // Otherwise its value "x" would take part in the match.
    DictionaryPtr disabled = Dictionary::make();
    disabled->setValue(QStringLiteral("Tag"), QStringLiteral("Genre"));
    disabled->setValue(QStringLiteral("Value"), QStringLiteral("x"));
    DictionaryPtr disabledOnly = Dictionary::make();
    disabledOnly->setValue(QStringLiteral("Tags"), Value(Array::make({Value(disabled)})));
    // Action numbers belong to their criterion: 2 is "begins with" for a tag but "lower than" for
    // the rating, and 4 is "at most" for the time. Time unit 1 is minutes and 2 is hours, so 10
    // minutes become 600 seconds. The extreme rows guard the multiplication: the largest value
    // times 60 would wrap to -60, and "longer than" that would let every movie in instead of none.
    const Case cases[] = {
        {"no criteria: everything", dict({}), {"Alpha", "Beta", "Gamma"}},
        {"equals is case-blind on the whole value", tags({Value(tagCriterion("genre", 0, "DRAMA"))}), {"Alpha"}},
        {"differs", tags({Value(tagCriterion("Genre", 1, "drama"))}), {"Beta", "Gamma"}},
        {"begins with", tags({Value(tagCriterion("Genre", 2, "dra"))}), {"Alpha", "Beta"}},
        {"does not begin with", tags({Value(tagCriterion("Genre", 3, "dra"))}), {"Gamma"}},
        {"ends with", tags({Value(tagCriterion("Genre", 4, "comedy"))}), {"Beta"}},
        {"does not end with", tags({Value(tagCriterion("Genre", 5, "comedy"))}), {"Alpha", "Gamma"}},
        {"contains", tags({Value(tagCriterion("Genre", 6, "MED"))}), {"Beta"}},
        {"does not contain", tags({Value(tagCriterion("Genre", 7, "med"))}), {"Alpha", "Gamma"}},
        {"less than, as numbers", tags({Value(tagCriterion("Season", 8, "10"))}), {"Beta", "Gamma"}},
        {"greater than, as numbers", tags({Value(tagCriterion("Season", 9, "10 episodes"))}), {"Alpha"}},
        // An empty value: every action from 2 on fails in all-mode...
        {"all-mode, begins with nothing", tags({Value(tagCriterion("Genre", 2, ""))}), {}},
        {"all-mode, does not begin with nothing", tags({Value(tagCriterion("Genre", 3, ""))}), {}},
        // ...while in any-mode it is a prefix of nothing: 2 fails, 3 passes for all.
        {"any-mode, begins with nothing", tags({Value(tagCriterion("Genre", 2, "")), Value(tagCriterion("Genre", 6, "zzz"))}, true), {}},
        {"any-mode, does not begin with nothing",
         tags({Value(tagCriterion("Genre", 3, "")), Value(tagCriterion("Genre", 6, "zzz"))}, true),
         {"Alpha", "Beta", "Gamma"}},
        {"equals nothing: movies without the tag", tags({Value(tagCriterion("Genre", 0, ""))}), {"Gamma"}},
        {"one criterion is all-mode even with Match Any", tags({Value(tagCriterion("Genre", 0, "drama"))}, true), {"Alpha"}},
        {"disabled criteria count for nothing", disabledOnly, {"Alpha", "Beta", "Gamma"}},
        {"name contains", fixed("Name", dict({{QStringLiteral("Action"), 6}, {QStringLiteral("Value"), "ETA"}})), {"Beta"}},
        {"rating lower than 1: unrated", fixed("Rating", dict({{QStringLiteral("Action"), 2}, {QStringLiteral("Value"), 1}})), {"Gamma"}},
        {"rating higher than 3", fixed("Rating", dict({{QStringLiteral("Action"), 3}, {QStringLiteral("Value"), 3}})), {"Beta"}},
        {"rating differs", fixed("Rating", dict({{QStringLiteral("Action"), 1}, {QStringLiteral("Value"), 4}})), {"Alpha", "Gamma"}},
        {"rating with an action of no meaning", fixed("Rating", dict({{QStringLiteral("Action"), 5}, {QStringLiteral("Value"), 4}})), {}},
        {"at most 10 minutes", fixed("Time", dict({{QStringLiteral("Action"), 4}, {QStringLiteral("Value"), 10}, {QStringLiteral("Unit"), 1}})),
         {"Alpha", "Beta"}},
        {"longer than 1 hour", fixed("Time", dict({{QStringLiteral("Action"), 5}, {QStringLiteral("Value"), 1}, {QStringLiteral("Unit"), 2}})),
         {"Gamma"}},
        {"another unit counts seconds", fixed("Time", dict({{QStringLiteral("Action"), 4}, {QStringLiteral("Value"), 30}, {QStringLiteral("Unit"), 7}})),
         {"Alpha"}},
        // Stored values of any size: the limit saturates, it never wraps round.
        {"at most the largest number of hours",
         fixed("Time", dict({{QStringLiteral("Action"), 4}, {QStringLiteral("Value"), std::numeric_limits<long long>::max()}, {QStringLiteral("Unit"), 2}})),
         {"Alpha", "Beta", "Gamma"}},
        {"longer than the largest number of minutes",
         fixed("Time", dict({{QStringLiteral("Action"), 5}, {QStringLiteral("Value"), std::numeric_limits<long long>::max()}, {QStringLiteral("Unit"), 1}})),
         {}},
        {"longer than the smallest number of hours",
         fixed("Time", dict({{QStringLiteral("Action"), 5}, {QStringLiteral("Value"), std::numeric_limits<long long>::min()}, {QStringLiteral("Unit"), 2}})),
         {"Alpha", "Beta", "Gamma"}},
    };
    for (const Case& test : cases) {
        // Names the table row in a failure message, since the rows share the one expectation
        // below.
        SCOPED_TRACE(test.what);
        EXPECT_EQ(members(test.criteria), test.expected);
    }
}

// Shows what names such as "rating" or "time" mean as tags before and after the emulation setting
// is on, and where a name value is searched once a path prefix is set. Both settings are changed
// between calls and take effect at the next population. The fixture's TearDown removes them again.
TEST_F(SmartGroupsTest, PseudoTagsAndThePathPrefixOfTheNameCriterion)
{
    // Alpha has a rating of 3 but no tag named "Rating", and Beta has the tag but no rating. This
    // lets the lookups below tell the two sources apart.
    auto a = movie(QStringLiteral("Alpha"), 90, 3);
    auto b = movie(QStringLiteral("Beta"), 20, 0);
    b->setValue(QStringLiteral("7"), QStringLiteral("Rating")); // a real tag wins over the pseudo-tag
    library({Value(a), Value(b)});
    const auto byTag = [](const char* tag, long long action, const char* value) {
        return dict({{QStringLiteral("Tags"), Value(Array::make({Value(tagCriterion(QString::fromLatin1(tag), action, QString::fromLatin1(value)))}))}});
    };
    // With the emulation off, "rating" is an ordinary tag. Alpha does not carry it, so its real
    // rating of 3 finds nothing.
    EXPECT_EQ(members(byTag("rating", 0, "3")), QStringList{});
    setDefault(QStringLiteral("Subdivide By Tag: Emulate Other Subdivision Types"), true);
    EXPECT_EQ(members(byTag("rating", 0, "3")), QStringList{"Alpha"});
    EXPECT_EQ(members(byTag("rating", 0, "7")), QStringList{"Beta"});
    // The pseudo-tag's time is compared in seconds: Alpha's 90 is greater than 60, Beta's 20 is
    // not.
    EXPECT_EQ(members(byTag("time", 9, "60")), QStringList{"Alpha"});
    EXPECT_EQ(members(byTag("name", 2, "be")), QStringList{"Beta"});
    EXPECT_EQ(members(byTag("counter", 0, "0")), (QStringList{"Alpha", "Beta"}));

    // A name value beginning with the prefix is looked for in the path, without it.
    const auto name = [](const char* value) {
        return dict({{QStringLiteral("Name"), Value(dict({{QStringLiteral("Enabled"), true}, {QStringLiteral("Action"), 6}, {QStringLiteral("Value"), value}}))}});
    };
    // No prefix is set yet, so the whole value is looked for in the names, and neither name
    // contains it.
    EXPECT_EQ(members(name("/media/test")), QStringList{});
    setDefault(QStringLiteral("Smart Playlist Name Criterion: Path Indicator Prefix"), QStringLiteral("/"));
    // After the leading "/" is taken off, "media/test/movies/b" is what the path must contain. The
    // whole path need not match, a part of it is enough.
    EXPECT_EQ(members(name("/media/test/movies/b")), QStringList{"Beta"});
    // A value that does not begin with the prefix is still matched against the name, even while
    // the prefix is set.
    EXPECT_EQ(members(name("alpha")), QStringList{"Alpha"});
}

// Checks the calendar arithmetic by itself first, then the populations built on it.
// populateSmartGroup returns the seconds until the group's content next changes through the
// passing of time, or -1 when it never does, and the expected numbers are worked out from that.
TEST_F(SmartGroupsTest, RelativeDatesStepByCalendarUnitsAndTellWhenTheyChange)
{
    // One month back from 31 March is the last day of February.
    const double march31 = QDateTime(QDate(2023, 3, 31), QTime(12, 0)).toSecsSinceEpoch();
    // Converts back in local time, the same zone the noon above was given in. Noon leaves enough
    // room for a one-hour clock change between the two dates without moving the day.
    const auto day = [](double seconds) { return QDateTime::fromSecsSinceEpoch(qint64(seconds)).date(); };
    // The arguments are the moment, the number of steps and the unit: 0 for days, 1 for months, 2
    // for years and 3 for weeks. February 2023 has no 31st, so the month step stops at the 28th
    // and does not run over into March.
    EXPECT_EQ(day(PMSmartGroupMatcher::referenceDate(march31, 1, 1)), QDate(2023, 2, 28));
    EXPECT_EQ(day(PMSmartGroupMatcher::referenceDate(march31, 2, 3)), QDate(2023, 3, 17));
    EXPECT_EQ(day(PMSmartGroupMatcher::referenceDate(march31, 1, 2)), QDate(2022, 3, 31));
    EXPECT_EQ(day(PMSmartGroupMatcher::referenceDate(march31, 3, 0)), QDate(2023, 3, 28));

    // Within the last 2 weeks: a movie added 13 days ago is in, for about a day more.
    PMMainController& c = mainController();
    // Taken once and used both for placing the movies and for populating, so the expected waiting
    // times hold however long the test runs.
    const double now = Date::now().secondsSince1970;
    const double twoWeeksAgo = PMSmartGroupMatcher::referenceDate(now, 2, 3);
    auto recent = movie(QStringLiteral("Recent"));
    auto old = movie(QStringLiteral("Old"));
    auto played = movie(QStringLiteral("Played"));
    // One day inside the two-week limit, so this movie drops out after 86400 seconds. Old lies one
    // day outside and Played three days, so neither crosses the limit later.
    recent->setAdditionDate(Date{twoWeeksAgo + 86400});
    old->setAdditionDate(Date{twoWeeksAgo - 86400});
    played->setAdditionDate(Date{twoWeeksAgo - 3 * 86400});
    played->setLastPlaybackDate(Date{now - 3600});
    library({Value(recent), Value(old), Value(played)});
    const auto relative = [](const char* key, long long action, long long value, long long unit) {
        return dict({{QString::fromLatin1(key), Value(dict({{QStringLiteral("Enabled"), true}, {QStringLiteral("Action"), action},
                                                            {QStringLiteral("Value"), value}, {QStringLiteral("Unit"), unit}}))}});
    };
    // Action 4 means within the window and 5 means not within it, here with a value of 2 and unit
    // 3 for two weeks.
    auto within = PMLibraryContainer::make({{QStringLiteral("Smart"), true}, {QStringLiteral("Criteria"), Value(relative("Relative Date", 4, 2, 3))}});
    EXPECT_NEAR(c.populateSmartGroup(within, now), 86400, 1);
    EXPECT_EQ(names(within->rawChildren()), QStringList{"Recent"});
    // The addition date decides here, so the group must not claim to depend on playback, although
    // one movie in the library has been played.
    EXPECT_FALSE(within->contains(QStringLiteral("Did Populate Based On Playback")));

    // Not within: the movies still inside the window enter when they age past it, so the
    // group changes then too.
    auto notWithin = PMLibraryContainer::make({{QStringLiteral("Smart"), true}, {QStringLiteral("Criteria"), Value(relative("Relative Date", 5, 2, 3))}});
    EXPECT_NEAR(c.populateSmartGroup(notWithin, now), 86400, 1);
    QStringList outside = names(notWithin->rawChildren());
    outside.sort();
    EXPECT_EQ(outside, (QStringList{"Old", "Played"}));

    // Never played counts as earlier than any window; the group depends on playback.
    auto neverPlayed =
        PMLibraryContainer::make({{QStringLiteral("Smart"), true}, {QStringLiteral("Criteria"), Value(relative("Relative Playback Date", 5, 1, 0))}});
    // Played was last watched 3600 seconds ago and the window is one day, so it leaves the window,
    // and enters this group, in 86400 - 3600 = 82800 seconds. The two movies never played are
    // members already and add no waiting time.
    EXPECT_NEAR(c.populateSmartGroup(neverPlayed, now), 82800, 2);
    QStringList never = names(neverPlayed->rawChildren());
    never.sort();
    EXPECT_EQ(never, (QStringList{"Old", "Recent"}));
    EXPECT_TRUE(neverPlayed->value(QStringLiteral("Did Populate Based On Playback")).toBool());

    // An empty library: nothing, never, and no playback flag.
    c.resetForTesting();
    library({});
    // Set by hand so that the next population has something to remove. Without it the last check
    // would not show that a stale flag is cleared.
    neverPlayed->setValue(QStringLiteral("Did Populate Based On Playback"), true);
    EXPECT_EQ(c.populateSmartGroup(neverPlayed, now), -1);
    EXPECT_FALSE(neverPlayed->contains(QStringLiteral("Did Populate Based On Playback")));
}

// Calls the population function directly, without the controller, and repeats it on the same
// input. The result must follow the order of the input array, whichever chunk is done first.
TEST_F(SmartGroupsTest, TheResultDoesNotDependOnWhichThreadFinishesFirst)
{
    // Enough movies for many chunks: members keep the library's order every time.
    std::vector<Value> all;
    for (int i = 0; i < 5000; ++i) {
        // Padding to five digits makes the order of the names the same as the order of insertion.
        // The last loop relies on this when it compares names instead of positions.
        auto m = movie(QStringLiteral("M%1").arg(i, 5, 10, QLatin1Char('0')));
        m->setValue(i % 3 == 0 ? QStringLiteral("yes") : QStringLiteral("no"), QStringLiteral("Pick"));
        all.push_back(Value(m));
    }
    auto movies = Array::make();
    movies->values() = all;
    const auto criteria = dict({{QStringLiteral("Tags"), Value(Array::make({Value(tagCriterion("Pick", 0, "yes"))}))}});
    // Default-constructed settings are used here, so the result does not hang on the user defaults
    // of the machine.
    const PMSmartGroupSettings settings;
    const PMSmartGroupPopulation first = PMPopulateSmartGroupMovies(criteria, movies, Date::now().secondsSince1970, settings);
    // The numbers 0, 3, 6 up to 4998 are picked, which makes 1667 members. The exact count also
    // shows that no movie is lost or taken twice where two chunks meet.
    ASSERT_EQ(first.children->count(), 1667);
    for (int run = 0; run < 5; ++run) {
        const PMSmartGroupPopulation again = PMPopulateSmartGroupMovies(criteria, movies, Date::now().secondsSince1970, settings);
        ASSERT_EQ(again.children->values(), first.children->values());
    }
    // The runs above could agree with each other and still share a wrong order, so the order is
    // checked by itself: M00000, M00003, M00006 and so on, strictly rising.
    for (qsizetype i = 1; i < first.children->count(); ++i)
        ASSERT_LT(PMItem(first.children->at(i - 1))->displayName(), PMItem(first.children->at(i))->displayName());
}

// Puts one stored group through several kinds of subdivision, replacing its criteria each time,
// and then looks at the IDs its buckets get. The buckets' titles follow the locale, while the key
// in an ID has one fixed form.
TEST_F(SmartGroupsTest, BuiltInKindsMakeTheirBucketsAndOthers)
{
    // This switch belongs to the class and not to the user defaults, so TearDown does not put it
    // back. The test keeps the old value and restores it at its end.
    const bool fuzzy = PMCachedSettings::determineFuzzyOldestDate;
    PMCachedSettings::determineFuzzyOldestDate = false;
    const double now = Date::now().secondsSince1970;
    // A fixed morning at nine, local time, leaves room to add an hour without leaving the day.
    // Adding 86400 seconds then lands on the next one.
    const double dayStart = QDateTime(QDate(2024, 5, 6), QTime(9, 0)).toSecsSinceEpoch();
    auto a = movie(QStringLiteral("apple"), 65, 5);
    auto b = movie(QStringLiteral("avocado"), 65, 0);
    auto c2 = movie(QStringLiteral("cherry"), 3700, 5);
    a->setAdditionDate(Date{dayStart});
    b->setAdditionDate(Date{dayStart + 3600}); // the same day, another hour
    c2->setAdditionDate(Date{dayStart + 86400});
    c2->setLastPlaybackDate(Date{now - 60});
    library({Value(a), Value(b), Value(c2)});

    const QString day1 = QLocale().toString(QDate(2024, 5, 6), QStringLiteral("MMMM d, yyyy"));
    const QString day2 = QLocale().toString(QDate(2024, 5, 7), QStringLiteral("MMMM d, yyyy"));
    // The title comes from the same moment the movie was given, not from today's date. Just after
    // midnight that moment still belongs to the day before, in the movie and in this title alike.
    const QString played = QLocale().toString(QDateTime::fromSecsSinceEpoch(qint64(now - 60)).date(), QStringLiteral("MMMM d, yyyy"));
    struct Case {
        const char* flag;
        long long others;
        QStringList expected;
    };
    // The second number is the others behaviour. The two rating rows differ only in it: with 0 the
    // unrated avocado gets its own bucket, and with 2 that bucket is left out together with its
    // movie.
    const Case cases[] = {
        {"Subdivide By Rating", 0, {QStringLiteral("No Rating(avocado)"), QStringLiteral("\u2605\u2605\u2605\u2605\u2605(apple, cherry)")}},
        {"Subdivide By Rating", 2, {QStringLiteral("\u2605\u2605\u2605\u2605\u2605(apple, cherry)")}},
        {"Subdivide By First Letter", 0, {QStringLiteral("a(apple, avocado)"), QStringLiteral("c(cherry)")}},
        {"Subdivide By Date Added", 0, {day1 + QStringLiteral("(apple, avocado)"), day2 + QStringLiteral("(cherry)")}},
        {"Subdivide By Last Playback Date", 0, {QStringLiteral("Never(apple, avocado)"), played + QStringLiteral("(cherry)")}},
    };
    PMLibraryContainerPtr g = group(QStringLiteral("G"), dict({}));
    for (const Case& test : cases) {
        SCOPED_TRACE(test.flag);
        // Bypass level 1 keeps a level visible even if it has a single bucket. A missing bucket is
        // then the work of the others behaviour and not of the bypass.
        g->setValue(QStringLiteral("Criteria"), Value(dict({{QString::fromLatin1(test.flag), true}, {QStringLiteral("Subdivider Others Behavior"), test.others},
                                                            {QStringLiteral("Subdivider Bypass Level"), 1}})));
        update();
        QStringList expected = test.expected;
        // tree() sorts the parts of each level, so the expected buckets must be brought into the
        // same plain string order before they are joined.
        expected.sort();
        EXPECT_EQ(tree(*g), expected.join(QStringLiteral(", ")));
    }
    // Buckets are named "<group ID>::<key>": a date bucket by its day.
    g->setValue(QStringLiteral("Criteria"), Value(dict({{QStringLiteral("Subdivide By Date Added"), true}, {QStringLiteral("Subdivider Bypass Level"), 1}})));
    update();
    QStringList ids;
    // A bucket is a library item as well, so PMItem gives its ID just as it would for a movie.
    for (const Value& v : *g->rawChildren())
        ids << PMItem(v)->uniqueLibraryID();
    ids.sort();
    EXPECT_EQ(ids, (QStringList{g->uniqueLibraryID() + QStringLiteral("::2024-05-06"), g->uniqueLibraryID() + QStringLiteral("::2024-05-07")}));
    // The update knows them by those IDs.
    EXPECT_TRUE(mainController().libraryIndex().containersByID().contains(ids.first()));
    EXPECT_TRUE(mainController().libraryIndex().containersByID().contains(ids.last()));
    PMCachedSettings::determineFuzzyOldestDate = fuzzy;
}

// Builds levels from the values of a tag and reads them back in two ways: names with movie counts
// for the merging rules, and IDs for the nesting. Each change of the criteria goes through a full
// update before anything is read.
TEST_F(SmartGroupsTest, TagLevelsWithLimitsThresholdsAndOthers)
{
    std::vector<Value> all;
    // Seven values of "Year", with 1 to 7 movies each... and one movie without a year.
    int n = 0;
    // The number of movies follows year % 3, so 1990 to 1996 get 1, 2, 3, 1, 2, 3 and 1 movies.
    // That is 13 in all, and the movie without a year makes 14. The totals expected below are sums
    // of these.
    for (int year = 0; year < 7; ++year)
        for (int i = 0; i <= year % 3; ++i) {
            auto m = movie(QStringLiteral("Y%1-%2").arg(year).arg(i));
            m->setValue(QString::number(1990 + year), QStringLiteral("Year"));
            // The first movie of each year is a drama, so the drama bucket later has a bucket for
            // each year, beginning with 1990.
            m->setValue(i == 0 ? QStringLiteral("Drama") : QStringLiteral("Comedy"), QStringLiteral("Genre"));
            all.push_back(Value(m));
            ++n;
        }
    auto none = movie(QStringLiteral("Untagged"));
    all.push_back(Value(none));
    // library() hands back the section it made, and the movies are appended to it directly. The
    // next update is what makes the groups see them.
    PMLibraryContainerPtr section = library({});
    for (const Value& v : all)
        section->rawChildren()->append(v);

    PMLibraryContainerPtr g = group(QStringLiteral("G"), nullptr);
    const auto criteria = [&](const QString& levels, long long others, long long threshold) {
        // Bypass level 1 is part of every call so that levels with few buckets stay in the tree.
        // Updating here means that no check can read buckets of the previous criteria.
        g->setValue(QStringLiteral("Criteria"), Value(dict({{QStringLiteral("Subdivider Tag"), levels}, {QStringLiteral("Subdivider Others Behavior"), others},
                                                            {QStringLiteral("Subdivider Threshold"), threshold}, {QStringLiteral("Subdivider Bypass Level"), 1}})));
        update();
    };
    // The names come in the order of the buckets, unsorted, because the first check is also about
    // that order. Later checks sort them where the order does not matter.
    const auto bucketNames = [&] {
        QStringList result;
        for (const Value& v : *g->rawChildren())
            if (PMLibraryContainer* b = PMContainer(v))
                result << b->value(QStringLiteral("Name")).string() + QStringLiteral(":%1").arg(b->allNonProxyMovieChildren()->count());
        return result;
    };

    // A limit of 3 merges 7 value buckets 3, 2 and 2, named by the range; others last.
    criteria(QStringLiteral("Year <= 3"), 0, 0);
    const QString dash = QStringLiteral("\u2006\u2013\u2006");
    // Three merged values are shown as a range and two as a list. The counts add up from the
    // years: 1 + 2 + 3 = 6, then 1 + 2 = 3, then 3 + 1 = 4, with the untagged movie alone in the
    // last bucket.
    EXPECT_EQ(bucketNames(), (QStringList{QStringLiteral("1990") + dash + QStringLiteral("1992:6"), QStringLiteral("1993, 1994:3"),
                                          QStringLiteral("1995, 1996:4"), QStringLiteral("Other:1")}));

    // Threshold 2: buckets of 1 and 2 movies go to the others bucket.
    criteria(QStringLiteral("Year"), 0, 2);
    QStringList names = bucketNames();
    names.sort();
    // The threshold includes its own value: a bucket of exactly 2 goes too. The years 1990, 1991,
    // 1993, 1994 and 1996 give up 1 + 2 + 1 + 2 + 1 = 7 movies, and the untagged one makes 8.
    EXPECT_EQ(names, (QStringList{QStringLiteral("1992:3"), QStringLiteral("1995:3"), QStringLiteral("Other:8")}));
    // With others behaviour 2, those and the untagged movie are left out.
    criteria(QStringLiteral("Year"), 2, 2);
    names = bucketNames();
    names.sort();
    EXPECT_EQ(names, (QStringList{QStringLiteral("1992:3"), QStringLiteral("1995:3")}));

    // Two levels: IDs are the group's, then each value, joined by "::".
    criteria(QStringLiteral("Genre, Year"), 2, 0);
    PMLibraryContainer* drama = nullptr;
    for (const Value& v : *g->rawChildren())
        if (PMLibraryContainer* b = PMContainer(v); b && b->value(QStringLiteral("Name")).string() == QLatin1String("Drama"))
            drama = b;
    // Stops here if the bucket was not found, as the lines below follow the pointer.
    ASSERT_TRUE(drama);
    // The key in the ID is the value in lower case, although the bucket's name keeps "Drama" as it
    // was written.
    EXPECT_EQ(drama->uniqueLibraryID(), g->uniqueLibraryID() + QStringLiteral("::drama"));
    EXPECT_EQ(PMItem(drama->rawChildren()->at(0))->uniqueLibraryID(), g->uniqueLibraryID() + QStringLiteral("::drama::1990"));
    // A nested bucket records its whole branch, so both levels must be there and not just the
    // last. The tag names serve as keys in lower case.
    const DictionaryPtr branch = PMContainer(drama->rawChildren()->at(0))->value(QStringLiteral("Subdivision Branch")).dictionary();
    ASSERT_TRUE(branch);
    EXPECT_TRUE(branch->contains(QStringLiteral("genre")) && branch->contains(QStringLiteral("year")));
}

// Covers levels that ask whether a movie has a tag instead of what its value is, and the signs
// that change this for single tags. A has both tags, B has only the cast and C has neither, so the
// trees show who lands in several buckets, in one, or among the others.
TEST_F(SmartGroupsTest, BooleanLevelsAndAlternates)
{
    auto a = movie(QStringLiteral("A"));
    auto b = movie(QStringLiteral("B"));
    auto c2 = movie(QStringLiteral("C"));
    a->setValue(QStringLiteral("Ann"), QStringLiteral("Cast"));
    a->setValue(QStringLiteral("Paris"), QStringLiteral("Place"));
    b->setValue(QStringLiteral("Bob"), QStringLiteral("Cast"));
    library({Value(a), Value(b), Value(c2)});
    // Off for the table, so a tag's bucket holds its movies directly. The second half turns it on
    // to compare.
    setDefault(QStringLiteral("Subdivide By Boolean Tag: Subdivide By Values"), false);
    PMLibraryContainerPtr g = group(QStringLiteral("G"), nullptr);
    struct Case {
        const char* levels;
        QString expected;
    };
    // One movie may stand in several buckets, as A does under Cast and Place. A leading "+" puts
    // the values straight into the level, and ">" puts them inside a bucket of the tag. In the
    // last row "<" leaves the Cast bucket out, and B, whose only tag is Cast, then appears
    // nowhere, not even among the others.
    const Case cases[] = {
        {"?", QStringLiteral("Cast(A, B), Other(C), Place(A)")},
        {"Cast + Place", QStringLiteral("Cast(A, B), Other(C), Place(A)")},
        {"Cast", QStringLiteral("Ann(A), Bob(B), Other(C)")},
        {"+Cast + Place", QStringLiteral("Cast: Ann(A), Cast: Bob(B), Other(C), Place: Paris(A)")},
        {"+Cast + >Place", QStringLiteral("Ann(A), Bob(B), Other(C), Place(Paris(A))")},
        {"<Cast + Place", QStringLiteral("Other(C), Place(A)")},
    };
    setDefault(QStringLiteral("Subdivide By Boolean Tag: Use Alternates"), true);
    // Puts the tag before the value, as in "Cast: Ann". The plain and ">" rows show that names
    // stay short where just one tag puts its values directly into the level.
    setDefault(QStringLiteral("Subdivide By Boolean Tag: Subdivide By Values: Show Combined Names"), true);
    for (const Case& test : cases) {
        SCOPED_TRACE(test.levels);
        g->setValue(QStringLiteral("Criteria"), Value(dict({{QStringLiteral("Subdivider Tag"), QString::fromLatin1(test.levels)},
                                                            {QStringLiteral("Subdivider Bypass Level"), 1}})));
        update();
        EXPECT_EQ(tree(*g), test.expected);
    }
    // With values following, a tag's bucket holds the tag's values.
    setDefault(QStringLiteral("Subdivide By Boolean Tag: Subdivide By Values"), true);
    g->setValue(QStringLiteral("Criteria"), Value(dict({{QStringLiteral("Subdivide By Boolean Tag"), true}, {QStringLiteral("Subdivider Others Behavior"), 2},
                                                        {QStringLiteral("Subdivider Bypass Level"), 1}})));
    update();
    // Others behaviour 2 drops C, which has neither tag. A is reached through both of its tags and
    // is listed twice.
    EXPECT_EQ(tree(*g), QStringLiteral("Cast(Ann(A), Bob(B)), Place(Paris(A))"));
    // ">>" stops a tag's buckets after their values.
    g->setValue(QStringLiteral("Criteria"), Value(dict({{QStringLiteral("Subdivider Tag"), QStringLiteral("Cast>> + Place, Place")},
                                                        {QStringLiteral("Subdivider Others Behavior"), 2}, {QStringLiteral("Subdivider Bypass Level"), 1}})));
    update();
    // Without the stop, the following Place level would divide the movies below Ann and Bob again.
    // Only the Cast part is compared, so the test says nothing about the rest of the tree.
    EXPECT_TRUE(tree(*g).contains(QStringLiteral("Cast(Ann(A), Bob(B))"))) << tree(*g).toStdString();
}

// Uses the full run as the reference: each case is updated with the fast track off and then on,
// and the two trees must be the same text. No expected tree is written out, so a new case needs
// only its levels and its two switches.
TEST_F(SmartGroupsTest, TheFastTrackGivesTheSameTreeAsTheFullRun)
{
    std::vector<Value> all;
    for (int i = 0; i < 60; ++i) {
        auto m = movie(QStringLiteral("M%1").arg(i, 2, 10, QLatin1Char('0')), -1, 1 + i % 2);
        m->setValue(QStringList{"Drama", "Comedy", "Horror"}[i % 3], QStringLiteral("Genre"));
        // Every fourth movie has no year, which gives the year levels 15 movies for their others
        // bucket.
        if (i % 4)
            m->setValue(QString::number(1990 + i % 5), QStringLiteral("Year"));
        // Notes and a tag named like a built-in kind: neither is in what representatives share.
        if (i % 7 == 0)
            m->setValue(QStringLiteral("seen"), QStringLiteral("Notes"));
        // Each movie carries a real tag that shares its name with a built-in kind, besides its
        // actual rating of 1 or 2. The last two cases, with the emulation on, depend on this
        // clash.
        m->setValue(QStringLiteral("x"), QStringLiteral("Rating"));
        all.push_back(Value(m));
    }
    PMLibraryContainerPtr section = library({});
    for (const Value& v : all)
        section->rawChildren()->append(v);
    struct Case {
        const char* levels;
        bool includeNotes = false;
        bool emulate = false;
    };
    const Case cases[] = {{"Genre, Year"}, {"Year <= 2, Genre"}, {"?"}, {"?", true}, {"Genre, ?", true}, {"Rating", false, true}, {"Genre, rating", false, true}};
    for (const Case& test : cases) {
        SCOPED_TRACE(std::string(test.levels) + (test.includeNotes ? " with notes" : "") + (test.emulate ? " emulating" : ""));
        setDefault(QStringLiteral("Subdivide By Boolean Tag: Include Notes"), test.includeNotes);
        setDefault(QStringLiteral("Subdivide By Tag: Emulate Other Subdivision Types"), test.emulate);
        // Empties the storage so that every case begins with a new group and no buckets or
        // settings of the case before can be reused.
        mainController().smartGroupStorage()->rawChildren()->removeAll();
        // Each movie's name contains an "m", so this criterion lets all 60 in. It is there to have
        // a name match take part alongside the subdivision.
        PMLibraryContainerPtr g = group(QStringLiteral("G"), dict({{QStringLiteral("Subdivider Tag"), QString::fromLatin1(test.levels)},
                                                                    {QStringLiteral("Name"), Value(dict({{QStringLiteral("Enabled"), true}, {QStringLiteral("Action"), 6}, {QStringLiteral("Value"), "m"}}))}}));
        setDefault(QStringLiteral("Subdivide By Tag: Fast Track"), false);
        update();
        // Kept as text, because the second update changes the content of the same group.
        const QString slow = tree(*g);
        setDefault(QStringLiteral("Subdivide By Tag: Fast Track"), true);
        update();
        EXPECT_EQ(tree(*g), slow);
        // Two empty trees would be equal as well, and this rules that out.
        EXPECT_FALSE(slow.isEmpty());
    }
    // Nothing of the fast track is left in the movies' settings.
    for (const Value& v : all)
        EXPECT_FALSE(PMMovie(v)->userSettings()->contains(QStringLiteral("Fast Track")));
}

// Changes what happens to the tree after the buckets are made. A and B are rated 3 and C is
// unrated, and only A has the tag "Kind", so small changes to the criteria give a single bucket,
// two buckets or only the others.
TEST_F(SmartGroupsTest, PostProcessingBypassFanOutRaisedOthersAndManualOrder)
{
    auto a = movie(QStringLiteral("A"), -1, 3);
    auto b = movie(QStringLiteral("B"), -1, 3);
    auto c2 = movie(QStringLiteral("C"), -1, 0);
    a->setValue(QStringLiteral("x"), QStringLiteral("Kind"));
    library({Value(a), Value(b), Value(c2)});
    PMLibraryContainerPtr g = group(QStringLiteral("G"), nullptr);
    const auto set = [&](std::initializer_list<std::pair<QString, Value>> entries) {
        g->setValue(QStringLiteral("Criteria"), Value(dict(entries)));
        update();
    };

    // Bypass level 0: a level whose only bucket is the others bucket does not show; -1
    // collapses a chain of single buckets to the movies; 1 keeps both.
    set({{QStringLiteral("Subdivider Tag"), QStringLiteral("Missing")}, {QStringLiteral("Subdivider Bypass Level"), 0}});
    // No movie has the tag "Missing", so the others bucket is the only one. Level 0 puts its
    // movies directly into the group.
    EXPECT_EQ(tree(*g), QStringLiteral("A, B, C"));
    set({{QStringLiteral("Subdivider Tag"), QStringLiteral("Missing")}, {QStringLiteral("Subdivider Bypass Level"), 1}});
    EXPECT_EQ(tree(*g), QStringLiteral("Other(A, B, C)"));
    set({{QStringLiteral("Subdivider Tag"), QStringLiteral("Kind")}, {QStringLiteral("Subdivider Bypass Level"), -1},
         {QStringLiteral("Rating"), Value(dict({{QStringLiteral("Enabled"), true}, {QStringLiteral("Action"), 0}, {QStringLiteral("Value"), 3}}))}});
    // The rating keeps A and B, and they fall into two buckets. Level -1 collapses single buckets
    // only, so both of these stay.
    EXPECT_EQ(tree(*g), QStringLiteral("Other(B), x(A)"));
    set({{QStringLiteral("Subdivider Tag"), QStringLiteral("Kind")}, {QStringLiteral("Subdivider Bypass Level"), -1},
         {QStringLiteral("Name"), Value(dict({{QStringLiteral("Enabled"), true}, {QStringLiteral("Action"), 0}, {QStringLiteral("Value"), "a"}}))}});
    // The name leaves A alone with one bucket "x". Level -1 removes it and the movie moves up into
    // the group.
    EXPECT_EQ(tree(*g), QStringLiteral("A"));

    // Raise-others: the others bucket's movies join the group's.
    set({{QStringLiteral("Subdivider Tag"), QStringLiteral("Kind")}, {QStringLiteral("Subdivider Others Behavior"), 1},
         {QStringLiteral("Subdivider Bypass Level"), 1}});
    // The others bucket itself is gone. B and C stand beside the bucket "x", which keeps its own
    // movie.
    EXPECT_EQ(tree(*g), QStringLiteral("B, C, x(A)"));

    // Fan-out levels.
    struct Case {
        bool flatten, subdivisionsOnly, fineTuning;
        QString expected;
        bool flattened;
    };
    // A flattened group holds the movies directly in addition to its buckets, so A is listed
    // twice. The third row asks for flattening but, with the fine tuning on, limits it to the
    // subdivisions, so the group itself stays as it was.
    const Case cases[] = {
        {false, false, false, QStringLiteral("No Rating(C), \u2605\u2605\u2605(A, B)"), false},
        {true, false, false, QStringLiteral("A, B, C, No Rating(C), \u2605\u2605\u2605(A, B)"), true},
        {true, true, true, QStringLiteral("No Rating(C), \u2605\u2605\u2605(A, B)"), false},
        {true, false, true, QStringLiteral("A, B, C, No Rating(C), \u2605\u2605\u2605(A, B)"), true},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.expected.toStdString());
        setDefault(QStringLiteral("Enable Fan-Out Fine Tuning"), test.fineTuning);
        g->setValue(QStringLiteral("Flatten"), test.flatten);
        g->setValue(QStringLiteral("Flatten: Subdivisions Only"), test.subdivisionsOnly);
        set({{QStringLiteral("Subdivide By Rating"), true}, {QStringLiteral("Subdivider Bypass Level"), 1}});
        EXPECT_EQ(tree(*g), test.expected);
        // "Flatten" is the request and "Flattened" is what the update did. The third row has the
        // first without the second.
        EXPECT_EQ(g->value(QStringLiteral("Flattened")).toBool(), test.flattened);
    }
    // Both belong to the fan-out rows and would otherwise still be set for the manual order below.
    g->remove(QStringLiteral("Flatten"));
    g->remove(QStringLiteral("Flatten: Subdivisions Only"));

    // A manual order: the named movies first, the rest after them by name.
    g->setValue(QStringLiteral("Index Sequence"), QStringLiteral("%1,%2").arg(c2->uniqueLibraryID(), b->uniqueLibraryID()));
    set({});
    // Read without sorting, because the order is what is being tested. A is not in the sequence
    // and comes after the two that are.
    EXPECT_EQ(names(g->rawChildren()), (QStringList{"C", "B", "A"}));
}

// Goes through the levels of cleaning with the same two entries. One belongs to a bucket that
// exists, since the only movie has three stars, and the other to a one-star bucket that does not.
TEST_F(SmartGroupsTest, SubgroupSettingsLoseWhatTheyInheritAndWhatNoLongerExists)
{
    auto a = movie(QStringLiteral("A"), -1, 3);
    library({Value(a)});
    PMLibraryContainerPtr g = group(QStringLiteral("G"), dict({{QStringLiteral("Subdivide By Rating"), true}, {QStringLiteral("Subdivider Bypass Level"), 1}}));
    // The group has the same sorting criterion as the bucket's entry. That makes the entry's value
    // a mere repetition of what the bucket inherits.
    g->setValue(QStringLiteral("Group Sorting Criterion"), QStringLiteral("GroupListName"));
    const QString bucket = g->uniqueLibraryID() + QStringLiteral("::\u2605\u2605\u2605");
    const QString gone = g->uniqueLibraryID() + QStringLiteral("::\u2605");
    // Makes new dictionaries at each call, so that a cleaning in one step cannot show up in the
    // input of the next.
    const auto settings = [&] {
        return dict({{bucket, Value(dict({{QStringLiteral("Group Sorting Criterion"), "GroupListName"}, {QStringLiteral("Group Content Display Mode"), 2}}))},
                     {gone, Value(dict({{QStringLiteral("Group Content Display Mode"), 1}}))}});
    };
    g->setValue(QStringLiteral("Subgroup Settings"), Value(settings()));
    // Zeal 0 removes inherited values but keeps entries of buckets that are gone. Zeal 1 removes
    // those entries as well.
    setDefault(QStringLiteral("Subgroup Settings: Cleaning Zeal"), 0);
    update();
    DictionaryPtr cleaned = g->value(QStringLiteral("Subgroup Settings")).dictionary();
    ASSERT_TRUE(cleaned);
    // The display mode differs from anything the group sets, so it is the one key left. It also
    // keeps the entry from becoming empty.
    EXPECT_EQ(cleaned->value(bucket).dictionary()->keys(), QList<QString>{QStringLiteral("Group Content Display Mode")});
    EXPECT_TRUE(cleaned->contains(gone));
    setDefault(QStringLiteral("Subgroup Settings: Cleaning Zeal"), 1);
    update();
    cleaned = g->value(QStringLiteral("Subgroup Settings")).dictionary();
    ASSERT_TRUE(cleaned);
    EXPECT_FALSE(cleaned->contains(gone));
    EXPECT_TRUE(cleaned->contains(bucket));
    // A negative zeal leaves them alone.
    g->setValue(QStringLiteral("Subgroup Settings"), Value(settings()));
    setDefault(QStringLiteral("Subgroup Settings: Cleaning Zeal"), -1);
    update();
    // Both entries are still there, although one is stale and the other repeats an inherited
    // value.
    EXPECT_EQ(g->value(QStringLiteral("Subgroup Settings")).dictionary()->count(), 2);

    // A copy of the group takes the settings under its own ID.
    const DictionaryPtr rekeyed = PMRekeyedSubgroupSettings(settings(), g->uniqueLibraryID(), QStringLiteral("NEW"));
    // Only the group's part of each key is replaced and the bucket's part stays. The stale entry
    // is carried over too, as this step does no cleaning.
    EXPECT_TRUE(rekeyed->contains(QStringLiteral("NEW::\u2605\u2605\u2605")));
    EXPECT_TRUE(rekeyed->contains(QStringLiteral("NEW::\u2605")));
}

// Keeps three groups under way at once, by rating, by tag and by hand, so that a job reads
// ratings, tags, IDs and subgroup settings while the main thread writes. What is checked
// afterwards is who wins: the user's late setting must survive, and the next update must show the
// last writes.
TEST_F(SmartGroupsTest, WritesWhileAJobRunsNeitherReachTheJobNorGetLost)
{
    // Ratings, tags and a bucket's display mode change on the main thread while a job
    // runs: the job works on what it took at its start (under the thread sanitizer any
    // read of the live records or settings from the pool is reported), and the user's
    // setting outlives the job's cleaning of the settings.
    PMMainController& c = mainController();
    std::vector<PMMovieRepresentationOriginalPtr> all;
    PMLibraryContainerPtr section = library({});
    for (int i = 0; i < 400; ++i) {
        auto m = movie(QStringLiteral("M%1").arg(i, 3, 10, QLatin1Char('0')), 60 + i, 1 + i % 5);
        m->setValue(QStringList{"Drama", "Comedy", "Horror"}[i % 3], QStringLiteral("Genre"));
        section->rawChildren()->append(Value(m));
        all.push_back(m);
    }
    PMLibraryContainerPtr byRating = group(QStringLiteral("R"), dict({{QStringLiteral("Subdivide By Rating"), true}, {QStringLiteral("Subdivider Bypass Level"), 1},
                                                                      {QStringLiteral("Rating"), Value(dict({{QStringLiteral("Enabled"), true},
                                                                                                             {QStringLiteral("Action"), 3},
                                                                                                             {QStringLiteral("Value"), 0}}))}}));
    PMLibraryContainerPtr byGenre = group(QStringLiteral("G"), dict({{QStringLiteral("Subdivider Tag"), QStringLiteral("Genre, Mood")}}));
    // A group of every movie put in order by hand: its movies are found by their IDs.
    PMLibraryContainerPtr byHand = group(QStringLiteral("H"), dict({}));
    // Names the fourth movie before the second, against their order in the library. The result can
    // then only come from looking the IDs up.
    byHand->setValue(QStringLiteral("Index Sequence"), QStringLiteral("%1,%2").arg(all[3]->uniqueLibraryID(), all[1]->uniqueLibraryID()));
    const QString gone = byRating->uniqueLibraryID() + QStringLiteral("::gone");
    byRating->setValue(QStringLiteral("Subgroup Settings"), Value(dict({{gone, Value(dict({{QStringLiteral("Group Content Display Mode"), 1}}))}})));
    setDefault(QStringLiteral("Subgroup Settings: Cleaning Zeal"), 1);
    update();
    // When its last entry is cleaned away the whole dictionary goes, so a null pointer is expected
    // here and not an empty dictionary.
    ASSERT_FALSE(byRating->value(QStringLiteral("Subgroup Settings")).dictionary()); // the stale entry went
    ASSERT_GE(byRating->rawChildren()->count(), 2);
    PMLibraryContainerPtr bucket = PMContainerPtr(byRating->rawChildren()->at(0));
    ASSERT_TRUE(bucket && bucket->isSmartGroupSubdivision());
    // The stale entry is put back so that the jobs below have something to clean. Only then can
    // their cleaning get in the way of the user's setting.
    byRating->setValue(QStringLiteral("Subgroup Settings"), Value(dict({{gone, Value(dict({{QStringLiteral("Group Content Display Mode"), 1}}))}})));

    // The first job is held as it begins until this thread has written once, then both run: the
    // writes go on while the job reads. The hold is relaxed on purpose: it orders nothing, so
    // a job that read the live records would be a race for the thread sanitizer to report.
    std::atomic<bool> written{false};
    // The order matters: first the held job is let go, then the pool is drained, and only then is
    // the hook taken away. It also runs when an ASSERT leaves the test early. Without it a worker
    // could go on spinning on the flag after this function has returned.
    const auto release = qScopeGuard([&] {
        written.store(true, std::memory_order_relaxed);
        QThreadPool::globalInstance()->waitForDone();
        PMSmartGroupMaintenance::setSmartGroupJobWillWorkForTesting({});
    });
    // The flag is never set back, so it holds only the jobs that begin before the first write.
    // Later ones pass straight through.
    PMSmartGroupMaintenance::setSmartGroupJobWillWorkForTesting([&written] {
        while (!written.load(std::memory_order_relaxed))
            QThread::yieldCurrentThread();
    });
    // Several jobs in turn, each overtaking the last, so that reads and writes meet often.
    for (int round = 0; round < 400; ++round) {
        if (round % 5 == 0) {
            c.invalidateLibraryDependencies();
            // This thread does not return to its event loop inside the rounds, so no result is
            // taken over and the population stays open.
            ASSERT_TRUE(c.smartGroupMaintenance().isPopulatingSmartGroups());
        }
        for (size_t i = 0; i < all.size(); ++i) {
            // Runs through 5, 4, 3, 2, 1 as the rounds go on and never reaches 0, so every movie
            // keeps matching the "higher than 0" of the rating group.
            all[i]->setRating(double(5 - (i + size_t(round)) % 5));
            all[i]->setValue(round % 2 ? QStringLiteral("Western") : QStringLiteral("Noir"), QStringLiteral("Genre"));
            all[i]->setValue(QStringLiteral("new"), QStringLiteral("Mood"));
        }
        written.store(true, std::memory_order_relaxed);
    }
    // The job has done its work (not taken over yet) when the user sets the mode.
    QThreadPool::globalInstance()->waitForDone();
    // Stores the mode in the group's subgroup settings under the bucket's ID. The finished job
    // worked on settings from before this, so taking over its result must not replace them with
    // its own cleaned copy.
    bucket->setDisplayMode(2);
    c.smartGroupMaintenance().finishSmartGroupPopulation();
    DictionaryPtr settings = byRating->value(QStringLiteral("Subgroup Settings")).dictionary();
    ASSERT_TRUE(settings);
    ASSERT_TRUE(settings->value(bucket->uniqueLibraryID()).dictionary());
    EXPECT_EQ(settings->value(bucket->uniqueLibraryID()).dictionary()->value(QStringLiteral("Group Content Display Mode")).toLongLong(), 2);
    // The next update cleans what is stale and keeps the user's setting.
    update();
    // Fetched again, as the update may have put a different dictionary in place of the one read
    // before.
    settings = byRating->value(QStringLiteral("Subgroup Settings")).dictionary();
    ASSERT_TRUE(settings);
    EXPECT_FALSE(settings->contains(gone));
    ASSERT_TRUE(settings->value(bucket->uniqueLibraryID()).dictionary());
    EXPECT_EQ(settings->value(bucket->uniqueLibraryID()).dictionary()->value(QStringLiteral("Group Content Display Mode")).toLongLong(), 2);
    // And it shows what the writes made.
    EXPECT_EQ(tree(*byGenre).count(QStringLiteral("Western(")), 1);
    EXPECT_EQ(tree(*byGenre).count(QStringLiteral("Drama(")), 0);
    ASSERT_EQ(byHand->rawChildren()->count(), qsizetype(all.size()));
    // The group may hold proxies, so the original behind each child is compared and not the child
    // itself.
    EXPECT_EQ(&PMMovie(byHand->rawChildren()->at(0))->original(), all[3].get());
    EXPECT_EQ(&PMMovie(byHand->rawChildren()->at(1))->original(), all[1].get());
}

// Checks stopping at two places: inside a population that is told to stop, and for a whole job
// that is overtaken while it still waits for a worker. The log tells how far the overtaken job
// got.
TEST_F(SmartGroupsTest, ANewerUpdateStopsTheJobOnItsWay)
{
    PMMainController& c = mainController();
    PMLibraryContainerPtr section = library({});
    std::vector<PMMovieRepresentationOriginalPtr> all;
    for (int i = 0; i < 2000; ++i) {
        all.push_back(movie(QStringLiteral("M%1").arg(i, 4, 10, QLatin1Char('0')), 60, 1 + i % 5));
        section->rawChildren()->append(Value(all.back()));
    }
    // Action 3 is strictly "higher than", so rated(4) takes the fives only. Ratings 1 to 5 are
    // spread evenly over 2000 movies, 400 each, which gives Top 400 members and Good 800.
    const auto rated = [](long long least) {
        return dict({{QStringLiteral("Rating"), Value(dict({{QStringLiteral("Enabled"), true}, {QStringLiteral("Action"), 3}, {QStringLiteral("Value"), least}}))}});
    };
    PMLibraryContainerPtr top = group(QStringLiteral("Top"), rated(4));
    PMLibraryContainerPtr good = group(QStringLiteral("Good"), rated(3));
    update();
    ASSERT_EQ(top->rawChildren()->count(), 400);

    // A chunked population asked to stop gives nothing.
    const std::atomic<bool> stop{true};
    // The criterion alone would let all 2000 movies in, so an empty result can only come from the
    // stop flag, which is set from the beginning.
    EXPECT_TRUE(PMPopulateSmartGroupMovies(rated(0), section->rawChildren(), Date::now().secondsSince1970, PMSmartGroupSettings::fromDefaults(),
                                           nullptr, &stop)
                    .children->isEmpty());

    // Two quick rating changes while every worker is busy: the first job is overtaken
    // before it starts and stops without working; the second one's result is shown.
    setDefault(QStringLiteral("PMDebugLog"), true);
    testsupport::LogCapture log;
    QThreadPool* pool = QThreadPool::globalInstance();
    QSemaphore started, release;
    const int workers = pool->maxThreadCount();
    // One blocking task for every worker leaves none free, so the jobs started below have to
    // queue.
    for (int i = 0; i < workers; ++i)
        pool->start([&] {
            started.release();
            release.acquire();
        });
    // Waits until the blockers are really running. If one were still in the queue, a population
    // job might find a free worker and start before it is overtaken.
    ASSERT_TRUE(started.tryAcquire(workers, 30000));
    // Movies 4 and 9 both begin with a rating of 5. Each change to 1 takes one member from Top and
    // one from Good.
    all[4]->setRating(1);
    c.invalidateLibraryDependencies();
    all[9]->setRating(1);
    c.invalidateLibraryDependencies();
    release.release(workers);
    c.smartGroupMaintenance().finishSmartGroupPopulation();
    // The overtaken job may write its log line after the newer result has been taken over, so the
    // pool must be idle before the log is read.
    pool->waitForDone();
    platform::UserDefaults::standard().removeObjectForKey(QStringLiteral("PMDebugLog"));
    const QStringList stopped = log.lines().filter(QStringLiteral("a newer update stopped the population"));
    ASSERT_EQ(stopped.size(), 1) << log.lines().join(u'\n').toStdString();
    // Both groups unfinished means that the job noticed the newer update before it worked on the
    // first one.
    EXPECT_TRUE(stopped.constFirst().contains(QStringLiteral("with 2 of 2 groups unfinished"))) << stopped.constFirst().toStdString();
    // Both changes are in the result: 400 - 2 = 398 here and 800 - 2 = 798 below. A result of the
    // first job would lack the second change.
    EXPECT_EQ(top->rawChildren()->count(), 398);
    EXPECT_EQ(good->rawChildren()->count(), 798);
}

// Lets results arrive through the event loop, as they do in the running application, where the
// other tests wait for them directly. The counter in the callback tells how many results were
// taken over.
TEST_F(SmartGroupsTest, GroupsKeepTheirContentUntilTheNewOneArrivesAndFollowRatings)
{
    PMMainController& c = mainController();
    auto a = movie(QStringLiteral("A"), -1, 4);
    auto b = movie(QStringLiteral("B"), -1, 2);
    library({Value(a), Value(b)});
    PMLibraryContainerPtr g = group(QStringLiteral("Rated"), dict({{QStringLiteral("Rating"), Value(dict({{QStringLiteral("Enabled"), true},
                                                                                                        {QStringLiteral("Action"), 3},
                                                                                                        {QStringLiteral("Value"), 3}}))}}));
    int populated = 0;
    c.smartGroupMaintenance().setSmartGroupsDidPopulate([&] { ++populated; });
    c.invalidateLibraryDependencies();
    // The result arrives through the event loop.
    QTRY_COMPARE_WITH_TIMEOUT(populated, 1, 30000);
    EXPECT_EQ(names(g->rawChildren()), QStringList{"A"});
    b->setRating(5);
    c.invalidateLibraryDependencies();
    // No events have been processed since the update was asked for, so the new result cannot have
    // arrived, even if the worker is already done.
    EXPECT_EQ(names(g->rawChildren()), QStringList{"A"}); // still the last content
    QTRY_COMPARE_WITH_TIMEOUT(populated, 2, 30000);
    QStringList now = names(g->rawChildren());
    now.sort();
    EXPECT_EQ(now, (QStringList{"A", "B"}));
    // A result overtaken by a newer update is dropped.
    c.invalidateLibraryDependencies();
    c.invalidateLibraryDependencies();
    QTRY_COMPARE_WITH_TIMEOUT(populated, 3, 30000);
    // Gives a second result, if there were one, the chance to arrive. Without this the count could
    // be 3 merely because it was read too early.
    QCoreApplication::processEvents();
    EXPECT_EQ(populated, 3);
    // The callback refers to a local variable of this test, so it must be gone before the function
    // returns.
    c.smartGroupMaintenance().setSmartGroupsDidPopulate(nullptr);
}

// Follows the stored children of one plain group and two buckets through counting, reading and a
// further update, and checks at each step how many have become proxies.
TEST_F(SmartGroupsTest, MembersBecomeProxiesOnlyWhereAViewReadsThem)
{
    auto a = movie(QStringLiteral("A"), 60, 4);
    auto b = movie(QStringLiteral("B"), 60, 5);
    auto c2 = movie(QStringLiteral("C"), 60, 1);
    a->setValue(QStringLiteral("Drama"), QStringLiteral("Genre"));
    b->setValue(QStringLiteral("Comedy"), QStringLiteral("Genre"));
    c2->setValue(QStringLiteral("Drama"), QStringLiteral("Genre"));
    library({Value(a), Value(b), Value(c2)});
    PMLibraryContainerPtr rated = group(QStringLiteral("Rated"), dict({{QStringLiteral("Rating"), Value(dict({{QStringLiteral("Enabled"), true},
                                                                                                            {QStringLiteral("Action"), 3},
                                                                                                            {QStringLiteral("Value"), 3}}))}}));
    PMLibraryContainerPtr byGenre = group(QStringLiteral("Genres"), dict({{QStringLiteral("Subdivider Tag"), QStringLiteral("Genre")}}));
    update();

    // Nothing read them yet: every group and bucket holds the movies' own records.
    const auto records = [](PMLibraryContainer& c) {
        // Goes through storedChildren, which shows the children as they are. Reading them with
        // rawChildren would make the very proxies being counted.
        int proxies = 0, movies = 0;
        for (const Value& v : *c.storedChildren())
            if (PMMovieRepresentationPrototype* m = PMMovie(v)) {
                ++movies;
                proxies += m->isProxy() ? 1 : 0;
            }
        return std::pair{movies, proxies};
    };
    EXPECT_EQ(records(*rated), std::pair(2, 0));
    ASSERT_EQ(byGenre->storedChildren()->count(), 2);
    PMLibraryContainerPtr drama, comedy;
    for (const Value& v : *byGenre->storedChildren()) {
        PMLibraryContainerPtr bucket = PMContainerPtr(v);
        ASSERT_TRUE(bucket);
        (bucket->value(QStringLiteral("Name")).string() == QLatin1String("Drama") ? drama : comedy) = bucket;
    }
    ASSERT_TRUE(drama && comedy);
    EXPECT_EQ(records(*drama), std::pair(2, 0));
    EXPECT_EQ(records(*comedy), std::pair(1, 0));
    // Counts read the records as they are.
    EXPECT_EQ(rated->numberOfChildrenToDisplay(), 2u);
    // Counts the movies in the buckets, 2 + 1, and not the two buckets.
    EXPECT_EQ(byGenre->numberOfChildrenToDisplay(), 3u);
    EXPECT_EQ(records(*rated), std::pair(2, 0));
    EXPECT_EQ(records(*drama), std::pair(2, 0));

    // A view reads one bucket and one group: those get proxies of the matched movies, once;
    // what no view read keeps its records.
    QStringList dramaNames = names(drama->sortedChildren());
    dramaNames.sort();
    EXPECT_EQ(dramaNames, (QStringList{"A", "C"}));
    EXPECT_EQ(records(*drama), std::pair(2, 2));
    EXPECT_EQ(records(*comedy), std::pair(1, 0));
    const ArrayPtr shown = rated->rawChildren();
    // The second read gives the same array as the first, so the proxies are made once and not
    // again for each reader.
    EXPECT_EQ(rated->rawChildren(), shown);
    EXPECT_EQ(records(*rated), std::pair(2, 2));
    std::vector<const platform::Object*> originals;
    for (const Value& v : *shown)
        originals.push_back(PMMovie(v)->proxyOriginal().get());
    // The proxies stand for the library's own records and keep their order. C has a rating of 1
    // and is not among them.
    EXPECT_EQ(originals, (std::vector<const platform::Object*>{a.get(), b.get()}));

    // The next update keeps the proxies a view has for the movies that stay, and the new
    // member waits for a reader.
    c2->setRating(5);
    update();
    // C has joined and is the one child that is still a record. The two proxies are those made for
    // the earlier read.
    EXPECT_EQ(records(*rated), std::pair(3, 2));
    // Compares the objects themselves: a new proxy for the same movie would not do, since a view
    // may still hold the old one.
    EXPECT_EQ(rated->storedChildren()->at(0).objectPointer(), shown->at(0).objectPointer());
    EXPECT_EQ(rated->storedChildren()->at(1).objectPointer(), shown->at(1).objectPointer());
    QStringList now = names(rated->sortedChildren());
    now.sort();
    EXPECT_EQ(now, (QStringList{"A", "B", "C"}));
    EXPECT_EQ(records(*rated), std::pair(3, 3));
}

// Uses a real file of known length and asks the record, after each update, whether it has learned
// the size. Matching and subdividing by other things must leave it unknown.
TEST_F(SmartGroupsTest, OnlyALevelBySizeAsksTheDiskForFileSizes)
{
    // A movie whose file is there and whose size the record does not know yet.
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString path = folder.filePath(QStringLiteral("Present.mov"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(4321, 'x'));
    file.close();
    auto present = PMMovieRepresentationOriginal::movieRepresentationWithPath(path);
    present->userSettings()->setValue(QStringLiteral("Name"), QStringLiteral("Present"));
    library({Value(present)});
    // Asks only for what the record already knows, so the check does not itself go to the disk and
    // spoil the next one.
    const auto sizeKnown = [&] {
        bool known = false;
        present->movieFileSizeWithoutDisk(&known);
        return known;
    };

    // Groups that neither match nor subdivide by size leave the file alone.
    PMLibraryContainerPtr g = group(QStringLiteral("G"), dict({}));
    update();
    EXPECT_EQ(names(g->rawChildren()), QStringList{"Present"});
    EXPECT_FALSE(sizeKnown());
    g->setValue(QStringLiteral("Criteria"), Value(dict({{QStringLiteral("Subdivide By Rating"), true}})));
    update();
    EXPECT_FALSE(sizeKnown());

    // A level by size reads it.
    g->setValue(QStringLiteral("Criteria"), Value(dict({{QStringLiteral("Subdivide By File Size"), true}})));
    update();
    EXPECT_TRUE(sizeKnown());
    // Compares with the 4321 bytes written above, so the size must have come from the file and not
    // from some default.
    EXPECT_EQ(present->movieFileSizeWithoutDisk(nullptr), 4321u);
}

} // namespace
