// Movie records: proxies and identity, the settings and their load clean-ups, measures,
// dates and playback position, names, tool tips and the search test.
#include "ModelFixture.h"

#include "foundation/NSDate+PMExtensions.h"
#include "foundation/NSDictionary+PMExtensions.h"
#include "library/model/PMCachedSettings.h"
#include "platform/Alert.h"
#include "platform/LegacyArchive.h"
#include "library/model/PMMovie.h"

#include <QtGui/QImage>

#include <atomic>
#include <thread>
#include <utility>

using platform::Date;
using platform::Value;

namespace {

// These flags are static members, so a value set by one test would still be there for the next.
// The destructor sets all three back to false, whatever they were before, and it also runs when an
// ASSERT leaves a test early.
struct CachedSettingsScope {
    CachedSettingsScope() = default;
    ~CachedSettingsScope()
    {
        PMCachedSettings::determineFuzzyOldestDate = false;
        PMCachedSettings::determineFuzzyOldestDateUseCreationDate = false;
        PMCachedSettings::determineNamesAutomatically = false;
    }
};

// Records come from the class's own factory here. The test of names made without a URL calls the
// constructor instead.
PMMovieRepresentationOriginalPtr recordAt(const QString& path)
{
    return PMMovieRepresentationOriginal::movieRepresentationWithPath(path);
}

} // namespace

class MovieRecordTest : public ModelTest {
protected:
    // GoogleTest builds a new fixture for each test, so this member's destructor clears the flags
    // once after every test, and no test has to do it itself.
    CachedSettingsScope cachedSettings;
};

TEST_F(MovieRecordTest, ProxiesShareTheOriginalAndKeepTheirOwnSortingDates)
{
    PMMovieRepresentationOriginalPtr original = recordAt(QStringLiteral("/media/test/Movies/Trip.mov"));
    PMMovieRepresentationProxyPtr a = original->proxy();
    PMMovieRepresentationProxyPtr b = original->staticPlaylistProxy();
    PMMovieRepresentationProxyPtr fan = original->fanOutProxy();

    // A proxy of a proxy is a plain proxy of the original.
    PMMovieRepresentationProxyPtr again = fan->proxy();
    EXPECT_EQ(again->proxyOriginal(), original);
    EXPECT_FALSE(again->isFanOutProxy());
    // A fan-out proxy gives no further fan-out proxy, and an original has no original of its own;
    // both answer null, so callers must check before they follow the pointer.
    EXPECT_EQ(fan->fanOutProxy(), nullptr);
    EXPECT_EQ(original->proxyOriginal(), nullptr);
    EXPECT_TRUE(PMIsSameItem(b->nonProxySelf(), original->itemValue()));
    EXPECT_TRUE(b->isStaticPlaylistProxy() && !b->isFanOutProxy() && !b->isSearchResultProxy());

    // Changes through any proxy are seen through all of them.
    a->setRating(4);
    // The value comes first and the tag name second. The tag is written as "Genre" but read back
    // below by its lowercase name, which gives the lowercase text "drama".
    b->setValue(QStringLiteral("Drama"), QStringLiteral("Genre"));
    fan->setDisplayName(QStringLiteral("Holiday"));
    // The list type is spelled out because the four pointers have different classes, and the loop
    // needs them all as the common base.
    for (PMMovieRepresentationPrototype* record : std::initializer_list<PMMovieRepresentationPrototype*>{original.get(), a.get(), b.get(), fan.get()}) {
        EXPECT_EQ(record->rating(), 4);
        EXPECT_EQ(record->cachedLowercaseValueForLowercaseTag(QStringLiteral("genre")), QStringLiteral("drama"));
        EXPECT_EQ(record->displayName(), QStringLiteral("Holiday"));
        EXPECT_EQ(record->uniqueLibraryID(), original->uniqueLibraryID());
    }
    EXPECT_EQ(a->userSettings(), original->userSettings());

    // Sorting-context dates are each proxy's own.
    a->setNewestDateInSortingContext(Date{1000});
    b->setNewestDateInSortingContext(Date{2000});
    EXPECT_EQ(a->newestDateInSortingContext(), Date{1000});
    EXPECT_EQ(b->newestDateInSortingContext(), Date{2000});
    // This proxy was given no sorting date, so it falls back to the original's newest date. The
    // dates set on the two other proxies don't reach it.
    EXPECT_EQ(fan->newestDateInSortingContext(), original->newestDate());

    // A proxy is no dictionary.
    const int beeps = platform::beepCount();
    // Asking a proxy for a key yields null and beeps once. The beep count runs on through the
    // process, so the test compares it with the count taken just before.
    EXPECT_TRUE(a->objectForKey(QStringLiteral("Name")).isNull());
    EXPECT_EQ(platform::beepCount(), beeps + 1);
    // The description goes on with an address that differs from run to run, so just the text in
    // front of it is compared.
    EXPECT_TRUE(original->description().startsWith(QStringLiteral("<PMMovieRepresentationOriginal: /media/test/Movies/Trip.mov 0x")));
    EXPECT_TRUE(fan->description().startsWith(QStringLiteral("<PMMovieRepresentationFanOutProxy: ")));
}

TEST_F(MovieRecordTest, SettingsKeepTheirTypesAndLoadCleansUp)
{
    PMMovieRepresentationOriginalPtr m = recordAt(QStringLiteral("/media/test/Movies/a.mov"));
    // This is the record's live dictionary: what the setters below store or remove shows up in it
    // without fetching it again.
    platform::DictionaryPtr s = m->userSettings();
    EXPECT_TRUE(s->value(QStringLiteral("Added Timestamp")).hasNumericValue()) << "a new record is stamped";

    m->setRating(3);
    EXPECT_EQ(s->value(QStringLiteral("Rating")), Value(3));
    // Rating 0 is stored as no entry at all, and the getter reads the absent entry as 0. Code that
    // looks at the settings directly must not expect a stored 0.
    m->setRating(0);
    EXPECT_FALSE(s->contains(QStringLiteral("Rating")));
    EXPECT_EQ(m->rating(), 0);

    m->setValue(QStringLiteral("x"), QStringLiteral("Genre"));
    EXPECT_TRUE(s->contains(QStringLiteral("Tags")));
    m->setTags(platform::Dictionary::make());
    EXPECT_FALSE(s->contains(QStringLiteral("Tags"))) << "no empty tag dictionary is stored";

    // ID and number are joined into one string, "S1" and 7 giving "S1:7". The prefix keeps the
    // colon, so "S1:" can't match a record of series "S10".
    m->setSeriesID(QStringLiteral("S1"), 7);
    EXPECT_EQ(s->value(QStringLiteral("Series")), Value(QStringLiteral("S1:7")));
    EXPECT_EQ(m->seriesIDPrefix(), QStringLiteral("S1:"));
    // A null ID takes the record out of its series; the prefix is then empty and not a lone colon.
    m->setSeriesID(QString(), 0);
    EXPECT_EQ(m->seriesIDPrefix(), QString());

    // The flag blocks playback while it is set. Turning it off removes the entry instead of
    // storing false.
    m->setIsMoving(true);
    EXPECT_FALSE(m->canPlay());
    m->setIsMoving(false);
    EXPECT_FALSE(s->contains(QStringLiteral("Moving")));

    // A path inside the home folder is stored with "~" and expanded again by the getter, so the
    // setting and the getter's answer differ on purpose.
    m->setApplicationPath(QDir::homePath() + QStringLiteral("/bin/viewer"));
    EXPECT_EQ(s->value(QStringLiteral("Application Path")), Value(QStringLiteral("~/bin/viewer")));
    EXPECT_EQ(m->applicationPath(), QDir::homePath() + QStringLiteral("/bin/viewer"));
    m->setApplicationPath(QString());
    EXPECT_FALSE(s->contains(QStringLiteral("Application Path")));

    // A saved item from an older library.
    const Date legacy{800000000};
    // Three of these entries must not survive the load, while the unique ID must. The saved
    // dictionary has no duration, which matters for the check of "Duration" below.
    auto saved = platform::Dictionary::make({{QStringLiteral("Auto-Tag XML Items"), true}, {QStringLiteral("Moving"), true},
        {QStringLiteral("Plays Frame Images"), true}, {QStringLiteral("Unique ID"), QStringLiteral("ABC")}});
    // The older library kept the addition date as an archived object under "Date"; the current key
    // is "Added Timestamp".
    saved->setValue(QStringLiteral("Date"), platform::archiveLegacyObject(Value(legacy)));
    PMMovieRepresentationOriginalPtr loaded = recordAt(QStringLiteral("/media/test/Movies/b.mov"));
    loaded->loadUserSettings(saved);
    platform::DictionaryPtr ls = loaded->userSettings();
    EXPECT_FALSE(ls->contains(QStringLiteral("Auto-Tag XML Items")));
    EXPECT_FALSE(ls->contains(QStringLiteral("Moving")));
    EXPECT_FALSE(ls->contains(QStringLiteral("Plays Frame Images")));
    // Nothing saved held a duration. The 0 is written because the frame image flag was present,
    // and it makes the record measure its duration again.
    EXPECT_EQ(ls->value(QStringLiteral("Duration")), Value(0));
    EXPECT_EQ(loaded->uniqueLibraryID(), QStringLiteral("ABC"));
    // The legacy date is tried in place of the fresh stamp (this build reads no old
    // archives, so the record is stamped again) and then dropped.
    loaded->additionDate();
    EXPECT_FALSE(ls->contains(QStringLiteral("Date")));
    EXPECT_TRUE(ls->contains(QStringLiteral("Added Timestamp")));
    auto current = platform::Dictionary::make();
    // A date under the current key is taken over as it is: the reloaded record answers with this
    // date and isn't stamped anew.
    setDate(*current, legacy, QStringLiteral("Added Timestamp"));
    PMMovieRepresentationOriginalPtr reloaded = recordAt(QStringLiteral("/media/test/Movies/c.mov"));
    reloaded->loadUserSettings(current);
    EXPECT_EQ(reloaded->additionDate(), legacy);
    EXPECT_FALSE(loaded->isMoving());

    // A stored NO counts as much as a YES: the flag goes and the duration is measured again.
    PMMovieRepresentationOriginalPtr frames = recordAt(QStringLiteral("/media/test/Movies/d.mov"));
    // The old duration of 12 must give way to 0 even though the flag is false, because the
    // clean-up goes by the presence of the key and not by its value.
    frames->loadUserSettings(platform::Dictionary::make({{QStringLiteral("Plays Frame Images"), false}, {QStringLiteral("Duration"), 12}}));
    EXPECT_FALSE(frames->userSettings()->contains(QStringLiteral("Plays Frame Images")));
    EXPECT_EQ(frames->userSettings()->value(QStringLiteral("Duration")), Value(0));
}

TEST_F(MovieRecordTest, CounterAndDates)
{
    PMMovieRepresentationOriginalPtr m = recordAt(QStringLiteral("/media/test/Movies/a.mov"));
    // A null number means the record has no counter, which the plain integer from counter() can't
    // express.
    EXPECT_TRUE(m->counterNumber().isNull());
    EXPECT_TRUE(isNeverDate(m->lastPlaybackDate()));

    // On a record without a counter this counts to 1 and also sets the last playback date. The
    // second call, further down, finds the 1 and changes nothing.
    m->incrementCounterOnlyIfNecessary(true);
    EXPECT_EQ(m->counter(), 1u);
    const Date first = m->lastPlaybackDate();
    EXPECT_FALSE(isNeverDate(first));
    // This writes past the record's setters, so the dates it has cached must be dropped by hand on
    // the next line; otherwise the old playback date could still be answered.
    m->userSettings()->setValue(QStringLiteral("Last Playback Timestamp"), 1.0); // long ago
    m->invalidateDates();
    m->incrementCounterOnlyIfNecessary(true);
    EXPECT_EQ(m->counter(), 1u) << "a record played before is left alone";
    EXPECT_EQ(m->lastPlaybackDate(), m->additionDate()) << "a last playback before the addition reads as the addition";
    // The plain increment has no such condition and goes from 1 to 2.
    m->incrementCounter();
    EXPECT_EQ(m->counter(), 2u);
    // Clearing the counter also clears the last playback date, so the two can't contradict each
    // other.
    m->invalidateCounter();
    EXPECT_TRUE(m->counterNumber().isNull());
    EXPECT_TRUE(isNeverDate(m->lastPlaybackDate()));

    // Fuzzy oldest date: the end of the "year" tag's year when earlier.
    m->setValue(QStringLiteral("1990"), QStringLiteral("Year"));
    EXPECT_EQ(m->oldestDate(), m->additionDate());
    PMCachedSettings::determineFuzzyOldestDate = true;
    // Changing the static flag doesn't tell the records, so the date worked out under the former
    // setting has to be dropped here. After that the end of 1990 wins as the earlier date, while
    // the newest date stays the addition.
    m->invalidateFuzzyDates();
    EXPECT_EQ(m->oldestDate(), dateWithEndOfYear(1990));
    EXPECT_EQ(m->newestDate(), m->additionDate());
    // The year is the tag's leading number, whatever follows it.
    const struct {
        const char* tag;
        long year; // 0: no oldest date from the tag
    } years[] = {{"1990, 1991", 1990}, {"1990s", 1990}, {"1990-05-04", 1990}, {" 1985", 1985}, {"circa 1990", 0}, {"", 0}};
    for (const auto& y : years) {
        SCOPED_TRACE(y.tag);
        m->setValue(QString::fromUtf8(y.tag), QStringLiteral("Year"));
        m->invalidateFuzzyDates();
        EXPECT_EQ(m->oldestDate(), y.year ? dateWithEndOfYear(y.year) : m->additionDate());
        EXPECT_EQ(m->valueForListID(QStringLiteral("GroupListOldestDate"), true).isNull(), y.year != 0);
    }
}

TEST_F(MovieRecordTest, PlaybackPositionBoundaries)
{
    PMMovieRepresentationOriginalPtr m = recordAt(QStringLiteral("/media/test/Movies/a.mov"));
    struct Case {
        double stoppedAt;
        qint64 duration;
        bool kept;
    };
    // The position counts in whole seconds, at least one, and has to lie below the duration minus
    // two. For 600 the limit is 598; for 3 it is 1, so even 2 is too late.
    const Case cases[] = {
        {300, 600, true},   // in the middle
        {599, 600, false},  // 599 is not below 598
        {597.4, 600, true}, // rounds to 597
        {0.05, 600, false}, // within the first tenth of a second
        {0.4, 600, true},   // a part of a second counts as one
        {1.0, 600, true},
        {2, 3, false},      // a clip of three seconds has no middle
    };
    for (const Case& c : cases) {
        // An old position is put in first, so that a rejected one is seen to remove the entry and
        // not just to leave it unwritten.
        m->userSettings()->setValue(QStringLiteral("Last Playback: Position"), 42.0);
        m->savePlaybackPosition(c.stoppedAt, c.duration);
        EXPECT_EQ(m->userSettings()->contains(QStringLiteral("Last Playback: Position")), c.kept) << c.stoppedAt << " of " << c.duration;
        // Rounding serves the decision alone: for 597.4 the restored position is 597.4, not 597. A
        // rejected position restores as 0.
        EXPECT_EQ(m->restorePlaybackPosition(c.duration), c.kept ? c.stoppedAt : 0.0) << c.stoppedAt << " of " << c.duration;
    }

    // An unknown duration leaves the stored position alone.
    m->savePlaybackPosition(300, 600);
    m->savePlaybackPosition(10, 0);
    EXPECT_EQ(doubleValueOfObjectForKey(m->userSettings(), QStringLiteral("Last Playback: Position")), 300.0);

    // Three days old: too old with the default limit, unless asked to resume regardless once.
    setDate(*m->userSettings(), Date{Date::now().secondsSince1970 - 3 * 86400}, QStringLiteral("Last Playback: Timestamp"));
    EXPECT_EQ(m->restorePlaybackPosition(600), 0.0);
    // This stores 120 and lifts the age limit for a single restore. The old timestamp stays as it
    // is, which is why the second restore gives 0 again.
    m->goToTimestamp(120, false);
    EXPECT_EQ(m->restorePlaybackPosition(600), 120.0);
    EXPECT_EQ(m->restorePlaybackPosition(600), 0.0) << "resuming regardless works once";
    // A limit of 0 turns the age check off. That 120 comes back shows that the refused restores
    // did not delete the stored position.
    setDefault(QStringLiteral("Resume: Timestamp Limit"), 0);
    EXPECT_EQ(m->restorePlaybackPosition(600), 120.0);
    setDefault(QStringLiteral("Resume: Duration Threshold"), 900);
    EXPECT_EQ(m->restorePlaybackPosition(600), 0.0) << "shorter than the threshold";
}

TEST_F(MovieRecordTest, PixelSizes)
{
    PMMovieRepresentationOriginalPtr movie = recordAt(QStringLiteral("/media/test/Movies/a.mov"));
    movie->userSettings()->setValue(QStringLiteral("Asset Size"), QStringLiteral("{1920, 1080}"));
    // The sign stands between two narrow six-per-em spaces (U+2006), not ordinary blanks, so a
    // comparison with typed spaces would fail.
    EXPECT_EQ(movie->assetSizeDescription(), QStringLiteral("1920\u2006×\u20061080"));
    EXPECT_EQ(movie->valueForListID(QStringLiteral("GroupListWidth"), false), Value(QStringLiteral("1920")));
    // A quarter turn swaps width and height in the answer, 1920 by 1080 becoming 1080 by 1920,
    // while the stored string keeps the unturned size.
    movie->userSettings()->setValue(QStringLiteral("Angle"), 90);
    EXPECT_EQ(movie->assetSizeIfCached(true), QSizeF(1080, 1920));
    EXPECT_EQ(movie->userSettings()->value(QStringLiteral("Asset Size")), Value(QStringLiteral("{1920, 1080}"))) << "a movie keeps its own size";
    // The ratio is height over width and is applied after the turn: the width stays 1080 and the
    // height becomes 1080 × 0.5 = 540.
    movie->userSettings()->setValue(QStringLiteral("Aspect Ratio"), 0.5);
    EXPECT_EQ(movie->assetSizeIfCached(true), QSizeF(1080, 540));

    // A still picture stores the size it shows.
    const QString dir = testsupport::makeTempDir();
    // The picture has to exist on disk because no size is stored for it: passing false below lets
    // the record measure the file.
    QImage image(40, 20, QImage::Format_RGB32);
    image.fill(Qt::red);
    ASSERT_TRUE(image.save(dir + QStringLiteral("/p.png")));
    PMMovieRepresentationOriginalPtr still = recordAt(dir + QStringLiteral("/p.png"));
    still->userSettings()->setValue(QStringLiteral("Angle"), 90);
    // The file is 40 by 20, and the angle of 90 turns that into 20 by 40. Unlike a movie, the
    // still stores the turned size, so turning a stored size once more would be wrong.
    EXPECT_EQ(still->assetSizeIfCached(false), QSizeF(20, 40));
    EXPECT_EQ(still->userSettings()->value(QStringLiteral("Asset Size")), Value(QStringLiteral("{20, 40}")));
}

TEST_F(MovieRecordTest, DisplayNamesAndRenames)
{
    PMMovieRepresentationOriginalPtr m = recordAt(QStringLiteral("/media/test/Movies/Trip.mov"));
    struct Case {
        const char* name; // "Name" setting, empty for none
        bool showExtensions;
        const char* shown;
    };
    // The extension is added only where the name lacks it. "Holiday" becomes "Holiday.mov", but
    // "Holiday.MOV" keeps its own spelling, as the comparison with the file's extension ignores
    // case.
    const Case cases[] = {
        {"", false, "Trip"},
        {"", true, "Trip.mov"},
        {"Holiday.MOV", false, "Holiday"},
        {"Holiday.MOV", true, "Holiday.MOV"},
        {"Holiday", true, "Holiday.mov"},
    };
    for (const Case& c : cases) {
        setDefault(QStringLiteral("Show File Extensions"), c.showExtensions);
        // An empty name becomes a null value, which removes the entry. As this bypasses
        // setDisplayName, the cached name has to be invalidated before it is read.
        setOrRemoveObject(*m->userSettings(), *c.name ? Value(QString::fromUtf8(c.name)) : Value(), QStringLiteral("Name"));
        m->invalidateDisplayNameRecursively();
        EXPECT_EQ(m->displayName(), QString::fromUtf8(c.shown)) << c.name << " " << c.showExtensions;
    }
    setDefault(QStringLiteral("Show File Extensions"), false);
    m->userSettings()->remove(QStringLiteral("Name"));
    m->invalidateDisplayNameRecursively();
    // Without a name of its own the record shows its file name, so putting it in front of the
    // location would only repeat it.
    EXPECT_EQ(m->readableLocationPrefixedByDisplayNameIfDifferent(), m->readableLocation());

    // The first rename records the former name; later ones keep it.
    setDefault(QStringLiteral("Original Name Tag"), QStringLiteral(" Former Name "));
    m->setDisplayName(QStringLiteral("Trip"));
    EXPECT_EQ(m->cachedLowercaseValueForLowercaseTag(QStringLiteral("former name")), QString()) << "the same name is no rename";
    m->setDisplayName(QStringLiteral("Holiday"));
    m->setDisplayName(QStringLiteral("Summer"));
    EXPECT_EQ(m->cachedLowercaseValueForLowercaseTag(QStringLiteral("former name")), QStringLiteral("trip"));
    EXPECT_EQ(m->displayName(), QStringLiteral("Summer"));
    EXPECT_EQ(m->readableLocationPrefixedByDisplayNameIfDifferent(), QStringLiteral("Summer — ") + m->readableLocation());
    // A null name removes the entry, and with it the record returns to the name of its file.
    m->setDisplayName(QString());
    EXPECT_FALSE(m->userSettings()->contains(QStringLiteral("Name")));

    // Suggested file names are safe.
    m->setDisplayName(QStringLiteral("a/b: c"));
    // The slash becomes a bar, the colon is dropped, and the file's own extension is added.
    EXPECT_EQ(m->suggestedFilename(), QStringLiteral("a|b c.mov"));
    // A stored file name takes precedence over the one built from the display name and is returned
    // as it stands.
    m->userSettings()->setValue(QStringLiteral("Auto-Filename"), QStringLiteral("Chosen.mov"));
    EXPECT_EQ(m->suggestedFilename(), QStringLiteral("Chosen.mov"));

    // File name extensions with a blank are none.
    EXPECT_EQ(recordAt(QStringLiteral("/tmp/x/Report v1. final"))->filenameExtension(), QString());
    EXPECT_EQ(recordAt(QStringLiteral("/tmp/x/.hidden"))->filenameExtension(), QString());
}

TEST_F(MovieRecordTest, ALocalFilesNameComesFromItsPathWithoutAURL)
{
    setDefault(QStringLiteral("Show File Extensions"), true);
    struct Case {
        const char* path;
        const char* shown;
    };
    const Case cases[] = {
        {"/media/test/Movies/Trip.mov", "Trip.mov"},
        {"/media/test/100%25 Nuts.mov", "100%25 Nuts.mov"}, // the file's own characters, never decoded
        {"/media/test/Ærø 東京.gif", "Ærø 東京.gif"},
    };
    for (const Case& c : cases) {
        // Made from a path, as a library's load makes its records.
        auto m = std::make_shared<PMMovieRepresentationOriginal>(QString::fromUtf8(c.path));
        EXPECT_EQ(m->displayName(), QString::fromUtf8(c.shown)) << c.path;
        // Cutting at the first dot gives the right expectation because each of these names has
        // exactly one.
        EXPECT_EQ(m->displayNameWithExtension(false), QString::fromUtf8(c.shown).section(u'.', 0, 0)) << c.path;
        // A load names every record: a URL made for the name would stay with each.
        EXPECT_FALSE(m->m_hasURL) << c.path;
    }
    // A record of a remote URL is named by its URL's decoded last part.
    PMMovieRepresentationOriginalPtr remote = PMMovieRepresentationOriginal::movieRepresentationWithURL(QUrl(QStringLiteral("http://example.test/a%20b.mov")));
    EXPECT_EQ(remote->displayName(), QStringLiteral("a b.mov"));
    setDefault(QStringLiteral("Show File Extensions"), false);
}

TEST_F(MovieRecordTest, ToolTipTruncation)
{
    QString manyNames;
    QStringList names;
    for (int i = 0; i < 60; ++i)
        names << QStringLiteral("Person %1").arg(i, 2, 10, QLatin1Char('0')); // 9 characters each
    manyNames = names.join(QStringLiteral(", "));
    const QString longWords = QString(QStringLiteral("word ")).repeated(150).trimmed();
    const QString oneBlock = QString(600, u'x');

    struct Case {
        QString value;
        qsizetype threshold;
        QString expected;
    };
    QStringList fitting;
    qsizetype length = 0;
    for (const QString& n : names) {
        // Works out the expected list by the same rule: each name takes 9 characters plus 2 for
        // the separator. After 45 names the length is 495, and another 11 would make 506, so
        // "Person 44" is the last one.
        if (length + n.size() + 2 > 500)
            break;
        length += n.size() + 2;
        fitting << n;
    }
    // A list is cut between entries and the ellipsis stands as its last entry. Running text is cut
    // at the last blank within the limit, here leaving 100 words. A block without blanks is cut at
    // exactly 500 characters. A threshold of 0 switches truncation off.
    const Case cases[] = {
        {QStringLiteral("short"), 500, QStringLiteral("short")},
        {manyNames, 500, (fitting + QStringList{QStringLiteral("…")}).join(QStringLiteral(", "))},
        {longWords, 500, longWords.left(500).left(longWords.left(500).lastIndexOf(u' ')) + QStringLiteral(" …")},
        {oneBlock, 500, QString(500, u'x') + QStringLiteral("…")},
        {oneBlock, 0, oneBlock},
    };
    for (const Case& c : cases) {
        setDefault(QStringLiteral("Tool Tips: Truncation Threshold"), (long long)c.threshold);
        PMMovieRepresentationOriginalPtr m = recordAt(QStringLiteral("/media/test/Movies/Trip.mov"));
        m->setValue(c.value, QStringLiteral("Cast"));
        const QStringList lines = m->toolTip().split(u'\n');
        // Stops the test here if the tool tip is too short, because reading the third line below
        // would go past the end of the list.
        ASSERT_GE(lines.size(), 3);
        EXPECT_EQ(lines.at(0), QStringLiteral("Trip"));
        EXPECT_EQ(lines.at(2), QStringLiteral("• Cast: ") + c.expected) << c.value.left(20).toStdString() << " " << c.threshold;
    }

    PMMovieRepresentationOriginalPtr missing = recordAt(QStringLiteral("/media/test/Movies/Gone.mov"));
    // The path of a missing file comes last in the tool tip, set off by an empty line.
    missing->setMissing(true, false);
    EXPECT_TRUE(missing->toolTip().endsWith(QStringLiteral("\n\nMissing: /media/test/Movies/Gone.mov")));
}

TEST_F(MovieRecordTest, RatingAndTextSearch)
{
    struct Case {
        const char* search;
        int rating;
        bool match;
    };
    // Stars alone ask for exactly that rating. A plus includes the rating itself and what is above
    // it, but a minus does not include it: "***-" finds 2 and 0, not 3.
    const Case cases[] = {
        {"***", 3, true}, {"***", 4, false}, {"***", 2, false}, {"***+", 3, true}, {"***+", 5, true},
        {"***+", 2, false}, {"***-", 2, true}, {"***-", 3, false}, {"***-", 0, true}, {"*", 1, true},
    };
    for (const Case& c : cases) {
        PMMovieRepresentationOriginalPtr m = recordAt(QStringLiteral("/media/test/Movies/Trip.mov"));
        m->setRating(c.rating);
        EXPECT_EQ(m->isMatchForSearchString(QString::fromUtf8(c.search), false, true, false), c.match) << c.search << " rating " << c.rating;
    }

    PMMovieRepresentationOriginalPtr m = recordAt(QStringLiteral("/media/test/Movies/Trip.mov"));
    m->setValue(QStringLiteral("Alice, Bob"), QStringLiteral("Cast"));
    m->userSettings()->setValue(QStringLiteral("Original URL"), QStringLiteral("https://example.org/clip"));
    // The three flags choose where to look: the name, then the tags, then the locations. Case is
    // ignored, so "TRIP" finds "Trip".
    EXPECT_TRUE(m->isMatchForSearchString(QStringLiteral("TRIP"), true, false, false));
    EXPECT_TRUE(m->isMatchForSearchString(QStringLiteral("bob"), false, true, false));
    // The name of a tag matches as well as its value.
    EXPECT_TRUE(m->isMatchForSearchString(QStringLiteral("cast"), false, true, false));
    // "Bob" stands only in a tag, so searching name and locations finds nothing.
    EXPECT_FALSE(m->isMatchForSearchString(QStringLiteral("bob"), true, false, true));
    // Locations cover both the stored original URL and the file's path.
    EXPECT_TRUE(m->isMatchForSearchString(QStringLiteral("example.org"), false, false, true));
    EXPECT_TRUE(m->isMatchForSearchString(QStringLiteral("movies/"), false, false, true));

    EXPECT_TRUE(m->isMatchForIdentifiers({m->uniqueLibraryID()}));
    m->setSeriesID(QStringLiteral("S"), 1);
    // An identifier ending in a colon matches through the series prefix, so one entry finds the
    // whole series.
    EXPECT_TRUE(m->isMatchForIdentifiers({QStringLiteral("S:")}));
}

TEST_F(MovieRecordTest, ListColumns)
{
    QStringList ids;
    PMMovieRepresentationPrototype::valueLabelsByListIDForSeries(false, &ids);
    EXPECT_FALSE(ids.contains(QStringLiteral("GroupListOldestDate")));
    PMCachedSettings::determineFuzzyOldestDate = true;
    // Emptied first, so that the positions compared below are those of the second call alone.
    ids.clear();
    const platform::DictionaryPtr labels = PMMovieRepresentationPrototype::valueLabelsByListIDForSeries(true, &ids);
    // The optional column has its fixed place directly in front of the creation date.
    EXPECT_EQ(ids.indexOf(QStringLiteral("GroupListOldestDate")), ids.indexOf(QStringLiteral("GroupListCreationDate")) - 1);
    EXPECT_EQ(labels->value(QStringLiteral("GroupListDate")), Value(QStringLiteral("Last Added")));
    PMCachedSettings::determineFuzzyOldestDate = false;

    PMMovieRepresentationOriginalPtr m = recordAt(QStringLiteral("/media/test/Movies/Trip.mov"));
    m->setDuration(3725);
    m->setValue(QStringLiteral("Drama"), QStringLiteral("Genre"));
    // With false the value is the text to show: 3725 seconds are one hour, 2 × 60 and 5 seconds,
    // hence "1:02:05". With true, as for the counter, it is a plain value, and a missing counter
    // gives 0.
    EXPECT_EQ(m->valueForListID(QStringLiteral("GroupListTime"), false), Value(QStringLiteral("1:02:05")));
    EXPECT_EQ(m->valueForListID(QStringLiteral("GroupListCounter"), true), Value(0));
    // The part after the colon is the lowercase tag name, yet the value comes back in its original
    // spelling.
    EXPECT_EQ(m->valueForListID(QStringLiteral("AccessoryTagListName: genre"), false), Value(QStringLiteral("Drama")));
    EXPECT_TRUE(m->valueForListID(QStringLiteral("GroupListPlaybackDate"), false).isNull());
    m->setDuration(0);
    EXPECT_EQ(m->valueForListID(QStringLiteral("GroupListTime"), false), Value(QStringLiteral("-")));
}

TEST_F(MovieRecordTest, GettersAreSafeFromSeveralThreads)
{
    // The sort engine warms these from several threads at once, through originals and
    // proxies alike; the records must answer the same as on the main thread.
    PMCachedSettings::determineFuzzyOldestDate = true;
    std::vector<PMMovieRepresentationOriginalPtr> originals;
    std::vector<std::shared_ptr<PMMovieRepresentationPrototype>> records;
    for (int i = 0; i < 200; ++i) {
        auto m = recordAt(QStringLiteral("/media/test/Movies/Clip %1.mov").arg(i));
        // The years run from 1980 to 2009, all earlier than the addition just stamped, so each
        // oldest date has to come from the tag.
        m->setValue(QString::number(1980 + i % 30), QStringLiteral("Year"));
        m->setValue(QStringLiteral("B, A"), QStringLiteral("Cast"));
        m->setSeriesID(QStringLiteral("S%1").arg(i % 7), std::uint64_t(i));
        // Drops the dates, so that the threads have to work them out at the same time instead of
        // finding them ready.
        m->invalidateDates();
        originals.push_back(m);
        // Each original goes in together with two proxies, so different threads reach the same
        // original through different objects. That makes 600 records.
        records.push_back(m);
        records.push_back(m->proxy());
        records.push_back(m->fanOutProxy());
    }
    std::vector<std::thread> threads;
    std::atomic<int> mismatches{0};
    for (int t = 0; t < 6; ++t)
        threads.emplace_back([&, t] {
            for (size_t i = 0; i < records.size(); ++i) {
                // As 7 and 600 share no factor, each thread visits every record once. The offset
                // of 13 per thread makes them start at different places and meet in varying order.
                // Another record count divisible by 7 would leave records out.
                PMMovieRepresentationPrototype& r = *records[(i * 7 + size_t(t) * 13) % records.size()];
                // The results are dropped; the calls are there to fill and read the same caches
                // concurrently.
                r.displayName();
                r.sortName();
                r.seriesSortName();
                r.oldestDate();
                r.newestDate();
                r.lastPlaybackDate();
                r.additionDate();
                r.counter();
                r.rating();
                r.duration();
                r.cachedLowercaseValuesForLowercaseTag(QStringLiteral("cast"));
                r.cachedSubdivisionTags();
                if (r.cachedLowercaseValueForLowercaseTag(QStringLiteral("cast")) != QStringLiteral("b, a"))
                    ++mismatches;
            }
        });
    // The threads use local variables by reference, so they must have ended before the results are
    // read and those variables go.
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(mismatches, 0);
    for (const auto& m : originals)
        EXPECT_EQ(m->oldestDate(), dateWithEndOfYear(m->cachedLowercaseValueForLowercaseTag(QStringLiteral("year")).toLong()));
}

TEST_F(MovieRecordTest, RotationAndFlip)
{
    struct Case {
        int from;
        int by;
        int to;
    };
    // A quarter turn from a slanted angle goes to the next multiple of 90 in that direction: 30
    // becomes 90 or 0, not 120 or -60. Other turns are simply added. The result is brought into 0
    // to 359, so -450 becomes 270.
    const Case cases[] = {{0, 90, 90}, {30, 90, 90}, {30, -90, 0}, {0, -90, 270}, {270, 90, 0}, {0, 720, 0}, {10, 5, 15}, {0, -450, 270}};
    PMMovieRepresentationOriginalPtr m = recordAt(QStringLiteral("/media/test/Movies/a.mov"));
    platform::DictionaryPtr s = m->userSettings();
    for (const Case& c : cases) {
        setOrRemoveObject(*s, c.from ? Value(c.from) : Value(), QStringLiteral("Angle"));
        // Visible area and aspect ratio are put back for every case, because each rotation has to
        // remove them, even one of 720 that ends at the same angle.
        s->setValue(QStringLiteral("Visible Area"), platform::Dictionary::make({{QStringLiteral("x"), 0.1}, {QStringLiteral("w"), 0.5}}));
        s->setValue(QStringLiteral("Aspect Ratio"), 2.0);
        // Turning through a proxy while checking the original shows that the change is passed on.
        m->proxy()->rotateByAngle(c.by);
        EXPECT_EQ(m->angle(), c.to) << c.from << " by " << c.by;
        EXPECT_EQ(s->contains(QStringLiteral("Angle")), c.to != 0) << "no angle 0 is stored";
        EXPECT_FALSE(s->contains(QStringLiteral("Visible Area")) || s->contains(QStringLiteral("Aspect Ratio")));
    }

    s->setValue(QStringLiteral("Visible Area"), platform::Dictionary::make({{QStringLiteral("x"), 0.1}, {QStringLiteral("w"), 0.5}}));
    m->setFlippedHorizontally(true);
    EXPECT_TRUE(m->isFlippedHorizontally());
    // The area is mirrored within a width of 1: the new x is 1 - 0.1 - 0.5 = 0.4. Mirroring a
    // second time would bring back 0.1.
    EXPECT_DOUBLE_EQ(doubleValueOfObjectForKey(s->value(QStringLiteral("Visible Area")).dictionary(), QStringLiteral("x")), 0.4);
    m->setFlippedHorizontally(true); // unchanged: not mirrored again
    EXPECT_DOUBLE_EQ(doubleValueOfObjectForKey(s->value(QStringLiteral("Visible Area")).dictionary(), QStringLiteral("x")), 0.4);

    EXPECT_FALSE(m->isConsideredStillImage());
    // The extension decides whatever its case, and a path without one is no still image.
    EXPECT_TRUE(recordAt(QStringLiteral("/media/test/p.JPG"))->isConsideredStillImage());
    EXPECT_FALSE(recordAt(QStringLiteral("/media/test/noextension"))->isConsideredStillImage());
}

TEST_F(MovieRecordTest, TheMovieObjectAndFrameImages)
{
    PMMovieRepresentationServices& services = PMMovieRepresentationServices::shared();
    // The services are shared by the whole process. The hooks set below refer to local variables,
    // so this copy has to be put back before the test ends.
    const auto oldServices = services;
    std::vector<double> libraryUpdates;
    int previewUpdates = 0, positionsSaved = 0;
    services.updateLibraryAfterDelay = [&](double delay) { libraryUpdates.push_back(delay); };
    // Counts the call and then returns true, by way of the comma operator.
    services.updatePreviewForMovieRepresentation = [&](PMMovieRepresentationPrototype&) { return ++previewUpdates, true; };
    services.savePlaybackPosition = [&](PMMovieRepresentationPrototype&) { ++positionsSaved; };

    // Made once, kept, shared with proxies, told of quarter turns, released by clearMovie.
    PMMovieRepresentationOriginalPtr m = recordAt(QStringLiteral("/media/test/Movies/a.mov"));
    const std::shared_ptr<class PMMovie> movie = m->movie();
    ASSERT_TRUE(movie);
    EXPECT_EQ(m->proxy()->movie(), movie);
    EXPECT_FALSE(movie->rotatesNaturalSize());
    m->rotateByAngle(90);
    // The movie object is told whether width and height are swapped: yes at 90 degrees, no longer
    // at 180.
    EXPECT_TRUE(movie->rotatesNaturalSize());
    m->rotateByAngle(90);
    EXPECT_FALSE(movie->rotatesNaturalSize());
    // Releasing the movie saves the playback position first. The local pointer still holds the old
    // object, so the new one can't have the same address and the comparison is reliable.
    m->clearMovie();
    EXPECT_EQ(positionsSaved, 1);
    EXPECT_NE(m->movie(), movie);

    // A still image played with others as frames forgets them when its movie goes.
    PMMovieRepresentationOriginalPtr still = recordAt(QStringLiteral("/media/test/p1.png"));
    still->setDuration(3);
    // Setting the list also stores the frame image flag, which is the entry that a later load
    // cleans up.
    still->setFrameImageMovieRepresentations(std::make_shared<const PMMovieRepresentationPrototype::FrameImageMovieRepresentations>(
        PMMovieRepresentationPrototype::FrameImageMovieRepresentations{{QUrl::fromLocalFile(QStringLiteral("/media/test/p2.png")), QStringLiteral("P2")}}));
    EXPECT_TRUE(boolValueOfObjectForKey(still->userSettings(), QStringLiteral("Plays Frame Images")));
    ASSERT_TRUE(still->movie());
    // Clearing through the proxy reaches the original. It drops the list and the flag, resets the
    // duration to 0, refreshes the preview once and asks for one library update after a second.
    still->proxy()->clearMovie();
    EXPECT_FALSE(still->frameImageMovieRepresentations());
    EXPECT_FALSE(still->userSettings()->contains(QStringLiteral("Plays Frame Images")));
    EXPECT_EQ(still->durationIfCached(true), 0);
    EXPECT_EQ(previewUpdates, 1);
    EXPECT_EQ(libraryUpdates, std::vector<double>{1.0});
    EXPECT_EQ(positionsSaved, 1); // no position for frame images
    services = oldServices;
}

TEST_F(MovieRecordTest, AutomaticNamesRecordTheFormerNameOnce)
{
    PMCachedSettings::determineNamesAutomatically = true;
    // Stands in for the naming rule: the upper-case title makes it plain that a name came from the
    // hook and not from the file or the settings.
    PMMovieRepresentationServices::shared().tagBasedDisplayName = [](PMMovieRepresentationPrototype& r) {
        return r.cachedLowercaseValueForLowercaseTag(QStringLiteral("title")).toUpper();
    };
    setDefault(QStringLiteral("Original Name Tag"), QStringLiteral("Former"));
    PMMovieRepresentationOriginalPtr m = recordAt(QStringLiteral("/media/test/Movies/Trip.mov"));
    m->userSettings()->setValue(QStringLiteral("Name"), QStringLiteral("Typed"));
    m->setValue(QStringLiteral("Sea"), QStringLiteral("Title"));
    // Reading the name does the moving: "Typed" goes into the former name tag and its entry is
    // removed. The check of the settings therefore has to come after this call.
    EXPECT_EQ(m->displayName(), QStringLiteral("SEA"));
    EXPECT_FALSE(m->userSettings()->contains(QStringLiteral("Name"))) << "automatic names store no name";
    EXPECT_EQ(m->cachedLowercaseValueForLowercaseTag(QStringLiteral("former")), QStringLiteral("typed"));
    // Changing a tag is enough to renew the automatic name; no explicit invalidation is needed.
    m->setValue(QStringLiteral("Lake"), QStringLiteral("Title"));
    EXPECT_EQ(m->displayName(), QStringLiteral("LAKE"));
    EXPECT_EQ(m->cachedLowercaseValueForLowercaseTag(QStringLiteral("former")), QStringLiteral("typed")) << "the first name is kept";
    EXPECT_EQ(m->suggestedFilename(), QStringLiteral("LAKE.mov"));

    // Without a name from tags the record is "?".
    PMMovieRepresentationOriginalPtr untitled = recordAt(QStringLiteral("/media/test/Movies/Plain.mov"));
    EXPECT_EQ(untitled->displayName(), QStringLiteral("?"));
    PMMovieRepresentationServices::shared().tagBasedDisplayName = nullptr;
}

// A name read on a worker while the main thread renames the record serves that reading
// only: neither the name nor a search text made from it stays cached, so the next reading
// (and a search) finds the new name.
TEST_F(MovieRecordTest, ANameMadeWhileTheRecordIsRenamedIsNotKept)
{
    PMCachedSettings::determineNamesAutomatically = true;
    QString title = QStringLiteral("Sea");
    bool renameOnce = true;
    PMMovieRepresentationServices::shared().tagBasedDisplayName = [&](PMMovieRepresentationPrototype& r) {
        // The title is read before the rename below, so this call returns the outdated "Sea", just
        // as a slow worker would.
        const QString made = title;
        // The exchange yields true on the first call alone, so the rename happens once. Joining at
        // once makes the order certain. It also means the name must not be made under a lock that
        // the invalidation needs, or both threads would wait for ever.
        if (std::exchange(renameOnce, false))
            std::thread([&] {
                title = QStringLiteral("Lake");
                r.invalidateDisplayNameRecursively();
            }).join();
        return made;
    };
    PMMovieRepresentationOriginalPtr m = recordAt(QStringLiteral("/media/test/Movies/Trip.mov"));
    {
        PMSideEffectFreeGetters worker; // as a worker reads: the reading changes nothing
        EXPECT_EQ(m->displayName(), QStringLiteral("Sea"));
        // Had the first reading been cached, this would still be "Sea".
        EXPECT_EQ(m->displayName(), QStringLiteral("Lake"));
        EXPECT_TRUE(m->isMatchForSearchString(QStringLiteral("lake"), true, false, false));
    }
    PMMovieRepresentationServices::shared().tagBasedDisplayName = nullptr;
}

TEST_F(MovieRecordTest, GettersInASideEffectFreeScopeChangeNothing)
{
    PMMovieRepresentationOriginalPtr m = recordAt(QStringLiteral("/media/test/Movies/a.mov"));
    // Without the stamp, additionDate would normally write a new one, so the scope below has
    // something to prevent.
    m->userSettings()->remove(QStringLiteral("Added Timestamp"));
    m->invalidateDates();
    setDefault(QStringLiteral("Import Metadata: Internal"), true);
    // With import switched on and a tag to look for, cachedTags would have cause to read the
    // file's metadata; within the scope it must not even try.
    PMMovieRepresentationServices::shared().importTagNames = [] { return QStringList{QStringLiteral("Album")}; };
    // A deep copy, since the live dictionary would change along with the record and the comparison
    // at the end would prove nothing.
    const platform::DictionaryPtr before = deeplyMutableCopy(m->userSettings());
    {
        PMSideEffectFreeGetters pure;
        EXPECT_FALSE(PMRecordGettersMayChangeRecords());
        // -1 means the duration is not known. Outside such a scope a measurement could be started,
        // so the next line checks that none is running.
        EXPECT_EQ(m->duration(), -1);
        EXPECT_FALSE(PMIsDurationComputationInFlight(m->uniqueLibraryID()));
        m->additionDate();
        m->creationDate();
        m->cachedTags();
        m->displayName();
        EXPECT_FALSE(m->hasAttemptedToCacheRawFileMetadataTagsAtLeastOnce());
    }
    // The permission returns when the scope object is destroyed.
    EXPECT_TRUE(PMRecordGettersMayChangeRecords());
    // Wrapped as values, the dictionaries are compared by content, which is needed because the
    // copy is a separate object.
    EXPECT_EQ(Value(m->userSettings()), Value(before));
    PMMovieRepresentationServices::shared().importTagNames = nullptr;
}
