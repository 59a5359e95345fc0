// Merging duplicates and sequences, splitting bundles, and the metadata CSV read back by
// a spreadsheet's reader (python's csv module).
#include "library/maintenance/FilesFixture.h"
#include "library/maintenance/PMLibraryLifecycle.h"
#include "library/maintenance/PMNameBatches.h"

#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QTimer>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QApplication>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMessageBox>

using platform::Array;
using platform::Value;

namespace {

// Each test puts real files and records into a temporary library folder, runs a command through
// c() and compares the records, the files on disk, the alert titles, the beeps and the number of
// index saves. A merge takes two steps: mergeableMovieRepresentations turns a selection into
// something mergeable or refuses it, and mergeSequence asks the user and carries it out. Alerts
// pile up in m_alerts and their answers come from m_answers, so a test that runs several commands
// resets them in between. The export tests compare parsed cells with the records' values, and
// those that change TZ call tzset right after.
class MergeTest : public FilesTest {
protected:
    // Builds what a search for duplicates would put in a selection: the record's proxy, loaded
    // with the IDs of the whole group. Callers include the record's own ID in the list. The cast
    // is unchecked, so searchResultProxy() has to return this proxy type.
    static Value duplicateResult(const PMMovieRepresentationOriginalPtr& m, const QStringList& ids)
    {
        auto proxy = std::static_pointer_cast<PMMovieRepresentationSearchResultProxy>(m->searchResultProxy());
        auto list = Array::make();
        for (const QString& id : ids)
            list->append(Value(id));
        proxy->setDuplicateIDs(list);
        return Value(std::static_pointer_cast<platform::Object>(proxy));
    }
    // The files below the library folder, without the index that merges and splits save.
    QStringList movieFiles() const
    {
        // The paths are relative to the library folder and the tests compare them in order. Only
        // files are listed, so an empty folder does not show up.
        QStringList files = filesBelow(m_library);
        files.removeIf([](const QString& f) { return f.startsWith(QLatin1String("Pellis.library/")); });
        return files;
    }
};

TEST_F(MergeTest, DuplicatesMergeIntoTheRevenantKeepingTheirMetadata)
{
    // Only this record has a file on disk. The other is a bare record marked as missing, so the
    // merge has a clear survivor.
    const auto present = fileMovie(m_library + QStringLiteral("/a.mov"));
    const auto missing = movie(QStringLiteral("a copy"));
    missing->setMissing(true, false);
    // Each record holds the better value for some field, so keeping one side whole would fail. The
    // earlier addition date wins (1000 over 2000), the later playback date (9000 over 5000) and
    // the higher rating (4 over 2).
    present->setAdditionDate(platform::Date{2000});
    missing->setAdditionDate(platform::Date{1000});
    present->setLastPlaybackDate(platform::Date{5000});
    for (int i = 0; i < 3; ++i)
        missing->incrementCounter();
    // Set after the counting, so that 9000 stands whatever incrementCounter does to the playback
    // date.
    missing->setLastPlaybackDate(platform::Date{9000});
    present->setRating(2);
    missing->setRating(4);
    missing->setValue(QStringLiteral("Drama, Crime"), QStringLiteral("Genre"));
    const auto movies = library({v(present), v(missing)});
    const QStringList ids = {present->uniqueLibraryID(), missing->uniqueLibraryID()};
    // Both results name the same two IDs. They have to collapse into one set, or the same pair
    // would be merged twice.
    const auto selection = items({duplicateResult(present, ids), duplicateResult(missing, ids)});
    const auto sets = c().mergeableMovieRepresentations(selection);
    ASSERT_TRUE(sets);
    ASSERT_EQ(sets->count(), 1);
    EXPECT_TRUE(c().mergeSequence(Value(sets)));
    // mergeSequence serves duplicates and sequences alike; the alert title shows which way it
    // went.
    EXPECT_EQ(alertTitles(), QStringList{QStringLiteral("Merge duplicate references?")});
    EXPECT_EQ(names(movies->rawChildren()), QStringList{QStringLiteral("a")});
    EXPECT_EQ(present->additionDate().secondsSince1970, 1000);
    EXPECT_EQ(present->lastPlaybackDate().secondsSince1970, 9000);
    // The survivor was never counted itself, so 3 comes from the record that goes away.
    EXPECT_EQ(present->counter(), 3u);
    EXPECT_EQ(present->rating(), 4);
    // The tag was set as one string, "Drama, Crime", and is cached as two values split at the
    // comma.
    EXPECT_EQ(present->cachedLowercaseValuesForLowercaseTag(QStringLiteral("genre")).size(), 2);
    // Merging duplicates joins records only: the file keeps its place and no bundle is made.
    EXPECT_TRUE(exists(m_library + QStringLiteral("/a.mov")));
}

TEST_F(MergeTest, WhatCanMergeAsASequence)
{
    const auto a = fileMovie(m_library + QStringLiteral("/Trip 1.mov"));
    const auto b = fileMovie(m_library + QStringLiteral("/Trip 2.mov"));
    library({v(a), v(b)});
    // A second record for the same file. Two records of one path are not two parts, so the pair is
    // refused below.
    const auto same = PMMovieRepresentationOriginal::movieRepresentationWithPath(a->path());
    // A duplicate-search result with a plain record can only be a sequence.
    const auto mixed = c().mergeableMovieRepresentations(items({duplicateResult(a, {a->uniqueLibraryID(), b->uniqueLibraryID()}), v(b)}));
    ASSERT_TRUE(mixed);
    // The proxy has been replaced by a plain record, since a sequence is built from the records
    // themselves and not from search results.
    EXPECT_TRUE(PMMovie(mixed->at(0)) && !PMMovie(mixed->at(0))->isSearchResultProxy());
    EXPECT_FALSE(c().mergeableMovieRepresentations(items({v(a), v(same)})));
    EXPECT_FALSE(c().mergeableMovieRepresentations(items({v(a)})));
    // Only a bundle splits, whatever the command is handed.
    const int beeps = platform::beepCount();
    // Asking is silent and only the command beeps: the count taken before both calls rises by
    // exactly one.
    EXPECT_FALSE(c().splittableMovieRepresentation(items({v(a)})));
    EXPECT_FALSE(c().splitSequence(v(a)));
    EXPECT_EQ(platform::beepCount(), beeps + 1);
    EXPECT_EQ(movieFiles(), (QStringList{QStringLiteral("Trip 1.mov"), QStringLiteral("Trip 2.mov")}));
}

TEST_F(MergeTest, SerializedPartsAreNumberedInTheGivenOrderAndTheBundleNameIsFree)
{
    // With this default on, parts are renamed to the bundle's base name and a number.
    // AFailedMergeLeavesEveryFileWithItsRecord leaves it alone, and there the part keeps its own
    // file name.
    setDefault(QStringLiteral("Serialize"), Value(true));
    // Occupies the natural bundle name, so the merge has to fall back to "Show 1.mseq". The parts
    // inside are still called "Show.1.mov" and so on, without the extra number.
    QDir().mkpath(m_library + QStringLiteral("/Show.mseq"));
    // The records are handed over as c, a, b, which differs from the order of their names.
    const auto pc = fileMovie(m_library + QStringLiteral("/Show c.mov"));
    const auto pa = fileMovie(m_library + QStringLiteral("/Show a.mov"));
    const auto pb = fileMovie(m_library + QStringLiteral("/Show b.mov"));
    // The rating and the cast sit on different parts, so the bundle has to gather metadata from
    // more than one of them.
    pa->setRating(3);
    pb->setValue(QStringLiteral("Jo"), QStringLiteral("Cast"));
    const auto movies = library({v(pc), v(pa), v(pb)});
    const auto parts = c().mergeableMovieRepresentations(items({v(pc), v(pa), v(pb)}));
    ASSERT_TRUE(parts);
    const int saves = c().libraryLifecycle().numberOfLibrarySaves();
    EXPECT_TRUE(c().mergeSequence(Value(parts)));
    // Files moved: the index is saved at once, not after the usual delay.
    EXPECT_EQ(c().libraryLifecycle().numberOfLibrarySaves(), saves + 1);
    EXPECT_EQ(alertTitles(), QStringList{QStringLiteral("Bundle files?")});
    EXPECT_EQ(movieFiles(), (QStringList{QStringLiteral("Show 1.mseq/Show.1.mov"), QStringLiteral("Show 1.mseq/Show.2.mov"),
                                                  QStringLiteral("Show 1.mseq/Show.3.mov")}));
    ASSERT_EQ(movies->rawChildren()->count(), 1);
    // A borrowed pointer to a record that the library's list holds. It is last used before the
    // split, which may change that list.
    PMMovieRepresentationPrototype* bundle = PMMovie(movies->rawChildren()->at(0));
    EXPECT_EQ(bundle->rating(), 3);
    EXPECT_EQ(bundle->cachedLowercaseValueForLowercaseTag(QStringLiteral("cast")), QStringLiteral("jo"));

    // Split again: the parts come out beside the bundle with its metadata; a plain
    // subfolder keeps the bundle (and its record) in place.
    QDir().mkpath(bundle->path() + QStringLiteral("/extras"));
    // The file makes the subfolder visible to movieFiles() and leaves the bundle with something in
    // it once the parts are out.
    testsupport::writeFile(bundle->path() + QStringLiteral("/extras/x.txt"), "x");
    // Without this the title of the merge alert would still be in the list compared below.
    m_alerts.clear();
    EXPECT_TRUE(c().splitSequence(movies->rawChildren()->at(0)));
    EXPECT_EQ(c().libraryLifecycle().numberOfLibrarySaves(), saves + 2);
    EXPECT_EQ(alertTitles(), QStringList{QStringLiteral("Unbundle files?")});
    EXPECT_EQ(movieFiles(), (QStringList{QStringLiteral("Show 1.mseq/extras/x.txt"), QStringLiteral("Show.1.mov"),
                                                  QStringLiteral("Show.2.mov"), QStringLiteral("Show.3.mov")}));
    // The bundle stays at index 0 and its three parts follow, so the loop starts at 1. Only one
    // part was rated 3 before the merge; now all three carry it, because each takes the bundle's
    // metadata.
    EXPECT_EQ(names(movies->rawChildren()).size(), 4);
    for (qsizetype i = 1; i < 4; ++i)
        EXPECT_EQ(PMMovie(movies->rawChildren()->at(i))->rating(), 3);
}

TEST_F(MergeTest, AFailedMergeLeavesEveryFileWithItsRecord)
{
    const auto a = fileMovie(m_library + QStringLiteral("/Part 1.mov"));
    const auto b = fileMovie(m_library + QStringLiteral("/Part 2.mov"));
    const auto movies = library({v(a), v(b)});
    // Neither file can move (both are gone): no bundle is left, no record goes.
    QFile::rename(a->path(), a->path() + QStringLiteral(".away"));
    // The files are renamed behind the records' backs, so both records still point at the old
    // paths and every move fails.
    QFile::rename(b->path(), b->path() + QStringLiteral(".away"));
    EXPECT_FALSE(c().mergeSequence(Value(items({v(a), v(b)}))));
    EXPECT_EQ(names(movies->rawChildren()), (QStringList{QStringLiteral("Part 1"), QStringLiteral("Part 2")}));
    EXPECT_EQ(movieFiles(), (QStringList{QStringLiteral("Part 1.mov.away"), QStringLiteral("Part 2.mov.away")}));
    // The failed merge left the paths in the records unchanged, so they can be used to put the
    // files back for the next step.
    QFile::rename(a->path() + QStringLiteral(".away"), a->path());
    QFile::rename(b->path() + QStringLiteral(".away"), b->path());
    // Cancel changes nothing either.
    m_alerts.clear();
    // Answer 1 is Cancel in this alert. With an empty list, as in the other merges, the alert is
    // answered so that the merge goes ahead.
    m_answers = {1};
    EXPECT_FALSE(c().mergeSequence(Value(items({v(a), v(b)}))));
    EXPECT_EQ(movieFiles(), (QStringList{QStringLiteral("Part 1.mov"), QStringLiteral("Part 2.mov")}));
    // One part that cannot move stays with its record; the other is in the bundle.
    m_answers = {};
    QFile::rename(b->path(), b->path() + QStringLiteral(".away"));
    // One moved part is enough for success, unlike the first attempt, where none could move.
    EXPECT_TRUE(c().mergeSequence(Value(items({v(a), v(b)}))));
    // The bundle takes the common start of the names, "Part " from "Part 1" and "Part 2", without
    // the trailing space.
    EXPECT_EQ(movieFiles(), (QStringList{QStringLiteral("Part 2.mov.away"), QStringLiteral("Part.mseq/Part 1.mov")}));
    EXPECT_EQ(names(movies->rawChildren()), (QStringList{QStringLiteral("Part"), QStringLiteral("Part 2")}));
}

class ExportTest : public FilesTest {};

TEST_F(ExportTest, HeaderWithoutTags)
{
    library({});
    // A null selection still gives the header, with no line end after it. Tag columns would stand
    // between Rating and Date Created; with no tags in the library only the fixed columns are
    // left.
    EXPECT_EQ(c().nameBatches().metadataCSVForMovieRepresentations(nullptr), QStringLiteral("Name,Location,Rating,Date Created,Date Added,Last Opened,UUID"));
}

TEST_F(ExportTest, TheCSVReadsBackAsTheLibrarysValues)
{
    // The exported dates follow the process's time zone, so it is fixed for the check on the "Z"
    // date below. The C library takes up the new value through tzset.
    qputenv("TZ", "UTC");
    tzset();
    const auto odd = fileMovie(m_library + QStringLiteral("/odd.mov"));
    // A quote, a comma and a line break in one cell: each of them forces quoting, and the quote
    // must also be doubled.
    odd->setDisplayName(QStringLiteral("Say \"hi\", then\nleave"));
    odd->setValue(QStringLiteral("Drama, \"Noir\""), QStringLiteral("Genre"));
    odd->setRating(5);
    odd->setAdditionDate(platform::Date{1714572202});
    const auto plain = fileMovie(m_library + QStringLiteral("/plain.mov"));
    plain->setValue(QStringLiteral("Ann"), QStringLiteral("Cast"));
    library({v(odd), v(plain)});
    c().updateLibrary();
    const QString csv = c().nameBatches().metadataCSVForMovieRepresentations(items({v(odd), v(plain)}));
    // Line ends separate the rows and do not close the last one.
    EXPECT_FALSE(csv.endsWith(QLatin1Char('\n')));
    EXPECT_TRUE(csv.contains(QStringLiteral(",2024-05-01T14:03:22Z,"))) << csv.toStdString();
    // Python reads the text from its standard input and prints the rows as JSON. splitlines(True)
    // keeps the line ends, without which the break inside the quoted name would be lost.
    const testsupport::ProcessResult read = testsupport::runProcess(
        QStringLiteral("python3"),
        {QStringLiteral("-c"), QStringLiteral("import csv,sys,json; print(json.dumps(list(csv.reader(sys.stdin.read().splitlines(True)))))")},
        csv.toUtf8());
    const QJsonArray rows = QJsonDocument::fromJson(read.out).array();
    // Three rows from four lines of text, because the first movie's name spans two.
    ASSERT_EQ(rows.size(), 3) << read.err.toStdString();
    const QJsonArray header = rows[0].toArray(), first = rows[1].toArray(), second = rows[2].toArray();
    // The tag columns are the union over the movies: one has only Genre, the other only Cast. They
    // come in alphabetical order from index 3, which moves Date Created to 5, Date Added to 6,
    // Last Opened to 7 and UUID to 8.
    EXPECT_EQ(header[3].toString(), QStringLiteral("Cast"));
    EXPECT_EQ(header[4].toString(), QStringLiteral("Genre"));
    // A movie without a tag gets an empty cell for it, so later columns do not shift.
    EXPECT_EQ(first.size(), header.size());
    EXPECT_EQ(second.size(), header.size());
    EXPECT_EQ(first[0].toString(), odd->displayName());
    EXPECT_EQ(first[1].toString(), odd->locationKey());
    EXPECT_EQ(first[2].toString(), QStringLiteral("5"));
    EXPECT_EQ(first[3].toString(), QString());
    EXPECT_EQ(first[4].toString(), odd->cachedTags()->value(QStringLiteral("genre")).dictionary()->value(QStringLiteral("Value")).string());
    EXPECT_EQ(first[7].toString(), QString()); // never played
    EXPECT_EQ(first[8].toString(), odd->uniqueLibraryID());
    EXPECT_EQ(second[3].toString(), QStringLiteral("Ann"));

    // The command: no movies beeps; a cancelled panel writes nothing; the file is the text.
    const int beeps = platform::beepCount();
    EXPECT_FALSE(c().exportMetadataCSV(Value(Array::make())));
    EXPECT_EQ(platform::beepCount(), beeps + 1);
    const QString target = m_outside + QStringLiteral("/Metadata.csv");
    // Stands in for the save panel. An empty path counts as cancelled, so a wrong title would make
    // the export fail. The lambda refers to the local target and has to be removed before the test
    // ends.
    c().nameBatches().setChooseExportPathOverride([&](const QString& title, const QString&) { return title == QStringLiteral("Export Metadata CSV") ? target : QString(); });
    EXPECT_TRUE(c().exportMetadataCSV(Value(items({v(odd), v(plain)}))));
    c().nameBatches().setChooseExportPathOverride(nullptr);
    QFile file(target);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(file.readAll()), csv);
    qunsetenv("TZ");
    tzset();
}

TEST_F(ExportTest, DatesInTheSystemsTimeZone)
{
    const auto m = movie(QStringLiteral("m"));
    library({v(m)});
    // A null value means TZ was not set, which differs from set but empty; the end of the test
    // restores either state.
    const QByteArray savedZone = qgetenv("TZ");
    // Zones as POSIX rules, which need no time-zone database.
    struct Case {
        // POSIX offsets count westward, so "IST-5:30" is ahead of UTC and "EST5EDT" behind it.
        const char* zone;
        double seconds;
        // The last case needs rounding down: -31536000 is midnight on 1 January 1969, and half a
        // second earlier belongs to 23:59:59 the day before. Cutting the fraction off towards zero
        // would give midnight.
        QString expected;
    } cases[] = {
        {"UTC0", 1714572202, QStringLiteral("2024-05-01T14:03:22Z")},
        {"CET-1CEST,M3.5.0,M10.5.0/3", 1714572202, QStringLiteral("2024-05-01T16:03:22+02:00")},
        {"CET-1CEST,M3.5.0,M10.5.0/3", 1704067200, QStringLiteral("2024-01-01T01:00:00+01:00")},
        {"IST-5:30", 1714572202, QStringLiteral("2024-05-01T19:33:22+05:30")},
        {"EST5EDT,M3.2.0,M11.1.0", 1714572202, QStringLiteral("2024-05-01T10:03:22-04:00")},
        // The night the clocks go forward: both sides of the change on one day.
        {"CET-1CEST,M3.5.0,M10.5.0/3", 1711846799, QStringLiteral("2024-03-31T01:59:59+01:00")},
        {"CET-1CEST,M3.5.0,M10.5.0/3", 1711846800, QStringLiteral("2024-03-31T03:00:00+02:00")},
        {"UTC0", -31536000.5, QStringLiteral("1968-12-31T23:59:59Z")},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.zone);
        qputenv("TZ", k.zone);
        tzset();
        m->setAdditionDate(platform::Date{k.seconds});
        const QStringList lines = c().nameBatches().metadataCSVForMovieRepresentations(items({v(m)})).split(QLatin1Char('\n'));
        ASSERT_EQ(lines.size(), 2);
        // Without tag columns Date Added is at index 4. Splitting at commas is enough here, since
        // no cell of this movie contains one.
        EXPECT_EQ(lines[1].split(QLatin1Char(','))[4], k.expected);
    }
    if (savedZone.isNull())
        qunsetenv("TZ");
    else
        qputenv("TZ", savedZone);
    tzset();
}

TEST_F(ExportTest, CellsThatSpreadsheetsWouldRunAsFormulasAreShownAsText)
{
    const auto m = fileMovie(m_library + QStringLiteral("/m.mov"));
    // This name needs two treatments: an apostrophe in front against the leading sign, and CSV
    // quoting for its quotes and comma.
    m->setDisplayName(QStringLiteral("=HYPERLINK(\"http://x\",\"y\")"));
    m->setValue(QStringLiteral("@SUM(A1)"), QStringLiteral("Genre"));
    m->setValue(QStringLiteral("-2+3"), QStringLiteral("Cast"));
    // A leading tab counts as well, so the sign behind it cannot slip through.
    m->setValue(QStringLiteral("\t=1"), QStringLiteral("Director"));
    m->setUniqueLibraryID(QStringLiteral("+id,\"x\""));
    const auto plain = fileMovie(m_library + QStringLiteral("/plain.mov"));
    plain->setValue(QStringLiteral("a=b"), QStringLiteral("Genre"));
    library({v(m), v(plain)});
    c().updateLibrary();
    const QString csv = c().nameBatches().metadataCSVForMovieRepresentations(items({v(m), v(plain)}));
    const testsupport::ProcessResult read = testsupport::runProcess(
        QStringLiteral("python3"),
        {QStringLiteral("-c"), QStringLiteral("import csv,sys,json; print(json.dumps(list(csv.reader(sys.stdin.read().splitlines(True)))))")},
        csv.toUtf8());
    const QJsonArray rows = QJsonDocument::fromJson(read.out).array();
    ASSERT_EQ(rows.size(), 3) << read.err.toStdString() << csv.toStdString();
    const QJsonArray header = rows[0].toArray(), first = rows[1].toArray(), second = rows[2].toArray();
    ASSERT_EQ(first.size(), header.size()) << csv.toStdString();
    // Cells are looked up by column title, so these checks do not depend on where the tag columns
    // fall.
    QHash<QString, QString> cells, plainCells;
    for (qsizetype i = 0; i < header.size(); ++i) {
        cells.insert(header[i].toString(), first[i].toString());
        plainCells.insert(header[i].toString(), second[i].toString());
    }
    // The apostrophe is part of the cell's content: it comes back from the reader inside the
    // value, not outside the quotes.
    EXPECT_EQ(cells.value(QStringLiteral("Name")), QStringLiteral("'=HYPERLINK(\"http://x\",\"y\")"));
    EXPECT_EQ(cells.value(QStringLiteral("Genre")), QStringLiteral("'@SUM(A1)"));
    EXPECT_EQ(cells.value(QStringLiteral("Cast")), QStringLiteral("'-2+3"));
    EXPECT_EQ(cells.value(QStringLiteral("Director")), QStringLiteral("'\t=1"));
    // The ID is one cell, quoted like the others.
    EXPECT_EQ(cells.value(QStringLiteral("UUID")), QStringLiteral("'+id,\"x\""));
    EXPECT_EQ(plainCells.value(QStringLiteral("Genre")), QStringLiteral("a=b")) << "only a leading sign counts";
    // An unrated movie exports 0, not an empty cell.
    EXPECT_EQ(plainCells.value(QStringLiteral("Rating")), QStringLiteral("0"));
}

} // namespace
