// The sort and rearrange menus of the container shown in the grid or list: the criteria
// (the list columns, the library's tags, the manual order), the direction, inheriting the
// order of an ancestor, and reordering the children once. And the list's columns menu.
#include "library/model/PMMainController.h"
#include "library/maintenance/PMImportController.h"
#include "ui/library_window/PMGroupTableView.h"
#include "ui/library_window/PMLibraryWindowController.h"

#include "foundation/PMCSVParser.h"
#include "library/model/PMCachedSettings.h"
#include "library/model/PMLibraryContainer.h"
#include "library/model/PMMovieRepresentation.h"
#include "library/model/PMSortLibraryItems.h"
#include "platform/ResponderChain.h"
#include "foundation/PMSettingsKeys.h"
#include "library/model/PMLibraryWindowState.h"
#include "platform/UserDefaults.h"
#include "ui/kit/NSMenu+PMExtensions.h"
#include "ui/commands/PMMenuController.h"
#include "ui/commands/SortMenusInternal.h"

#include <QtCore/QCoreApplication>
#include <QtGui/QAction>
#include <QtGui/QPainter>
#include <QtWidgets/QMenu>

#include <algorithm>

using platform::Value;

using namespace sortMenusInternal;

// The columns menu of the list: its known columns, the fixed ones it can add and one
// per tag of the library, by name.
void PMMenuController::populateColumnMenu(QMenu* menu)
{
    if (!menu)
        return;
    menu->clear();
    struct ColumnItem {
        QString title;
        Value object;
        bool toggles = true;
        bool shown = false;
    };
    QList<ColumnItem> items;
    QSet<QString> listed;
    if (const QPointer<PMGroupTableView>& table = c.libraryWindowController().groupListTable()) {
        for (const PMGroupTableView::MenuColumn& column : table->menuColumns()) {
            listed.insert(column.identifier);
            // The name column stays.
            items.append({column.identifier == kIndex ? localized("Index") : column.title.trimmed(), Value(column.identifier),
                          column.identifier != QLatin1String("GroupListName"), column.shown});
        }
    }
    QList<std::pair<const char*, QString>> fixed = {
        {"File Size", QStringLiteral("GroupListSize")},    {"Counter", QStringLiteral("GroupListCounter")},
        {"Date Created", QStringLiteral("GroupListCreationDate")}, {"Last Opened", QStringLiteral("GroupListPlaybackDate")},
        {"Width", QStringLiteral("GroupListWidth")},       {"Height", QStringLiteral("GroupListHeight")},
        {"Resolution", QStringLiteral("GroupListResolution")}};
    if (PMCachedSettings::determineFuzzyOldestDate)
        fixed.append({"Date", QStringLiteral("GroupListOldestDate")});
    for (const auto& [name, identifier] : fixed) {
        if (listed.contains(identifier))
            continue;
        listed.insert(identifier);
        items.append({localized(name), Value(identifier)});
    }
    for (const QString& tag : c.tagNamesWithPrefix(QString())) {
        if (tag.isEmpty() || listed.contains(tagCriterion(tag)))
            continue;
        listed.insert(tagCriterion(tag));
        items.append({tag, Value(tag)});
    }
    std::stable_sort(items.begin(), items.end(), [](const ColumnItem& a, const ColumnItem& b) { return PMCompareNamesBySortString(a.title, b.title) < 0; });
    for (const ColumnItem& column : items) {
        QAction* item = menu->addAction(platform::escapedMenuTitle(column.title));
        if (column.toggles)
            platform::setMenuItemAction(item, QStringLiteral("toggleGroupListColumn"));
        else
            platform::setMenuItemTargetsNothing(item);
        platform::setMenuItemRepresentedObject(item, column.object);
        item->setCheckable(true);
        item->setChecked(column.shown);
    }
}
