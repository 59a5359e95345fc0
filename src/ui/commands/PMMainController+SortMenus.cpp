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

namespace {

// One entry of the sort or rearrange menu. The identifier travels as the menu item's represented
// object and says what to sort by; the title is only displayed and used to order the menu.
struct Criterion {
    QString identifier;
    QString title;
};

// Orders the menu entries by title; entries with equal titles keep the order in which they were
// added.
void sortByTitle(QList<Criterion>& criteria)
{
    std::stable_sort(criteria.begin(), criteria.end(),
                     [](const Criterion& a, const Criterion& b) { return PMCompareNamesBySortString(a.title, b.title) < 0; });
}

// The built-in criteria and one per tag of the library whose name no built-in label takes;
// with `index`, the manual order too.
QList<Criterion> criteria(PMMainController& controller, bool withIndexLabel, QSet<QString>* lowercaseLabels)
{
    QList<Criterion> result;
    QStringList ordered;
    const platform::DictionaryPtr labels = PMMovieRepresentationPrototype::valueLabelsByListIDForSeries(true, &ordered);
    QSet<QString> taken;
    // A built-in criterion without a title gets no item and reserves no name, so a tag may still
    // use it.
    for (const QString& identifier : ordered) {
        const QString title = labels ? labels->value(identifier).string() : QString();
        if (title.isEmpty())
            continue;
        result.append({identifier, title});
        // Kept in lower case, so that a built-in title "Rating" also keeps out a tag named
        // "rating".
        taken.insert(title.toLower());
    }
    // Only reserves the name, so that no tag item looks like the manual order. The item for the
    // manual order itself is added by populateSortMenu.
    if (withIndexLabel)
        taken.insert(QStringLiteral("index"));
    for (const QString& tag : controller.tagNamesWithPrefix(QString())) {
        if (!tag.isEmpty() && !taken.contains(tag.toLower()))
            result.append({tagCriterion(tag), tag});
    }
    // The set holds the built-in titles and, if asked for, "index", but not the tags added above.
    if (lowercaseLabels)
        *lowercaseLabels = taken;
    return result;
}

// A small rounded badge with the tier number, in place of the check mark.
QIcon tierBadge(int number)
{
    // 32 by 32 pixels at a ratio of 2, so all drawing below uses coordinates from 0 to 16 and
    // stays sharp on dense screens.
    QPixmap pixmap(QSize(16, 16) * 2);
    pixmap.setDevicePixelRatio(2);
    // A new pixmap has undefined content, so it has to be cleared before painting.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0, 0, 0, 26));
    painter.drawRoundedRect(QRectF(0, 1, 16, 14), 5, 5);
    painter.setPen(Qt::black);
    QFont font = painter.font();
    font.setPixelSize(10);
    font.setBold(true);
    painter.setFont(font);
    painter.drawText(QRectF(0, 0, 16, 15), Qt::AlignCenter, QString::number(number));
    // Painting has to end before the pixmap is handed to the icon.
    painter.end();
    return QIcon(pixmap);
}

// Makes an item of the sort command. With an empty criterion no represented object is set, which
// is how the direction and inherit items differ from those that choose a criterion; callers add
// the tag that tells the direction.
QAction* sortItem(QMenu* menu, const QString& criterion, const QString& title, const QString& suffix)
{
    // Tag names are free text, and an unescaped ampersand would be taken for a shortcut mark.
    QAction* item = menu->addAction(platform::escapedMenuTitle(title));
    platform::setMenuItemAction(item, QStringLiteral("setSortCriterionForSelectedContainerFromMenuItem"));
    if (!criterion.isEmpty())
        platform::setMenuItemRepresentedObject(item, Value(criterion));
    if (!suffix.isEmpty())
        setTitleSuffix(item, suffix, -1);
    return item;
}

} // namespace

// The sort menu (criteria, direction, inheriting; with a "Rearrange by" submenu when
// asked) and the rearrange menu of the shown container; the movie is offered for
// sorting by picture similarity.
void PMMainController::populateSortMenu(QMenu* menu, bool addRearrangeSubmenu, const Value& movieRepresentation)
{
    if (!menu)
        return;
    platform::UserDefaults& d = platform::UserDefaults::standard();
    // Null when no container is shown; the criterion then comes from the user defaults.
    const PMLibraryContainerPtr container = libraryWindowState().groupItemsParent();
    QString csv;
    QString primary;
    Value inheritedFrom;
    // Where "Inherit Sort Order" takes the order from: an ancestor container, or a tag name
    // when a subdivision's pseudo-ancestor holds the setting.
    bool canInherit = false;
    QString inheritName;
    bool criterionInherited = false;
    bool directionInherited = false;
    if (container) {
        // Returns the first criterion, puts the full list into csv and the origin into
        // inheritedFrom, which stays null when the container has its own setting.
        primary = container->primarySortCriterionFromCSVString(&csv, &inheritedFrom, true);
        criterionInherited = !inheritedFrom.isNull();
        Value directionFrom;
        container->sortsDescendingAccordingToAncestor(&directionFrom);
        directionInherited = !directionFrom.isNull();
        // Three cases: the criterion comes from an ancestor container, it comes from a tag name,
        // or it is the container's own. In the last case the ancestor is still looked up, so that
        // the menu can offer to return to its order.
        if (PMLibraryContainer* ancestor = criterionInherited ? PMContainer(inheritedFrom) : nullptr) {
            canInherit = true;
            inheritName = ancestor->displayName();
        } else if (criterionInherited && inheritedFrom.isString()) {
            canInherit = true;
            const QString tag = inheritedFrom.string();
            // The index is keyed by lower-case names; its entry supplies the spelling to show. A
            // tag that is not in the index is shown as the setting spells it.
            const auto type = libraryIndex().tagTypes().constFind(tag.toLower());
            inheritName = type != libraryIndex().tagTypes().constEnd() && !type->tag.isEmpty() ? type->tag : tag;
        } else if (const PMLibraryContainerPtr ancestor = criterionInherited ? nullptr : nonVolatileAncestorOfLibraryItem(Value(container), nullptr)) {
            canInherit = true;
            inheritName = ancestor->displayName();
        }
    } else {
        primary = d.stringForKey(prefs::keys::GroupSortingCriterion);
        // With no stored default the manual order applies. Setting csv to the same text means that
        // there are no further tiers.
        if (primary.isEmpty())
            primary = kIndex;
        csv = primary;
    }
    const bool descending = libraryWindowState().groupListSortsDescending();

    // The duplicate search's own order.
    const platform::DictionaryPtr search = container ? container->value(QStringLiteral("Search")).dictionary() : nullptr;
    const bool hasDuplicateCriterion = search && search->value(QStringLiteral("Duplicate Sort Criterion")).isString();
    const bool duplicateSorting = hasDuplicateCriterion && d.boolForKey(prefs::keys::GroupSearchSortsByDuplicateQueryComponent);
    // The item appears as soon as the search has a duplicate criterion; its check mark tells
    // whether the setting lets that criterion take effect.
    if (hasDuplicateCriterion) {
        QAction* item = menu->addAction(localized("Use Duplicate Search Criterion When Applicable"));
        platform::setMenuItemAction(item, QStringLiteral("toggleAutomaticDuplicateSorting"));
        item->setCheckable(true);
        item->setChecked(duplicateSorting);
        menu->addSeparator();
    }

    // Tiers: a list of criteria, the first of them the primary one.
    QStringList tiers;
    // While duplicate sorting is in effect the tiers do not apply, so no badges are shown. A csv
    // equal to the primary criterion is a single criterion.
    if (!duplicateSorting && csv != primary) {
        // The list is parsed as CSV and not split at commas, since a quoted field may contain one.
        const QStringList fields = PMCSVFieldsFromString(csv, QStringLiteral(","));
        if (fields.size() >= 2 && fields.first() == primary) {
            tiers = fields;
            // With this setting on, the name counts as the last tier unless it is listed already:
            // two listed criteria get badges 1 and 2, and the name gets 3.
            if (d.boolForKey(prefs::keys::PrependTieredSettings) && !tiers.contains(QStringLiteral("GroupListName")))
                tiers.append(QStringLiteral("GroupListName"));
        }
    }

    QList<Criterion> items = criteria(*this, true, nullptr);
    // With automatic toggling on, the manual order is listed only while it is the current one, so
    // that the check mark has an item to sit on.
    if (primary == kIndex || !d.boolForKey(prefs::keys::AutomaticallyToggleManualSorting))
        items.append({kIndex, localized("Index")});
    // Similarity to a movie's picture.
    if (d.boolForKey(prefs::keys::EnableImageHashDeltaSorting)) {
        bool similarityIsPrimary = false;
        if (PMMovieRepresentationPrototype* movie = PMMovie(movieRepresentation)) {
            // A movie without a picture hash cannot be compared, so it is not offered.
            if (!movie->imageHashWithResolution(7).isEmpty()) {
                const QString criterion = QStringLiteral("GroupListImageHashDelta: dHash7: ") + movie->uniqueLibraryID();
                items.append({criterion, localized("Similarity to \"%1\"").arg(movie->displayName())});
                // Remembered so that the next step does not list the same criterion twice.
                similarityIsPrimary = criterion == primary;
            }
        }
        // The container may be sorted by similarity to another movie than the one passed in. That
        // criterion gets its own item, or the menu would show no current order.
        if (!similarityIsPrimary && primary.startsWith(QLatin1String("GroupListImageHashDelta: "))) {
            // The movie's ID is the last part: "GroupListImageHashDelta: dHash7: X" gives "X". If
            // the index has no such movie, no item is added.
            const QString identifier = primary.section(QStringLiteral(": "), -1);
            if (const auto movie = libraryIndex().filteredMovieRepresentationsByID().value(identifier))
                items.append({primary, localized("Similarity to \"%1\"").arg(movie->displayName())});
        }
    }
    sortByTitle(items);

    const QString similaritySuffix = localized(" (Image Hash Delta)");
    for (const Criterion& criterion : items) {
        const bool similarity = criterion.identifier.startsWith(QLatin1String("GroupListImageHashDelta: "));
        QAction* item = sortItem(menu, criterion.identifier, criterion.title, similarity ? similaritySuffix : QString());
        // Similarity items never get a tier number, even when the list contains them.
        const qsizetype tier = similarity ? -1 : tiers.indexOf(criterion.identifier);
        item->setCheckable(true);
        // With tiers A and B, A gets badge 1 and a check, B gets badge 2 and the mixed state.
        if (tier >= 0) {
            item->setIcon(tierBadge(int(tier) + 1));
            item->setChecked(criterion.identifier == primary);
            if (criterion.identifier != primary)
                platform::setMenuItemMixedState(item, true);
        } else if (criterion.identifier == primary) {
            // During duplicate sorting the primary criterion is set but not in effect, so it is
            // shown as mixed and not as checked.
            if (duplicateSorting)
                platform::setMenuItemMixedState(item, true);
            else
                item->setChecked(true);
        }
        // The same criterion the other way round, while Alt is held.
        QAction* other = sortItem(menu, criterion.identifier, criterion.title, descending ? localized(" (Ascending)") : localized(" (Descending)"));
        platform::setMenuItemTag(other, 1);
        other->setCheckable(true);
        // It would be on for the current criterion (it has no tier number of its own):
        // mixed instead, since it stands for the other direction.
        if (criterion.identifier == primary)
            platform::setMenuItemMixedState(other, true);
        platform::setAlternateMenuItem(other, item, Qt::AltModifier);
    }

    menu->addSeparator();
    // The direction items carry no criterion. Descending is marked by tag 1, while Ascending gets
    // no tag.
    QAction* ascendingItem = sortItem(menu, QString(), localized("Ascending"), QString());
    ascendingItem->setCheckable(true);
    ascendingItem->setChecked(!descending);
    QAction* descendingItem = sortItem(menu, QString(), localized("Descending"), QString());
    platform::setMenuItemTag(descendingItem, 1);
    descendingItem->setCheckable(true);
    descendingItem->setChecked(descending);

    // Offered as long as the container has something of its own to give up. An inherited criterion
    // with its own direction still gets the item; with both inherited there is nothing to change.
    if (canInherit && !(criterionInherited && directionInherited)) {
        menu->addSeparator();
        QAction* inherit = sortItem(menu, QString(), localized("Inherit Sort Order"),
                                    inheritName.isEmpty() ? QString() : QStringLiteral(" \u2190 %1").arg(QStringLiteral("\"%1\"").arg(inheritName)));
        // This item has no criterion either, so the tag -1 is what tells it from Ascending and
        // Descending.
        platform::setMenuItemTag(inherit, -1);
    }

    if (addRearrangeSubmenu) {
        menu->addSeparator();
        // The parent menu owns the submenu and deletes it along with itself.
        auto* rearrange = new QMenu(QStringLiteral("ContextRearrangeBy"), menu);
        populateRearrangeMenu(rearrange, movieRepresentation);
        QAction* item = menu->addMenu(rearrange);
        // A submenu's title is the text of its action, so this replaces the internal name given at
        // construction.
        item->setText(localized("Rearrange by"));
        platform::installMenuConventions(rearrange);
    }
}

// Offers the criteria for reordering the children once. The items are not checkable, because a
// single reordering leaves no current state to show.
void PMMainController::populateRearrangeMenu(QMenu* menu, const Value& movieRepresentation)
{
    if (!menu)
        return;
    // Unlike sortItem this sets a represented object on each item, and it names the rearrange
    // command.
    const auto rearrangeItem = [menu](const QString& criterion, const QString& title, const QString& suffix) {
        QAction* item = menu->addAction(platform::escapedMenuTitle(title));
        platform::setMenuItemAction(item, QStringLiteral("rearrangeSelectedContainerFromMenuItem"));
        platform::setMenuItemRepresentedObject(item, Value(criterion));
        if (!suffix.isEmpty())
            setTitleSuffix(item, suffix, -1);
        return item;
    };
    // Without the index label a tag named "index" is listed like any other, since this menu has no
    // item for the manual order.
    QList<Criterion> items = criteria(*this, false, nullptr);
    if (prefs::get(prefs::keys::EnableImageHashDeltaSorting)) {
        if (PMMovieRepresentationPrototype* movie = PMMovie(movieRepresentation); movie && !movie->imageHashWithResolution(7).isEmpty())
            items.append({QStringLiteral("GroupListImageHashDelta: dHash7: ") + movie->uniqueLibraryID(),
                          localized("Similarity to \"%1\"").arg(movie->displayName())});
    }
    sortByTitle(items);
    for (const Criterion& criterion : items) {
        QAction* item = rearrangeItem(criterion.identifier, criterion.title, QString());
        // Replaces the plain item while Alt is held. In the sort menu the alternate depends on the
        // current direction; here it is descending in each case, marked by tag 1.
        QAction* descending = rearrangeItem(criterion.identifier, criterion.title, localized(" (Descending)"));
        platform::setMenuItemTag(descending, 1);
        platform::setAlternateMenuItem(descending, item, Qt::AltModifier);
    }
    menu->addSeparator();
    // These two are names of the commands themselves, not looked up.
    rearrangeItem(QStringLiteral("GroupListInvert"), QStringLiteral("Invert"), QString());
    // Both go through the same command as the criteria, told apart by their identifiers. They are
    // added after sorting to stay at the end, and have no Alt variant.
    rearrangeItem(QStringLiteral("GroupListShuffle"), QStringLiteral("Shuffle"), QString());
}
