// Every alternate command (one the design reveals with a held modifier) is an item of its own
// here, right below the item it stands for, and can be chosen from the menu it belongs to.
#include "common/TestSupport.h"
#include "library/model/ModelFixture.h"

#include "library/model/PMLibraryContainer.h"
#include "library/model/PMMainController.h"
#include "ui/commands/PMInfoPanelController.h"
#include "library/model/PMInfoPanelState.h"
#include "ui/commands/PMMenuController.h"
#include "library/model/PMMovieRepresentation.h"
#include "platform/ResponderChain.h"
#include "platform/UserDefaults.h"
#include "ui/commands/PMMainMenu.h"
#include "ui/kit/PMMainMenuOutlets.h"

#include <QtGui/QAction>
#include <QtWidgets/QMainWindow>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMenuBar>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

using platform::Array;
using platform::Value;

namespace {

// Opens menus as a user would and checks that an alternate command stands in the same menu as its
// primary, below it, visible and enabled. The fixture builds a small library on the shared
// controller, with a shelf, a playlist and a smart playlist, because the menus take their entries
// from it. The test walks a table: a row supplies a menu, find() opens it and its submenus until
// the title turns up, and the platform layer then names the primary. Menus must be opened before
// their items are read, as opening fills and validates them.
PMMainController& c()
{
    return PMMainController::mainController();
}

// A title as it reads: indentation and the "&&" of a literal ampersand undone.
QString reads(const QAction* item)
{
    // Trimming takes off the indentation, so "  A && B" reads "A & B". A single "&" marking a
    // shortcut letter stays, which is why barMenu() strips it itself.
    return item->text().trimmed().replace(QStringLiteral("&&"), QStringLiteral("&"));
}

// The item of the menu, or of one of its submenus as the user opens them, that reads so.
QAction* find(QMenu* menu, const QString& title, QMenu** in)
{
    Q_EMIT menu->aboutToShow(); // filled and validated as on opening
    for (QAction* item : menu->actions()) {
        if (item->isSeparator())
            continue;
        // The menu is reported through the out pointer only on a match; otherwise the caller's
        // null stays.
        if (reads(item) == title) {
            *in = menu;
            return item;
        }
    }
    // Submenus come second, so a title in this menu wins over the same title further down. The
    // search goes depth first and opens a submenu just before reading it. The comparison with menu
    // keeps an item that points back to its own menu from recursing without end.
    for (QAction* item : menu->actions())
        if (item->menu() && item->menu() != menu)
            if (QAction* found = find(item->menu(), title, in))
                return found;
    return nullptr;
}

class AlternateItems : public ModelTest {
protected:
    void SetUp() override
    {
        ModelTest::SetUp();
        platform::setApplicationResponder(&c());
        // Both defaults are set explicitly, so the menus do not depend on what is stored on the
        // machine, and both are removed in TearDown.
        setDefault(QStringLiteral("Toggle Tag Values Via Context Menu"), false);
        setDefault(QStringLiteral("Enable Smart Playlist Emancipation"), true);
        movieM = movie(QStringLiteral("Movie"));
        movieA = movie(QStringLiteral("Alpha"));
        shelf = folder(QStringLiteral("Shelf"), {Value(movieM), Value(movieA)});
        library({Value(shelf)});
        // A playlist holding a stand-in of the movie, and a smart playlist.
        auto ids = Array::make();
        // The playlist stores the library ID of the movie, not the movie itself.
        ids->append(Value(movieM->uniqueLibraryID()));
        favourites = folder(QStringLiteral("Favourites"));
        favourites->setValue(QStringLiteral("Static Proxies"), Value(ids));
        smart = PMLibraryContainer::make({{QStringLiteral("Name"), QStringLiteral("Smart")}, {QStringLiteral("Smart"), true}});
        c().smartGroupStorage()->rawChildren()->append(Value(favourites));
        c().smartGroupStorage()->rawChildren()->append(Value(smart));
        // The playlists were appended straight to the raw children, so what depends on the library
        // is invalidated by hand before the menus are built.
        c().invalidateLibraryDependencies();
        c().menuController().installContextMenus();
        // Sort items are offered for the container shown.
        ASSERT_TRUE(c().selectLibraryItem(Value(shelf)));
        bar = PMMainMenu::createMenuBar(c(), &window);
        // The window takes ownership of the bar, so the plain pointer is good for as long as the
        // fixture's window.
        window.setMenuBar(bar);
        c().infoPanelState().setInfoMovieRepresentations(Array::make({Value(movieM)}));
        // Dropped after the movies are set, so that validation does not work from an older list.
        c().infoPanelController().setCachedInfoMovieRepresentations(nullptr);
        // Puts "Movie" into the Last Watched menu, where the table expects both the entry and its
        // "Reveal" alternate.
        c().addLastWatchedMovieRepresentation(Value(movieM), shelf);
    }
    void TearDown() override
    {
        c().infoPanelState().setInfoMovieRepresentations(nullptr);
        for (const char* key : {"Toggle Tag Values Via Context Menu", "Enable Smart Playlist Emancipation"})
            platform::UserDefaults::standard().removeObjectForKey(QString::fromLatin1(key));
        platform::setApplicationResponder(nullptr);
        ModelTest::TearDown();
    }
    // The controller hands over a bare pointer. The fixture owns the menu from here on, so the
    // actions found in it stay valid until the test is over.
    QMenu* keep(QMenu* menu)
    {
        menus.emplace_back(menu);
        return menu;
    }
    QMenu* barMenu(const char* title)
    {
        // The first pass goes by the title property over the whole bar, so a match there wins over
        // any visible text.
        for (QAction* item : bar->actions())
            if (item->menu() && item->menu()->property("PMMainMenuTitle").toString() == QLatin1String(title))
                return item->menu();
        // The fallback compares the visible text without the shortcut mark, so "&File" matches
        // "File". With no match the result is null, which the test asserts against.
        for (QAction* item : bar->actions())
            if (item->menu() && reads(item).remove(u'&') == QLatin1String(title))
                return item->menu();
        return nullptr;
    }

    PMMovieRepresentationOriginalPtr movieM, movieA;
    PMLibraryContainerPtr shelf, favourites, smart;
    QMainWindow window;
    QMenuBar* bar = nullptr;
    // Declared last and so destroyed first, before the window and the records that the menus were
    // made from.
    std::vector<std::unique_ptr<QMenu>> menus;
};

} // namespace

TEST_F(AlternateItems, EachStandsBelowItsPrimaryAndCanBeChosen)
{
    // Functions rather than finished menus: a menu is built when its row is reached, not while the
    // table is being filled.
    const std::function<QMenu*()> movieMenu = [this] { return keep(c().menuController().contextMenuForGroupViewItems(Array::make({Value(movieM)}), nullptr)); };
    const std::function<QMenu*()> smartMenu = [this] { return keep(c().menuController().contextMenuForGroupViewItems(Array::make({Value(smart)}), nullptr)); };
    const struct {
        const char* where;
        std::function<QMenu*()> menu;
        QString alternate;
        QString primary;
        QString action; // empty: a handler of its own, or a submenu
    } rows[] = {
        {"movie", movieMenu, QStringLiteral("Export Metadata CSV..."), QStringLiteral("Edit Metadata"), QStringLiteral("exportMetadataCSV")},
        {"movie", movieMenu, QStringLiteral("Rename..."), QStringLiteral("Show Info"), QStringLiteral("showMovieInfo")},
        {"movie", movieMenu, QStringLiteral("Favourites \u25B8 Movie"), QStringLiteral("Favourites"), QStringLiteral("chooseMovieRepresentationFromMenuItem")},
        {"movie", movieMenu, QStringLiteral("Name (Descending)"), QStringLiteral("Name"), QStringLiteral("setSortCriterionForSelectedContainerFromMenuItem")},
        {"smart playlist", smartMenu, QStringLiteral("Show Item Count"), QStringLiteral("Emancipate"), QString()},
        {"File", [this] { return barMenu("File"); }, QStringLiteral("Copy Playback Markdown Link"), QStringLiteral("Copy Playback URL"),
         QStringLiteral("copyPlaybackURLViaMenuItem")},
        {"Last Watched", [] { return c().mainMenu().lastWatchedMenu.data(); }, QStringLiteral("Reveal \"Movie\""), QStringLiteral("Movie"),
         QStringLiteral("showGroupItemFromMenuItem")},
        {"Layout", [] { return c().mainMenu().layoutMenu.data(); }, QStringLiteral("Crop Previews to Median Aspect Ratio"),
         QStringLiteral("Crop Previews to Average Aspect Ratio"), QString()},
        {"Layout", [] { return c().mainMenu().layoutMenu.data(); }, QStringLiteral("Scale Previews to Fit Median Aspect Ratio"),
         QStringLiteral("Scale Previews to Fit Average Aspect Ratio"), QString()},
    };
    for (const auto& row : rows) {
        // The std::string in the middle makes the joining work on a plain C string and gives
        // traces such as "movie / Rename...".
        SCOPED_TRACE(row.where + std::string(" / ") + row.alternate.toStdString());
        QMenu* menu = row.menu();
        ASSERT_NE(menu, nullptr);
        QMenu* in = nullptr;
        QAction* alternate = find(menu, row.alternate, &in);
        ASSERT_NE(alternate, nullptr);
        // Null for an item that is not registered as an alternate, so a matching title alone does
        // not pass.
        QAction* primary = platform::alternateMenuItemPrimary(alternate);
        ASSERT_NE(primary, nullptr) << "an alternate";
        EXPECT_EQ(reads(primary), row.primary);
        // Shown, in the same menu below its primary, and enabled as it opens.
        EXPECT_TRUE(alternate->isVisible());
        EXPECT_TRUE(primary->isVisible());
        const QList<QAction*> items = in->actions();
        EXPECT_LT(items.indexOf(primary), items.indexOf(alternate));
        // Needed beside the comparison above: indexOf gives -1 for a primary in some other menu,
        // and -1 would count as lying before the alternate.
        EXPECT_GE(items.indexOf(primary), 0);
        EXPECT_TRUE(alternate->isEnabled());
        // An alternate that opens a submenu is accepted as it is; the others have to pass
        // validation at this moment too.
        EXPECT_TRUE(alternate->menu() || platform::validateMenuItemNow(alternate));
        if (!row.action.isEmpty()) {
            EXPECT_EQ(platform::menuItemAction(alternate), row.action);
        }
    }
}
