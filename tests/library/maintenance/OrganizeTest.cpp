// Organising the library folder: the folder layout, automatic names, free names for taken
// ones, transfers that fail leaving the file where it was, Move All and Copy All with their
// progress and Cancel, emptied folders, and the names list of confirmations.
#include "library/maintenance/FilesFixture.h"
#include "library/model/PMLibrarySeries.h"
#include "common/TestMaintenanceWindow.h"

#include "library/maintenance/PMFileLocationsRequest.h"
#include "library/maintenance/PMImportController.h"
#include "library/maintenance/PMMaintenanceShared.h"
#include "library/model/PMCachedSettings.h"
#include "platform/FileOperations.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QProcess>

#include <sys/stat.h>
#include <unistd.h>

using platform::Array;
using platform::Value;

namespace {

// Checks what organising does to real files and to the records that name them. Tests write movies
// under m_library or m_outside, build a library from their records, call the controller, and then
// compare both the paths of the records and the files on disk, since one can be right while the
// other is wrong. Where a prompt is expected, the answer is put in m_answers before the call and
// the alert is read from m_alerts after it. The last test moves a folder with pmmaintenance
// directly, and does so in a child process when the tests run as root.
class OrganizeTest : public FilesTest {
protected:
    // The naming switch and the hooks outlive a test. A test that stops at a failed ASSERT returns
    // before its own clean-up, and the hooks it registered are a local variable that is gone by
    // then, so they are taken off here in any case.
    void TearDown() override
    {
        PMCachedSettings::determineNamesAutomatically = false;
        platform::setFileOperationTestHooks(nullptr);
        FilesTest::TearDown();
    }
};

// The containers decide the target: Holiday lies in Trips and belongs at Trips/Holiday.mov, while
// beach lies in Trips, then Summer, and is there already. Only Holiday has to move.
TEST_F(OrganizeTest, FilesMoveToTheFolderLayoutOnceAndStayThere)
{
    const auto holiday = fileMovie(m_library + QStringLiteral("/loose/Holiday.mov"), "holiday");
    const auto beach = fileMovie(m_library + QStringLiteral("/Trips/Summer/beach.mp4"), "beach");
    const auto summer = folder(QStringLiteral("Summer"), {v(beach)});
    const auto trips = folder(QStringLiteral("Trips"), {v(holiday), v(summer)});
    library({v(trips)});
    // Taken by a file the library does not know: the record gets the next free name.
    testsupport::writeFile(m_library + QStringLiteral("/Trips/Holiday.mov"), "someone else's");

    // True means that something was moved; the second call below returns false because each file
    // is in its place.
    EXPECT_TRUE(c().organizeLibraryFiles());
    EXPECT_EQ(holiday->path(), m_library + QStringLiteral("/Trips/Holiday 1.mov"));
    EXPECT_EQ(testsupport::readFile(holiday->path()), QByteArray("holiday"));
    EXPECT_EQ(testsupport::readFile(m_library + QStringLiteral("/Trips/Holiday.mov")), QByteArray("someone else's"));
    EXPECT_EQ(beach->path(), m_library + QStringLiteral("/Trips/Summer/beach.mp4"));
    EXPECT_FALSE(exists(m_library + QStringLiteral("/loose"))); // the emptied folder went
    // In place (the free-name search finds the record's own file): nothing moves again.
    EXPECT_FALSE(c().organizeLibraryFiles()) << holiday->path().toStdString() << " " << beach->path().toStdString();
    // The full listing also shows that no extra copy, such as a "Holiday 2.mov", was left by
    // either call.
    EXPECT_EQ(filesBelow(m_library), QStringList({QStringLiteral("Trips/Holiday 1.mov"), QStringLiteral("Trips/Holiday.mov"),
                                                  QStringLiteral("Trips/Summer/beach.mp4")}));
}

// Two records with the same title would want the same name, so each gets a number, even though
// their extensions differ and the files would not collide.
TEST_F(OrganizeTest, AutomaticNamesNumberEqualNamesAndNeverReachTheIndex)
{
    const auto first = fileMovie(m_library + QStringLiteral("/a.mov"), "a");
    const auto second = fileMovie(m_library + QStringLiteral("/b.mp4"), "b");
    PMInstallSeriesServices(mainController());
    setDefault(QStringLiteral("Determine Names Automatically: Pattern"), QString());
    first->setValue(QStringLiteral("Holiday"), QStringLiteral("Title"));
    second->setValue(QStringLiteral("Holiday"), QStringLiteral("Title"));
    library({v(first), v(second)});
    PMCachedSettings::determineNamesAutomatically = true;
    EXPECT_TRUE(c().organizeLibraryFiles());
    // Numbered in the order of their oldest dates, each keeping its extension.
    const QString firstName = QFileInfo(first->path()).fileName();
    const QString secondName = QFileInfo(second->path()).fileName();
    EXPECT_TRUE(firstName.endsWith(QStringLiteral(".mov")));
    EXPECT_TRUE(secondName.endsWith(QStringLiteral(".mp4")));
    // The files are written one right after the other, so the test leaves open which of them gets
    // 1 and compares the names as a set. section() cuts "Holiday 1.mov" down to "Holiday 1".
    EXPECT_EQ(QSet<QString>({firstName.section(u'.', 0, 0), secondName.section(u'.', 0, 0)}),
              QSet<QString>({QStringLiteral("Holiday 1"), QStringLiteral("Holiday 2")}));
    EXPECT_EQ(filesBelow(m_library).size(), 2);
    // Saved in the same turn: the transient name stays out of the index.
    Array saved;
    // No events are processed between organising and this call, so the records still carry the
    // transient name while the array to be saved is filled.
    c().populateSaveArray(saved, c().libraryIndex().library(), nullptr);
    EXPECT_FALSE(platform::describe(Value(std::make_shared<Array>(saved))).contains(QStringLiteral("Auto-Filename")));
    // The name is still on the record, which shows that saving left it out and not that it had
    // already been forgotten.
    EXPECT_TRUE(first->userSettings()->contains(QStringLiteral("Auto-Filename")));
    // The next turn of the run loop forgets them.
    QCoreApplication::processEvents();
    EXPECT_FALSE(first->userSettings()->contains(QStringLiteral("Auto-Filename")));
}

TEST_F(OrganizeTest, ATransferThatFailsLeavesTheFileWhereItWas)
{
    const auto record = fileMovie(m_outside + QStringLiteral("/far.mov"), "far away");
    library({v(record)});
    // Across devices the copy is made aside and checked before the source goes: a copy
    // that fails half-way leaves the source and no partial file.
    platform::FileOperationTestHooks hooks;
    // Takes the path of copying and then removing, whatever file systems the two test folders are
    // on; a plain rename would never reach the copy hook.
    hooks.simulateCrossDevice = true;
    // Returning false makes the copy count as failed after its data was written, the moment at
    // which a partial file could be left behind.
    hooks.afterCopy = [](const QString&, const QString&) { return false; };
    platform::setFileOperationTestHooks(&hooks);
    m_answers = {0};
    c().moveAllToLibraryFolder();
    EXPECT_EQ(record->path(), m_outside + QStringLiteral("/far.mov"));
    EXPECT_EQ(testsupport::readFile(record->path()), QByteArray("far away"));
    // filter() looks for the text anywhere in the name, so a listed temporary file such as
    // ".far.mov.pellis-0123456789ab" would fail this check as well.
    EXPECT_EQ(filesBelow(m_library).filter(QStringLiteral(".mov")), QStringList());
    // The first alert is the question answered above, the second the report of the failure.
    ASSERT_EQ(m_alerts.size(), 2);
    EXPECT_EQ(m_alerts[1].messageText, QStringLiteral("Some Files Could Not Be Moved"));
    EXPECT_TRUE(m_alerts[1].informativeText.contains(QStringLiteral("far")));

    // A folder that cannot be made (a file holds its name): nothing moves.
    platform::setFileOperationTestHooks(nullptr);
    // The hooks are off by now, so the failure below can come only from the name that is taken.
    const auto boxed = fileMovie(m_outside + QStringLiteral("/boxed.mov"), "boxed");
    const auto box = folder(QStringLiteral("Box"), {v(boxed)});
    c().pellisSourceStorageSection()->rawChildren()->append(v(box));
    // The container was appended to the raw children directly, so what the controller derives from
    // the library has to be brought up to date before the request.
    c().invalidateLibraryDependencies();
    testsupport::writeFile(m_library + QStringLiteral("/Box"), "not a folder");
    // Goes straight to the transfer, without the prompt that moveAllToLibraryFolder shows first.
    PMMainController::FileLocationsRequest request;
    request.items = items({v(box)});
    request.move = true;
    EXPECT_FALSE(c().updateFileLocations(request));
    EXPECT_EQ(testsupport::readFile(m_outside + QStringLiteral("/boxed.mov")), QByteArray("boxed"));
}

// One file is inside the library folder, one outside, and one outside belongs to the temporary
// storage, which is included in the question and in the copy.
TEST_F(OrganizeTest, MoveAllAndCopyAllAskForFilesOutsideOnly)
{
    const auto inside = fileMovie(m_library + QStringLiteral("/in.mov"), "in");
    const auto a = fileMovie(m_outside + QStringLiteral("/a.mov"), "a");
    const auto b = fileMovie(m_outside + QStringLiteral("/b.mov"), "b");
    library({v(inside), v(a)});
    c().temporaryStorage()->rawChildren()->append(v(b));
    c().invalidateLibraryDependencies();

    m_answers = {1}; // Cancel
    c().copyAllToLibraryFolder();
    ASSERT_EQ(m_alerts.size(), 1);
    EXPECT_EQ(m_alerts[0].messageText, QStringLiteral("Copy Files to Library Folder?"));
    EXPECT_EQ(m_alerts[0].buttons, QStringList({QStringLiteral("Copy Files"), QStringLiteral("Cancel")}));
    // Names are listed without folder or extension, one to a line.
    EXPECT_TRUE(m_alerts[0].informativeText.contains(QStringLiteral("• a\n• b")));
    EXPECT_EQ(a->path(), m_outside + QStringLiteral("/a.mov"));

    m_answers = {0};
    c().copyAllToLibraryFolder();
    // Copying moves the record, not the original: the record now names the copy, while the file
    // outside stays.
    EXPECT_EQ(a->path(), m_library + QStringLiteral("/a.mov"));
    // Records of the temporary storage have a folder of their own below the library folder.
    EXPECT_EQ(b->path(), m_library + QStringLiteral("/Temporary/b.mov"));
    EXPECT_TRUE(exists(m_outside + QStringLiteral("/a.mov")));

    // Nothing outside: no question.
    m_alerts.clear();
    // After the copy all three records name files in the library folder, so there is nothing left
    // to ask about.
    c().moveAllToLibraryFolder();
    EXPECT_TRUE(m_alerts.isEmpty());
}

TEST_F(OrganizeTest, CancellingTheProgressOnItsFirstUpdateMovesNothing)
{
    QList<PMMovieRepresentationOriginalPtr> records;
    for (int i = 0; i < 3; ++i)
        records << fileMovie(m_outside + QStringLiteral("/%1.mov").arg(i), "x");
    library({v(records[0]), v(records[1]), v(records[2])});
    QList<int> percents;
    QStringList texts;
    testsupport::testMaintenanceWindow(c()).progressUpdateHandler = [&](const QString& text, int percent) {
        texts << text;
        percents << percent;
    };
    // Cancel counts as pressed from the start, so the first check for it already ends the
    // transfer.
    testsupport::testMaintenanceWindow(c()).progressCancelPressedHandler = [] { return true; };
    PMMainController::FileLocationsRequest request;
    request.items = items({v(records[0]), v(records[1]), v(records[2])});
    request.copy = true;
    // The placeholders take the number of the file, the count of files and the name: the first of
    // three, 0.mov, gives "Copying file 1 of 3: 0".
    request.showProgress = QStringLiteral("Copying file %@ of %@: %@");
    request.startDate = platform::Date::now();
    // The request only updates the progress; the sheet is shown and hidden by the caller, around
    // each of the two runs.
    c().importController().showProgressSheet(true);
    EXPECT_FALSE(c().updateFileLocations(request));
    c().importController().hideProgressSheet();
    EXPECT_EQ(texts, QStringList({QStringLiteral("Copying file 1 of 3: 0")}));
    // The value fits the four updates of a full run counted below, three files and the final one:
    // 100 / 4 = 25.
    EXPECT_EQ(percents, QList<int>({25}));
    EXPECT_EQ(filesBelow(m_library).filter(QStringLiteral(".mov")), QStringList());
    // With a progress text, runTwice runs once.
    testsupport::testMaintenanceWindow(c()).progressCancelPressedHandler = nullptr;
    // The same request is used again, now without Cancel, and since the first run copied nothing
    // all three files are still to do.
    request.runTwice = true;
    texts.clear();
    c().importController().showProgressSheet(true);
    EXPECT_TRUE(c().updateFileLocations(request));
    c().importController().hideProgressSheet();
    // A second pass would add updates of its own and push the count above four.
    EXPECT_EQ(texts.size(), 4); // three files and the final 100
}

// Deleting B empties A, which then goes too. The climb ends at the folder given in the list, which
// is kept even when nothing is left in it.
TEST_F(OrganizeTest, EmptiedFoldersGoUpToButNeverIncludingTheLibraryFolder)
{
    QDir().mkpath(m_library + QStringLiteral("/A/B"));
    // A folder holding only this file still counts as empty and is removed together with it.
    testsupport::writeFile(m_library + QStringLiteral("/A/B/.directory"), "clutter");
    EXPECT_TRUE(c().deleteFolder(m_library + QStringLiteral("/A/B"), QStringList{m_library}));
    EXPECT_FALSE(exists(m_library + QStringLiteral("/A")));
    EXPECT_TRUE(exists(m_library));
    EXPECT_FALSE(c().deleteFolder(m_library, QStringList{m_library}));
    // C is empty as well, but it does not lie below a folder of the list, so it must not be
    // touched.
    QDir().mkpath(m_outside + QStringLiteral("/C"));
    EXPECT_FALSE(c().deleteFolder(m_outside + QStringLiteral("/C"), QStringList{m_library}));
    EXPECT_TRUE(exists(m_outside + QStringLiteral("/C")));
}

// Up to ten names are shown in full. Beyond that the tenth line gives the rest: of 11 names nine
// are listed, and 11 - 9 = 2 makes "(2 more)".
TEST_F(OrganizeTest, NamesListShowsTenLinesAtMost)
{
    struct Case {
        int count;
        int lines;
        QString last;
    } cases[] = {{10, 10, QStringLiteral("• m09")}, {11, 10, QStringLiteral("• (2 more)")}, {1, 1, QStringLiteral("• m00")}};
    for (const Case& k : cases) {
        auto list = Array::make();
        QStringList files;
        // Filled from the highest number down, so m09 can come last only if the list is sorted.
        // The two-digit padding keeps the order of the text the same as that of the numbers.
        for (int i = k.count - 1; i >= 0; --i) {
            list->append(v(movie(QStringLiteral("m%1").arg(i, 2, 10, QLatin1Char('0')))));
            files << QStringLiteral("/x/m%1.mov").arg(i, 2, 10, QLatin1Char('0'));
        }
        const QStringList lines = c().namesListForItems(list, true).split(u'\n');
        EXPECT_EQ(lines.size(), k.lines);
        EXPECT_EQ(lines.last(), k.last);
        // The variant that takes file paths instead of items has to end in the same line, so
        // "/x/m00.mov" is shown as "m00".
        EXPECT_EQ(c().namesListForItems(nullptr, files, true, false, {}).split(u'\n').last(), k.last);
    }
}

// The record's name differs from its file only in the first letter. Where the file system ignores
// case, the wanted name appears to be taken, though by the very file that is to be renamed.
TEST_F(OrganizeTest, ACaseOnlyRenameHappens)
{
    const auto record = fileMovie(m_library + QStringLiteral("/holiday.mov"), "holiday");
    record->userSettings()->setValue(QStringLiteral("Name"), QStringLiteral("Holiday"));
    library({v(record)});
    EXPECT_TRUE(c().organizeLibraryFiles());
    EXPECT_EQ(record->path(), m_library + QStringLiteral("/Holiday.mov"));
    // The listing shows the spelling stored on disk; asking whether Holiday.mov exists would also
    // succeed for holiday.mov where case is ignored.
    EXPECT_EQ(filesBelow(m_library), QStringList{QStringLiteral("Holiday.mov")});
    EXPECT_FALSE(c().organizeLibraryFiles()) << "in place now";
}

// Two records share one file but lie in different places, Box and the temporary storage. If each
// were placed by its own container, the file would change folders with every call.
TEST_F(OrganizeTest, EveryRecordOfAMovedFileFollowsIt)
{
    const auto first = fileMovie(m_library + QStringLiteral("/loose/Trip.mov"), "trip");
    const auto second = PMMovieRepresentationOriginal::movieRepresentationWithPath(first->path());
    // Both records carry the same name, so only their containers could ask for different targets.
    second->userSettings()->setValue(QStringLiteral("Name"), QStringLiteral("Trip"));
    const auto box = folder(QStringLiteral("Box"), {v(first)});
    library({v(box)});
    c().temporaryStorage()->rawChildren()->append(v(second));
    c().invalidateLibraryDependencies();
    EXPECT_TRUE(c().organizeLibraryFiles());
    EXPECT_EQ(first->path(), m_library + QStringLiteral("/Box/Trip.mov"));
    EXPECT_EQ(second->path(), first->path()) << "the second record was left at the old path";
    EXPECT_EQ(testsupport::readFile(second->path()), QByteArray("trip"));
    // Both records name one file: it is placed once, not moved back and forth.
    EXPECT_FALSE(c().organizeLibraryFiles());
    EXPECT_EQ(second->path(), first->path());
}

// A folder record copied to another file system whose original can be removed only in part
// (a read-only subfolder): the complete copy stays, with the record on it, and the error
// says what was left behind. Root removes anything, so the move runs as "nobody" in a child:
// a fresh run of this executable (a forked copy of a process whose threads have started
// could not start threads of its own).
struct PartialMoveOutcome {
    bool done = false;
    // committed stays empty unless the commit callback ran. error can be filled although done is
    // true, which is the case the test is about.
    QString committed, error;
    bool reverted = false;
};

// Both paths follow from the root alone, so the child needs only that one value to find the folder
// its parent prepared.
QString partialMoveSource(const QString& root)
{
    return root + QStringLiteral("/from/Clip.mseq");
}

QString partialMoveDestination(const QString& root)
{
    return root + QStringLiteral("/to/Clip.mseq");
}

// Runs the move with callbacks that only note what was called, so no library is needed and the
// child can use it too. The hooks are a local variable and have to be taken off before it returns.
PartialMoveOutcome movePartlyRemovable(const QString& root)
{
    platform::FileOperationTestHooks hooks;
    hooks.simulateCrossDevice = true;
    platform::setFileOperationTestHooks(&hooks);
    PartialMoveOutcome outcome;
    outcome.done = pmmaintenance::moveItemCommitting(
        partialMoveSource(root), partialMoveDestination(root), [&](const QString& path, bool) { outcome.committed = path; },
        [&] { outcome.reverted = true; }, &outcome.error);
    platform::setFileOperationTestHooks(nullptr);
    return outcome;
}

// Used as the user and as the group, both for the files handed over and for the child itself.
const uid_t kNobody = 65534;

// The child: the move as "nobody", its outcome written to the file the parent names.
TEST(OrganizeAsNobodyChild, Run)
{
    // An ordinary run of all tests sets neither variable, so this test skips itself there and
    // never gives up its rights.
    const QString root = qEnvironmentVariable("PELLIS_PARTIAL_MOVE_ROOT");
    const QString reportPath = qEnvironmentVariable("PELLIS_PARTIAL_MOVE_REPORT");
    if (root.isEmpty() || reportPath.isEmpty())
        GTEST_SKIP() << "run by the partial move test";
    QFile report(reportPath);
    // Permissions are checked when a file is opened, so the child can go on writing after the
    // change of user, even where "nobody" could not open the file.
    ASSERT_TRUE(report.open(QIODevice::WriteOnly)); // opened as root, written as nobody
    // The group has to go first: after setuid the process no longer has the right to change it.
    ASSERT_EQ(::setgid(kNobody), 0);
    ASSERT_EQ(::setuid(kNobody), 0);
    const PartialMoveOutcome o = movePartlyRemovable(root);
    // The first line holds two digits, done and reverted, so "10" is a move that was committed and
    // not reverted. The path follows, and the error comes last because it may span several lines.
    const QByteArray text = QByteArray(o.done ? "1" : "0") + (o.reverted ? "1" : "0") + '\n' + o.committed.toUtf8() + '\n' + o.error.toUtf8();
    ASSERT_EQ(report.write(text), text.size());
    // Writes are buffered, so a failure to store the report shows up here and makes the child
    // fail.
    ASSERT_TRUE(report.flush());
}

TEST_F(OrganizeTest, AFolderMovedAcrossFileSystemsKeepsItsCopyWhenTheOriginalStaysInPart)
{
    // mkdtemp writes the final name into this array, which is why it cannot be a constant; chmod
    // uses it again below.
    char pattern[] = "/tmp/pellis-partial-XXXXXX";
    ASSERT_TRUE(mkdtemp(pattern));
    const QString root = QString::fromLocal8Bit(pattern);
    const QString source = partialMoveSource(root);
    const QString destination = partialMoveDestination(root);
    QDir().mkpath(source + QStringLiteral("/locked"));
    QDir().mkpath(root + QStringLiteral("/to"));
    testsupport::writeFile(source + QStringLiteral("/1.mov"), "one");
    // Removing a file needs write permission on its folder. Once "locked" is set to 0555, 2.mov
    // can be read and copied but not deleted, while 1.mov can still go.
    testsupport::writeFile(source + QStringLiteral("/locked/2.mov"), "two");
    const bool asRoot = ::geteuid() == 0;
    if (asRoot) {
        // "nobody" must own the folders to create the copy and to remove the original. mkdtemp
        // makes the root accessible to its owner only, so its mode is opened as well.
        for (const QString& path : {root, root + QStringLiteral("/from"), root + QStringLiteral("/to"), source, source + QStringLiteral("/1.mov"),
                                    source + QStringLiteral("/locked"), source + QStringLiteral("/locked/2.mov")})
            ASSERT_EQ(::chown(QFile::encodeName(path).constData(), kNobody, kNobody), 0);
        ::chmod(pattern, 0755);
    }
    ::chmod(QFile::encodeName(source + QStringLiteral("/locked")).constData(), 0555);

    PartialMoveOutcome outcome;
    if (!asRoot) {
        outcome = movePartlyRemovable(root);
    } else {
        // The parent picks the place of the report and reads it once the child has ended.
        const QString reportPath = QDir(m_outside).filePath(QStringLiteral("partial-move-report"));
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("PELLIS_PARTIAL_MOVE_ROOT"), root);
        environment.insert(QStringLiteral("PELLIS_PARTIAL_MOVE_REPORT"), reportPath);
        // The child makes its folders inside this test's home, so that they go with it even
        // when the child is killed before it can remove them.
        environment.insert(QStringLiteral("TMPDIR"), QDir::homePath());
        child.setProcessEnvironment(environment);
        // Joins standard error to the output, so that the message of a failed child contains both.
        child.setProcessChannelMode(QProcess::MergedChannels);
        // The filter limits the new process to the one test that does the move; without it the
        // child would run this test again.
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=OrganizeAsNobodyChild.Run")});
        ASSERT_TRUE(child.waitForStarted());
        ASSERT_TRUE(child.waitForFinished(-1));
        ASSERT_TRUE(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0)
            << "the child as nobody failed: " << child.readAll().toStdString();
        const QList<QByteArray> lines = testsupport::readFile(reportPath).split('\n');
        // A child that skipped its test also exits with 0 but writes no report, so the number of
        // lines is checked before they are used.
        ASSERT_GE(lines.size(), 3);
        outcome.done = lines[0].startsWith('1');
        outcome.reverted = lines[0].endsWith('1');
        outcome.committed = QString::fromUtf8(lines[1]);
        // Joining all lines from the third on restores an error text that contained line breaks.
        outcome.error = QString::fromUtf8(lines.mid(2).join('\n'));
    }
    // The move counts as done although part of the original remains: the copy is complete and the
    // commit has taken place.
    EXPECT_TRUE(outcome.done) << outcome.error.toStdString();
    EXPECT_FALSE(outcome.reverted);
    EXPECT_EQ(outcome.committed, destination);
    EXPECT_EQ(testsupport::readFile(destination + QStringLiteral("/1.mov")), QByteArray("one")) << "the complete copy was deleted";
    EXPECT_EQ(testsupport::readFile(destination + QStringLiteral("/locked/2.mov")), QByteArray("two"));
    EXPECT_TRUE(exists(source + QStringLiteral("/locked/2.mov"))); // what could not be removed
    // The message has to name the source folder, since the result alone does not tell that
    // something was left there.
    EXPECT_TRUE(outcome.error.contains(source)) << outcome.error.toStdString();
    ::chmod(QFile::encodeName(source + QStringLiteral("/locked")).constData(), 0755);
    // Relies on write permission having been given back to "locked"; without it an ordinary user
    // could not remove 2.mov, and the folder would stay in /tmp.
    QDir(root).removeRecursively();
}

} // namespace
