// Menus of big libraries: a container's submenu, the library menu and "Similar" show a few
// hundred items at once, and a "(N more)" item reveals the rest in steps, in place, with the
// menu left open and never taller than the screen.
#include "common/TestSupport.h"
#include "library/model/ModelFixture.h"

#include "library/model/PMLibraryContainer.h"
#include "library/model/PMMainController.h"
#include "ui/commands/PMMenuController.h"
#include "library/model/PMMovieRepresentation.h"
#include "platform/ResponderChain.h"
#include "ui/commands/PMMainMenu.h"
#include "ui/commands/PMSlowMenuDelegate.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QMap>
#include <QtGui/QAction>
#include <QtGui/QScreen>
#include <QtTest/QTest>
#include <QtWidgets/QMainWindow>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMenuBar>

#include <gtest/gtest.h>

#include <memory>

using platform::Array;
using platform::Value;

namespace {

// Stands for the shared controller in the fixture and the tests alike, so movies added through it
// are the ones the menus under test list.
PMMainController& c()
{
    return PMMainController::mainController();
}

// Picks rows by the action they send, not by their text, so the "(N more)" item and other commands
// are left out. The titles come in menu order, which lets callers compare order as well as
// content.
QStringList movieTitles(const QMenu* menu)
{
    QStringList out;
    for (QAction* item : menu->actions())
        if (platform::menuItemAction(item) == QLatin1String("chooseMovieRepresentationFromMenuItem"))
            out << item->text();
    return out;
}

// Gives the first such item, or null when there is none; revealAll takes null as the sign that the
// whole list is showing.
QAction* revealItem(const QMenu* menu)
{
    for (QAction* item : menu->actions())
        if (isMenuListRevealItem(item))
            return item;
    return nullptr;
}

// The search for submenus is recursive, so nested ones are hidden too, and before the menu that
// holds them.
void hideAllMenus(QMenu* menu)
{
    for (QMenu* sub : menu->findChildren<QMenu*>())
        sub->hide();
    menu->hide();
}

enum class Choose { Click, Key };

// Chooses the "(N more)" item as the user would: a click on it, or Return with it highlighted.
void chooseReveal(QMenu* menu, Choose how)
{
    // Looked up afresh at each step, so no item pointer from an earlier state of the menu is
    // reused.
    QAction* more = revealItem(menu);
    // A failed ASSERT leaves only this helper, not its caller; revealAll therefore makes the same
    // check itself before it calls.
    ASSERT_NE(more, nullptr);
    if (how == Choose::Click) {
        menu->setActiveAction(more);
        // The item's geometry is in the menu's own coordinates, which is what mouseClick expects
        // for its position.
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(more).center());
    } else {
        // Return triggers the highlighted item, so without this line the key would have nothing to
        // choose.
        menu->setActiveAction(more);
        QTest::keyClick(menu, Qt::Key_Return);
    }
}

// Reveals until everything shows, checking each step: the menu stays open, grows by the
// limit, says how many remain, and keeps within the screen.
void revealAll(QMenu* menu, const QStringList& all, Choose how)
{
    const qsizetype limit = kPMMenuListLimit;
    // With 2 * limit + 57 movies the loop runs twice: at shown = limit the item reads limit + 57
    // more, at 2 * limit it reads 57 more. The next value, 3 * limit, is past the size and ends
    // it. A list that fits within the limit skips the loop and gets only the final checks.
    for (qsizetype shown = limit; shown < all.size(); shown += limit) {
        SCOPED_TRACE(shown);
        // Compared inside ASSERT_TRUE so that a failure prints a count instead of several hundred
        // titles.
        ASSERT_TRUE(movieTitles(menu) == all.mid(0, shown)) << movieTitles(menu).size() << " shown";
        ASSERT_NE(revealItem(menu), nullptr);
        EXPECT_EQ(revealItem(menu)->text(), QStringLiteral("(%1 more)").arg(all.size() - shown));
        // What this choice reveals is compared at the top of the next round or, after the last
        // step, by the check below the loop.
        chooseReveal(menu, how);
        EXPECT_TRUE(menu->isVisible());
        EXPECT_LE(menu->height(), menu->screen()->availableGeometry().height());
    }
    EXPECT_TRUE(movieTitles(menu) == all) << movieTitles(menu).size() << " shown";
    EXPECT_EQ(revealItem(menu), nullptr);
}

// Makes the main controller the application's responder for the length of a test. It is registered
// after the base fixture is set up and withdrawn before that is torn down, so the order of the
// calls in both methods matters.
class MenuScale : public ModelTest {
protected:
    void SetUp() override
    {
        ModelTest::SetUp();
        platform::setApplicationResponder(&c());
    }
    void TearDown() override
    {
        platform::setApplicationResponder(nullptr);
        ModelTest::TearDown();
    }
    // Movies named so that their order is their number ("Movie 0001", ...).
    static QStringList addMovies(const PMLibraryContainerPtr& to, int count, const QString& genre = QString())
    {
        QStringList names;
        for (int i = 0; i < count; ++i) {
            // Padded to four digits: 12 becomes "Movie 0012". Without the zeros a sort by text
            // would put "Movie 10" before "Movie 2", and the returned names would no longer match
            // the menu's order.
            const QString name = QStringLiteral("Movie %1").arg(i, 4, 10, QLatin1Char('0'));
            auto record = movie(name);
            if (!genre.isEmpty())
                record->setValue(genre, QStringLiteral("Genre"));
            // Appends straight to the children, so a caller that fills a container already in the
            // library must invalidate what depends on it, as the keyboard test does.
            to->rawChildren()->append(Value(record));
            names << name;
        }
        return names;
    }
};

} // namespace

TEST_F(MenuScale, AContainerSubmenuShowsAFewHundredAndRevealsTheRestInSteps)
{
    auto shelf = folder(QStringLiteral("Shelf"));
    // Two full steps and a remainder, so both a step of the whole limit and a shorter last one are
    // covered.
    const QStringList all = addMovies(shelf, int(kPMMenuListLimit) * 2 + 57);
    library({Value(shelf)});
    std::unique_ptr<QMenu> menu(slowMenuWithTitle(QStringLiteral("Shelf"), Value(shelf)));
    menu->popup(QPoint(0, 0));
    // The clicks need a menu that is on the screen and laid out.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(menu.get()));
    revealAll(menu.get(), all, Choose::Click);

    // The next opening starts again from the first few hundred.
    menu->hide();
    menu->popup(QPoint(0, 0));
    EXPECT_EQ(movieTitles(menu.get()).size(), kPMMenuListLimit);
    ASSERT_NE(revealItem(menu.get()), nullptr);
    EXPECT_EQ(revealItem(menu.get())->text(), QStringLiteral("(%1 more)").arg(all.size() - kPMMenuListLimit));
}

TEST_F(MenuScale, BrowseRevealsTheMoviesOfASectionWithTheKeyboard)
{
    // Twelve over the limit: a single Return must reveal them all.
    const QStringList all = addMovies(c().pellisSourceStorageSection(), int(kPMMenuListLimit) + 12);
    c().invalidateLibraryDependencies();
    QMainWindow window;
    window.setMenuBar(PMMainMenu::createMenuBar(c(), &window));
    QMenu* browse = c().libraryMenu();
    ASSERT_NE(browse, nullptr);
    // Open menus are closed whatever happens, as the tests after this one expect none.
    const std::unique_ptr<QMenu, void (*)(QMenu*)> closer(browse, [](QMenu* m) { hideAllMenus(m); });
    browse->popup(QPoint(0, 0));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(browse));
    // The section's submenu is found by the container it represents, so the test doesn't depend on
    // its title.
    QMenu* section = nullptr;
    for (QAction* item : browse->actions())
        if (PMSlowMenuDelegate* delegate = slowMenuDelegate(item->menu()))
            if (PMContainer(delegate->representedContainerOrPath()) == c().pellisSourceStorageSection().get())
                section = item->menu();
    ASSERT_NE(section, nullptr);
    section->popup(QPoint(40, 0));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(section));
    revealAll(section, all, Choose::Key);
    // Choosing in the submenu must leave its parent open as well, not just the submenu.
    EXPECT_TRUE(browse->isVisible());
}

TEST_F(MenuScale, SimilarShowsAFewHundredMatchesAndRevealsTheRest)
{
    auto shelf = folder(QStringLiteral("Shelf"));
    auto clicked = movie(QStringLiteral("Clicked"));
    clicked->setValue(QStringLiteral("Drama"), QStringLiteral("Genre"));
    // The clicked movie has the same genre and lies in the same folder but isn't in the expected
    // list: a movie must not be offered as similar to itself.
    shelf->rawChildren()->append(Value(clicked));
    const QStringList all = addMovies(shelf, int(kPMMenuListLimit) + 40, QStringLiteral("Drama"));
    library({Value(shelf)});
    c().invalidateTagTypes();
    auto populator = PMMenuController::PMTagBrowserPopulator(Value(clicked), false);
    // Narrows the populator to one tag, so the menu lists the movies that share the clicked one's
    // genre.
    populator->setValue(QStringLiteral("Tag"), Value(QStringLiteral("Genre")));
    std::unique_ptr<QMenu> menu(c().menuController().tagBrowserMenuWithTitle(QStringLiteral("Genre"), populator, nullptr));
    menu->popup(QPoint(0, 0));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(menu.get()));
    revealAll(menu.get(), all, Choose::Click);
}

TEST_F(MenuScale, AMoviesContextMenuFindsItsPicturesByTheirOwnNames)
{
    const QString path = testsupport::makeTempDir(QStringLiteral("pictures")) + QStringLiteral("/Here.mov");
    testsupport::writeFile(path, "x");
    auto record = PMMovieRepresentationOriginal::movieRepresentationWithPath(path);
    library({Value(record)});
    c().menuController().installContextMenus();
    // Both paths lack an extension; the files written below add ".jpg" and ".tiff" to them.
    const QString preview = record->posterImageBasePath(), cover = record->coverImageBasePath();
    for (const QString& base : {preview, cover})
        QDir().mkpath(QFileInfo(base).path());
    // What else lies in the image folders (another movie's picture, a leftover that starts
    // with the movie's name) is never taken for the movie's own picture.
    testsupport::writeFile(preview + QStringLiteral(".a-leftover"), "x");
    testsupport::writeFile(QFileInfo(preview).path() + QStringLiteral("/other.jpg"), "x");
    // Builds a new menu on each call, so the second call sees the pictures written after the
    // first. The map leads from an item's title to the path it would reveal.
    const auto revealed = [&] {
        std::unique_ptr<QMenu> menu(c().menuController().contextMenuForGroupViewItems(Array::make({Value(record)}), nullptr));
        QMap<QString, QString> out;
        for (QAction* item : menu->actions())
            if (item->text().startsWith(QLatin1String("Show ")) && item->text().endsWith(QLatin1String(" in File Manager")))
                out.insert(item->text(), platform::menuItemRepresentedObject(item).string());
        return out;
    };
    // Only the leftover and the other movie's picture exist at this point, so an item here would
    // mean that one of them was mistaken for the preview.
    EXPECT_FALSE(revealed().contains(QStringLiteral("Show Preview in File Manager")));
    testsupport::writeFile(preview + QStringLiteral(".jpg"), "x");
    testsupport::writeFile(cover + QStringLiteral(".tiff"), "x");
    const QMap<QString, QString> found = revealed();
    EXPECT_EQ(found.value(QStringLiteral("Show Preview in File Manager")), preview + QStringLiteral(".jpg"));
    EXPECT_EQ(found.value(QStringLiteral("Show Cover in File Manager")), cover + QStringLiteral(".tiff"));
}
