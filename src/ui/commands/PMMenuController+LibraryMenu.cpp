// The library menu: the whole library as nested submenus that fill themselves when they
// open, with a filter field at the top that narrows it to the matching movies, and the
// two actions that reveal a library item in the library window.
#include "library/model/PMMainController.h"
#include "ui/commands/PMMenuController.h"

#include "foundation/NSString+PMHelpManager.h"
#include "library/model/PMLibraryContainer.h"
#include "library/model/PMMovieRepresentation.h"
#include "library/model/PMParsedQuery.h"
#include "library/model/PMSearch.h"
#include "library/model/PMLibraryContext.h"
#include "foundation/PMSettingsKeys.h"
#include "platform/DelayedPerform.h"
#include "platform/Paths.h"
#include "platform/ResponderChain.h"
#include "platform/UserDefaults.h"
#include "ui/commands/PMSlowMenuDelegate.h"
#include "ui/kit/NSMenu+PMExtensions.h"
#include "ui/kit/PMMainMenuOutlets.h"
#include "ui/library_window/PMLibraryWindowController.h"
#include "ui/library_window/PMQuibScopeBar.h"
#include "ui/library_window/PMLibraryWindowAccess.h"
#include "ui/library_window/PMGroupView.h"
#include "playback/PMPlaybackController.h"
#include "ui/commands/LibraryMenuInternal.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QHash>
#include <QtGui/QAction>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMenuBar>
#include <QtWidgets/QWidgetAction>

using platform::Array;
using platform::ArrayPtr;
using platform::Value;

using namespace libraryMenuInternal;

namespace {

QString localized(const char* text)
{
    // The translation context is fixed to "PMMainController", so a text passed here has to be
    // listed under that context in the translations, not under the class that uses it.
    return QCoreApplication::translate("PMMainController", text);
}

// With 40 matching movies, indexes 0 to 24 become rows and index 25 becomes a single "(15 more)"
// line. The limit is tested for movies only, so a group past it still gets its row.
constexpr qsizetype kFilteredLimit = 25;

QWidgetAction* viewItem(QMenu* menu, const QString& title, QWidget* view)
{
    auto* item = new QWidgetAction(menu);
    item->setText(title);
    // The action takes ownership of the view as its default widget. It is then disabled so that
    // the row itself cannot be chosen, and the view is enabled after that so that its controls
    // still take input.
    item->setDefaultWidget(view);
    item->setEnabled(false);
    view->setEnabled(true);
    return item;
}

bool isAncestor(const ArrayPtr& ancestors, const Value& container)
{
    // Compares by object identity, not by equal content. A missing ancestor list means no.
    return ancestors && ancestors->indexOfIdentical(container.objectPointer()) >= 0;
}

} // namespace

bool PMMenuController::updateLibraryMenuItem(QAction* item, QMenu* inMenu, const Value& libraryItem, qsizetype atIndex, bool isFiltered,
                                             const ArrayPtr& siblings)
{
    // The result tells a filtered listing whether to go on. False comes back without a menu or
    // once the limit is reached; a library item that is skipped and gets no row still returns
    // true.
    if (!inMenu)
        return false;
    const auto ensureItem = [&]() -> QAction* {
        // Appends a row only when the caller passed none, and only from the branches that need
        // one, so a skipped library item leaves no blank row behind. It captures the parameter by
        // reference, so the code below sees the new row.
        if (!item)
            item = inMenu->addAction(QString());
        return item;
    };
    if (PMMovieRepresentationPrototype* movie = PMMovie(libraryItem)) {
        if (isFiltered && atIndex >= kFilteredLimit) {
            // The movie at the limit is itself not shown, so it counts among the remaining ones:
            // 40 siblings at index 25 give 15.
            const qsizetype remaining = (siblings ? siblings->count() : 0) - atIndex;
            if (item)
                inMenu->removeAction(item);
            addNonActionItemWithSmallTitle(inMenu, localized("(%1 more)").arg(remaining));
            return false;
        }
        ensureItem();
        item->setText(isFiltered ? ellipsisString() : platform::escapedMenuTitle(movie->displayName()));
        platform::setMenuItemAction(item, QStringLiteral("chooseMovieRepresentationFromMenuItem"));
        platform::setMenuItemTag(item, 1);
        item->setIcon(movie->icon());
        // The movie in an external viewer counts as current only when the player has none of its
        // own and the viewer is being monitored.
        PMMovieRepresentationPrototype* current = PMMovie(c.playbackController().currentMovieRepresentation());
        if (!current && c.playbackController().isMonitoringExternalViewer())
            current = PMMovie(c.playbackController().externalViewerMovieRepresentation());
        bool on = current && current == movie;
        // A search may find another representation of the movie that is playing, so filtered rows
        // also match when both share the same original. The unfiltered listing marks only the very
        // same representation.
        if (!on && isFiltered && current)
            on = &current->original() == &movie->original();
        // Only the current movie's row is checkable at all. This is set before the check itself,
        // since a check mark needs a checkable action.
        item->setCheckable(on);
        item->setChecked(on);
        platform::setMenuItemRepresentedObject(item, libraryItem);
        return true;
    }
    PMLibraryContainer* container = PMContainer(libraryItem);
    // A value that is neither a movie nor a container is passed over, and the listing goes on.
    if (!container)
        return true;
    // A top-level container gets no submenu: its children are listed straight into this menu,
    // under a header.
    if (!container->topLevelRole().isEmpty()) {
        const QString role = container->topLevelRole();
        const ArrayPtr children = container->sortedChildren();
        if (!children || children->isEmpty() || role == QLatin1String("Online") || role == QLatin1String("Downloads")
            || role == QLatin1String("Conversions")) {
            if (item)
                inMenu->removeAction(item);
            return true;
        }
        // The section brings its own header and rows, so the single row passed in has no use.
        if (item)
            inMenu->removeAction(item);
        // With fewer than three actions in the menu, no separator is asked for, so a section at
        // the very top does not begin with a line.
        if (inMenu->actions().size() >= 3)
            addSeparatorIfNecessary(inMenu);
        if (role != QLatin1String("Library"))
            platform::setMenuItemRepresentedObject(addHeaderWithTitle(inMenu, container->displayName()), libraryItem);
        // Calls back into the method that may have called this one. The children are known not to
        // be empty here, so this call cannot add an "Empty" line.
        populateLibraryMenu(inMenu, children);
        return true;
    }
    // A storage section with nothing in it (music or photo libraries not in use) is not
    // listed, as the sidebar does not list it.
    if (container->isSourceStorageSection() && !container->isPellisSourceStorageSection()) {
        const ArrayPtr children = container->rawChildren();
        if (!children || children->isEmpty()) {
            if (item)
                inMenu->removeAction(item);
            return true;
        }
    }
    const QString onlineRole = container->onlineRole();
    if (onlineRole == QLatin1String("Online") || onlineRole == QLatin1String("YouTube")) {
        if (item)
            inMenu->removeAction(item);
        return true;
    }
    // Such a container is shown as a plain header without a submenu. A row that already exists is
    // turned into that header, so it must lose its submenu first.
    if (container->value(QStringLiteral("Emancipate: Menu")).toBool()) {
        if (item) {
            item->setMenu(nullptr);
            setHeaderTitle(item, container->displayName());
        } else {
            addHeaderWithTitle(inMenu, container->displayName());
        }
        return true;
    }
    ensureItem();
    const QString title = platform::escapedMenuTitle(container->displayName());
    // The container is handed over as the submenu's source, and its children are not walked here,
    // which keeps a deep library from being listed all at once.
    QMenu* submenu = slowMenuWithTitle(container->displayName(), libraryItem, inMenu);
    item->setText(title);
    item->setMenu(submenu);
    item->setIcon(container->icon());
    platform::setMenuItemAction(item, QStringLiteral("chooseGroupFromMenuItem"));
    // A group that holds the current or monitored movie gets the mixed mark, so the way down to
    // that movie can be followed from one submenu to the next.
    const bool mixed = isAncestor(c.playbackController().currentOrMonitoredMovieRepresentationAncestors(), libraryItem);
    item->setCheckable(mixed);
    platform::setMenuItemMixedState(item, mixed);
    platform::setMenuItemRepresentedObject(item, libraryItem);
    return true;
}

// Fills a menu with library items; without items, the library menu lists the library
// or the matches of its filter text.
void PMMenuController::populateLibraryMenu(QMenu* menu, const ArrayPtr& items)
{
    if (!menu)
        return;
    // The entries come from the items passed in or, for the library menu alone, from the filter
    // text. Another menu called without items leaves this null and ends with the "Empty" line.
    ArrayPtr entries;
    bool filtered = false;
    const bool isLibraryMenu = menu == libraryMenu().data();
    if (items) {
        entries = slowMenuSourceItems(items);
    } else if (isLibraryMenu) {
        // The text is trimmed, so a field holding only spaces lists the whole library, as does a
        // text that gives no query.
        auto* field = qobject_cast<QLineEdit*>(c.libraryWindowController().libraryMenuFilterField().data());
        const QString text = field ? field->text().trimmed() : QString();
        const PMParsedQueryPtr query = text.isEmpty() ? nullptr : PMParsedQuery::parsedQuery(text);
        if (!query) {
            c.clearLibraryMenuForUpdate(true, 1);
            addPseudoSeparatorWithHeight(menu, 6);
            // Undoes the minimum width that an earlier filtered listing set to fit the scope bar.
            menu->setMinimumWidth(0);
            entries = slowMenuSourceItems(c.libraryIndex().library());
        } else {
            auto* scopeBar = qobject_cast<PMQuibScopeBar*>(c.libraryWindowController().libraryMenuFilterScopeBar().data());
            const QList<QAction*> present = menu->actions();
            // The criteria row counts as present only directly below the filter row, at index 1.
            // The clearing is then told 2 rather than 1, and the row is not added again further
            // down.
            const bool barInMenu = gCriteriaItem && present.size() >= 2 && present.at(1) == gCriteriaItem.data();
            c.clearLibraryMenuForUpdate(true, barInMenu ? 2 : 1);
            platform::UserDefaults& defaults = platform::UserDefaults::standard();
            // Name and metadata are searched unless switched off, the location only when on.
            const auto criterion = [&defaults](const char* name) {
                static const QHash<QString, std::pair<QString, bool>> keys = {
                    {QStringLiteral("Name"), {QStringLiteral("Menu Search Criterion: Name"), true}},
                    {QStringLiteral("Metadata"), {QStringLiteral("Menu Search Criterion: Metadata"), true}},
                    {QStringLiteral("Location"), {QStringLiteral("Menu Search Criterion: Location"), false}},
                };
                const auto [key, byDefault] = keys.value(QString::fromLatin1(name));
                // Testing for null first keeps a stored "off" apart from a setting that has no
                // value yet, which takes its default.
                return defaults.objectForKey(key).isNull() ? byDefault : defaults.boolForKey(key);
            };
            // The bar is made at the first filter text and kept by the window controller. Its
            // buttons start from the same criteria that the search below uses.
            if (!scopeBar) {
                scopeBar = new PMQuibScopeBar;
                c.libraryWindowController().setLibraryMenuFilterScopeBar(scopeBar);
                scopeBar->setDelegate(c.libraryWindowController().scopeBarDelegate());
                for (const char* name : {"Name", "Metadata", "Location"})
                    scopeBar->setSelected(criterion(name), QString::fromLatin1(name), 0, false);
                scopeBar->setCanReloadData(false);
            }
            // The action owns the scope bar as its default widget, so the two are kept and reused
            // together for later filter texts.
            if (!gCriteriaItem)
                gCriteriaItem = viewItem(menu, localized("Criteria"), scopeBar);
            if (!barInMenu)
                menu->addAction(gCriteriaItem);
            addPseudoSeparatorWithHeight(menu, 6);
            Array matches;
            addMatchesForParsedQuery(PMLibraryContext::library(), matches, *query, nullptr, false, true, criterion("Name"), criterion("Metadata"), criterion("Location"), nullptr);
            // Without a match, the whole library follows the message. The filtered flag stays
            // false, so that listing takes the ordinary path below and not the one with the limit
            // of 25.
            if (matches.isEmpty()) {
                addNonActionItemWithSmallTitle(menu, localized("No Matches"));
                entries = slowMenuSourceItems(c.libraryIndex().library());
            } else {
                entries = Array::make();
                for (const Value& v : matches)
                    entries->append(v);
                filtered = true;
            }
            menu->setMinimumWidth(int(scopeBar->minimumWidth()));
        }
    }
    if (!entries || entries->isEmpty()) {
        if (isLibraryMenu)
            addNonActionItemWithSmallTitle(menu, localized("No Movies"));
        else
            addNonActionItemWithTitle(menu, localized("Empty"));
        return;
    }
    if (filtered) {
        // The index runs over separators too, so they use up part of the limit. The first false
        // ends the listing, right after the "(N more)" line.
        for (qsizetype i = 0; i < entries->count(); ++i) {
            const Value entry = entries->at(i);
            if (entry.isNull()) {
                menu->addSeparator();
                continue;
            }
            if (!updateLibraryMenuItem(nullptr, menu, entry, i, filtered, entries))
                break;
        }
        return;
    }
    // The list may be continued after this method has returned, when the menu could be gone. The
    // guarded pointer turns null in that case, and the captured entries keep the list at hand.
    QPointer<QMenu> guarded(menu);
    addMenuListWithLimit(menu, entries->count(), [this, guarded, entries](qsizetype from, qsizetype to, QAction* before) {
        QMenu* m = guarded;
        if (!m)
            return;
        for (qsizetype i = from; i < to; ++i) {
            const Value entry = entries->at(i);
            if (entry.isNull()) {
                m->insertSeparator(before);
                continue;
            }
            // Without a row to insert before, new rows go to the end, and the update creates them
            // itself when needed.
            if (!before) {
                updateLibraryMenuItem(nullptr, m, entry, i, false, entries);
                continue;
            }
            // Revealed items go above the "(N more)" item.
            auto* item = new QAction(m);
            m->insertAction(before, item);
            updateLibraryMenuItem(item, m, entry, i, false, entries);
            // The update may have taken the row out again, for an empty section for example.
            // Removing an action from a menu does not delete it, so it would otherwise stay until
            // the menu goes.
            if (!m->actions().contains(item))
                item->deleteLater();
        }
    });
}

void PMMenuController::showLibraryItemFromMenuItem(const Value& representedObject)
{
    if (!representedObject.isNull())
        c.selectLibraryItem(representedObject);
}

void PMMenuController::installLibraryMenu(QMenuBar* bar)
{
    // The stored menu doubles as the mark that installation is done, so a repeated call adds no
    // second one.
    if (!bar || libraryMenu())
        return;
    auto* menu = new QMenu(localized("&Browse"), bar);
    // The object name stays untranslated, so a menu can be found by it in any language, as the
    // search for "Window" below does.
    menu->setObjectName(QStringLiteral("Browse"));
    menu->setProperty("PMMainMenuTitle", QStringLiteral("Browse"));
    libraryMenu() = menu;
    makeMenuScroll(menu);

    // The filter row: a search field that lives for the whole run, in and out of the menu.
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(8, 3, 8, 3);
    auto* field = new QLineEdit(row);
    field->setPlaceholderText(localized("Filter"));
    field->setClearButtonEnabled(true);
    field->setObjectName(QStringLiteral("libraryMenuFilterField"));
    layout->addWidget(field);
    libraryMenuFilterRow() = row;
    c.libraryWindowController().setLibraryMenuFilterField(field);
    QObject::connect(field, &QLineEdit::textChanged, &c, [this, field] { c.updateResultsForSearchField(field, true); });
    // This row has to be the menu's first action: refilling counts it as the one row to keep at
    // the top.
    gFilterItem = viewItem(menu, localized("Filter"), row);
    menu->addAction(gFilterItem);

    // The last item stays below the listing.
    menu->addSeparator();
    QAction* last = menu->addAction(localized("Library Window"));
    platform::setMenuItemAction(last, QStringLiteral("showMainWindow"));

    libraryMenuPopulator() = platform::Dictionary::make();
    libraryMenuPopulator()->setValue(QStringLiteral("_MainLibraryMenuDelegate_"), Value(true));
    // The last action is taken out before the refill and put back after it, so that new rows land
    // above it. This relies on "Library Window" being last; removing it from the menu does not
    // delete it.
    const auto rebuild = [this] {
        QMenu* m = libraryMenu();
        if (!m || m->actions().isEmpty())
            return;
        QAction* kept = m->actions().constLast();
        m->removeAction(kept);
        // Null items select the branch that reads the filter field.
        populateLibraryMenu(m, nullptr);
        m->addSeparator();
        m->addAction(kept);
    };
    QObject::connect(menu, &QMenu::aboutToShow, &c, rebuild);
    // The field's own text and the criteria refill the open menu.
    c.libraryWindowController().setLibraryMenuNeedsUpdate([this, rebuild] {
        // A closed menu needs nothing here, as it is refilled when it next opens.
        if (libraryMenu() && libraryMenu()->isVisible()) {
            rebuild();
            // The new rows get their titles and states as at an opening.
            platform::validateMenu(libraryMenu());
            // The menu stays open while its rows change, so its size has to be brought in line
            // with the new listing.
            libraryMenu()->adjustSize();
        }
    });
    // Dropping any earlier connection first keeps one signal from updating the results twice if
    // the menu is installed again.
    QObject::disconnect(&c.libraryWindowController(), &PMLibraryWindowController::libraryMenuFilterResultsNeedUpdate, &c, nullptr);
    QObject::connect(&c.libraryWindowController(), &PMLibraryWindowController::libraryMenuFilterResultsNeedUpdate, &c, [this] {
        if (auto* f = qobject_cast<QLineEdit*>(c.libraryWindowController().libraryMenuFilterField().data()))
            c.updateResultsForSearchField(f, false);
    });
    platform::installMenuConventions(menu);

    // The new menu goes before the Window menu. If there is none, this stays null and the menu is
    // added at the end of the bar.
    QAction* before = nullptr;
    for (QAction* top : bar->actions())
        if (top->menu() && top->menu()->objectName() == QLatin1String("Window"))
            before = top;
    bar->insertMenu(before, menu);
}

void PMMenuController::installBrowseMenu(QMenuBar* bar)
{
    if (!bar || c.mainMenu().browseMenuItem)
        return;
    QAction* before = nullptr;
    for (QAction* top : bar->actions())
        if (top->menu() && top->menu()->objectName() == QLatin1String("Window"))
            before = top;
    // A hidden menu without a source holds the place in the bar, because the update below works by
    // replacing an existing item and does nothing without one.
    QAction* item = bar->insertMenu(before, slowMenuWithTitle(QString(), Value(), bar));
    item->setVisible(false);
    c.mainMenu().browseMenuItem = item;
    updateBrowseMenu();
}

void PMMenuController::updateBrowseMenu()
{
    QAction* item = c.mainMenu().browseMenuItem;
    QMenu* shown = item ? item->menu() : nullptr;
    // The bar is found as the parent of the menu now shown, so a replacement must also be created
    // with the bar as its parent, or later updates would stop here.
    auto* bar = shown ? qobject_cast<QMenuBar*>(shown->parentWidget()) : nullptr;
    if (!bar)
        return;
    const QString path = platform::stringByExpandingTildeInPath(prefs::get(prefs::keys::BrowseDirectory));
    const bool folder = !path.isEmpty() && QFileInfo(path).isDir();
    // Titled with the folder's name ("/" for the root).
    const QString name = folder ? QFileInfo(path).fileName() : QString();
    // The last path component is empty for the root and for a path ending in a slash, and then the
    // whole path is the title: "/media/films" gives "films", "/media/films/" the full path.
    QMenu* menu = folder ? slowMenuWithTitle(name.isEmpty() ? QDir::toNativeSeparators(path) : name, Value(path), bar)
                         : slowMenuWithTitle(QString(), Value(), bar);
    // The new menu takes the old one's place in the bar (and in the player window's copy
    // of it); the old one goes with its list.
    QAction* replacement = bar->insertMenu(item, menu);
    replacement->setVisible(folder);
    // The old item marks the position for the insertion, so it may leave the bar only afterwards.
    bar->removeAction(item);
    shown->deleteLater();
    c.mainMenu().browseMenuItem = replacement;
}
