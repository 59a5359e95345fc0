// The library index: loading indexes written by another producer (python3's plistlib),
// saving them back unchanged, falling back to the backup when an index is damaged, and
// taking over only the library's own settings. The selection restored from a loaded
// index is the window's (tests/ui/library_window).
#include "library/maintenance/LibraryIndexFixture.h"

#include "foundation/NSDictionary+PMExtensions.h"
#include "library/model/PMTagType.h"

#include <chrono>
#include <future>
#include <thread>

using platform::Value;

namespace {

using namespace libraryindextest;

// Follows two names through the whole cycle of load, save, foreign reader and second load. The
// names are compared as bytes throughout, because two different names can look the same once their
// unreadable bytes are replaced in a text.
TEST_F(LibraryIndexTest, NamesThatAreNotUTF8KeepTheirBytesInAnIndexOtherReadersAccept)
{
    // Latin-1 names, one in the library folder and one outside it, as old file systems
    // and archives leave them.
    const QString outside = testsupport::makeTempDir(QStringLiteral("outside"));
    // The bytes E9 and FF are not valid UTF-8 where they stand. The two entries have to be listed
    // in ascending byte order, since recordsBytes sorts what it returns before it is compared with
    // this list.
    const QList<QByteArray> files = {QFile::encodeName(m_library) + "/caf\xe9 \xff.mov", QFile::encodeName(outside) + "/\xe9t\xe9.mov"};
    for (const QByteArray& file : files) {
        // The files are made with the system call so that their names reach the disk as exactly
        // these bytes. O_EXCL makes the call fail if the name is already taken.
        const int fd = ::open(file.constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        ASSERT_GE(fd, 0) << file.constData();
        ::close(fd);
    }
    // Collects the paths of all loaded records as file system bytes. They are gathered by unique
    // ID, which says nothing about the order of the paths, hence the sort.
    const auto recordsBytes = [] {
        QList<QByteArray> bytes;
        for (const auto& record : std::as_const(mainController().libraryIndex().movieRepresentationsByID()))
            bytes << platform::encodeFileName(record->path());
        std::sort(bytes.begin(), bytes.end());
        return bytes;
    };
    // The older form: the bytes as lone surrogates in the texts.
    const QString inLibrary = platform::decodeFileName(files[0]);
    const QString elsewhere = platform::decodeFileName(files[1]);
    ASSERT_TRUE(inLibrary.contains(QChar(0xDCE9)));
    // The first movie has a relative path as well, cut so that it keeps its leading slash. The
    // second lies outside the library folder and has only its full path.
    writeIndexWithMovies(platform::Array::make(
        {Value(platform::Dictionary::make({{QStringLiteral("Path"), inLibrary}, {QStringLiteral("Relative Path"), inLibrary.mid(m_library.size())}})),
         Value(platform::Dictionary::make({{QStringLiteral("Path"), elsewhere}}))}));
    PMMainController& controller = mainController();
    controller.loadLibrary();
    EXPECT_EQ(recordsBytes(), files);

    // Saved, the index is one that python's strict reader takes whole, with the readable
    // text and the exact bytes of each path.
    ASSERT_TRUE(controller.saveLibrary());
    // For a path that text cannot hold, the index has the readable form with U+FFFD under the
    // usual key, and the exact bytes under the same key followed by " Data". The script collects
    // the bytes as hex and stops with an error if the readable form lacks the replacement
    // character.
    const char* script = R"PY(
import plistlib, sys
found = []
def walk(x):
    if isinstance(x, dict):
        for key in ("Path", "Relative Path"):
            if key + " Data" in x:
                assert "\ufffd" in x[key], x[key]
                found.append(x[key + " Data"].hex())
        for v in x.values(): walk(v)
    elif isinstance(x, list):
        for v in x: walk(v)
walk(plistlib.load(open(sys.argv[1], "rb")))
print(" ".join(sorted(found)))
)PY";
    const auto read = testsupport::runProcess(QStringLiteral("python3"), {QStringLiteral("-c"), QString::fromUtf8(script), indexPath()});
    // A non-zero exit means that plistlib refused the file or that the script's own assertion
    // failed. Either way the reason is in the error output shown here.
    ASSERT_EQ(read.exitCode, 0) << read.err.toStdString();
    // ("Path" is written with the home folder as "~".)
    const auto savedHex = [](const QByteArray& file) {
        // Repeats the steps a saved path goes through: decoded, shortened with "~" where it lies
        // in the home folder, then turned back into bytes. If the temporary folder is outside the
        // home folder, the shortening changes nothing.
        return QString::fromLatin1(platform::encodeFileName(platform::stringByAbbreviatingWithTildeInPath(platform::decodeFileName(file))).toHex());
    };
    // Three values for two movies: both full paths, and the relative path of the one in the
    // library. Both sides are sorted and use lowercase hex, so the joined texts can be compared as
    // they are.
    QStringList expected = {savedHex(files[0]), savedHex(files[1]), QString::fromLatin1(files[0].mid(QFile::encodeName(m_library).size()).toHex())};
    expected.sort();
    EXPECT_EQ(QString::fromUtf8(read.out).trimmed(), expected.join(u' '));

    // And it loads back with the same bytes.
    controller.resetForTesting();
    // The controller was emptied just before, so the records compared next can only come from the
    // file that was saved.
    controller.loadLibrary();
    EXPECT_EQ(recordsBytes(), files);
}

namespace {

// The load looks for no file that is not where the index says: that is left to a search
// once the window shows. Runs it and waits for its answers.
bool searchForMissingFiles(PMMainController& controller)
{
    // Callers load first. They assert on the result, because a false answer means the search was
    // still going on when the time limit ran out and the records may not have their final paths
    // yet.
    controller.missingFiles().searchForMissingFilesInBackground();
    return testsupport::waitUntil([&] { return !controller.missingFiles().isSearchingForMissingFiles(); }, 30000);
}

} // namespace

// Each case is a saved movie whose unique ID carries its position in the table, from "ID-0" to
// "ID-6". The state is checked twice: straight after the load for the renamed file, and after the
// search for all of them.
TEST_F(LibraryIndexTest, LoadFindsFilesThatMovedAndKeepsSavedIdentities)
{
    // The library folder was moved here from elsewhere; one file was renamed after its
    // bookmark was made; one is gone.
    const QString elsewhere = testsupport::makeTempDir(QStringLiteral("elsewhere"));
    testsupport::writeFile(m_library + QStringLiteral("/Films/moved.mov"), "1");
    testsupport::writeFile(m_library + QStringLiteral("/both.mov"), "2");
    testsupport::writeFile(elsewhere + QStringLiteral("/both.mov"), "2");
    testsupport::writeFile(elsewhere + QStringLiteral("/renamed.mov"), "3");
    // The bookmark has to be made while the file still has its old name. After the rename the
    // stored path leads nowhere, and the bookmark is the only link to the new name.
    const QByteArray bookmark = PMBookmarkDataFromPath(elsewhere + QStringLiteral("/renamed.mov"));
    ASSERT_FALSE(bookmark.isEmpty());
    ASSERT_TRUE(QFile::rename(elsewhere + QStringLiteral("/renamed.mov"), elsewhere + QStringLiteral("/new name.mov")));

    // `path`, `relativePath` and `bookmark` go into the index, while `expected` and `missing` are
    // what the record has to show after the search. Empty values are left out of the saved item
    // instead of being written empty.
    struct Case {
        const char* why;
        QString path, relativePath;
        QByteArray bookmark;
        QString expected;
        bool missing;
    };
    // The order matters, since "ID-2" is used below for the renamed file. The damaged alias
    // declares a length of 0x12 = 18 bytes in its header but has only 12, so nothing can be read
    // from it and the stored path has to stand.
    const Case cases[] = {
        {"library folder moved", QStringLiteral("/old/Library/Films/moved.mov"), QStringLiteral("/Films/moved.mov"), {},
         m_library + QStringLiteral("/Films/moved.mov"), false},
        {"the library folder's copy wins", elsewhere + QStringLiteral("/both.mov"), QStringLiteral("/both.mov"), {},
         m_library + QStringLiteral("/both.mov"), false},
        {"renamed, found by bookmark", elsewhere + QStringLiteral("/renamed.mov"), QString(), bookmark,
         elsewhere + QStringLiteral("/new name.mov"), false},
        {"gone", elsewhere + QStringLiteral("/gone.mov"), QString(), {}, elsewhere + QStringLiteral("/gone.mov"), true},
        // The older format's alias record, read for the path it holds.
        {"older alias record", elsewhere + QStringLiteral("/before.mov"), QString(),
         aliasRecord(QFile::encodeName(elsewhere + QStringLiteral("/aliased.mov")), "/"),
         elsewhere + QStringLiteral("/aliased.mov"), false},
        {"damaged alias record", elsewhere + QStringLiteral("/kept.mov"), QString(), QByteArray::fromHex("0000000000120002") + "junk",
         elsewhere + QStringLiteral("/kept.mov"), false},
        // A relative path that climbs out of the library folder is no place in it.
        {"relative path out of the library folder", m_library + QStringLiteral("/inside.mov"),
         QStringLiteral("/../") + QFileInfo(elsewhere).fileName() + QStringLiteral("/both.mov"), {}, m_library + QStringLiteral("/inside.mov"), false},
    };
    // These files exist at the places the cases expect. There is no "before.mov", so the older
    // alias case can only succeed by using the path inside its record.
    testsupport::writeFile(elsewhere + QStringLiteral("/aliased.mov"), "4");
    testsupport::writeFile(elsewhere + QStringLiteral("/kept.mov"), "5");
    testsupport::writeFile(m_library + QStringLiteral("/inside.mov"), "6");
    // Starts before the load, so that the message about the unreadable alias is caught whenever it
    // is written.
    testsupport::LogCapture log;
    auto movies = platform::Array::make();
    for (int i = 0; i < int(std::size(cases)); ++i) {
        // Every movie gets its own addition date, 1700000000 plus its position. Finding the same
        // date on the record later shows that the saved settings stayed with the right movie when
        // its path changed.
        auto saved = platform::Dictionary::make({{QStringLiteral("Path"), cases[i].path},
                                                 {QStringLiteral("User Settings"),
                                                  Value(platform::Dictionary::make({{QStringLiteral("Unique ID"), QStringLiteral("ID-%1").arg(i)},
                                                                                    {QStringLiteral("Added Timestamp"), 1700000000.0 + i}}))}});
        if (!cases[i].relativePath.isEmpty())
            saved->setValue(QStringLiteral("Relative Path"), cases[i].relativePath);
        // The key follows from the wording of the case: a description with "alias" in it is saved
        // under "Alias", any other under "Bookmark". Rewording a case can therefore change what it
        // tests.
        if (!cases[i].bookmark.isEmpty())
            saved->setValue(QString::fromUtf8(QByteArray(cases[i].why).contains("alias") ? "Alias" : "Bookmark"), cases[i].bookmark);
        movies->append(Value(saved));
    }
    ASSERT_NO_FATAL_FAILURE(writeIndexWithMovies(movies));

    PMMainController& controller = mainController();
    // The case without a relative path is not searched for here. Its record keeps the stored path
    // and is marked missing, and the search is already reported as outstanding before anyone
    // starts it.
    controller.loadLibrary();
    // The renamed file is not looked for by the load: shown missing at its stored path.
    const PMMovieRepresentationOriginalPtr renamed = controller.libraryIndex().movieRepresentationsByID().value(QStringLiteral("ID-2"));
    ASSERT_TRUE(renamed);
    EXPECT_EQ(renamed->path(), elsewhere + QStringLiteral("/renamed.mov"));
    EXPECT_TRUE(renamed->isMissing());
    EXPECT_TRUE(controller.missingFiles().isSearchingForMissingFiles());
    ASSERT_TRUE(searchForMissingFiles(controller));
    for (int i = 0; i < int(std::size(cases)); ++i) {
        SCOPED_TRACE(cases[i].why);
        const PMMovieRepresentationOriginalPtr record = controller.libraryIndex().movieRepresentationsByID().value(QStringLiteral("ID-%1").arg(i));
        ASSERT_TRUE(record);
        EXPECT_EQ(record->path(), cases[i].expected);
        EXPECT_EQ(record->isMissing(), cases[i].missing);
        // The lookup by path has to lead to the same record object under the new path. A record
        // that changed its path without being filed again would fail here.
        EXPECT_EQ(controller.libraryIndex().movieRepresentationsByPath().value(cases[i].expected), record);
        EXPECT_EQ(record->userSettings()->value(QStringLiteral("Added Timestamp")).toDouble(), 1700000000.0 + i);
    }
    // Exactly one line: the damaged alias is reported, and it is not reported again when the
    // search goes over the same movie.
    EXPECT_EQ(log.lines().filter(QStringLiteral("cannot read alias of <") + elsewhere + QStringLiteral("/kept.mov>")).size(), 1);
}

// Counts folder reads instead of measuring time. With 30 movies in 3 folders, a search that
// started afresh for each movie would read far more than the 5 folders allowed here.
TEST_F(LibraryIndexTest, FilesOfAMovedFolderAreLookedForOncePerFolder)
{
    // Thirty bookmarked movies whose folder was renamed before the load, and again before a
    // rebuild: each finds them all while reading every folder once, not once per movie.
    const QString base = testsupport::makeTempDir(QStringLiteral("moved-folder"));
    // Spreads the movies by the remainder of i / 3: with "Movies" as the top folder, movie 4 is at
    // Movies/Folder 1/Movie 4.mov. The top folder is a parameter because it is what gets renamed.
    const auto moviePath = [&](const QString& top, int i) { return base + QStringLiteral("/%1/Folder %2/Movie %3.mov").arg(top).arg(i % 3).arg(i); };
    auto movies = platform::Array::make();
    for (int i = 0; i < 30; ++i) {
        testsupport::writeFile(moviePath(QStringLiteral("Movies"), i), QByteArray::number(i));
        // The bookmark is made right after its file is written and before any rename, so it
        // describes the place under "Movies".
        movies->append(Value(platform::Dictionary::make(
            {{QStringLiteral("Path"), moviePath(QStringLiteral("Movies"), i)},
             {QStringLiteral("Bookmark"), PMBookmarkDataFromPath(moviePath(QStringLiteral("Movies"), i))},
             // As if in a library folder that moved: the load looks for them itself.
             {QStringLiteral("Relative Path"), QStringLiteral("/Folder %1/Movie %2.mov").arg(i % 3).arg(i)},
             {QStringLiteral("User Settings"), Value(platform::Dictionary::make({{QStringLiteral("Unique ID"), QStringLiteral("ID-%1").arg(i)}}))}})));
    }
    ASSERT_NO_FATAL_FAILURE(writeIndexWithMovies(movies));
    PMMainController& controller = mainController();
    // Looks each record up by ID and checks that the lookup by path gives the same one under the
    // new top folder, so both indexes have to agree after the move.
    const auto expectAllIn = [&](const QString& top) {
        for (int i = 0; i < 30; ++i) {
            const PMMovieRepresentationOriginalPtr record = controller.libraryIndex().movieRepresentationsByID().value(QStringLiteral("ID-%1").arg(i));
            ASSERT_TRUE(record);
            EXPECT_EQ(controller.libraryIndex().movieRepresentationsByPath().value(moviePath(top, i)), record);
            EXPECT_FALSE(record->isMissing());
        }
    };

    // Only the top folder changes its name. All 30 stored paths become wrong at once, while the
    // files inside stay the same.
    ASSERT_TRUE(QDir().rename(base + QStringLiteral("/Movies"), base + QStringLiteral("/Films")));
    // The counter runs on for the whole process, so only the difference from this value says what
    // the load did.
    quint64 before = platform::bookmarkSearchFolderReads();
    controller.loadLibrary();
    // The load itself searched no folder: every record is where the index said, missing.
    EXPECT_EQ(platform::bookmarkSearchFolderReads() - before, 0u);
    for (int i = 0; i < 30; ++i) {
        const PMMovieRepresentationOriginalPtr record = controller.libraryIndex().movieRepresentationsByID().value(QStringLiteral("ID-%1").arg(i));
        ASSERT_TRUE(record);
        // A record that is not found keeps the path from the index. That path must not be lost,
        // because a save can happen before the search has finished.
        EXPECT_EQ(record->path(), moviePath(QStringLiteral("Movies"), i));
        EXPECT_TRUE(record->isMissing());
    }
    // A save meanwhile writes every record where the index had it.
    {
        QStringList savedPaths;
        // Walks the saved items as a tree. Containers contribute no path of their own but are
        // entered through "Children", so the movies are found at whatever depth the save put them.
        std::function<void(const platform::ArrayPtr&)> collect = [&](const platform::ArrayPtr& items) {
            for (const Value& v : *items)
                if (v.isDictionary()) {
                    // Saved paths may be shortened with "~", so they are expanded again before
                    // they are compared with the full paths of the files.
                    if (const Value path = v.dictionary()->value(QStringLiteral("Path")); path.isString())
                        savedPaths << platform::stringByExpandingTildeInPath(path.string());
                    if (const Value children = v.dictionary()->value(QStringLiteral("Children")); children.isArray())
                        collect(children.array());
                }
        };
        collect(savedArray());
        // The exact count rules out both a movie left out of the save and one written twice. The
        // loop below can then simply test that each path is there.
        ASSERT_EQ(savedPaths.size(), 30);
        for (int i = 0; i < 30; ++i)
            EXPECT_TRUE(savedPaths.contains(moviePath(QStringLiteral("Movies"), i))) << i;
    }
    // Starts the search for the first rename. Its reads are taken from the search's own counter,
    // not from the one used around the load.
    ASSERT_TRUE(searchForMissingFiles(controller));
    // The test's folder, the renamed one and its three folders.
    EXPECT_GT(controller.missingFiles().missingFileSearchFolderReads(), 0u);
    // At most five: the base folder, "Films" and its three subfolders. The check before it, that
    // at least one folder was read, makes sure that a search really took place.
    EXPECT_LE(controller.missingFiles().missingFileSearchFolderReads(), 5u);
    expectAllIn(QStringLiteral("Films"));

    // The second rename happens with the library already loaded, so it is the rebuild and not the
    // background search that has to find the files.
    ASSERT_TRUE(QDir().rename(base + QStringLiteral("/Films"), base + QStringLiteral("/Cinema")));
    // With this switch on, the rebuild tests again whether each file is there. That is what leads
    // it to notice the second rename.
    platform::UserDefaults::standard().setBool(true, QStringLiteral("Always Update Missing Status On Invalidation"));
    before = platform::bookmarkSearchFolderReads();
    // No wait follows, so the rebuild has to have found all the files by the time it returns.
    controller.invalidateLibraryDependencies();
    EXPECT_GT(platform::bookmarkSearchFolderReads() - before, 0u);
    EXPECT_LE(platform::bookmarkSearchFolderReads() - before, 5u);
    expectAllIn(QStringLiteral("Cinema"));
}

// Takes the same four movies through three stages: loaded but untested, tested by the search, and
// tested again by a later rebuild. In the first stage all of them have to count as present,
// whatever the disk holds.
TEST_F(LibraryIndexTest, AtStartUpFilesAreTestedByTheSearchNotByTheLoad)
{
    // Files present, gone, on a volume that is away, and renamed after their bookmark was
    // made. With movies whose files are missing hidden, each shows until the search has
    // tested it: the load itself asks the disk about no file on the main thread.
    const QString dir = testsupport::makeTempDir(QStringLiteral("startup-tests"));
    testsupport::writeFile(dir + QStringLiteral("/here.mov"), "1");
    testsupport::writeFile(dir + QStringLiteral("/renamed.mov"), "2");
    // Made before the rename, as the bookmark can only be taken from a file that is still at its
    // path.
    const QByteArray bookmark = PMBookmarkDataFromPath(dir + QStringLiteral("/renamed.mov"));
    ASSERT_FALSE(bookmark.isEmpty());
    ASSERT_TRUE(QFile::rename(dir + QStringLiteral("/renamed.mov"), dir + QStringLiteral("/new name.mov")));
    // `missing` and `volumeMissing` are separate because a file can be gone while its volume is
    // there. In the case of the absent volume both are expected to be true.
    struct Case {
        const char* why;
        QString path;
        QByteArray bookmark;
        QString expected;
        bool missing, volumeMissing;
    };
    // The position gives the ID: "ID-1" is the file that is gone, and the last step below relies
    // on that when it creates the file.
    const Case cases[] = {
        {"present", dir + QStringLiteral("/here.mov"), {}, dir + QStringLiteral("/here.mov"), false, false},
        {"gone", dir + QStringLiteral("/gone.mov"), {}, dir + QStringLiteral("/gone.mov"), true, false},
        {"volume away", QStringLiteral("/mnt/pellis-volume-that-is-away/a.mov"), {}, QStringLiteral("/mnt/pellis-volume-that-is-away/a.mov"), true, true},
        {"renamed, found by bookmark", dir + QStringLiteral("/renamed.mov"), bookmark, dir + QStringLiteral("/new name.mov"), false, false},
    };
    auto movies = platform::Array::make();
    for (int i = 0; i < int(std::size(cases)); ++i) {
        auto saved = platform::Dictionary::make(
            {{QStringLiteral("Path"), cases[i].path},
             {QStringLiteral("User Settings"), Value(platform::Dictionary::make({{QStringLiteral("Unique ID"), QStringLiteral("ID-%1").arg(i)}}))}});
        if (!cases[i].bookmark.isEmpty())
            saved->setValue(QStringLiteral("Bookmark"), cases[i].bookmark);
        movies->append(Value(saved));
    }
    ASSERT_NO_FATAL_FAILURE(writeIndexWithMovies(movies));
    // Set before the load, since it decides which records enter the filtered index. Movies known
    // to be missing are hidden, and that makes a premature verdict visible as an absent entry.
    platform::UserDefaults::standard().setInteger(-1, QStringLiteral("Missing Movies Mode"));
    // Nor does it start reading any file's metadata.
    platform::UserDefaults::standard().setBool(true, QStringLiteral("Import Metadata: Internal"));
    // This hook belongs to the shared services and would affect later tests too, so the old one is
    // kept and put back once the load has been checked.
    auto& importTagNames = PMMovieRepresentationServices::shared().importTagNames;
    const auto importTagNamesBefore = importTagNames;
    // One tag name to import, together with the switch above, gives the program a reason to read
    // metadata. The check on each record then shows that the load did not take it up.
    importTagNames = [] { return QStringList{QStringLiteral("Album")}; };

    PMMainController& controller = mainController();
    // The count is kept per thread, so it covers what the loading thread itself asks of the disk.
    // Tests made elsewhere by the background search do not add to it.
    const quint64 testsBefore = fileExistenceTestsOnThisThread();
    // The flag covers the load only. It is switched off again before the rebuild, which still has
    // to leave the files alone because the search is outstanding.
    controller.missingFiles().setLaunchDefersExistenceTests(true);
    controller.loadLibrary();
    controller.missingFiles().setLaunchDefersExistenceTests(false);
    // A rebuild before the window shows does not test them either.
    controller.invalidateLibraryDependencies();
    // Compared after both the load and the rebuild, so a single test of a file on this thread in
    // either of them fails here.
    EXPECT_EQ(fileExistenceTestsOnThisThread(), testsBefore);
    EXPECT_TRUE(controller.missingFiles().isSearchingForMissingFiles());
    for (int i = 0; i < int(std::size(cases)); ++i) {
        SCOPED_TRACE(cases[i].why);
        const PMMovieRepresentationOriginalPtr record = controller.libraryIndex().movieRepresentationsByID().value(QStringLiteral("ID-%1").arg(i));
        ASSERT_TRUE(record);
        // Even the file that is gone and the one on the absent volume are shown as present, and
        // the filtered index holds them although missing movies are hidden.
        EXPECT_FALSE(record->isMissing());
        EXPECT_TRUE(controller.libraryIndex().filteredMovieRepresentationsByID().contains(QStringLiteral("ID-%1").arg(i)));
        EXPECT_FALSE(record->hasAttemptedToCacheRawFileMetadataTagsAtLeastOnce());
    }
    importTagNames = importTagNamesBefore;

    // From here on the verdicts are real. The two missing movies have to leave the filtered index
    // and the renamed one has to get its new path.
    ASSERT_TRUE(searchForMissingFiles(controller));
    for (int i = 0; i < int(std::size(cases)); ++i) {
        SCOPED_TRACE(cases[i].why);
        const PMMovieRepresentationOriginalPtr record = controller.libraryIndex().movieRepresentationsByID().value(QStringLiteral("ID-%1").arg(i));
        ASSERT_TRUE(record);
        EXPECT_EQ(record->path(), cases[i].expected);
        EXPECT_EQ(record->isMissing(), cases[i].missing);
        EXPECT_EQ(record->isMissingVolume(), cases[i].volumeMissing);
        // In this mode a movie is listed exactly when it is not missing, so the expected
        // membership is simply the opposite of `missing`.
        EXPECT_EQ(controller.libraryIndex().filteredMovieRepresentationsByID().contains(QStringLiteral("ID-%1").arg(i)), !cases[i].missing);
    }
    // From now on the rebuilds test the files themselves again.
    testsupport::writeFile(dir + QStringLiteral("/gone.mov"), "3");
    // While this is set, rebuilds leave the missing status alone. It has to be cleared here, or
    // the rebuild below would keep "ID-1" as missing although its file has just been created.
    controller.missingFiles().setSkipMissingStatusUpdate(false);
    controller.invalidateLibraryDependencies();
    EXPECT_FALSE(controller.libraryIndex().movieRepresentationsByID().value(QStringLiteral("ID-1"))->isMissing());
    // The file turned up at its stored path, so the rebuild has nothing left to hand over to a
    // background search.
    EXPECT_FALSE(controller.missingFiles().isSearchingForMissingFiles());
}

// Shows separation in both directions: the conversion of tags during the load and a later change
// to the record both have to leave the stored copy alone.
TEST_F(LibraryIndexTest, LibraryFromTheSettingsIsLoadedWithoutChangingTheSettings)
{
    // Without an index, start-up falls back to a library kept in the settings; the records
    // get settings of their own, and the stored library stays as it was.
    auto tags = platform::Dictionary::make({{QStringLiteral("genre"), Value(platform::Dictionary::make({{QStringLiteral("Value"), QStringLiteral("a;b")}}))}});
    // "a;b" is the older way to separate values. The load turns it into "a, b" for the record, so
    // the two forms tell the record's copy and the stored one apart.
    auto settings = platform::Dictionary::make({{QStringLiteral("Unique ID"), QStringLiteral("KEPT")}, {QStringLiteral("Tags"), Value(tags)}});
    auto stored = platform::Array::make({Value(platform::Dictionary::make({{QStringLiteral("Path"), QStringLiteral("/media/kept/a.mov")},
                                                                           {QStringLiteral("User Settings"), Value(settings)}}))});
    platform::UserDefaults::standard().setObject(Value(stored), QStringLiteral("Library"));
    // Reads the settings anew on each call, so that it shows what is stored at that moment and not
    // an object kept from before. Gives null if the library is no longer there or is empty.
    auto storedSettings = [] {
        const platform::ArrayPtr library = platform::UserDefaults::standard().arrayForKey(QStringLiteral("Library"));
        return library && !library->isEmpty() ? library->at(0).dictionary()->value(QStringLiteral("User Settings")).dictionary() : nullptr;
    };

    PMMainController& controller = mainController();
    controller.loadLibrary();
    const PMMovieRepresentationOriginalPtr record = controller.libraryIndex().movieRepresentationsByID().value(QStringLiteral("KEPT"));
    ASSERT_TRUE(record);
    // The older format's tags are converted for the record only.
    EXPECT_EQ(record->userSettings()->value(QStringLiteral("Tags")).dictionary()->value(QStringLiteral("genre")).dictionary()->value(QStringLiteral("Value")).string(),
              QStringLiteral("a, b"));
    // A change made on the record after the load. If its settings were the same object as the
    // stored ones, or shared a part with them, the rating would turn up in the library read below.
    record->userSettings()->setValue(QStringLiteral("Rating"), 5.0);
    const platform::DictionaryPtr after = storedSettings();
    ASSERT_TRUE(after);
    EXPECT_FALSE(after->contains(QStringLiteral("Rating")));
    EXPECT_EQ(after->value(QStringLiteral("Unique ID")).string(), QStringLiteral("KEPT"));
    // Checks the innermost value too: a copy of only the outer dictionary would still share the
    // tags, and the stored "a;b" would have become "a, b".
    EXPECT_EQ(after->value(QStringLiteral("Tags")).dictionary()->value(QStringLiteral("genre")).dictionary()->value(QStringLiteral("Value")).string(),
              QStringLiteral("a;b"));
}

// The older format is a bare array without top-level storages, so the load has to build them and
// distribute the items. Each kind of item in the fixture has its own check.
TEST_F(LibraryIndexTest, OlderArrayIndexIsRebuiltWithStoragesAndCSVTags)
{
    // An index of the older format has another file name. Nothing exists at indexPath(), so the
    // load has to fall back to this file.
    writeFixture(m_library + QStringLiteral("/Pellis.library/Quentor.libraryindex"), QStringLiteral("array"));
    PMMainController& controller = mainController();
    controller.loadLibrary();

    QStringList roles;
    // The top-level containers are compared as an ordered list, since their position matters as
    // well as their presence.
    for (const Value& v : *controller.libraryIndex().library())
        roles << PMContainer(v)->topLevelRole();
    EXPECT_EQ(roles, (QStringList{QStringLiteral("Library"), QStringLiteral("Temporary"), QStringLiteral("iTunes"), QStringLiteral("iPhoto"),
                                  QStringLiteral("Downloads"), QStringLiteral("Smart Groups")}));
    // The ordinary folder "Playlist" at the end of the old array has become the Temporary storage:
    // it is at position 1 and kept its name.
    EXPECT_EQ(PMContainer(controller.libraryIndex().library()->at(1))->value(QStringLiteral("Name")).string(), QStringLiteral("Playlist"));
    // The smart group left the tree for the playlists storage; "Persikey" became the ID.
    const PMLibraryContainerPtr smart = controller.libraryIndex().containersByID().value(QStringLiteral("P-2"));
    ASSERT_TRUE(smart);
    // Climbs from the smart group to its storage, which shows that its parent was set too and not
    // only its entry in the lookup by ID.
    EXPECT_EQ(controller.topLevelAncestorOfItem(Value(smart))->topLevelRole(), QStringLiteral("Smart Groups"));
    // The criteria are converted like the tags: "genre;year" becomes "genre, year".
    EXPECT_EQ(smart->value(QStringLiteral("Criteria")).dictionary()->value(QStringLiteral("Subdivider Tag")).string(), QStringLiteral("genre, year"));
    EXPECT_TRUE(controller.libraryIndex().containersByID().value(QStringLiteral("P-1")));

    // The lookup promises no order, so this can be any of the three movies. That is enough,
    // because all three were written with the same tags.
    auto record = controller.libraryIndex().movieRepresentationsByPath().values().value(0);
    ASSERT_TRUE(record);
    const platform::DictionaryPtr tags = record->userSettings()->value(QStringLiteral("Tags")).dictionary();
    ASSERT_TRUE(tags);
    // Three outcomes for three tags: "drama; comedy" becomes "drama, comedy", " ; " holds no value
    // at all and is dropped, and the semicolon in "notes" stays because it is part of the text.
    EXPECT_EQ(tags->value(QStringLiteral("genre")).dictionary()->value(QStringLiteral("Value")).string(), QStringLiteral("drama, comedy"));
    EXPECT_FALSE(tags->contains(QStringLiteral("empty")));
    EXPECT_EQ(tags->value(QStringLiteral("notes")).dictionary()->value(QStringLiteral("Value")).string(), QStringLiteral("x;y"));
}

// Each case damages the index in its own way while the backup stays whole. The result has to be
// the same for all: the full library, the damaged bytes kept under another name and an untouched
// backup.
TEST_F(LibraryIndexTest, DamagedIndexLoadsFromBackupAndIsKeptAside)
{
    // `damage` changes the bytes in place. The loop keeps a copy from before, to compare with the
    // backup.
    struct Case {
        const char* name;
        std::function<void(QByteArray&)> damage;
    };
    const Case cases[] = {
        {"truncated", [](QByteArray& b) { b.truncate(b.size() / 2); }},
        // The trailer's offset of the offset table: a flipped high bit points far outside.
        {"bit-flipped", [](QByteArray& b) { b[b.size() - 8] = char(b[b.size() - 8] ^ 0x40); }},
        {"not a library", [](QByteArray& b) { b = platform::writeBinaryPropertyList(Value(QStringLiteral("hello"))); }},
        // One bit flipped in the trailer's top-object field, so that the top is an inner
        // array: it looks like an index of the older format but is a damaged one.
        {"top object an inner array", [](QByteArray& b) {
             // Each attempt starts again from the whole file, so that exactly one bit is wrong in
             // the bytes that are finally used.
             const QByteArray good = b;
             for (int bit = 0; bit < 16; ++bit) {
                 b = good;
                 // The top object's number is stored in eight bytes with the highest first, right
                 // before the last eight bytes of the file. Its lowest byte is therefore at size -
                 // 9. Bit 9 means byte size - 10 and mask 2.
                 b[b.size() - 9 - bit / 8] = char(b[b.size() - 9 - bit / 8] ^ (1 << (bit % 8)));
                 const Value top = platform::readBinaryPropertyList(b, nullptr);
                 // An empty array would not do, as it could not pass for a list of items. The
                 // first flip that leads to an array with something in it is kept.
                 if (top.isArray() && !top.array()->isEmpty())
                     return;
             }
             // Which flips work depends on how the fixture numbers its objects. If a changed
             // fixture left none, the case would test nothing, so it fails openly.
             FAIL() << "no single-bit flip of the top object gives an array";
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Removes what the case before left, above all its set-aside file. Otherwise the count of
        // damaged files below would grow, and the copy to the backup path would fail because the
        // file exists.
        QDir(m_library + QStringLiteral("/Pellis.library")).removeRecursively();
        writeFixture(indexPath(), QStringLiteral("current"));
        ASSERT_TRUE(QFile::copy(indexPath(), backupPath()));
        QByteArray bytes = testsupport::readFile(indexPath());
        // Kept apart because `bytes` is changed next. The backup has to equal this copy at the
        // end.
        const QByteArray good = bytes;
        c.damage(bytes);
        testsupport::writeFile(indexPath(), bytes);

        mainController().resetForTesting();
        mainController().loadLibrary();
        // 301 is the whole fixture: 200 movies in the library folder, 100 outside it and one with
        // a web address.
        EXPECT_EQ(mainController().libraryIndex().movieRepresentationsByID().size(), 301);
        const QStringList damaged = damagedFiles(m_library + QStringLiteral("/Pellis.library"));
        ASSERT_EQ(damaged.size(), 1);
        // The damaged file is kept byte for byte, so that something may still be recovered from
        // it.
        EXPECT_EQ(testsupport::readFile(m_library + QStringLiteral("/Pellis.library/") + damaged.first()), bytes);
        EXPECT_EQ(testsupport::readFile(backupPath()), good) << "the backup is never taken from a damaged index";
        // The next save writes a whole index again.
        ASSERT_TRUE(mainController().saveLibrary());
        // Reads the file back after the save, as a library loaded from the backup has to end up in
        // a readable index again.
        EXPECT_TRUE(platform::readPropertyListFile(indexPath()).ok());
    }
}

// The counterpart to the damaged index with a backup: here nothing can be recovered, so the checks
// are about what the user is told and what still works.
TEST_F(LibraryIndexTest, DamagedIndexWithoutBackupIsReportedAndOlderSettingsAreRead)
{
    // The index cannot be read and there is no backup: the library starts empty, the
    // user is told where the damaged file went, and the settings files of older versions
    // are still applied.
    writeFixture(indexPath(), QStringLiteral("current"));
    QByteArray bytes = testsupport::readFile(indexPath());
    // Half of the file is gone, and with it the trailer at its end, without which a binary plist
    // cannot be read.
    bytes.truncate(bytes.size() / 2);
    testsupport::writeFile(indexPath(), bytes);
    // One value in a settings file beside the index. It does not depend on the damaged file, so it
    // has to reach the settings even though the library itself was lost.
    testsupport::writeFile(m_library + QStringLiteral("/Pellis.library/Preferences/Window.PLIST"),
                           platform::writeXMLPropertyList(Value(platform::Dictionary::make({{QStringLiteral("Preview Layout"), 3}}))));

    mainController().loadLibrary();
    EXPECT_TRUE(mainController().libraryIndex().movieRepresentationsByID().isEmpty());
    // An empty library is still usable: the storage that takes new movies has been created.
    EXPECT_TRUE(mainController().libraryIndex().existingSourceStorage());
    const QStringList damaged = damagedFiles(m_library + QStringLiteral("/Pellis.library"));
    ASSERT_EQ(damaged.size(), 1);
    ASSERT_EQ(m_alerts.size(), 1);
    // The alert has to name the file as it is called now, after being set aside. The old name
    // would send the user to a file that is no longer there.
    EXPECT_TRUE(m_alertTexts.value(0).contains(damaged.first())) << m_alertTexts.value(0).toStdString();
    EXPECT_EQ(platform::UserDefaults::standard().integerForKey(QStringLiteral("Preview Layout")), 3);
}

// The names are chosen to mark the limits of the pattern, so that a looser or tighter match fails
// on at least one of them.
TEST_F(LibraryIndexTest, LeftoversOfAnInterruptedSaveAreRemoved)
{
    // A save killed while it wrote leaves its temporary file; the next load removes it and
    // only it.
    writeFixture(indexPath(), QStringLiteral("current"));
    const QString folder = m_library + QStringLiteral("/Pellis.library/");
    // The form that is removed: a dot, the full name of the index or of its backup, another dot
    // and six letters or digits.
    const QStringList leftovers = {QStringLiteral(".Pellis.2.libraryindex.aZ09xQ"), QStringLiteral(".Pellis.2.backup.libraryindex.Q1w2E3")};
    // Each of the first four breaks one part of the form: seven characters at the end, a hyphen
    // among them, no leading dot, and an index name without the "2". The last one is an unrelated
    // file.
    const QStringList others = {QStringLiteral(".Pellis.2.libraryindex.aZ09xQ7"), QStringLiteral(".Pellis.2.libraryindex.a-09xQ"),
                                QStringLiteral("Pellis.2.libraryindex.aZ09xQ"), QStringLiteral(".Pellis.libraryindex.aZ09xQ"),
                                QStringLiteral("notes.txt")};
    for (const QString& name : leftovers + others)
        testsupport::writeFile(folder + name, QByteArray(4096, 'x'));
    // "folder" is itself six letters, so the name fits the pattern completely. Only the fact that
    // it is a folder keeps it.
    QDir().mkpath(folder + QStringLiteral(".Pellis.2.libraryindex.folder"));

    mainController().loadLibrary();
    // The real index lies in the same folder and its name is part of the pattern, so a full load
    // shows that it was not swept away.
    EXPECT_EQ(mainController().libraryIndex().movieRepresentationsByID().size(), 301);
    for (const QString& name : leftovers)
        EXPECT_FALSE(QFileInfo::exists(folder + name)) << name.toStdString();
    for (const QString& name : others)
        EXPECT_TRUE(QFileInfo::exists(folder + name)) << name.toStdString();
    EXPECT_TRUE(QFileInfo(folder + QStringLiteral(".Pellis.2.libraryindex.folder")).isDir());
}

// Tests both sides of the limit, one minute away from it each time. That leaves room for the time
// the test itself takes.
TEST_F(LibraryIndexTest, BackupIsRefreshedOnlyWhenOlderThanAnHour)
{
    for (int minutes : {59, 61}) {
        SCOPED_TRACE(minutes);
        writeFixture(indexPath(), QStringLiteral("current"));
        // A content that no index could have, so one comparison shows whether the file was
        // replaced.
        testsupport::writeFile(backupPath(), "old backup");
        QFile backup(backupPath());
        ASSERT_TRUE(backup.open(QIODevice::ReadWrite));
        // Sets the age of the backup by its modification time: 59 minutes is still recent, 61
        // minutes is due for a refresh. The file has to be open for this.
        ASSERT_TRUE(backup.setFileTime(QDateTime::currentDateTime().addSecs(-60 * minutes), QFileDevice::FileModificationTime));
        backup.close();
        mainController().loadLibrary();
        // The backup may be written after loadLibrary has returned. Waiting is needed in both
        // rounds: for the new copy in one, and in the other so that a copy made by mistake would
        // be seen.
        PMLibraryLifecycle::waitForIndexBackup();
        if (minutes < 60)
            EXPECT_EQ(testsupport::readFile(backupPath()), QByteArray("old backup"));
        else
            EXPECT_EQ(testsupport::readFile(backupPath()), testsupport::readFile(indexPath()));
    }
}

// The refresh rule looks at the age of the backup, and here the backup is also the file that was
// loaded. Contents and modification time are both checked, because rewriting the same bytes would
// change only the time.
TEST_F(LibraryIndexTest, LoadingTheBackupItselfNeverRewritesIt)
{
    // No current index, and a backup old enough to be refreshed if it were another file.
    writeFixture(backupPath(), QStringLiteral("current"));
    const QByteArray before = testsupport::readFile(backupPath());
    const QDateTime twoHoursAgo = QDateTime::currentDateTime().addSecs(-7200);
    {
        // The block closes the file before the load, so that the time set here is final and no
        // handle is open while the controller reads it.
        QFile backup(backupPath());
        ASSERT_TRUE(backup.open(QIODevice::ReadWrite));
        ASSERT_TRUE(backup.setFileTime(twoHoursAgo, QFileDevice::FileModificationTime));
    }
    mainController().loadLibrary();
    EXPECT_EQ(mainController().libraryIndex().movieRepresentationsByID().size(), 301);
    EXPECT_EQ(testsupport::readFile(backupPath()), before);
    // The second of tolerance allows for file systems that store times less precisely. A rewrite
    // would move the time by two hours, far beyond it.
    EXPECT_LE(QFileInfo(backupPath()).lastModified(), twoHoursAgo.addSecs(1));
    // Loading from the backup does not create the main index. That is left to the next save.
    EXPECT_FALSE(QFileInfo::exists(indexPath()));
}

// All three storages get a saved movie of the same form, so the only reason for a different
// outcome is the role of the container it lies in.
TEST_F(LibraryIndexTest, DownloadsAndConversionsLoadEmpty)
{
    // Their contents are made again by the program: children saved for them are dropped.
    auto saved = [](const char* name, const char* id) {
        return Value(platform::Dictionary::make({{QStringLiteral("Path"), QStringLiteral("/media/x/%1.mov").arg(QString::fromUtf8(name))},
            {QStringLiteral("User Settings"), Value(platform::Dictionary::make({{QStringLiteral("Name"), QString::fromUtf8(name)},
                                                   {QStringLiteral("Unique ID"), QString::fromUtf8(id)}}))}}));
    };
    // Builds a top-level storage whose role is also its name. The children are passed by value and
    // moved, since the array is not needed afterwards.
    auto storage = [](const char* role, platform::ArrayPtr children) {
        return Value(platform::Dictionary::make({{QStringLiteral("Top Level"), QString::fromUtf8(role)}, {QStringLiteral("Name"), QString::fromUtf8(role)},
            {QStringLiteral("Children"), Value(std::move(children))}}));
    };
    auto section = platform::Dictionary::make({{QStringLiteral("Library Section"), QStringLiteral("Movies")},
        {QStringLiteral("Children"), Value(platform::Array::make({saved("Kept", "K-1")}))}});
    auto library = platform::Array::make({storage("Library", platform::Array::make({Value(section)})),
        storage("Downloads", platform::Array::make({saved("Downloaded", "D-1")})), storage("Conversions", platform::Array::make({saved("Converted", "C-1")}))});
    QDir().mkpath(QFileInfo(indexPath()).path());
    ASSERT_TRUE(platform::saveFile(indexPath(), platform::writeBinaryPropertyList(Value(platform::Dictionary::make(
                                                    {{QStringLiteral("Library"), Value(library)}, {QStringLiteral("Version"), QStringLiteral("2")}}))))
                    .isEmpty());
    mainController().loadLibrary();
    for (const char* role : {"Downloads", "Conversions"}) {
        // The storages themselves have to be there even though their children are dropped.
        const PMLibraryContainerPtr loaded = mainController().storageWithName(QString::fromUtf8(role), nullptr, false);
        ASSERT_TRUE(loaded) << role;
        EXPECT_TRUE(loaded->rawChildren()->isEmpty()) << role;
    }
    // The movie kept in the library is the control. Without it, a load that dropped every child
    // would pass as well.
    EXPECT_TRUE(mainController().libraryIndex().movieRepresentationsByID().contains(QStringLiteral("K-1")));
    // The dropped movies must not linger in the lookup by ID either, where they would be reachable
    // without being part of the tree.
    EXPECT_FALSE(mainController().libraryIndex().movieRepresentationsByID().contains(QStringLiteral("D-1")));
    EXPECT_FALSE(mainController().libraryIndex().movieRepresentationsByID().contains(QStringLiteral("C-1")));
}

// The repeats are tested by ID and not by name or position, and the save is checked by a second
// load, which would show an entry that came back.
TEST_F(LibraryIndexTest, AMovieRepeatedInAFolderIsLoadedOnce)
{
    // An index that lists one movie twice in a folder (the very same entry, and a copy with
    // other settings under the same ID): the folder holds it once, with the settings of its
    // first entry, and the next save writes it once. The same movie in another folder stays.
    const auto saved = [](const char* name, const char* id) {
        // The path is derived from the ID and not from the name, so the two entries for "A-1"
        // agree on path and ID and differ only in their name.
        return Value(platform::Dictionary::make({{QStringLiteral("Path"), QStringLiteral("/media/x/%1.mov").arg(QString::fromUtf8(id))},
            {QStringLiteral("User Settings"), Value(platform::Dictionary::make({{QStringLiteral("Name"), QString::fromUtf8(name)},
                                                   {QStringLiteral("Unique ID"), QString::fromUtf8(id)}}))}}));
    };
    const Value a = saved("First", "A-1");
    // The order is A-1, B-1, A-1, A-1. The second entry is the same value once more, the last one
    // a separate dictionary with the name "Repeat". What remains is A-1, B-1, in the order of
    // first appearance.
    auto folder = platform::Dictionary::make({{QStringLiteral("Name"), QStringLiteral("Folder")}, {QStringLiteral("Unique ID"), QStringLiteral("F-1")},
        {QStringLiteral("Children"), Value(platform::Array::make({a, saved("Other", "B-1"), a, saved("Repeat", "A-1")}))}});
    auto other = platform::Dictionary::make({{QStringLiteral("Name"), QStringLiteral("Other Folder")}, {QStringLiteral("Unique ID"), QStringLiteral("F-2")},
        {QStringLiteral("Children"), Value(platform::Array::make({saved("Elsewhere", "C-1")}))}});
    writeIndexWithMovies(platform::Array::make({Value(folder), Value(other)}));
    mainController().loadLibrary();

    // Returns the IDs in the order in which the folder holds them. An unknown folder gives an
    // empty list, so the comparison fails instead of the test crashing.
    const auto childIDs = [](const char* folderID) {
        QStringList ids;
        const PMLibraryContainerPtr loaded = mainController().libraryIndex().containersByID().value(QString::fromUtf8(folderID));
        if (loaded)
            for (const Value& child : *loaded->rawChildren())
                ids.append(PMItem(child)->uniqueLibraryID());
        return ids;
    };
    EXPECT_EQ(childIDs("F-1"), QStringList({QStringLiteral("A-1"), QStringLiteral("B-1")}));
    EXPECT_EQ(childIDs("F-2"), QStringList({QStringLiteral("C-1")}));
    const auto record = mainController().libraryIndex().movieRepresentationsByID().value(QStringLiteral("A-1"));
    ASSERT_TRUE(record);
    // "First" and not "Repeat": later entries do not overwrite the settings of the one that was
    // kept.
    EXPECT_EQ(record->userSettings()->value(QStringLiteral("Name")).string(), QStringLiteral("First"));

    ASSERT_TRUE(mainController().saveLibrary());
    mainController().resetForTesting();
    mainController().loadLibrary();
    EXPECT_EQ(childIDs("F-1"), QStringList({QStringLiteral("A-1"), QStringLiteral("B-1")})) << "saved once";
}

// Compares the real load with a reference made through populateLibraryArray from the same file,
// record by record. The special cases are spread by remainders of different numbers, so they fall
// on different movies and sometimes meet on one, without a list that would have to be maintained.
TEST_F(LibraryIndexTest, ALargeLibraryLoadsAsItsItemsMadeOneByOne)
{
    // Thousands of movies in several folders, so that their records are made on several
    // threads, with the items that need more than their own data among them: no addition
    // date, a repeated ID, a path from "~", a relative path that names another place, a
    // name that is never loaded, tags to rebuild, a web address, a legacy flag. The load
    // gives the records, in order and with their settings, tag shares (tags imported from
    // the files' metadata included) and tile shapes, that the same items give made one by
    // one without being taken over.
    auto folders = platform::Array::make();
    for (int f = 0; f < 5; ++f) {
        auto children = platform::Array::make();
        for (int m = 0; m < 700; ++m) {
            // A running number across all 5 folders, from 0 to 3499. Every rule below is based on
            // it, so a movie's properties can be worked out from its name.
            const int i = f * 700 + m;
            const QString name = QStringLiteral("m%1.mov").arg(i);
            QString path = m_library + QStringLiteral("/Films/") + name;
            const QString relative = QStringLiteral("/Films/") + name;
            // Movie 7 gets the ID "M-6" and so repeats the one before it, as do 48, 89 and so on.
            // Both movies of such a pair always land in the same folder, where the second is
            // dropped.
            auto settings = platform::Dictionary::make({{QStringLiteral("Unique ID"), QStringLiteral("M-%1").arg(i % 41 == 7 ? i - 1 : i)},
                                                        {QStringLiteral("Name"), QStringLiteral("Movie %1").arg(i)},
                                                        {QStringLiteral("Added Timestamp"), 1600000000.0 + i}});
            // Movies 5, 42, 79 and so on have no addition date, so the load has to give them one.
            // That value depends on the clock and is treated apart in the comparison.
            if (i % 37 == 5)
                settings->remove(QStringLiteral("Added Timestamp"));
            // Here the path starts with "~" and the relative path is left out further down, so
            // that the stored path alone decides.
            if (i % 43 == 9)
                path = QStringLiteral("~/Films/") + name;
            // The full path and the relative path disagree: one says /media/elsewhere, the other
            // still says /Films in the library folder.
            if (i % 47 == 11)
                path = QStringLiteral("/media/elsewhere/") + name;
            // The file name gets a leading dot. Such a movie is never loaded, which is checked for
            // "M-13" at the end.
            if (i % 53 == 13)
                path = m_library + QStringLiteral("/Films/.") + name;
            // Movies 5, 15 and so on get two values in one text, movies 10, 20 and so on a single
            // one, so both kinds take part in the comparison of tag shares.
            if (i % 5 == 0)
                settings->setValue(QStringLiteral("Tags"), Value(platform::Dictionary::make({{QStringLiteral("genre"),
                    Value(platform::Dictionary::make({{QStringLiteral("Tag"), QStringLiteral("Genre")},
                                                     {QStringLiteral("Value"), i % 10 ? QStringLiteral("Drama, Comedy") : QStringLiteral("Western")}}))}})));
            // The tag is a plain text where a dictionary belongs. It replaces all tags set just
            // before, so a movie that meets both rules has only this one.
            if (i % 59 == 17)
                settings->setValue(QStringLiteral("Tags"), Value(platform::Dictionary::make({{QStringLiteral("genre"), QStringLiteral("not a tag")}})));
            // Tags as they were taken from a file's metadata, kept apart from the user's own.
            // Movies 3 and 17 get "Rock", 10 and 24 get "Jazz".
            if (i % 7 == 3)
                settings->setValue(QStringLiteral("Tags: Imported"),
                                   Value(platform::Dictionary::make({{QStringLiteral("itsk/%A9gen"), i % 14 == 3 ? QStringLiteral("Rock") : QStringLiteral("Jazz")}})));
            if (i % 61 == 19)
                settings->setValue(QStringLiteral("Last Playback Timestamp"), 1700000000.0 + i);
            if (i % 71 == 23)
                settings->setValue(QStringLiteral("Plays Frame Images"), true);
            // The size of its picture, which shapes its tile (one that says nothing usable too).
            if (i % 11 == 4)
                settings->setValue(QStringLiteral("Poster Image Size"), i % 22 == 4 ? QStringLiteral("{300, 100}") : QStringLiteral("{0, 0}"));
            auto saved = platform::Dictionary::make({{QStringLiteral("Path"), path}, {QStringLiteral("User Settings"), Value(settings)}});
            // The same condition as for the path from "~" above, turned round. The two have to be
            // changed together.
            if (i % 43 != 9)
                saved->setValue(QStringLiteral("Relative Path"), relative);
            // The bytes are no real bookmark. They are numbered, so that a bookmark attached to
            // the wrong record would be noticed.
            if (i % 73 == 25)
                saved->setValue(QStringLiteral("Bookmark"), QByteArray("bookmark ") + QByteArray::number(i));
            // Movie 21 and every 67th after it has a web address in place of a path.
            if (i % 67 == 21) {
                saved->remove(QStringLiteral("Path"));
                saved->setValue(QStringLiteral("URL"), QStringLiteral("https://example.com/%1.mp4").arg(i));
            }
            children->append(Value(saved));
            // Something that is no item lies between the movies. It has to be skipped without
            // shifting the records that follow it.
            if (i % 97 == 3)
                children->append(Value(QStringLiteral("not an item")));
        }
        folders->append(Value(platform::Dictionary::make({{QStringLiteral("Name"), QStringLiteral("Folder %1").arg(f)},
                                                          {QStringLiteral("Unique ID"), QStringLiteral("F-%1").arg(f)},
                                                          {QStringLiteral("Children"), Value(children)}})));
    }
    ASSERT_NO_FATAL_FAILURE(writeIndexWithMovies(folders));
    // The reference is made from the file as written, not from the dictionaries above, so both
    // ways start from the same parsed data.
    const platform::PropertyListReadResult read = platform::readPropertyListFile(indexPath());
    ASSERT_TRUE(read.ok());
    const platform::ArrayPtr savedLibrary = read.value.dictionary()->value(QStringLiteral("Library")).array();
    ASSERT_TRUE(savedLibrary);

    PMMainController& controller = mainController();
    platform::UserDefaults::standard().setBool(true, QStringLiteral("Import Metadata: Internal"));
    // Tags from metadata count only if their names are to be imported. The hook is shared by the
    // whole process, so the old one is kept here and restored after the comparison.
    auto& importTagNames = PMMovieRepresentationServices::shared().importTagNames;
    const auto importTagNamesBefore = importTagNames;
    importTagNames = [] { return QStringList{QStringLiteral("Genre")}; };
    platform::Array oneByOne;
    // The reference is built before the load and goes into an array of its own, so it does not
    // become part of the controller's library.
    controller.populateLibraryArray(oneByOne, savedLibrary, false, false, nullptr);
    // Keeps the load from asking the disk about thousands of files that do not exist. What is
    // compared here comes from the index alone.
    controller.missingFiles().setLaunchDefersExistenceTests(true);
    controller.loadLibrary();
    controller.missingFiles().setLaunchDefersExistenceTests(false);

    // Collects the movies depth first in the order of the tree, so that equal positions in the two
    // lists mean the same movie. The function captures itself by reference to be able to call
    // itself for nested containers.
    const std::function<void(const platform::Array&, std::vector<PMMovieRepresentationOriginalPtr>&)> movies =
        [&movies](const platform::Array& items, std::vector<PMMovieRepresentationOriginalPtr>& into) {
            for (const Value& item : items) {
                // The first cast gives null for a container, so the second branch is tried. Items
                // that are neither add nothing.
                if (const auto movie = PMMoviePtr(item))
                    into.push_back(std::static_pointer_cast<PMMovieRepresentationOriginal>(movie));
                else if (const PMLibraryContainerPtr container = PMContainerPtr(item); container && container->rawChildren())
                    movies(*container->rawChildren(), into);
            }
        };
    std::vector<PMMovieRepresentationOriginalPtr> expected, loaded;
    movies(oneByOne, expected);
    movies(*controller.libraryIndex().library(), loaded);
    // Has to end the test on a difference, because the loop below uses one index for both lists.
    ASSERT_EQ(loaded.size(), expected.size());
    // (The movies made one by one are only read: no file's metadata is read for them.)
    const PMSideEffectFreeGetters readOnly;
    for (size_t k = 0; k < loaded.size(); ++k) {
        PMMovieRepresentationOriginal& a = *loaded[k];
        PMMovieRepresentationOriginal& b = *expected[k];
        // Names the movie in every failure message below. The ID contains the running number,
        // which tells which of the special rules applied.
        SCOPED_TRACE(b.uniqueLibraryID().toStdString());
        EXPECT_EQ(a.uniqueLibraryID(), b.uniqueLibraryID());
        EXPECT_EQ(a.path(), b.path());
        EXPECT_EQ(a.URL(), b.URL());
        EXPECT_EQ(a.storedBookmark(), b.storedBookmark());
        // An addition date stamped now is the load's own.
        const platform::DictionaryPtr settingsA = deeplyMutableCopy(a.userSettings());
        const platform::DictionaryPtr settingsB = deeplyMutableCopy(b.userSettings());
        // Also holds for the movies that were saved without a date, so it shows that the load has
        // given them one.
        ASSERT_TRUE(settingsA->contains(QStringLiteral("Added Timestamp")));
        // Saved dates run from 1600000000 to 1600003499, so anything from 1700000000 up was
        // stamped during the load. It is taken out on both sides, while dates that came from the
        // index are still compared.
        if (settingsA->value(QStringLiteral("Added Timestamp")).toDouble() >= 1700000000.0) {
            settingsA->remove(QStringLiteral("Added Timestamp"));
            settingsB->remove(QStringLiteral("Added Timestamp"));
        }
        EXPECT_TRUE(Value(settingsA) == Value(settingsB));
        EXPECT_EQ(a.thumbnailImageAspectRatio(), b.thumbnailImageAspectRatio());
        const auto shareA = a.cachedTagTypeShare();
        const auto shareB = b.cachedTagTypeShare();
        // Ends the test on a difference in size, as the loop below reads both lists with the same
        // index.
        ASSERT_EQ(shareA->tags.size(), shareB->tags.size());
        for (size_t t = 0; t < shareA->tags.size(); ++t) {
            EXPECT_EQ(shareA->tags[t].key, shareB->tags[t].key);
            EXPECT_EQ(shareA->tags[t].values, shareB->tags[t].values);
            // The slots are compared as well as the texts, so records made by the load have to
            // refer to the same places as those made one by one.
            EXPECT_EQ(shareA->tags[t].keySlot, shareB->tags[t].keySlot);
            EXPECT_EQ(shareA->tags[t].valueSlots, shareB->tags[t].valueSlots);
        }
    }
    importTagNames = importTagNamesBefore;
    // Spot checks of the reference itself: a path from "~", a repeat dropped, a hidden name.
    const auto& byID = controller.libraryIndex().movieRepresentationsByID();
    // These checks use fixed values, because a mistake common to both ways of loading would not
    // show when they are only compared with each other.
    ASSERT_TRUE(byID.value(QStringLiteral("M-9")));
    EXPECT_EQ(byID.value(QStringLiteral("M-9"))->path(), QDir::homePath() + QStringLiteral("/Films/m9.mov"));
    ASSERT_TRUE(byID.value(QStringLiteral("M-6")));
    // Movies 6 and 7 share the ID "M-6". The name "Movie 6" shows that the first one was kept.
    EXPECT_EQ(byID.value(QStringLiteral("M-6"))->userSettings()->value(QStringLiteral("Name")).string(), QStringLiteral("Movie 6"));
    EXPECT_FALSE(byID.contains(QStringLiteral("M-13")));
    ASSERT_TRUE(byID.value(QStringLiteral("M-4")));
    // 300 / 100 = 3. The picture of size {0, 0} gives no usable shape, and -1 stands for that.
    EXPECT_EQ(byID.value(QStringLiteral("M-4"))->thumbnailImageAspectRatio(), 3.0);
    EXPECT_EQ(byID.value(QStringLiteral("M-15"))->thumbnailImageAspectRatio(), -1.0);
}

// An index brings preferences along, and the load takes over only those that belong to the library
// and have the expected type. Each entry below stands for one reason to accept or refuse.
TEST_F(LibraryIndexTest, IndexPlantsOnlyTheLibrarysOwnSettings)
{
    // The script would create this file if it ran. Its folder is new and empty, so the file's
    // existence is proof of a run.
    const QString marker = testsupport::makeTempDir() + QStringLiteral("/ran");
    const QString script = testsupport::makeTempDir() + QStringLiteral("/script.sh");
    testsupport::writeFile(script, QStringLiteral("#!/bin/sh\ntouch '%1'\n").arg(marker).toUtf8());
    // The script is made executable, so that its not running can only be due to the settings and
    // not to its permissions.
    QFile::setPermissions(script, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

    // The two script settings and the rules are not the library's to set. "Custom Size" is an
    // array instead of a text, and the blacklist has a number among its texts. Only the layout and
    // the whitelist are left to be taken over.
    auto preferences = platform::Dictionary::make({
        {QStringLiteral("Termination Scripts"), script},
        {QStringLiteral("Pre-Startup Scripts"), platform::Array::make({Value(script)})},
        {QStringLiteral("Viewer Rules"), QStringLiteral("[]")},
        {QStringLiteral("Custom Size"), platform::Array::make({Value(1)})}, // wrong type
        {QStringLiteral("Preview Layout"), 2},
        {QStringLiteral("Blacklist"), platform::Array::make({Value(QStringLiteral("~/a")), Value(3)})}, // not all texts
        {QStringLiteral("Whitelist"), platform::Array::make({Value(QStringLiteral("mov"))})},
    });
    // The library itself is an empty array, which is valid. It must not be mistaken for a damaged
    // index.
    auto index = platform::Dictionary::make({{QStringLiteral("Library"), platform::Array::make()},
                                             {QStringLiteral("Preferences"), Value(preferences)},
                                             {QStringLiteral("Version"), QStringLiteral("2")}});
    testsupport::writeFile(indexPath(), platform::writeBinaryPropertyList(Value(index)));
    mainController().loadLibrary();

    platform::UserDefaults& defaults = platform::UserDefaults::standard();
    EXPECT_TRUE(defaults.objectForKey(QStringLiteral("Termination Scripts")).isNull());
    EXPECT_TRUE(defaults.objectForKey(QStringLiteral("Pre-Startup Scripts")).isNull());
    EXPECT_TRUE(defaults.objectForKey(QStringLiteral("Viewer Rules")).isNull());
    EXPECT_TRUE(defaults.objectForKey(QStringLiteral("Custom Size")).isNull());
    EXPECT_EQ(defaults.integerForKey(QStringLiteral("Preview Layout")), 2);
    // One wrong element makes the whole list unusable: it is refused as it stands, not cut down to
    // the texts in it.
    EXPECT_TRUE(defaults.objectForKey(QStringLiteral("Blacklist")).isNull());
    EXPECT_EQ(defaults.arrayForKey(QStringLiteral("Whitelist"))->count(), 1);
    // Termination scripts would run when the program quits, so the quit has to be asked for before
    // the marker is looked at.
    EXPECT_TRUE(mainController().applicationShouldTerminate());
    EXPECT_FALSE(QFileInfo::exists(marker));
    // An empty library from the index still gets its storages.
    EXPECT_TRUE(mainController().libraryIndex().existingSourceStorage());
}

// Mixes entries of the wrong type with a valid movie and a very deep chain in one library, so the
// load has to get past each odd entry to reach the ones after it.
TEST_F(LibraryIndexTest, WrongTypesAndDeepNestingAreReadSafely)
{
    // "Children" that is no array and "Tags" that is no dictionary read as empty; a chain
    // of containers far deeper than any library is loaded whole and saved whole.
    auto deepest = platform::Dictionary::make({{QStringLiteral("Name"), QStringLiteral("deep")}});
    Value chain = Value(deepest);
    // Wraps the chain from the inside out: after 200 rounds the container "deep" has 200
    // containers named "level" around it.
    for (int i = 0; i < 200; ++i)
        chain = Value(platform::Dictionary::make({{QStringLiteral("Name"), QStringLiteral("level")}, {QStringLiteral("Children"), platform::Array::make({chain})}}));
    // The first two entries are kept and lose only the part with the wrong type. The path that is
    // a number and the plain text are no items and are dropped, and the chain comes last.
    auto items = platform::Array::make({
        Value(platform::Dictionary::make({{QStringLiteral("Name"), QStringLiteral("odd")}, {QStringLiteral("Unique ID"), QStringLiteral("ODD")}, {QStringLiteral("Children"), QStringLiteral("text")}})),
        Value(platform::Dictionary::make({{QStringLiteral("Path"), QStringLiteral("/media/x/a.mov")},
                                          {QStringLiteral("User Settings"), platform::Dictionary::make({{QStringLiteral("Tags"), QStringLiteral("bad")}})}})),
        Value(platform::Dictionary::make({{QStringLiteral("Path"), 42}})),
        Value(QStringLiteral("not an item")),
        chain,
    });
    auto library = platform::Array::make({Value(platform::Dictionary::make({{QStringLiteral("Top Level"), QStringLiteral("Library")}, {QStringLiteral("Children"), items}}))});
    // "Version" is a number here and not the text "2" that the other tests write. The index has to
    // load all the same.
    testsupport::writeFile(indexPath(), platform::writeBinaryPropertyList(Value(platform::Dictionary::make({{QStringLiteral("Library"), library}, {QStringLiteral("Version"), 2}}))));
    mainController().loadLibrary();
    const PMLibraryContainerPtr odd = mainController().libraryIndex().containersByID().value(QStringLiteral("ODD"));
    ASSERT_TRUE(odd);
    EXPECT_TRUE(odd->rawChildren()->isEmpty());
    // Only the movie with a real path is left. It was saved without an ID, so it is fetched as the
    // first entry of the lookup, which this count makes unambiguous.
    ASSERT_EQ(mainController().libraryIndex().movieRepresentationsByID().size(), 1);
    EXPECT_FALSE(mainController().libraryIndex().movieRepresentationsByID().begin().value()->userSettings()->contains(QStringLiteral("Tags")));
    // How far below the top level the container named "deep" is; -1 when it is gone.
    const std::function<int(const platform::ArrayPtr&)> depthOfDeepest = [&](const platform::ArrayPtr& items) {
        for (const Value& item : *items) {
            // Movies and anything else that is no container have no children to enter and are
            // passed over.
            PMLibraryContainer* container = PMContainer(item);
            if (!container)
                continue;
            if (container->value(QStringLiteral("Name")).string() == QStringLiteral("deep"))
                return 0;
            if (const int below = depthOfDeepest(container->rawChildren()); below >= 0)
                return below + 1;
        }
        return -1;
    };
    const int depth = depthOfDeepest(mainController().libraryIndex().library());
    // With the chain directly under the Library storage, the outermost "level" has depth 1 and
    // "deep" has 201. The load may put it deeper in a section, so only a lower limit is tested.
    EXPECT_GT(depth, 200);
    ASSERT_TRUE(mainController().saveLibrary());
    mainController().resetForTesting();
    mainController().loadLibrary();
    // The depth is compared with the one measured before the save. A limit on nesting in either
    // the writer or the reader would give a smaller number or -1.
    EXPECT_EQ(depthOfDeepest(mainController().libraryIndex().library()), depth) << "nothing of the tree is lost by a save";
}

// Both ways of saving run into the same obstacle and have to end the same way: one alert, no
// count, no notification and the old index unchanged.
TEST_F(LibraryIndexTest, FailedSaveIsReportedOnceAndKeepsTheOldIndex)
{
    // The direct save, and the coalesced one written behind the window.
    for (const bool behindWindow : {false, true}) {
        SCOPED_TRACE(behindWindow ? "behind the window" : "direct");
        mainController().resetForTesting();
        // The alerts of the first round have to go, since each round expects exactly one of its
        // own.
        m_alerts.clear();
        mainController().loadLibrary();
        // A save that works comes first, so that there is an index written by the program to
        // protect and a known count of saves.
        ASSERT_TRUE(mainController().saveLibrary());
        const QByteArray before = testsupport::readFile(indexPath());
        const int saves = mainController().libraryLifecycle().numberOfLibrarySaves();
        int notifications = 0;
        const auto observer = platform::addDistributedNotificationObserver([&](const QString& name, const QString&) {
            // The comparison gives 0 or 1, so only the notification of a finished save is counted
            // and others are ignored.
            notifications += name == QLatin1String("com.tolvane.Pellis: Saved Library");
        });
        // A change to the library, so that there is something new that the failed save cannot
        // write.
        mainController().pellisSourceStorageSection()->rawChildren()->append(Value(PMLibraryContainer::make({{QStringLiteral("Name"), QStringLiteral("new")}})));
        // The index's place is taken by a folder: the rename into place fails.
        const QString aside = indexPath() + QStringLiteral(".aside");
        ASSERT_TRUE(QFile::rename(indexPath(), aside));
        // The folder is not empty, so a file cannot be renamed over it, and it cannot be cleared
        // away by removing an empty folder either.
        ASSERT_TRUE(QDir().mkpath(indexPath() + QStringLiteral("/inside")));
        if (behindWindow) {
            // True only says that the save was accepted. The failure comes later from the save's
            // own thread and shows as an alert, so the test has to wait for it.
            ASSERT_TRUE(mainController().saveLibraryBehindWindow());
            EXPECT_TRUE(testsupport::waitUntil([&] { return !m_alerts.isEmpty(); }, 15000));
            // The condition is never true, so this is a plain pause. It gives a second alert,
            // which must not come, the time to arrive.
            testsupport::waitUntil([] { return false; }, 200);
        } else {
            EXPECT_FALSE(mainController().saveLibrary());
        }
        platform::removeDistributedNotificationObserver(observer);
        EXPECT_EQ(m_alerts.size(), 1);
        EXPECT_FALSE(mainController().libraryLifecycle().lastSaveError().isEmpty());
        // Only saves that reached the disk are counted, so a failure must not look like a save to
        // those who compare the number.
        EXPECT_EQ(mainController().libraryLifecycle().numberOfLibrarySaves(), saves);
        EXPECT_EQ(notifications, 0);
        // The obstacle itself is unharmed: the save did not delete the folder to make room for its
        // file.
        EXPECT_TRUE(QFileInfo(indexPath() + QStringLiteral("/inside")).isDir());
        EXPECT_EQ(testsupport::readFile(aside), before);
        // Clears the folder away and puts the index back, so that the next round starts from a
        // normal library.
        ASSERT_TRUE(QDir(indexPath()).removeRecursively());
        ASSERT_TRUE(QFile::rename(aside, indexPath()));
    }
}

// Requests are spread over about a second, each coming before the save asked for earlier has run.
// They have to merge into one save after the last of them.
TEST_F(LibraryIndexTest, TenSaveRequestsGiveOneSave)
{
    mainController().loadLibrary();
    const int before = mainController().libraryLifecycle().numberOfLibrarySaves();
    for (int i = 0; i < 10; ++i) {
        mainController().saveLibrarySoon();
        // A pause between requests, by a condition that never holds. It gives a save that started
        // too early the chance to show up in the count.
        testsupport::waitUntil([] { return false; }, 100);
    }
    // Still no save after ten requests and the pauses between them, so the requests were collected
    // and not answered one by one.
    EXPECT_EQ(mainController().libraryLifecycle().numberOfLibrarySaves(), before);
    EXPECT_TRUE(testsupport::waitUntil([&] { return mainController().libraryLifecycle().numberOfLibrarySaves() > before; }, 15000));
    // Waits on after the first save, so that a second one left over from the earlier requests
    // would be counted below.
    testsupport::waitUntil([] { return false; }, 500);
    EXPECT_EQ(mainController().libraryLifecycle().numberOfLibrarySaves(), before + 1);
}

// The settings saved for the movie with this unique ID in the index file as it is now.
platform::DictionaryPtr savedSettingsOf(const QString& indexFile, const QString& uniqueID)
{
    // Reads the file on its own and not through the controller, so it shows what was written and
    // not what is in memory. An index that is not a dictionary gives null, as does an ID that is
    // not found.
    QString error;
    const Value index = platform::readBinaryPropertyList(testsupport::readFile(indexFile), &error);
    // Searches depth first and returns the first match. Arrays are tried item by item,
    // dictionaries by their own settings first and then by their children.
    std::function<platform::DictionaryPtr(const Value&)> find = [&](const Value& v) -> platform::DictionaryPtr {
        if (v.isArray()) {
            for (const Value& item : *v.array())
                if (auto found = find(item))
                    return found;
        } else if (v.isDictionary()) {
            const Value settings = v.dictionary()->value(QStringLiteral("User Settings"));
            if (settings.isDictionary() && settings.dictionary()->value(QStringLiteral("Unique ID")).string() == uniqueID)
                return settings.dictionary();
            // An item without children gives a null value here, which is neither array nor
            // dictionary, so the search ends with null on that branch.
            return find(v.dictionary()->value(QStringLiteral("Children")));
        }
        return nullptr;
    };
    return index.isDictionary() ? find(index.dictionary()->value(QStringLiteral("Library"))) : nullptr;
}

// Holds up the thread that writes, to make the order of events certain: what is changed after a
// save was requested must not get into it, and a direct save has to come out on top of one that is
// still waiting.
TEST_F(LibraryIndexTest, TheCoalescedSaveWritesTheLibraryAsItWasGatheredAndADirectSaveComesAfterIt)
{
    auto tags = platform::Dictionary::make({{QStringLiteral("genre"), Value(platform::Dictionary::make({{QStringLiteral("Value"), QStringLiteral("Drama")}}))}});
    // The tags are nested dictionaries on purpose. A copy of the settings that stopped at the
    // first level would still share the genre with the living record.
    writeIndexWithMovies(platform::Array::make({Value(platform::Dictionary::make(
        {{QStringLiteral("Path"), QStringLiteral("/media/kept/a.mov")},
         {QStringLiteral("User Settings"), Value(platform::Dictionary::make({{QStringLiteral("Unique ID"), QStringLiteral("KEPT")}, {QStringLiteral("Tags"), Value(tags)}}))}}))}));
    PMMainController& controller = mainController();
    controller.loadLibrary();
    const PMMovieRepresentationOriginalPtr record = controller.libraryIndex().movieRepresentationsByID().value(QStringLiteral("KEPT"));
    ASSERT_TRUE(record);
    // The count belongs to the controller and may not start at 0, so all later checks are made
    // relative to this value.
    const int before = controller.libraryLifecycle().numberOfLibrarySaves();
    int notifications = 0;
    const auto observer = platform::addDistributedNotificationObserver([&](const QString& name, const QString&) {
        notifications += name == QLatin1String("com.tolvane.Pellis: Saved Library");
    });
    const auto genreOf = [](const platform::DictionaryPtr& settings) {
        return settings->value(QStringLiteral("Tags")).dictionary()->value(QStringLiteral("genre")).dictionary()->value(QStringLiteral("Value")).string();
    };
    // Changes the innermost dictionary in place. The settings and tags around it stay the same
    // objects, which is the case a shallow copy would get wrong.
    const auto setGenre = [&](const QString& genre) {
        record->userSettings()->value(QStringLiteral("Tags")).dictionary()->value(QStringLiteral("genre")).dictionary()->setValue(QStringLiteral("Value"), genre);
    };
    // The save's thread is kept busy until the window has gone on changing the library.
    const auto& saves = controller.libraryLifecycle().savesBehindWindow();
    // Puts a task into the save queue that blocks until the returned promise is fulfilled. Saves
    // queued after it have to wait behind it. The future is a shared one so that the task can be
    // copied.
    const auto holdSaves = [&saves] {
        auto release = std::make_shared<std::promise<void>>();
        saves->queue.async([released = release->get_future().share()] { released.wait(); });
        return release;
    };

    // The queue is blocked before anything is requested, so the save below cannot be written
    // before the library has been changed once more.
    auto release = holdSaves();
    setGenre(QStringLiteral("Comedy"));
    record->userSettings()->setValue(QStringLiteral("Rating"), 3.0);
    // Gathers the library now, with "Comedy" and 3, and leaves the writing to the blocked queue.
    ASSERT_TRUE(controller.saveLibraryBehindWindow());
    // These values come after the gathering. If the writer read the living records instead of its
    // own copy, "Western" and 1 would be in the file.
    setGenre(QStringLiteral("Western"));
    record->userSettings()->setValue(QStringLiteral("Rating"), 1.0);
    EXPECT_EQ(controller.libraryLifecycle().numberOfLibrarySaves(), before) << "nothing is written while the save's thread is busy";
    release->set_value();
    ASSERT_TRUE(testsupport::waitUntil([&] { return controller.libraryLifecycle().numberOfLibrarySaves() == before + 1; }, 15000));
    platform::DictionaryPtr saved = savedSettingsOf(indexPath(), QStringLiteral("KEPT"));
    ASSERT_TRUE(saved);
    // One nested value and one at the top of the settings are checked, since they would be
    // affected by different depths of copying.
    EXPECT_EQ(genreOf(saved), QStringLiteral("Comedy"));
    EXPECT_EQ(saved->value(QStringLiteral("Rating")).real(), 3.0);
    EXPECT_EQ(notifications, 1);

    // A save made here while one is still waiting to be written is written after it: the
    // index ends with the newer library.
    release = holdSaves();
    // Gathers "Western" and then waits in the queue. The direct save below has the newer
    // "Musical".
    ASSERT_TRUE(controller.saveLibraryBehindWindow());
    setGenre(QStringLiteral("Musical"));
    // This thread is about to enter saveLibrary, which has to let the waiting save go first, so it
    // cannot release the queue itself. Another thread does it after a short delay, by which time
    // the direct save has normally begun.
    std::thread releaser([release] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        release->set_value();
    });
    const bool savedHere = controller.saveLibrary();
    // The thread has to be joined before the checks. A failed assertion would otherwise leave the
    // function with a thread that can still be joined, and its destructor would end the program.
    releaser.join();
    EXPECT_TRUE(savedHere);
    // Three saves in all: the first one, the one that was waiting and the direct one. The waiting
    // save is written and not skipped.
    EXPECT_TRUE(testsupport::waitUntil([&] { return controller.libraryLifecycle().numberOfLibrarySaves() == before + 3; }, 15000));
    saved = savedSettingsOf(indexPath(), QStringLiteral("KEPT"));
    ASSERT_TRUE(saved);
    // With the order reversed, the older "Western" would have been written last and would be found
    // here.
    EXPECT_EQ(genreOf(saved), QStringLiteral("Musical"));
    testsupport::waitUntil([] { return false; }, 200);
    EXPECT_EQ(controller.libraryLifecycle().numberOfLibrarySaves(), before + 3) << "each save is counted once";
    EXPECT_EQ(notifications, 3);
    platform::removeDistributedNotificationObserver(observer);
    EXPECT_TRUE(m_alerts.isEmpty());
}

// Puts images that belong to a record, images whose record is gone and files with other names next
// to each other, then saves once without and once with the clean-up asked for.
TEST_F(LibraryIndexTest, CleanUpRemovesOnlyStrayImages)
{
    PMMainController& c = mainController();
    c.loadLibrary();
    // The file does not exist, but the record does. What counts for its images is that it is in
    // the library.
    auto record = PMMovieRepresentationOriginal::movieRepresentationWithPath(QStringLiteral("/media/test/kept.mov"));
    const QString id = record->uniqueLibraryID();
    c.pellisSourceStorageSection()->rawChildren()->append(Value(record));
    // Made without a unique ID on purpose. The checks at the end follow how it gets one.
    auto folder = PMLibraryContainer::make({{QStringLiteral("Name"), QStringLiteral("no ID yet")}});
    c.pellisSourceStorageSection()->rawChildren()->append(Value(folder));

    // Images of a record that is gone carry an ID of the program's form; anything else in
    // the folders is someone's own file and stays.
    const QString gone = QStringLiteral("0A1B2C3D-0000-4000-8000-00000000000A");
    const QString covers = c.coverImageDirectoryPath();
    const QString index = c.standardIndexImagesDirectoryPath();
    // Three names are to go: the two with the unknown ID in the folder itself, whatever their
    // extension, and the one in "_". The others either carry the record's ID or have no ID as
    // their name.
    for (const QString& name : {id + QStringLiteral(".jpg"), gone + QStringLiteral(".jpg"), gone + QStringLiteral(".tiff"), QStringLiteral("stray.jpg"),
                                QStringLiteral("x"), QStringLiteral("_/") + id + QStringLiteral(".jpg"), QStringLiteral("_/") + gone + QStringLiteral(".jpg"),
                                QStringLiteral("_/old.jpg")})
        testsupport::writeFile(covers + QLatin1Char('/') + name, "jpeg");
    // The record's own folder of index images is empty and has to stay all the same, while the one
    // of the unknown ID goes together with its frame.
    QDir().mkpath(index + QLatin1Char('/') + id);
    testsupport::writeFile(index + QLatin1Char('/') + gone + QStringLiteral("/1 (0.50).jpg"), "jpeg");

    // Without the flag (and without Shift) nothing is removed.
    ASSERT_TRUE(c.saveLibraryAndCleanUpImagesIfAppropriate(true));
    EXPECT_TRUE(QFileInfo::exists(covers + QLatin1Char('/') + gone + QStringLiteral(".jpg")));

    // The request holds for one save only: it is cleared once the clean-up has been done, so that
    // later saves do not sweep the folders again.
    c.libraryLifecycle().setCleanUpCachedImages(true);
    ASSERT_TRUE(c.saveLibraryAndCleanUpImagesIfAppropriate(true));
    EXPECT_FALSE(c.libraryLifecycle().cleanUpCachedImages());
    QStringList left = QDir(covers).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    left.sort();
    // The order relies on plain comparison of characters: the ID with its digits and capital
    // letters sorts before "_", and small letters come after it.
    EXPECT_EQ(left, (QStringList{id + QStringLiteral(".jpg"), QStringLiteral("_"), QStringLiteral("stray.jpg"), QStringLiteral("x")}));
    left = QDir(covers + QStringLiteral("/_")).entryList(QDir::Files);
    left.sort();
    // The subfolder "_" is cleaned by the same rules as the folder around it, and is not removed
    // itself.
    EXPECT_EQ(left, (QStringList{id + QStringLiteral(".jpg"), QStringLiteral("old.jpg")}));
    EXPECT_EQ(QDir(index).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{id});

    // The container without an ID gained one during the save, and the same one was written.
    const QString folderID = folder->value(QStringLiteral("Unique ID")).string();
    ASSERT_FALSE(folderID.isEmpty());
    // The lookup has to give the very object that was appended above, not a copy that received the
    // ID in its place. Otherwise the ID in the file and the one in memory would belong to
    // different containers.
    EXPECT_EQ(c.libraryIndex().containersByID().value(folderID), folder);
    EXPECT_TRUE(platform::readPropertyListFile(indexPath()).value.description().contains(folderID));
}

// Places links at three levels: a whole image folder, a subfolder and single entries. Real strays
// lie beside them, so that the clean-up is seen to work and not just to do nothing.
TEST_F(LibraryIndexTest, CleanUpNeverReachesThroughALinkIntoSomeoneElsesFiles)
{
    PMMainController& c = mainController();
    c.loadLibrary();
    auto record = PMMovieRepresentationOriginal::movieRepresentationWithPath(QStringLiteral("/media/test/kept.mov"));
    c.pellisSourceStorageSection()->rawChildren()->append(Value(record));
    // Three IDs of the program's form that belong to no record added here, so everything named by
    // them would count as stray if it were the library's own.
    const QString a = QStringLiteral("0A1B2C3D-0000-4000-8000-00000000000A"), b = QStringLiteral("0A1B2C3D-0000-4000-8000-00000000000B"),
                  d = QStringLiteral("0A1B2C3D-0000-4000-8000-00000000000D");
    // The assertion inside ends only this helper. A link that could not be made is still reported
    // as a failure of the test.
    const auto link = [](const QString& target, const QString& at) { ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(at).constData()), 0); };

    // "Cover Images" is a link to the user's own pictures: even a file there that is named
    // like an image of the library is not the library's.
    const QString pictures = testsupport::makeTempDir(QStringLiteral("pictures"));
    // The third name is the one at risk: it looks exactly like a stray image, and only the link on
    // the way to it keeps it from being removed.
    const QStringList mine{QStringLiteral("holiday.jpg"), QStringLiteral("notes.txt"), a + QStringLiteral(".jpg"), QStringLiteral("album/photo.jpg")};
    for (const QString& name : mine) {
        QDir().mkpath(QFileInfo(pictures + QLatin1Char('/') + name).path());
        testsupport::writeFile(pictures + QLatin1Char('/') + name, "mine");
    }
    const QString covers = c.coverImageDirectoryPath();
    // The real folder has to go first, as a link cannot be created at a path that is in use.
    ASSERT_TRUE(QDir(covers).removeRecursively());
    link(pictures, covers);

    // In the real preview folder: a real stray image, a link named like one, and a "_"
    // that leads out of the library.
    const QString outside = testsupport::makeTempDir(QStringLiteral("outside"));
    // The targets of the links below. Two of them have names that the clean-up would remove in a
    // folder of the library: the image with an unknown ID and the frame.
    for (const QString& name : {QStringLiteral("file.jpg"), QStringLiteral("reduced/") + a + QStringLiteral(".jpg"), QStringLiteral("frames/1 (0.50).jpg")}) {
        QDir().mkpath(QFileInfo(outside + QLatin1Char('/') + name).path());
        testsupport::writeFile(outside + QLatin1Char('/') + name, "mine");
    }
    const QString previews = c.posterImageDirectoryPath();
    // The control: a real file with an unknown ID in a real folder. It has to disappear, which
    // shows that the previews were cleaned at all.
    testsupport::writeFile(previews + QLatin1Char('/') + d + QStringLiteral(".jpg"), "stray");
    // The link itself is named like a stray image. Neither it nor the file it points to may be
    // removed.
    link(outside + QStringLiteral("/file.jpg"), previews + QLatin1Char('/') + b + QStringLiteral(".jpg"));
    link(outside + QStringLiteral("/reduced"), previews + QStringLiteral("/_"));

    // In the index images: a stray frame folder that also holds someone's file, a link named
    // by an ID to a folder of frames, and a folder left by a write that never finished.
    const QString index = c.standardIndexImagesDirectoryPath();
    // A frame and a foreign file share one stray folder, so the folder cannot simply be deleted
    // with all that is in it.
    testsupport::writeFile(index + QLatin1Char('/') + a + QStringLiteral("/1 (0.50).jpg"), "frame");
    testsupport::writeFile(index + QLatin1Char('/') + a + QStringLiteral("/mine.txt"), "mine");
    link(outside + QStringLiteral("/frames"), index + QLatin1Char('/') + b);
    // The name has a leading dot, the ID and a suffix, so it is hidden from ordinary listings and
    // has to be looked for in its own way.
    testsupport::writeFile(index + QStringLiteral("/.") + d + QStringLiteral(".pellis-Ab12Cd/2 (1.00).jpg"), "frame");

    c.libraryLifecycle().setCleanUpCachedImages(true);
    ASSERT_TRUE(c.saveLibraryAndCleanUpImagesIfAppropriate(true));

    // Contents are compared and not only existence, so that a file emptied or overwritten through
    // the link would be noticed too.
    for (const QString& name : mine)
        EXPECT_EQ(testsupport::readFile(pictures + QLatin1Char('/') + name), "mine") << name.toStdString();
    for (const QString& name : {QStringLiteral("file.jpg"), QStringLiteral("reduced/") + a + QStringLiteral(".jpg"), QStringLiteral("frames/1 (0.50).jpg")})
        EXPECT_EQ(testsupport::readFile(outside + QLatin1Char('/') + name), "mine") << name.toStdString();
    EXPECT_FALSE(QFileInfo::exists(previews + QLatin1Char('/') + d + QStringLiteral(".jpg")));
    // Asks about the link itself. A check for existence would follow it and speak of its target
    // instead.
    EXPECT_TRUE(QFileInfo(previews + QLatin1Char('/') + b + QStringLiteral(".jpg")).isSymLink());
    EXPECT_TRUE(QFileInfo(index + QLatin1Char('/') + b).isSymLink());
    // The frame goes, the foreign file beside it stays, and so the stray folder has to stay as
    // well.
    EXPECT_FALSE(QFileInfo::exists(index + QLatin1Char('/') + a + QStringLiteral("/1 (0.50).jpg")));
    EXPECT_EQ(testsupport::readFile(index + QLatin1Char('/') + a + QStringLiteral("/mine.txt")), "mine");
    EXPECT_FALSE(QFileInfo::exists(index + QStringLiteral("/.") + d + QStringLiteral(".pellis-Ab12Cd")));
}

// The bytes are compared after a load, a search and a gathering for a save, since each of these
// has the chance to replace a bookmark by one made anew.
TEST_F(LibraryIndexTest, BookmarksAreSavedAsTheyWereRead)
{
    // Bookmarks of the movies' own files (present, and one gone since), one of another
    // file, and bytes of another kind: a save writes each exactly as the index held it.
    const QString here = m_library + QStringLiteral("/Here/movie \"1\".mov");
    const QString gone = m_library + QStringLiteral("/Gone/Été.mov");
    const QString other = m_library + QStringLiteral("/Other/film.mkv");
    for (const QString& path : {here, gone, other})
        testsupport::writeFile(path, "m");
    // Taken while the file exists. It is removed right after, so at the time of the load the
    // bookmark points to nothing.
    const QByteArray ofGone = PMBookmarkDataFromPath(gone);
    ASSERT_TRUE(QFile::remove(gone));
    // The third movie carries the bookmark of the first, so one rebuilt from the movie's own path
    // would differ. The last is raw bytes that merely contain the path. It is given with a length,
    // because its first byte is zero and would end a plain text at once.
    const QList<std::pair<QString, QByteArray>> movies = {
        {here, PMBookmarkDataFromPath(here)},
        {gone, ofGone},
        {other, PMBookmarkDataFromPath(here)},
        {m_library + QStringLiteral("/Other/plain.mov"), QByteArray("\0\1\"Path\":\"", 11) + m_library.toUtf8() + "/Other/plain.mov\""},
    };
    auto saved = platform::Array::make();
    for (qsizetype i = 0; i < movies.size(); ++i)
        saved->append(Value(platform::Dictionary::make(
            {{QStringLiteral("Path"), movies[i].first},
             {QStringLiteral("Bookmark"), movies[i].second},
             {QStringLiteral("User Settings"), Value(platform::Dictionary::make({{QStringLiteral("Unique ID"), QStringLiteral("ID-%1").arg(i)}}))}})));
    ASSERT_NO_FATAL_FAILURE(writeIndexWithMovies(saved));
    PMMainController& controller = mainController();
    controller.loadLibrary();
    // The search looks at bookmarks to find files, so it is finished first. A bookmark that it had
    // renewed would then show in the comparison.
    ASSERT_TRUE(searchForMissingFiles(controller));

    QHash<QString, QByteArray> written;
    // Files each bookmark under its movie's unique ID, so the order in which the save lists the
    // movies does not matter. Containers without settings are only walked through.
    std::function<void(const platform::ArrayPtr&)> collect = [&](const platform::ArrayPtr& items) {
        for (const Value& v : *items)
            if (const platform::DictionaryPtr item = v.dictionary()) {
                if (const platform::DictionaryPtr settings = item->value(QStringLiteral("User Settings")).dictionary())
                    written.insert(settings->value(QStringLiteral("Unique ID")).string(), item->value(QStringLiteral("Bookmark")).data());
                if (const platform::ArrayPtr children = item->value(QStringLiteral("Children")).array())
                    collect(children);
            }
    };
    collect(savedArray());
    // Checked before the comparison, because a movie lost by the save would otherwise show only as
    // an empty bookmark.
    ASSERT_EQ(written.size(), movies.size());
    for (qsizetype i = 0; i < movies.size(); ++i)
        EXPECT_EQ(written.value(QStringLiteral("ID-%1").arg(i)), movies[i].second) << i;
}

} // namespace
