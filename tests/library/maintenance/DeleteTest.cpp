// Deleting library items: the questions and their dry mode, the Trash and what is kept,
// the blacklist, the current movie, storages that stay, and Cancel changing nothing.
#include "library/maintenance/FilesFixture.h"
#include "common/TestMaintenanceWindow.h"
#include "library/PlaybackDouble.h"

#include "platform/Paths.h"

#include <QtCore/QCoreApplication>

#include <algorithm>

using platform::Array;
using platform::Value;

namespace {

// These tests delete records through deleteItems and then check three things separately: which
// questions were recorded in m_alerts, which records remain in rawChildren(), and which files
// remain on disk. A deleted record does not imply a deleted file, so most tests check both.
// m_answers holds button indexes in the order the questions come, and what an index means depends
// on the buttons of that question. User defaults switch single questions off. Tests that change
// the library by hand usually call invalidateLibraryDependencies() before they read or delete
// again.
class DeleteTest : public FilesTest {};

// Each case goes through the same three steps on one item: a dry call, a cancelled call, and a
// call that deletes and turns the question off. The order matters, because the last step removes
// the item and sets the default that would silence the first two.
TEST_F(DeleteTest, ThreeQuestionsTheirDryModeAndCancel)
{
    const auto m1 = movie(QStringLiteral("m1"));
    const auto m2 = movie(QStringLiteral("m2"));
    // An empty folder and a folder with a movie lead to different questions: the first is governed
    // by the containers default, the second by the items default and a text that speaks of files.
    const auto empty = folder(QStringLiteral("Empty"));
    const auto full = folder(QStringLiteral("Full"), {v(m1)});
    const auto movies = library({v(empty), v(full), v(m2)});
    // key is the default that silences the question for this kind of item, text the informative
    // text expected with it. The three keys differ, so turning one question off leaves the
    // following cases still asking.
    struct Case {
        Value item;
        QString key;
        QString text;
    } cases[] = {
        {v(empty), QStringLiteral("Delete Containers Without Confirmation"), QStringLiteral("Are you sure you want to delete the selected items?")},
        {v(full), QStringLiteral("Delete Items Without Confirmation"), QStringLiteral("Are you sure you want to delete the selected files from your library?")},
        {Value(m2->proxy()), QStringLiteral("Delete Smart Group Children Without Confirmation"),
         QStringLiteral("Are you sure you want to delete the selected files from your library?")},
    };
    // Holds the key of the last switch that was turned off; a switch turned on clears it. It is
    // not reset between cases, which is harmless because each case expects a different key.
    QString removedKey;
    testsupport::testMaintenanceWindow(c()).setConfirmationSwitchHandler = [&](const QString& key, bool on) { removedKey = on ? QString() : key; };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.key.toStdString());
        // The count falls by one for each case: 3, 2, 1 at this line, and 0 after the loop. The
        // third case deletes a proxy, yet it is the original m2 that leaves the movies section.
        const qsizetype before = movies->rawChildren()->count();
        bool required = false;
        // A dry call returns false whatever it finds; the answer is in the flag. No alert may be
        // shown, and the item must still be there for the two calls that follow.
        EXPECT_FALSE(c().deleteItems(items({k.item}), &required, true, true, false));
        EXPECT_TRUE(required);
        EXPECT_TRUE(m_alerts.isEmpty());

        m_answers = {1}; // Cancel
        EXPECT_FALSE(c().deleteItems(items({k.item})));
        ASSERT_EQ(m_alerts.size(), 1);
        // The title is the same for the three kinds of item; only the informative text tells them
        // apart.
        EXPECT_EQ(m_alerts[0].messageText, QStringLiteral("Delete Items?"));
        EXPECT_EQ(m_alerts[0].informativeText, k.text);
        EXPECT_EQ(m_alerts[0].buttons,
                  QStringList({QStringLiteral("Delete"), QStringLiteral("Cancel"), QStringLiteral("Delete and Stop Asking for Confirmation")}));
        // Cancel must leave the record in place, or the deletion below would have nothing left to
        // remove.
        EXPECT_EQ(movies->rawChildren()->count(), before);

        m_alerts.clear();
        m_answers = {2}; // delete, and stop asking
        EXPECT_TRUE(c().deleteItems(items({k.item})));
        EXPECT_EQ(movies->rawChildren()->count(), before - 1);
        // The third button does two things besides deleting: it stores the default under the key
        // of this case and tells the maintenance window that the confirmation is now off.
        EXPECT_TRUE(platform::UserDefaults::standard().boolForKey(k.key));
        EXPECT_EQ(removedKey, k.key);
        m_alerts.clear();
        // The library has just lost an item, so what was derived from it is dropped before the
        // next case asks about another one.
        c().invalidateLibraryDependencies();
    }
    // Every question off: the dry mode leaves its flag as the caller set it.
    const auto again = folder(QStringLiteral("Again"));
    // The loop emptied the section, so this folder is its only child. It is empty like the first
    // case's folder, whose default is now on, and therefore needs no question.
    movies->rawChildren()->append(v(again));
    // The flag must start as false: the dry call sets it when a question is needed but does not
    // clear it otherwise.
    bool required = false;
    // False here does not mean refused. It is what a dry call returns even when the deletion could
    // go ahead unasked, and the folder is still counted below.
    EXPECT_FALSE(c().deleteItems(items({v(again)}), &required, true, true, false));
    EXPECT_FALSE(required);
    EXPECT_EQ(movies->rawChildren()->count(), 1);
}

// An entry of a static playlist is only a reference to a movie. Removing it alone costs nothing
// and is not asked about, but when it is selected together with a real movie, one answer decides
// for both.
TEST_F(DeleteTest, StaticPlaylistEntriesLeaveOnlyWhenConfirmed)
{
    const auto m1 = movie(QStringLiteral("m1"));
    const auto m2 = movie(QStringLiteral("m2"));
    const auto movies = library({v(m1), v(m2)});
    const auto playlist = folder(QStringLiteral("P"));
    // The playlist stores library IDs, not records. Its two visible children are made from this
    // list, which is why the test counts the list to see whether an entry was really removed.
    playlist->setValue(QStringLiteral("Static Proxies"), Value(Array::make({m1->uniqueLibraryID(), m2->uniqueLibraryID()})));
    c().smartGroupStorage()->rawChildren()->append(v(playlist));
    // The playlist was filled by hand after the library was built; without this call
    // filteredChildren() could answer from an older state.
    c().invalidateLibraryDependencies();
    const auto shown = playlist->filteredChildren();
    ASSERT_EQ(shown->count(), 2);
    const Value entry = shown->at(0);
    // Guards the rest of the test: were the entry the original m1, deleting it would remove the
    // movie from the library instead of a line from the playlist.
    ASSERT_TRUE(PMMovie(entry)->isStaticPlaylistProxy());

    // With a movie of the library: Cancel keeps the entry too.
    m_answers = {1};
    EXPECT_FALSE(c().deleteItems(items({entry, v(m2)})));
    // Both counts matter. An entry removed before the question was answered would show as 1 here
    // although the user cancelled.
    EXPECT_EQ(playlist->value(QStringLiteral("Static Proxies")).array()->count(), 2);
    EXPECT_EQ(movies->rawChildren()->count(), 2);

    // Alone: no question, only the playlist changes.
    m_alerts.clear();
    EXPECT_TRUE(c().deleteItems(items({entry})));
    EXPECT_TRUE(m_alerts.isEmpty());
    // The list goes from two IDs to one while the movies section keeps both records, so m1 itself
    // is untouched.
    EXPECT_EQ(playlist->value(QStringLiteral("Static Proxies")).array()->count(), 1);
    EXPECT_EQ(movies->rawChildren()->count(), 2);
}

// Each question has its own outcome when nobody answers: the deletion question counts as cancelled
// and keeps the record, the Trash question counts as Keep Files and lets the record go. In both
// cases the file survives.
TEST_F(DeleteTest, QuestionsThatNobodyCanAnswerKeepTheFiles)
{
    // No screen and no handler: nobody answers (a quit at the end of the session).
    platform::setAlertHandler(nullptr);
    // These records have real files in the library folder, the place from which a deletion may
    // move files to the Trash. Without them the checks on the disk would prove nothing.
    const auto first = fileMovie(m_library + QStringLiteral("/first.mov"));
    const auto second = fileMovie(m_library + QStringLiteral("/second.mov"));
    const auto movies = library({v(first), v(second)});

    // The deletion question cancels.
    EXPECT_FALSE(c().deleteItems(items({v(first)})));
    EXPECT_EQ(movies->rawChildren()->count(), 2);
    EXPECT_TRUE(exists(m_library + QStringLiteral("/first.mov")));

    // The Trash question alone, as the quit asks it when it clears the temporary storage:
    // the record goes, the file stays.
    ASSERT_TRUE(c().deleteItems(items({v(second)}), nullptr, false, true, false));
    // Only the record of the second movie is gone. The first one is still there from the cancelled
    // call above.
    EXPECT_EQ(names(movies->rawChildren()), QStringList({QStringLiteral("first")}));
    EXPECT_TRUE(exists(m_library + QStringLiteral("/second.mov")));
}

// Covers both shapes of the Trash question. Whether it offers Cancel depends on whether the
// deletion question already gave the user that chance.
TEST_F(DeleteTest, FilesInTheLibraryFolderGoToTheTrashOrStayBlacklisted)
{
    // The file lies two folders deep, so that its removal leaves B empty and then A, and the
    // clearing of emptied folders has to climb more than one level.
    const auto inside = fileMovie(m_library + QStringLiteral("/A/B/in.mov"));
    const auto kept = fileMovie(m_library + QStringLiteral("/kept.mov"));
    const auto outside = fileMovie(m_outside + QStringLiteral("/out.mov"));
    const auto movies = library({v(inside), v(kept), v(outside)});

    // The deletion question was asked: the Trash question has two buttons.
    m_answers = {0, 0};
    ASSERT_TRUE(c().deleteItems(items({v(inside), v(outside)})));
    ASSERT_EQ(m_alerts.size(), 2);
    EXPECT_EQ(m_alerts[1].messageText, QStringLiteral("Move Files to Trash?"));
    EXPECT_EQ(m_alerts[1].buttons, QStringList({QStringLiteral("Move Files to Trash"), QStringLiteral("Keep Files")}));
    // The bullet shows that the text lists the files concerned, not just a general warning.
    EXPECT_TRUE(m_alerts[1].informativeText.contains(QStringLiteral("• ")));
    EXPECT_FALSE(exists(m_library + QStringLiteral("/A/B/in.mov")));
    EXPECT_FALSE(exists(m_library + QStringLiteral("/A"))); // emptied folders go, up to the library folder
    EXPECT_TRUE(exists(m_library));
    EXPECT_TRUE(exists(m_outside + QStringLiteral("/out.mov"))); // outside: never trashed
    // The outside movie has left the library as well: its file is spared, its record is not.
    EXPECT_EQ(names(movies->rawChildren()), QStringList({QStringLiteral("kept")}));

    // Without the deletion question: three buttons; Cancel changes nothing, Keep Files
    // keeps the file and blacklists it.
    c().invalidateLibraryDependencies();
    // With the deletion question off, the Trash question is the only one left and so must carry
    // the Cancel button itself.
    setDefault(QStringLiteral("Delete Items Without Confirmation"), true);
    m_alerts.clear();
    // Index 1 is Cancel here, while in the two-button form above it would be Keep Files. Answers
    // must be chosen for the form that is shown.
    m_answers = {1};
    EXPECT_FALSE(c().deleteItems(items({v(kept)})));
    ASSERT_EQ(m_alerts.size(), 1);
    EXPECT_EQ(m_alerts[0].buttons, QStringList({QStringLiteral("Move Files to Trash"), QStringLiteral("Cancel"), QStringLiteral("Keep Files")}));
    EXPECT_EQ(movies->rawChildren()->count(), 1);
    // The dry call counts the Trash question too: the deletion default is on, yet the flag comes
    // back true because the file's fate is still to be decided.
    bool required = false;
    EXPECT_FALSE(c().deleteItems(items({v(kept)}), &required, true, true, false));
    EXPECT_TRUE(required);
    // Index 2 is Keep Files in the three-button form. The record goes and the file stays, so the
    // file is put on the blacklist.
    m_answers = {2};
    EXPECT_TRUE(c().deleteItems(items({v(kept)})));
    EXPECT_TRUE(exists(m_library + QStringLiteral("/kept.mov")));
    EXPECT_TRUE(movies->rawChildren()->isEmpty());
    // The entry is the path with the home folder shortened to a tilde and an equals sign in front.
    // Code that compares blacklist entries with paths has to use the same form.
    EXPECT_EQ(platform::UserDefaults::standard().arrayForKey(QStringLiteral("Blacklist"))->at(0).string(),
              u'=' + platform::stringByAbbreviatingWithTildeInPath(m_library + QStringLiteral("/kept.mov")));
}

// Before a file goes to the Trash, the other records of the library are looked at, including those
// in the temporary storage. The file goes only with the last record that names it.
TEST_F(DeleteTest, AFileAnotherRecordStillNamesIsNeverTrashed)
{
    const QString path = m_library + QStringLiteral("/shared.mov");
    const auto first = fileMovie(path);
    // A second, independent record for the same path. It sits in another storage, so a search
    // limited to the movies section would miss it.
    const auto second = PMMovieRepresentationOriginal::movieRepresentationWithPath(path);
    const auto movies = library({v(first)});
    c().temporaryStorage()->rawChildren()->append(v(second));
    // With both defaults on no question comes up, and what happens to the file depends only on the
    // rules under test.
    setDefault(QStringLiteral("Move Files To Trash Without Confirmation"), true);
    setDefault(QStringLiteral("Delete Items Without Confirmation"), true);
    ASSERT_TRUE(c().deleteItems(items({v(first)})));
    EXPECT_TRUE(exists(path));
    // The last record that names it takes it along.
    ASSERT_TRUE(c().deleteItems(items({v(second)})));
    EXPECT_FALSE(exists(path));
    // With "Do Not Organize Library Folder" nothing goes to the Trash.
    const auto third = fileMovie(m_library + QStringLiteral("/third.mov"));
    movies->rawChildren()->append(v(third));
    setDefault(QStringLiteral("Do Not Organize Library Folder"), true);
    ASSERT_TRUE(c().deleteItems(items({v(third)})));
    EXPECT_TRUE(exists(m_library + QStringLiteral("/third.mov")));
}

// Comparing paths as text is not enough to tell whether a file is still in use. The same file can
// be reached through a linked folder, and a bundle is a folder whose parts may have records of
// their own.
TEST_F(DeleteTest, AFileAnotherRecordReachesThroughALinkOrABundleIsNeverTrashed)
{
    setDefault(QStringLiteral("Move Files To Trash Without Confirmation"), true);
    setDefault(QStringLiteral("Delete Items Without Confirmation"), true);
    // The same file through a linked folder.
    const auto real = fileMovie(m_library + QStringLiteral("/Real/clip.mov"), "clip");
    // Linked/clip.mov and Real/clip.mov are different strings for one file. Trashing the latter
    // would leave the record below pointing at nothing.
    ASSERT_TRUE(QFile::link(m_library + QStringLiteral("/Real"), m_library + QStringLiteral("/Linked")));
    const auto throughLink = PMMovieRepresentationOriginal::movieRepresentationWithPath(m_library + QStringLiteral("/Linked/clip.mov"));
    // A part of a bundle that has a record of its own.
    QDir().mkpath(m_library + QStringLiteral("/Trip.mseq"));
    testsupport::writeFile(m_library + QStringLiteral("/Trip.mseq/1.mov"), "part");
    const auto bundle = PMMovieRepresentationOriginal::movieRepresentationWithPath(m_library + QStringLiteral("/Trip.mseq"));
    const auto part = PMMovieRepresentationOriginal::movieRepresentationWithPath(m_library + QStringLiteral("/Trip.mseq/1.mov"));
    const auto movies = library({v(real), v(bundle)});
    // The two records that must protect the files live in the temporary storage, outside the
    // section whose items are deleted.
    c().temporaryStorage()->rawChildren()->append(v(throughLink));
    c().temporaryStorage()->rawChildren()->append(v(part));
    c().invalidateLibraryDependencies();

    // One call deletes both items, so each has to be weighed against the records that remain and
    // not against the other deleted one alone.
    ASSERT_TRUE(c().deleteItems(items({v(real), v(bundle)})));
    EXPECT_TRUE(movies->rawChildren()->isEmpty());
    EXPECT_EQ(testsupport::readFile(m_library + QStringLiteral("/Real/clip.mov")), QByteArray("clip")) << "trashed through a linked folder";
    EXPECT_EQ(testsupport::readFile(m_library + QStringLiteral("/Trip.mseq/1.mov")), QByteArray("part")) << "trashed inside a bundle";
    EXPECT_FALSE(throughLink->isMissing());
    // A part whose bundle stays in the library stays too.
    c().pellisSourceStorageSection()->rawChildren()->append(v(bundle));
    c().invalidateLibraryDependencies();
    ASSERT_TRUE(c().deleteItems(items({v(part)})));
    EXPECT_TRUE(exists(m_library + QStringLiteral("/Trip.mseq/1.mov")));
}

// An item that comes from an outside media library cannot be taken out of its section. Deleting it
// succeeds by adding it to the blacklist, while the record and the file remain.
TEST_F(DeleteTest, ExternalMediaItemsAreBlacklistedNotRemoved)
{
    const auto external = fileMovie(m_outside + QStringLiteral("/music video.m4v"));
    // The media object marks the record as belonging to the outside library; its content plays no
    // part here.
    external->rare().associatedMLMediaObject = Value(QStringLiteral("media object"));
    const auto section = c().iTunesSourceStorageSection();
    section->rawChildren()->append(v(external));
    c().invalidateLibraryDependencies();
    m_answers = {0};
    ASSERT_TRUE(c().deleteItems(items({v(external)})));
    // The text speaks of items, not of files from the library, since no file is going to be
    // removed.
    EXPECT_EQ(m_alerts[0].informativeText, QStringLiteral("Are you sure you want to delete the selected items?"));
    EXPECT_EQ(section->rawChildren()->count(), 1);
    EXPECT_TRUE(exists(m_outside + QStringLiteral("/music video.m4v")));
    const auto blacklist = platform::UserDefaults::standard().arrayForKey(QStringLiteral("Blacklist"));
    // Fatal, because the array is dereferenced on the next line and is null when nothing was ever
    // blacklisted.
    ASSERT_TRUE(blacklist);
    EXPECT_EQ(blacklist->count(), 1);
}

// The movie being played is found even when it is not selected itself but lies inside a deleted
// folder. The second half checks that storages refuse deletion and that an empty selection is
// answered with a beep.
TEST_F(DeleteTest, TheCurrentMovieIsLetGoAndStoragesStay)
{
    const auto m1 = movie(QStringLiteral("m1"));
    const auto box = folder(QStringLiteral("Box"), {v(m1)});
    const auto movies = library({v(box)});
    // Presenting it: the presentation ends with it.
    PlaybackDouble playback(c());
    // Designated initialisers leave the other fields at their defaults: no movie player and zero
    // times. They have to follow the order of the fields in State.
    playback.putInState({.current = v(m1), .presenting = true});
    setDefault(QStringLiteral("Delete Items Without Confirmation"), true);
    ASSERT_TRUE(c().deleteItems(items({v(box)})));
    EXPECT_TRUE(c().playingMovies().currentMovieRepresentation().isNull());
    EXPECT_FALSE(playback.isPresenting());
    // Only more than zero is asked for, as the number of refreshes during one deletion is not part
    // of the rule.
    EXPECT_GT(playback.controlsUpdates(), 0) << "the player's controls follow it letting go";
    EXPECT_TRUE(movies->rawChildren()->isEmpty());

    // Top-level storages are never removed; nothing to delete beeps.
    const auto storages = items({v(c().temporaryStorage()), v(c().libraryIndex().existingSourceStorage())});
    const qsizetype top = c().libraryIndex().library()->count();
    EXPECT_FALSE(c().deleteItems(storages, nullptr, false, false, true));
    EXPECT_EQ(c().libraryIndex().library()->count(), top);
    EXPECT_FALSE(c().canDragOrDeleteItems(items({v(c().temporaryStorage())}), nullptr, nullptr));
    // The counter is shared by the whole process, so the test compares with its value just before
    // the call. An empty array must add exactly one beep.
    const int beeps = platform::beepCount();
    EXPECT_FALSE(c().deleteItems(Array::make()));
    EXPECT_EQ(platform::beepCount(), beeps + 1);
}

} // namespace
