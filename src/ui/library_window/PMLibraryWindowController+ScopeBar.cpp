// The controller behind the controls that shape how the shown container is searched and
// displayed: the data source and delegate of the scope bars (the grid's and the library
// menu's filter bar), the preview size and spacing sliders, the list / preview / cover
// mode buttons, the list font size and the source list's button bar.
#include "library/model/PMLibraryContainer.h"
#include "library/model/PMMainController.h"
#include "library/model/PMActionTable.h"
#include "library/maintenance/PMImportController.h"
#include "library/maintenance/PMLibraryLifecycle.h"
#include "platform/DelayedPerform.h"
#include "foundation/PMSettingsKeys.h"
#include "library/model/PMLibraryWindowState.h"
#include "platform/UserDefaults.h"
#include "ui/kit/NSView+PMExtensions.h"
#include "ui/kit/PMAppearance.h"
#include "ui/kit/PMControlSupport.h"
#include "ui/kit/PMSmallControls.h"
#include "ui/library_window/PMGroupView.h"
#include "ui/library_window/PMGroupViewLayout.h"
#include "ui/library_window/PMInterfaceRefresh.h"
#include "ui/library_window/PMLibraryWindowController.h"
#include "ui/library_window/PMLiveResize.h"
#include "ui/library_window/PMQuibScopeBar.h"
#include "playback/PMPlaybackController.h"
#include "ui/library_window/ScopeBarInternal.h"

#include <QtWidgets/QLayout>
#include <QtGui/QGuiApplication>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QApplication>
#include <QtGui/QIcon>
#include <QtGui/QPainter>
#include <QtGui/QPixmap>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QAbstractSlider>

#include <algorithm>
#include <cmath>
#include <limits>

using platform::Value;

using namespace scopeBarInternal;

namespace {

// Two spacings no further apart than this count as equal, and a preview width must differ by more
// than this to be stored again, so rounding noise does not set off another tiling.
constexpr double kEpsilon = 1.1920928955078125e-07; // the float epsilon the comparisons allow
// Used twice: changePreviewSpacing snaps nearby slider values to it, and the Shift drag of the
// size slider marks it "(Default)" in the status line.
constexpr double kDefaultSpacing = 8.0;

// The controller's answers, handed to the bars as their delegate.
class PMMainControllerScopeBarDelegate final : public QuibScopeBarDelegate {
public:
    explicit PMMainControllerScopeBarDelegate(PMMainController& controller) : c(controller) {}
    long long numberOfGroupsInScopeBar(PMQuibScopeBar* bar) override { return c.libraryWindowController().numberOfGroupsInScopeBar(bar); }
    QStringList scopeBarItemIdentifiersForGroup(PMQuibScopeBar* bar, long long group) override
    {
        return c.libraryWindowController().scopeBarItemIdentifiersForGroup(bar, group);
    }
    QString scopeBarLabelForGroup(PMQuibScopeBar* bar, long long group) override { return c.libraryWindowController().scopeBarLabelForGroup(bar, group); }
    long long scopeBarSelectionModeForGroup(PMQuibScopeBar* bar, long long group) override { return c.libraryWindowController().scopeBarSelectionModeForGroup(bar, group); }
    QString scopeBarTitleOfItemInGroup(PMQuibScopeBar* bar, const QString& identifier, long long group) override
    {
        return c.libraryWindowController().scopeBarTitleOfItemInGroup(bar, identifier, group);
    }
    // The returned optional is engaged even when the controller has no picture, so "no icon"
    // reaches the bar as a null QIcon and not as an empty optional.
    std::optional<QIcon> scopeBarImageForItemInGroup(PMQuibScopeBar* bar, const QString& identifier, long long group) override
    {
        return c.libraryWindowController().scopeBarImageForItemInGroup(bar, identifier, group);
    }
    std::optional<bool> isMenuScopeBar(PMQuibScopeBar* bar) override { return c.libraryWindowController().isMenuScopeBar(bar); }
    std::optional<bool> assumeDarkModeForScopeBar(PMQuibScopeBar* bar) override { return c.libraryWindowController().assumeDarkModeForScopeBar(bar); }
    // The controller's method returns nothing, so the bar is told true whether or not a setting
    // really changed.
    bool scopeBarSelectedStateChangedForItemInGroup(PMQuibScopeBar* bar, bool selected, const QString& identifier, long long group) override
    {
        c.libraryWindowController().scopeBarSelectedStateChangedForItemInGroup(bar, selected, identifier, group);
        return true;
    }

private:
    // Held by reference in a delegate that lives until the program ends, so the controller must
    // outlive every bar that still asks.
    PMMainController& c;
};

// Searches the main window's whole widget tree for the first grid. The result is null before the
// window is there or while it holds no grid.
PMGroupView* gridOf(const PMMainController& c)
{
    return c.mainWindow() ? c.mainWindow()->findChild<PMGroupView*>() : nullptr;
}

// The shown container, or the container a search refers to.
PMLibraryContainerPtr shownContainer(const PMMainController& c)
{
    return c.libraryWindowState().groupItemsParent();
}

bool showsOnlineContainer(const PMMainController& c)
{
    const PMLibraryContainerPtr shown = shownContainer(c);
    return shown && shown->isOnlineItem();
}

// Counts only the movie files in the kept selection, not its groups; without a selection it is 0.
// Any count above 0 takes "Groups" out of the scope bar's group 1.
long long numberOfSelectedLibraryFiles(const PMMainController& c)
{
    long long count = 0;
    if (c.libraryLifecycle().keptSelectedLibraryItems())
        for (const Value& v : *c.libraryLifecycle().keptSelectedLibraryItems())
            if (PMLibraryItem* item = PMItem(v); item && item->isMovieRepresentation())
                ++count;
    return count;
}

// The one selected library item, when exactly one is selected.
PMLibraryItem* singleSelectedLibraryItem(const PMMainController& c)
{
    if (!c.libraryLifecycle().keptSelectedLibraryItems() || c.libraryLifecycle().keptSelectedLibraryItems()->count() != 1)
        return nullptr;
    return PMItem(c.libraryLifecycle().keptSelectedLibraryItems()->at(0));
}

// Covers and previews each have their own setting. A value below 1 means the grid does not adjust
// its tile size; from 1 on it is the column limit that an Alt drag of the size slider stores.
long long adjustSetting()
{
    return defaults().integerForKey(PMIsCoverDisplayMode ? prefs::keys::AdjustCoverSize : prefs::keys::AdjustPreviewSize);
}

void setLiveResize(PMGroupView* grid)
{
    // The flag follows the shared counter, so it is cleared only when the last of several
    // overlapping drags has ended.
    if (grid)
        grid->setLiveResize(PMLiveResizeCount > 0);
}

// Tells the controller when the modifier keys held change, from any window.
class PMModifierFlagsWatcher final : public QObject {
public:
    // The controller is the QObject parent and deletes the watcher, so the reference kept here
    // stays valid for as long as the watcher exists.
    explicit PMModifierFlagsWatcher(PMMainController& controller) : QObject(&controller), c(controller) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // As a filter on the application this sees the same key event once for each object it is
        // delivered to. Comparing with the last known modifiers turns those repeats into a single
        // report.
        if (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) {
            const auto* key = static_cast<QKeyEvent*>(event);
            if (!key->isAutoRepeat() && key->modifiers() != m_last) {
                m_last = key->modifiers();
                c.modifierFlagsChanged(m_last);
            }
        } else if (event->type() == QEvent::ApplicationDeactivate && m_last != Qt::NoModifier) {
            // Keys released in another program's window are never seen here.
            m_last = Qt::NoModifier;
            c.modifierFlagsChanged(m_last);
        }
        // The event is passed on, never swallowed: the watcher only listens.
        return QObject::eventFilter(watched, event);
    }

private:
    PMMainController& c;
    Qt::KeyboardModifiers m_last;
};

} // namespace

// At launch, once the main window is there: the view option actions join the
// controller's actions, the modifier keys are watched, the button bar takes its state.
void PMLibraryWindowController::installViewOptions()
{
    owner().actions().insert(QStringLiteral("changePreviewSize"), [this](QObject* sender) { changePreviewSize(sender); });
    owner().actions().insert(QStringLiteral("changePreviewSpacing"), [this](QObject* sender) { changePreviewSpacing(sender); });
    owner().actions().insert(QStringLiteral("changeGroupViewMode"), [this](QObject* sender) { changeGroupViewMode(sender); });
    owner().actions().insert(QStringLiteral("listFontSizeDidChange"), [this](QObject*) { owner().listFontSizeDidChange(); });
    // Static, so a second call adds no second watcher, which would report every modifier change
    // twice. The QApplication must exist by now.
    static PMModifierFlagsWatcher* watcher = nullptr;
    if (!watcher) {
        watcher = new PMModifierFlagsWatcher(owner());
        qApp->installEventFilter(watcher);
    }
    owner().showSidebarButtons(false);
}

QuibScopeBarDelegate* PMLibraryWindowController::scopeBarDelegate()
{
    // One delegate serves the grid's bar and the menu's bar alike, bound to the owner of the first
    // call. The methods tell the bars apart by the pointer they are given.
    static PMMainControllerScopeBarDelegate delegate(owner());
    return &delegate;
}

// ---- Data source -------------------------------------------------------------------

long long PMLibraryWindowController::numberOfGroupsInScopeBar(PMQuibScopeBar* scopeBar)
{
    // The groups are numbered 0 for the scope, 1 for groups or files, 2 for the criteria and 3 for
    // union or intersection. Group 3 exists only while several selections can be intersected,
    // hence 4 or 3.
    if (isMenuScopeBar(scopeBar) || showsOnlineContainer(owner()))
        return 1;
    return owner().canIntersectSearch() ? 4 : 3;
}

QStringList PMLibraryWindowController::scopeBarItemIdentifiersForGroup(PMQuibScopeBar* scopeBar, long long group)
{
    const bool menu = isMenuScopeBar(scopeBar);
    if (!menu && showsOnlineContainer(owner()) && (group == 0 || group == 2))
        return {};
    // The menu's bar has a single group, asked for as 0, and it holds the criteria that the grid's
    // bar shows as group 2. The menu test therefore has to come before the switch.
    if (menu || group == 2)
        return {QStringLiteral("Name"), QStringLiteral("Metadata"), QStringLiteral("Location")};
    switch (group) {
    case 0:
        if (!owner().canSelectSearchScope())
            return {QStringLiteral("[All]")};
        return {QStringLiteral("[All]"), QStringLiteral("[Selected]")};
    case 1:
        // With movie files selected there are no groups to look for, so "Files" stands alone, and
        // the change handler then keeps it switched on.
        if (numberOfSelectedLibraryFiles(owner()) > 0)
            return {QStringLiteral("Files")};
        return {QStringLiteral("Groups"), QStringLiteral("Files")};
    case 3:
        return {QStringLiteral("Union"), QStringLiteral("Intersection")};
    default:
        return {};
    }
}

QString PMLibraryWindowController::scopeBarLabelForGroup(PMQuibScopeBar* scopeBar, long long group)
{
    if (isMenuScopeBar(scopeBar))
        return {};
    if (group == 0)
        return QStringLiteral("Search:");
    if (group == 3)
        return QStringLiteral("Selection:");
    return {};
}

long long PMLibraryWindowController::scopeBarSelectionModeForGroup(PMQuibScopeBar* scopeBar, long long group)
{
    // This condition must stay the same as the first branch in
    // scopeBarSelectedStateChangedForItemInGroup: mode 1 goes to groups whose items are each
    // stored as a yes or no, mode 0 to groups that store the one chosen identifier.
    if (group == 1 || group == 2 || isMenuScopeBar(scopeBar) || showsOnlineContainer(owner()))
        return 1;
    return 0;
}

QString PMLibraryWindowController::scopeBarTitleOfItemInGroup(PMQuibScopeBar* scopeBar, const QString& identifier, long long group)
{
    if (identifier.isEmpty())
        return QStringLiteral("-");
    const bool menu = isMenuScopeBar(scopeBar);
    if (!menu && showsOnlineContainer(owner()))
        return identifier;
    if (!menu && group == 0) {
        if (identifier == QLatin1String("[All]"))
            return QStringLiteral("All Media");
        if (identifier == QLatin1String("[Selected]")) {
            if (PMLibraryItem* item = singleSelectedLibraryItem(owner())) {
                const QString name = item->displayName();
                // A single selected item lends its name to the button. With icons on, its picture
                // already marks it as an item and the name stands bare; without them, quotes set a
                // name such as "Trips" apart from the fixed titles.
                if (!name.isEmpty())
                    return defaults().boolForKey(prefs::keys::DrawScopeBarIcons) ? name : QStringLiteral("\"%1\"").arg(name);
            }
            return QStringLiteral("Selection");
        }
    }
    return identifier;
}

QIcon PMLibraryWindowController::scopeBarImageForItemInGroup(PMQuibScopeBar* scopeBar, const QString& identifier, long long group)
{
    // Only "[Selected]" in group 0 can have a picture, under the same setting that drops the
    // quotes in scopeBarTitleOfItemInGroup, so title and picture change together.
    if (isMenuScopeBar(scopeBar) || group != 0 || identifier != QLatin1String("[Selected]")
        || !defaults().boolForKey(prefs::keys::DrawScopeBarIcons))
        return {};
    PMLibraryItem* item = singleSelectedLibraryItem(owner());
    if (!item)
        return {};
    const QIcon icon = item->icon();
    if (icon.isNull())
        return {};
    // Drawn into a 14-point square, at the screen's density.
    const double ratio = scopeBar ? scopeBar->devicePixelRatioF() : 1.0;
    // The pixmap is sized in device pixels and then told its ratio: at ratio 2 it is 28 by 28
    // pixels, yet the painter below still works in 14 by 14 points.
    QPixmap pixmap(QSize(14, 14) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    // A new QPixmap has undefined contents, so it is cleared before an icon with transparent parts
    // is painted on it.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    icon.paint(&painter, QRect(0, 0, 14, 14));
    // Painting has to be finished before the pixmap is copied into the icon.
    painter.end();
    return QIcon(pixmap);
}

bool PMLibraryWindowController::isMenuScopeBar(PMQuibScopeBar* scopeBar)
{
    // Compares by identity. A null bar, or any bar asked about before the menu's own bar exists,
    // is treated as the grid's.
    return scopeBar && libraryMenuFilterScopeBar() && scopeBar == libraryMenuFilterScopeBar().data();
}

bool PMLibraryWindowController::assumeDarkModeForScopeBar(PMQuibScopeBar* scopeBar)
{
    // The menu's bar goes by its own appearance, as it does not lie in the main window. The grid's
    // bar takes the window's darkness once installMainWindow has set the flag; until then the main
    // window's appearance decides, or the bar's own if there is no window.
    if (isMenuScopeBar(scopeBar))
        return isInFullyInvertedDarkMode(scopeBar);
    if (scopeBarsFollowMainWindowDarkness())
        return owner().mainWindowDarkness() > 0;
    const QWidget* window = owner().libraryLifecycle().mainWindow() ? owner().libraryLifecycle().mainWindow().data() : scopeBar;
    return window && isInFullyInvertedDarkMode(window);
}

// Brings the settings into the grid's bar, the opposite way to
// scopeBarSelectedStateChangedForItemInGroup. The menu's bar and the bar over an online container
// are left as they are.
void PMLibraryWindowController::selectGroupScopeBarItemsFromUserDefaults(PMQuibScopeBar* scopeBar)
{
    if (!scopeBar || isMenuScopeBar(scopeBar) || showsOnlineContainer(owner()))
        return;
    const auto select = [scopeBar](bool on, const char* item, long long group) {
        scopeBar->setSelected(on, QString::fromLatin1(item), group, false);
    };
    QString scope = QStringLiteral("[All]");
    if (owner().canSelectSearchScope()) {
        const Value stored = defaults().objectForKey(prefs::keys::GroupSearchScope);
        // With a selectable scope and nothing stored yet, the search starts in the selection;
        // "[All]" is used only when it was chosen or when no scope can be selected.
        scope = stored.isString() ? stored.string() : QStringLiteral("[Selected]");
    }
    scopeBar->setSelected(true, scope, 0, false);
    if (owner().canSearchContainers()) {
        select(defaults().boolForKey(prefs::keys::GroupSearchCriterionGroups), "Groups", 1);
        select(defaults().boolForKey(prefs::keys::GroupSearchCriterionFiles), "Files", 1);
    } else {
        // Where containers cannot be searched, "Files" is switched on without reading the stored
        // criteria, which stay untouched for the next container that allows both.
        select(true, "Files", 1);
    }
    // The identifier is the tail of the settings key, so renaming an item here would lose the
    // choice stored for it.
    for (const char* item : {"Name", "Metadata", "Location"})
        select(defaults().boolForKey(prefs::prefixes::GroupSearchCriterion + QLatin1String(item)), item, 2);
    // Any stored value other than "Intersection", including none, shows as "Union".
    if (owner().canIntersectSearch())
        select(true, defaults().stringForKey(prefs::keys::ImplicitMultipleSelectionSearch) == QLatin1String("Intersection") ? "Intersection" : "Union",
               3);
}

// ---- A scope bar's item changed ----------------------------------------------------

void PMLibraryWindowController::scopeBarSelectedStateChangedForItemInGroup(PMQuibScopeBar* scopeBar, bool selected, const QString& item, long long group)
{
    if (!scopeBar)
        return;
    const bool menu = isMenuScopeBar(scopeBar);
    // From here on there must be no early return: the bar may reload again only after the call at
    // the end.
    const bool online = !menu && showsOnlineContainer(owner());
    // The bar keeps its controls while it is being changed from here; it reloads at the end.
    scopeBar->setCanReloadData(false);
    bool changed = false;
    // First branch: each item has its own yes or no setting, and the prefix of the key keeps the
    // menu, online and grid searches apart.
    if (menu || group == 1 || group == 2 || online) {
        QString key;
        if (menu)
            key = QStringLiteral("Menu Search Criterion: ") + item;
        else if (online)
            key = QStringLiteral("Web Clip Search: ") + item;
        else
            key = QStringLiteral("Group Search Criterion: ") + item;
        // A setting that already has this value needs no work, and "changed" stays false so that
        // nothing is refreshed.
        if (defaults().boolForKey(key) != selected) {
            const QStringList items = scopeBar->identifiersOfGroup(group);
            if (items.size() == 1) {
                // The only item of its group stays on.
                if (!selected)
                    scopeBar->setSelected(true, item, group, false);
            } else {
                defaults().setBool(selected, key);
                changed = true;
                const std::vector<QStringList> selection = scopeBar->selectedItems();
                // The bar's selection is read after the click took effect, so an empty list means
                // the last criterion has just been switched off. The index check covers a bar that
                // reports fewer groups.
                if (group >= 0 && size_t(group) < selection.size() && selection[size_t(group)].isEmpty()) {
                    // At least one criterion stays on: the first other one.
                    for (const QString& other : items)
                        if (other != item) {
                            scopeBar->setSelected(true, other, group, false);
                            // Swaps the identifier at the end of the key: switching off "Name" as
                            // the last criterion turns "Group Search Criterion: Name" into "Group
                            // Search Criterion: Metadata", which is then stored as on.
                            const QString otherKey = key.left(key.size() - item.size()) + other;
                            defaults().setBool(true, otherKey);
                            break;
                        }
                }
            }
        }
    } else if (selected) {
        const QString key = group == 3 ? QStringLiteral("Implicit Multiple Selection Search") : QStringLiteral("Group Search Scope");
        const Value stored = defaults().objectForKey(key);
        if (!(stored.isString() && stored.string() == item)) {
            defaults().setObject(Value(item), key);
            changed = true;
        }
    }
    if (changed) {
        // The menu's filter affects only the menu's results, so a signal is enough; a change in
        // the grid's bar can alter the grid's content and refreshes the whole interface.
        if (menu) {
            Q_EMIT libraryMenuFilterResultsNeedUpdate();
        } else {
            owner().updateUserInterface();
        }
    }
    scopeBar->setCanReloadData(true);
}

// ---- Preview size and spacing ------------------------------------------------------

Qt::KeyboardModifiers PMLibraryWindowController::currentModifierFlags() const
{
    // queryKeyboardModifiers asks for the keys held at this moment, while keyboardModifiers would
    // give the state as of the last event received. An override, when set, takes its place.
    return currentModifierFlagsOverride() ? currentModifierFlagsOverride()() : QGuiApplication::queryKeyboardModifiers();
}

// The sender tells the phase of a drag: PMNullObject begins it, null ends it, and anything else is
// a change of value. Begin and end must come in pairs, because the counter they move is shared
// with changePreviewSpacing.
void PMLibraryWindowController::changePreviewSize(QObject* sender)
{
    PMGroupView* grid = gridOf(owner());
    if (sender == PMNullObject()) {
        ++PMLiveResizeCount;
        setLiveResize(grid);
        if (adjustSetting() >= 1 && grid)
            grid->tileWithAdjustedSize(false, false, false);
        return;
    }
    if (!sender) {
        // Held at 0, so an end without a beginning cannot make the counter negative and hide the
        // next drag.
        PMLiveResizeCount = std::max(0LL, PMLiveResizeCount - 1);
        setLiveResize(grid);
        if (adjustSetting() < 1)
            setNeedsDisplayRecursively(grid);
        else if (grid)
            grid->tileWithAdjustedSize(true, false, true);
        return;
    }
    // The value is read from the size slider itself, not from the sender, so the buttons at its
    // ends can use the same path.
    changePreviewSizeWithColumnsDelta(0);
}

// Delta 0 follows the slider's knob and the modifier keys. Any other delta steps by that many
// columns, ignores the modifiers and moves the knob to match.
void PMLibraryWindowController::changePreviewSizeWithColumnsDelta(long long delta)
{
    auto* slider = qobject_cast<QAbstractSlider*>(previewSizeSlider().data());
    if (!slider)
        return;
    const double minimum = slider->minimum();
    const double maximum = slider->maximum();
    const double value = slider->value();
    const double range = maximum - minimum;
    // The range is a divisor further down, so a slider without a usable range ends here.
    if (range < 1)
        return;
    const Qt::KeyboardModifiers flags = delta == 0 ? currentModifierFlags() : Qt::KeyboardModifiers();
    PMGroupView* grid = gridOf(owner());
    const double s = PMGroupView::spacing();

    if (flags & Qt::ShiftModifier) {
        // With Shift the knob sets the spacing, from 5 at the left end to 50 at the right. A
        // fifteenth of the way along gives 3 + 5 = 8, the default.
        const double spacing = PMRoundHalfAwayFromZero((value - minimum) * 45 / range + 5);
        if (std::abs(spacing - s) <= kEpsilon) {
            owner().updateUserInterfaceAfterDelay();
            return;
        }
        PMGroupView::setSpacing(spacing);
        if (grid)
            grid->tileWithAdjustedSize(true, false, false);
        const QString feedback = spacing == kDefaultSpacing ? QStringLiteral("Spacing: %1 pt (Default)") : QStringLiteral("Spacing: %1 pt");
        Q_EMIT owner().statusFeedback(feedback.arg(qint64(spacing)));
        owner().updateUserInterfaceAfterDelay();
        return;
    }

    const double canvasWidth = PMPreviewSizeSliderCanvasWidth(grid);

    double width = 0;
    unsigned columns = 1;
    if (flags & Qt::ControlModifier) {
        // Fine steps at the small end, coarse ones at the large end.
        width = minimum + maximum * std::tan(std::atan(range * 10 / maximum) * (value - minimum) / range) / 10;
        columns = numberOfColumnsForWidth(width, s, canvasWidth);
    } else {
        const unsigned most = PMPreviewSizeSliderMostColumns(grid, minimum, s, canvasWidth);
        // If even the smallest tiles fit only once, the tile fills the canvas less a gap on either
        // side. This also keeps most - 1 from being a zero divisor below.
        if (most < 2) {
            columns = 1;
            width = canvasWidth - 2 * s;
        } else {
            // Maps the knob evenly onto column counts, 1 at the maximum and "most" at the minimum.
            // With 100 to 500 and at most 9 columns, 300 gives 200 / 400 * 8 + 1 = 5; a delta of 1
            // makes it 6 and puts the knob at 250.
            long long c = (long long)PMRoundHalfAwayFromZero((maximum - value) / range * double(most - 1)) + 1;
            if (delta != 0) {
                c = std::clamp(c + delta, 1LL, (long long)most);
                slider->setValue(int(PMRoundHalfAwayFromZero(maximum - double(c - 1) / double(most - 1) * range)));
            }
            columns = unsigned(c);
            // Solves for a row of tiles with a gap before, between and after them. A canvas of
            // 1000 with spacing 8 and 5 columns gives about 190.4; the 0.001 keeps the row just
            // narrower than the canvas, so rounding cannot push out the last tile.
            width = (canvasWidth - 0.001 - s) / double(columns) - s;
        }
    }

    // Alt stores the column count as the limit for scaling up and leaves the width alone. When
    // adjusting is off there is no limit to set, and the drag goes on to change the width as
    // usual.
    if (flags & Qt::AltModifier) {
        if (adjustSetting() >= 1) {
            defaults().setInteger(columns, PMIsCoverDisplayMode ? prefs::keys::AdjustCoverSize : prefs::keys::AdjustPreviewSize);
            Q_EMIT owner().statusFeedback(QStringLiteral("Scale up: Limit to %1 or more columns").arg(columns));
            if (grid)
                grid->tileWithAdjustedSize(true, false, false);
            owner().updateUserInterfaceAfterDelay();
            return;
        }
    }

    const PMLibraryContainerPtr container = shownContainer(owner());
    // The width is looked up and stored for the shown container, and the grid is tiled again only
    // when it really differs.
    if (std::abs(width - PMGroupView::previewViewWidthForContainer(container)) > kEpsilon) {
        PMGroupView::setPreviewWidth(width, container);
        if (grid)
            grid->tileWithAdjustedSize(true, false, PMLiveResizeCount == 0);
    }
}

void PMLibraryWindowController::changePreviewSpacing(QObject* sender)
{
    PMGroupView* grid = gridOf(owner());
    if (sender == PMNullObject()) {
        ++PMLiveResizeCount;
        setLiveResize(grid);
        return;
    }
    // The end of a spacing drag also refreshes the interface, which the steps during the drag
    // leave out.
    if (!sender) {
        PMLiveResizeCount = std::max(0LL, PMLiveResizeCount - 1);
        setLiveResize(grid);
        setNeedsDisplayRecursively(grid);
        owner().updateUserInterface();
        return;
    }
    auto* slider = qobject_cast<QAbstractSlider*>(sender);
    if (!slider)
        return;
    double spacing = slider->value();
    // Values 7 to 9 become 8, while 6 and 10 are kept.
    if (std::abs(spacing - kDefaultSpacing) < 2) // the default catches the knob
        spacing = kDefaultSpacing;
    PMGroupView::setSpacing(spacing);
    // Sent after the new spacing is stored and before the grid is tiled, so that trimPreviewSize,
    // connected in installMainWindow, works with the new gaps and the tiling with the trimmed
    // size.
    Q_EMIT previewSizeNeedsTrim();
    if (grid)
        grid->tileWithAdjustedSize(true, false, false);
}

// ---- Display mode, fonts, accessibility --------------------------------------------

long long PMLibraryWindowController::groupViewModeForSender(QObject* sender, QObject* listModeButton, QObject* coverModeButton)
{
    // The check for null keeps a missing sender from matching a button that has not been set yet.
    // Any sender that is neither the list nor the cover button gives the preview mode, 10.
    if (sender && sender == listModeButton)
        return 0;
    if (sender && sender == coverModeButton)
        return 11;
    return 10;
}

void PMLibraryWindowController::changeGroupViewMode(QObject* sender)
{
    // The selection is frozen while the interface is rebuilt in the new mode. Each freeze needs
    // its unfreeze below, so no return may come between them.
    owner().freezeSelections();
    const long long mode = groupViewModeForSender(sender, groupViewListModeButton(), groupViewCoverModeButton());
    if (const PMLibraryContainerPtr container = shownContainer(owner()))
        container->setDisplayMode(mode);
    // The mode is kept twice, with the container, if one is shown, and as the general setting.
    // Both must be written before the refresh.
    defaults().setInteger(mode, prefs::keys::GroupContentDisplayMode);
    owner().updateUserInterface();
    owner().unfreezeSelections();
}
