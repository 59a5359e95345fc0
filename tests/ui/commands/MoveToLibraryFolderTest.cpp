// The submenu of another library folder's targets: the folders not holding the files.
#include "library/maintenance/MoveToLibraryFolderFixture.h"

#include <QtWidgets/QMenu>

using namespace movetest;
using platform::Array;
using platform::Value;

namespace {

TEST_F(MoveToLibraryFolderTest, TargetsAreTheFoldersNotHoldingTheFiles)
{
    const auto inMain = fileMovie(m_library + QStringLiteral("/a.mov"));
    const auto inSecond = fileMovie(m_second + QStringLiteral("/b.mov"));
    const auto gone = movie(QStringLiteral("gone"));
    library({v(inMain), v(inSecond), v(gone)});
    const auto targets = c().libraryUpkeep().moveToLibraryFolderTargetsForMovieRepresentations(items({v(inMain), v(inSecond), v(gone)}));
    ASSERT_EQ(targets.size(), 2);
    EXPECT_EQ(targets[0].items->count(), 2); // the missing file cannot move
    QStringList folders{targets[0].folder, targets[1].folder};
    folders.sort();
    QStringList expected{m_library, m_second};
    expected.sort();
    EXPECT_EQ(folders, expected);
    QMenu menu;
    c().addMoveToLibraryFolderSubmenuForMovieRepresentations(items({v(inMain), v(inSecond)}), &menu);
    ASSERT_EQ(menu.actions().size(), 1);
    EXPECT_EQ(menu.actions()[0]->text(), QStringLiteral("Move to Library Folder"));
    ASSERT_TRUE(menu.actions()[0]->menu());
    EXPECT_EQ(menu.actions()[0]->menu()->actions().size(), 2);
    // Only the main folder, with the file already in it: nothing to offer.
    c().saveSupplementaryLibraryPaths(nullptr);
    EXPECT_TRUE(c().libraryUpkeep().moveToLibraryFolderTargetsForMovieRepresentations(items({v(inMain)})).isEmpty());
}

} // namespace
