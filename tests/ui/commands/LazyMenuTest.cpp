// Menus that fill themselves when they open: folder and container submenus, the library
// menu with its filter, the meta references, and the delete item whose title waits for
// the disk off the main thread.
#include "common/TestSupport.h"

#include "library/model/PMLibraryContainer.h"
#include "library/model/PMMainController.h"
#include "ui/commands/PMMenuController.h"
#include "library/model/PMMovieRepresentation.h"
#include "platform/ExtendedAttributes.h"
#include "platform/ResponderChain.h"
#include "platform/UserDefaults.h"
#include "ui/commands/PMSlowMenuDelegate.h"
#include "ui/library_window/PMLibraryWindowController.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtGui/QAction>
#include <QtTest/QTest>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMenuBar>

#include <gtest/gtest.h>

#include <memory>

using platform::Array;
using platform::ArrayPtr;
using platform::UserDefaults;
using platform::Value;
using testsupport::makeTempDir;
using testsupport::writeFile;

namespace {

// Reaches the process-wide settings, so a value set by one test is still there for the next unless
// the fixture's TearDown removes its key.
UserDefaults& defaults()
{
    return UserDefaults::standard();
}

PMMainController& c()
{
    return PMMainController::mainController();
}

// The names of the entries of an item list ("-" for separators).
QStringList entryNames(const ArrayPtr& entries)
{
    // A null entry stands for a separator. Library items are kept out of the dictionary branch by
    // the PMItem test, so they are named by displayName() and not by their stored "Name". An entry
    // of no known kind adds nothing, which shows as a list shorter than expected.
    QStringList names;
    for (const Value& v : *entries) {
        if (v.isNull())
            names.append(QStringLiteral("-"));
        else if (const platform::DictionaryPtr record = v.dictionary(); record && !PMItem(v))
            names.append(record->value(QStringLiteral("Name")).string());
        else if (PMLibraryItem* item = PMItem(v))
            names.append(item->displayName());
    }
    return names;
}

// Reads the actions as they are at the moment of the call and doesn't fill the menu, so an
// unopened lazy submenu gives an empty list. Texts come back raw, with an ampersand still doubled.
QStringList titles(const QMenu* menu)
{
    QStringList out;
    for (QAction* item : menu->actions())
        out.append(item->isSeparator() ? QStringLiteral("-") : item->text());
    return out;
}

// The tests share one controller and one set of defaults, so the fixture resets the controller on
// both sides of each test and clears the settings the tests change.
class LazyMenus : public ::testing::Test {
protected:
    void SetUp() override { c().resetForTesting(); }
    void TearDown() override
    {
        // A test that sets a further key has to add it here, or its value leaks into the tests
        // that run later.
        for (const char* key : {"Show File Extensions", "Enable Smart Playlist Emancipation", "Submenu Threshold", "Library Path",
                                "Delete Items Without Confirmation", "Enable Meta Reference Text Access"})
            defaults().removeObjectForKey(QString::fromLatin1(key));
        c().resetForTesting();
    }
    // Appends straight to the raw children without telling the controller, so callers invalidate
    // the library dependencies once after their last addition. The path need not exist on disk:
    // several tests use made-up ones under /media/test.
    PMMovieRepresentationOriginalPtr addMovie(const PMLibraryContainerPtr& to, const QString& path)
    {
        auto movie = PMMovieRepresentationOriginal::movieRepresentationWithPath(path);
        to->rawChildren()->append(Value(movie));
        return movie;
    }
};

} // namespace

TEST_F(LazyMenus, AFolderListsTaggedFilesThenFoldersThenOtherFiles)
{
    const QString folder = makeTempDir(QStringLiteral("slow"));
    // The names are written out of order, so a sorted result can't come from the order of
    // creation. ".hidden" is missing from both expected lists below, which checks that hidden
    // files are left out.
    for (const char* name : {"b.mkv", "a.mkv", "c.txt", "Tagged 2.mov", "Tagged 1.mov", ".hidden"})
        writeFile(folder + u'/' + QString::fromLatin1(name), "x");
    QDir(folder).mkdir(QStringLiteral("Sub"));
    // Tagging can fail, for instance on a file system without extended attributes, so the result
    // picks which listing to expect instead of failing the test.
    const bool tagsWork = platform::setFileTags(folder + QStringLiteral("/Tagged 1.mov"), {QStringLiteral("Red")})
        && platform::setFileTags(folder + QStringLiteral("/Tagged 2.mov"), {QStringLiteral("Blue")});
    const ArrayPtr entries = PMSlowMenuDelegate::folderSourceItems(folder);
    // With tags there are three groups and two separators. Without them the same two movies sort
    // among the other files after "c", and one separator remains.
    if (tagsWork)
        EXPECT_EQ(entryNames(entries), (QStringList{"Tagged 1", "Tagged 2", "-", "Sub", "-", "a", "b", "c"}));
    else
        EXPECT_EQ(entryNames(entries), (QStringList{"Sub", "-", "a", "b", "c", "Tagged 1", "Tagged 2"}));
    // The setting is read on each listing, so the same folder now gives "a.mkv" where it gave "a".
    // It stays on for the rest of this test, which is why the plain folder below lists "x.mkv" and
    // not "x".
    defaults().setBool(true, QStringLiteral("Show File Extensions"));
    EXPECT_TRUE(entryNames(PMSlowMenuDelegate::folderSourceItems(folder)).contains(QStringLiteral("a.mkv")));

    // Plain files only: no separators; a folder that cannot be read: one "Empty" item.
    const QString plain = makeTempDir(QStringLiteral("plain"));
    for (const char* name : {"x.mkv", "y.mkv"})
        writeFile(plain + u'/' + QString::fromLatin1(name), "x");
    EXPECT_EQ(entryNames(PMSlowMenuDelegate::folderSourceItems(plain)), (QStringList{"x.mkv", "y.mkv"}));
    // The path lies below a real temporary folder but was not created itself. The delegate is
    // called directly here, in place of opening the menu.
    std::unique_ptr<QMenu> gone(slowMenuWithTitle(QStringLiteral("Gone"), Value(plain + QStringLiteral("/nothing"))));
    slowMenuDelegate(gone.get())->fillMenu(gone.get());
    EXPECT_EQ(titles(gone.get()), QStringList{QStringLiteral("Empty")});

    // A subfolder is a submenu of its own, filled when it opens.
    std::unique_ptr<QMenu> menu(slowMenuWithTitle(QStringLiteral("Slow"), Value(folder)));
    slowMenuDelegate(menu.get())->fillMenu(menu.get());
    // Stays null when no row is titled "Sub" or that row has no submenu; the assertion then ends
    // the test before the pointer is used.
    QMenu* sub = nullptr;
    for (QAction* item : menu->actions())
        if (item->text() == QLatin1String("Sub"))
            sub = item->menu();
    ASSERT_NE(sub, nullptr);
    // Filling the parent attaches the submenu but doesn't descend into it.
    EXPECT_TRUE(sub->actions().isEmpty());
}

TEST_F(LazyMenus, OnlyPlainDocumentsAreHandedToTheirApplication)
{
    const QString folder = makeTempDir(QStringLiteral("open"));
    // Writes the file and returns its path, so the table below can create its files while it is
    // being initialised.
    const auto file = [&](const char* name, const QByteArray& bytes, bool executable) {
        const QString path = folder + u'/' + QString::fromLatin1(name);
        writeFile(path, bytes);
        // The owner's execute bit is added to the permissions the file already has, so it stays
        // readable and writable as before.
        if (executable)
            QFile(path).setPermissions(QFile(path).permissions() | QFileDevice::ExeOwner);
        return path;
    };
    const QString program = file("tool", "#!/bin/sh\necho hi\n", true);
    // The link's own name says nothing about being a program, so refusing it depends on looking at
    // what it points to.
    QFile::link(program, folder + QStringLiteral("/link to tool"));
    // The script and the launcher are refused although neither has the execute bit, so that bit
    // alone can't decide. The movie's bytes are plain words and it still opens, so a document's
    // content need not match its extension.
    const struct {
        QString path;
        bool opens;
    } cases[] = {
        {file("movie.mkv", "not really a movie", false), true},
        {file("notes.txt", "words", false), true},
        {program, false},
        {file("script.sh", "#!/bin/sh\nrm -rf ~\n", false), false},
        {file("launcher.desktop", "[Desktop Entry]\nType=Application\nExec=sh\n", false), false},
        {folder + QStringLiteral("/link to tool"), false},
        {folder, false},
    };
    // The path is streamed into the message because the expectation is shared by all rows and
    // would not tell which one failed.
    for (const auto& testCase : cases)
        EXPECT_EQ(PMSlowMenuDelegate::isSafeToOpen(testCase.path), testCase.opens) << testCase.path.toStdString();
}

TEST_F(LazyMenus, ContainersSeparateMoviesAndInlineSmallEmancipatedGroups)
{
    // Both containers have no children, yet they are listed as entries of their own and not
    // dropped.
    auto a = PMLibraryContainer::make({{"Name", "A"}, {"Children", Value(Array::make())}});
    auto b = PMLibraryContainer::make({{"Name", "B"}, {"Children", Value(Array::make())}});
    auto movie = PMMovieRepresentationOriginal::movieRepresentationWithPath(QStringLiteral("/media/test/M.mov"));
    const ArrayPtr children = Array::make({Value(a), Value(b), Value(movie)});
    EXPECT_EQ(entryNames(slowMenuSourceItems(children)), (QStringList{"A", "B", "-", "M"}));
    // The result has four entries, counting the separator. Three here means the separator went
    // into a new list and not into the one passed in.
    EXPECT_EQ(children->count(), 3) << "the caller's list stays as it was";

    // An emancipating smart group shows its few children inline, marked as a header.
    auto smart = PMLibraryContainer::make({{"Name", "S"}, {"Smart", true}, {"Emancipate", true}});
    defaults().setBool(true, QStringLiteral("Enable Smart Playlist Emancipation"));
    // The group has no children, so it is well below the threshold of 10 and qualifies for being
    // shown inline.
    defaults().setInteger(10, QStringLiteral("Submenu Threshold"));
    const ArrayPtr withSmart = Array::make({Value(a), Value(smart)});
    const QStringList names = entryNames(slowMenuSourceItems(withSmart));
    // Just the first three entries are compared: the ordinary container, a separator, then the
    // group as header. What follows the header is left open.
    EXPECT_EQ(names.mid(0, 3), (QStringList{"A", "-", "S"}));
    // The mark is stored on the container itself and so outlives the call that set it. "A" was in
    // the same list but is not a smart group, and stays unmarked.
    EXPECT_TRUE(smart->value(QStringLiteral("Emancipate: Menu")).toBool());
    EXPECT_FALSE(a->value(QStringLiteral("Emancipate: Menu")).toBool());
    // Emancipation off: the mark goes.
    defaults().setBool(false, QStringLiteral("Enable Smart Playlist Emancipation"));
    // Called for its effect on the mark, with the result ignored: building the list again has to
    // clear what the earlier call left on the container.
    slowMenuSourceItems(withSmart);
    EXPECT_FALSE(smart->value(QStringLiteral("Emancipate: Menu")).toBool());
}

TEST_F(LazyMenus, TheLibraryMenuListsTheLibraryOrTheFirst25Matches)
{
    PMLibraryContainerPtr section = c().pellisSourceStorageSection();
    auto folder = PMLibraryContainer::make({{"Name", "Tom & Jerry"}, {"Children", Value(Array::make())}});
    section->rawChildren()->append(Value(folder));
    // Pads the number to two digits, giving "Match 00" to "Match 29": 30 movies that fit the
    // filter used later. "Loose" doesn't contain the word, so it doesn't change that count.
    for (int i = 0; i < 30; ++i)
        addMovie(folder, QStringLiteral("/media/test/Match %1.mov").arg(i, 2, 10, QLatin1Char('0')));
    addMovie(section, QStringLiteral("/media/test/Loose.mov"));
    c().invalidateLibraryDependencies();
    QMenuBar bar;
    c().menuController().installLibraryMenu(&bar);
    QMenu* menu = c().libraryMenu();
    ASSERT_NE(menu, nullptr);
    // The cast gives null both for a missing field and for a widget of another class, so the
    // assertion below covers both.
    auto* field = qobject_cast<QLineEdit*>(c().libraryWindowController().libraryMenuFilterField().data());
    ASSERT_NE(field, nullptr);

    // Unfiltered: the filter row, the library's section as a submenu filled when it opens
    // (the folder as a submenu, a separator, then the movie), and the kept last item.
    Q_EMIT menu->aboutToShow();
    QStringList all = titles(menu);
    EXPECT_EQ(all.constFirst(), QStringLiteral("Filter"));
    EXPECT_EQ(all.constLast(), QStringLiteral("Library Window"));
    // The submenu is found by the object its item represents, compared by address, so the test
    // doesn't depend on how the section is titled.
    QMenu* sectionMenu = nullptr;
    for (QAction* item : menu->actions())
        if (item->menu() && platform::menuItemRepresentedObject(item).objectPointer() == section.get())
            sectionMenu = item->menu();
    ASSERT_NE(sectionMenu, nullptr);
    EXPECT_TRUE(sectionMenu->actions().isEmpty()) << "nothing below a submenu is made before it opens";
    // Emitting the signal stands in for opening the submenu, so no popup window is needed. The
    // same is done for the library menu itself.
    Q_EMIT sectionMenu->aboutToShow();
    // Qt reads a single "&" in an action's text as a shortcut marker, so the name "Tom & Jerry"
    // has to be stored with the ampersand doubled to be shown as written.
    EXPECT_EQ(titles(sectionMenu), (QStringList{"Tom && Jerry", "-", "Loose"}));
    Q_EMIT sectionMenu->aboutToHide();

    // A filter matching 30 movies: 25 of them, then a line counting the rest.
    const QSignalBlocker quiet(field);
    // The field's signals are blocked until the end of the test, so changing the text triggers
    // nothing by itself; the filter takes effect when the menu is next told it is about to show.
    field->setText(QStringLiteral("Match"));
    Q_EMIT menu->aboutToShow();
    all = titles(menu);
    // Counts the rows whose whole title is the ellipsis character, one for each listed match. With
    // 30 matches and 25 rows, 5 are left for the counting line.
    EXPECT_EQ(all.count(QStringLiteral("\u2026")), 25);
    EXPECT_TRUE(all.contains(QStringLiteral("(5 more)")));
    EXPECT_TRUE(all.contains(QStringLiteral("Criteria")));
    EXPECT_EQ(all.constLast(), QStringLiteral("Library Window"));
    // Opened again, the rows are not doubled.
    Q_EMIT menu->aboutToShow();
    // Compares the complete list, order included, so rows left over from the previous opening
    // would show up as well as missing ones.
    EXPECT_EQ(titles(menu), all);

    // Nothing matches: said so, and the whole library follows.
    field->setText(QStringLiteral("zzzz-nothing"));
    Q_EMIT menu->aboutToShow();
    all = titles(menu);
    // The index is -1 when the line is missing; the assertion stops the test before that reaches
    // mid(). Searching from the index on proves that the section comes after the line and not
    // before it.
    const qsizetype noMatches = all.indexOf(QStringLiteral("No Matches"));
    ASSERT_GE(noMatches, 0);
    EXPECT_TRUE(all.mid(noMatches).contains(section->displayName())) << "the whole library follows";
    field->clear();
    c().menuController().setLibraryMenu(nullptr);
}

TEST_F(LazyMenus, MetaReferencesOfferTheOtherTagsThenTheNameAndTheIndex)
{
    PMLibraryContainerPtr section = c().pellisSourceStorageSection();
    auto movie = addMovie(section, QStringLiteral("/media/test/M.mov"));
    // The value comes first and the tag second. These two tags make up the first group of the
    // menus below.
    movie->setValue(QStringLiteral("Drama"), QStringLiteral("Genre"));
    movie->setValue(QStringLiteral("Calm"), QStringLiteral("Mood"));
    c().invalidateLibraryDependencies();
    // The tag types are invalidated separately from the library, so that the menu is built from
    // the tags just set.
    c().invalidateTagTypes();
    QObject target;
    // "mood" in lower case removes "Mood", so the exclusion ignores letter case. An empty
    // exclusion removes nothing, and both tags are listed. The text entry appears just in the row
    // that turns text access on.
    const struct {
        const char* exclude;
        bool textAccess;
        QStringList titles;
    } cases[] = {
        {"Genre", false, {"Mood", "-", "Name", "Name: Common Prefix", "Name: Regular Expression", "-", "Index"}},
        {"mood", true, {"Genre", "-", "Name", "Name: Common Prefix", "Name: Regular Expression", "Text: Regular Expression", "-", "Index"}},
        {"", false, {"Genre", "Mood", "-", "Name", "Name: Common Prefix", "Name: Regular Expression", "-", "Index"}},
    };
    for (const auto& testCase : cases) {
        // Written for each row, false included, because the value set by the row before would
        // otherwise still apply.
        defaults().setBool(testCase.textAccess, QStringLiteral("Enable Meta Reference Text Access"));
        // No existing menu is passed in, so each row gets a fresh one, which the test owns and
        // deletes at the end of the iteration.
        std::unique_ptr<QMenu> menu(c().populateMetaReferenceMenu(nullptr, nullptr, QStringLiteral("insertMetaReference"), &target,
                                                                  Value(QString::fromLatin1(testCase.exclude))));
        EXPECT_EQ(menu->title(), QStringLiteral("Meta"));
        EXPECT_EQ(titles(menu.get()), testCase.titles) << testCase.exclude;
        for (QAction* item : menu->actions()) {
            if (item->text() == QLatin1String("Genre")) {
                // The item carries the token to insert, separate from its title. This check is
                // reached in the second and third rows, as the first excludes "Genre".
                EXPECT_EQ(platform::menuItemRepresentedObject(item).string(), QStringLiteral("<?meta:Genre?>"));
            } else if (item->text() == QLatin1String("Name: Regular Expression")) {
                // The token comes with a starting pattern, ^(.*)$, whose group captures the whole
                // name.
                EXPECT_EQ(platform::menuItemRepresentedObject(item).string(), QStringLiteral("<?meta:Name: ^(.*)$?>"));
            }
        }
    }
}

TEST_F(LazyMenus, TheDeleteItemAsksForConfirmationOnceTheDiskAnswers)
{
    const QString library = makeTempDir(QStringLiteral("library"));
    defaults().setObject(Value(library), QStringLiteral("Library Path"));
    // Ordinary deletions then need no confirmation, so the dots expected in the first title can
    // come from the trash question alone.
    defaults().setBool(true, QStringLiteral("Delete Items Without Confirmation"));
    PMLibraryContainerPtr section = c().pellisSourceStorageSection();
    const QString inside = library + QStringLiteral("/Inside.mov");
    // This file has to exist, since the title depends on what is found on disk. The movie
    // elsewhere gets a folder but no file.
    writeFile(inside, "x");
    auto kept = addMovie(section, inside);
    auto outside = addMovie(section, makeTempDir(QStringLiteral("elsewhere")) + QStringLiteral("/Outside.mov"));
    c().invalidateLibraryDependencies();
    c().menuController().installContextMenus();
    // Looks the item up by its action name, because its title is the thing under test and changes
    // while the menu exists. Gives null when the menu has no such item.
    const auto deleteItem = [](const QMenu* menu) -> QAction* {
        for (QAction* item : menu->actions())
            if (platform::menuItemAction(item) == QLatin1String("deleteItemsFromMenuItem"))
                return item;
        return nullptr;
    };
    // A file in the library folder would be offered to the trash: the title says so when
    // the worker has looked at the disk.
    std::unique_ptr<QMenu> menu(c().menuController().contextMenuForGroupViewItems(Array::make({Value(kept)}), nullptr));
    QAction* item = deleteItem(menu.get());
    ASSERT_NE(item, nullptr);
    // Keeps the event loop running until the title changes, for up to 30 seconds, because the
    // worker's answer arrives later. The menu stays alive meanwhile, so the item pointer remains
    // valid.
    QTRY_COMPARE_WITH_TIMEOUT(item->text(), QStringLiteral("Delete from Library..."), 30000);
    // A file elsewhere is never trashed: nothing to confirm.
    std::unique_ptr<QMenu> other(c().menuController().contextMenuForGroupViewItems(Array::make({Value(outside)}), nullptr));
    ASSERT_NE(deleteItem(other.get()), nullptr);
    // Compared at once, without waiting for a worker: the title has no dots from the start.
    EXPECT_EQ(deleteItem(other.get())->text(), QStringLiteral("Delete from Library"));
}

TEST_F(LazyMenus, TheLibraryFolderMenuShowsTheLastAnswerUntilTheNewOneComes)
{
    const QString library = makeTempDir(QStringLiteral("organised"));
    defaults().setObject(Value(library), QStringLiteral("Library Path"));
    PMLibraryContainerPtr section = c().pellisSourceStorageSection();
    const QString outside = makeTempDir(QStringLiteral("outside")) + QStringLiteral("/Outside.mov");
    writeFile(outside, "x");
    addMovie(section, outside);
    c().invalidateLibraryDependencies();
    QMenu menu;
    // Reads the menu afresh on each call, leaving out separators and items without text, so it
    // reflects the latest filling.
    const auto lastTitles = [&menu] {
        QStringList out;
        for (QAction* item : menu.actions())
            if (!item->isSeparator() && !item->text().isEmpty())
                out.append(item->text());
        return out;
    };
    // Validity alone is not enough: after the library changes, the earlier answer is still held
    // and shown. Matching generations tell that the answer belongs to the library as it is now.
    const auto answered = [] { return c().menuController().libraryFolderDryRun().valid && c().menuController().libraryFolderDryRun().generation == c().menuController().libraryFolderGeneration(); };

    // First opening: nothing known yet; the worker's answer comes later.
    c().menuController().populateLibraryFolderMenu(&menu);
    EXPECT_TRUE(lastTitles().contains(QStringLiteral("Checking the library folder\u2026")));
    QTRY_VERIFY_WITH_TIMEOUT(answered(), 30000);
    // The menu is filled again because the test reads what populateLibraryFolderMenu puts there
    // from the stored answer. One movie lies outside the library folder, so moving files is
    // offered.
    c().menuController().populateLibraryFolderMenu(&menu);
    EXPECT_TRUE(lastTitles().contains(QStringLiteral("Move All Files to Library Folder...")));

    // The library changes: the menu opens at once with what it knew, and the answer for
    // the library as it is follows.
    section->rawChildren()->removeAt(0);
    c().invalidateLibraryDependencies();
    // Marks the stored answer as out of date without discarding it, which lets the next filling
    // still show the old offer.
    c().menuController().libraryFolderDryRunNeedsUpdate();
    c().menuController().populateLibraryFolderMenu(&menu);
    // The movie is already gone from the section, so this title comes from the earlier answer and
    // not from a new look at the library.
    EXPECT_TRUE(lastTitles().contains(QStringLiteral("Move All Files to Library Folder...")));
    QTRY_VERIFY_WITH_TIMEOUT(answered(), 30000);
    c().menuController().populateLibraryFolderMenu(&menu);
    // With its one movie removed, the library has no file outside the folder, and an empty library
    // counts as organized.
    EXPECT_TRUE(lastTitles().contains(QStringLiteral("Library folder is organized and contains all files.")));
}
