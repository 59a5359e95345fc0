// The search field of the main window and what it filters: the field's text becomes the
// query of the shown (or searched) container after the search delay, a filter command
// fills it, online searches fetch more, and the grid gets a few answers of the window
// (the text of an empty grid, whether a tile is the current movie's, picture refreshes).
#include "foundation/NSString+PMHelpManager.h"
#include "library/model/PMLibraryContainer.h"
#include "library/model/PMMainController.h"
#include "library/maintenance/PMLibraryLifecycle.h"
#include "library/maintenance/PMImportController.h"
#include <QtCore/QTimer>
#include "library/model/PMParsedQuery.h"
#include "library/model/PMSearch.h"
#include "images/NSImage+PMImageHash.h"
#include "library/model/PMMovieRepresentation.h"
#include "platform/EventClock.h"
#include "foundation/PMSettingsKeys.h"
#include "library/model/PMLibraryWindowState.h"
#include "platform/UserDefaults.h"
#include "ui/library_window/PMGroupView.h"
#include "ui/library_window/PMLibraryWindowController.h"
#include "playback/PMPlaybackController.h"

#include <QtCore/QCoreApplication>
#include <QtWidgets/QLineEdit>

#include <memory>

using platform::Array;
using platform::ArrayPtr;
using platform::Value;

namespace {

// Turns the text of a search field into the query of the shown or searched container and refreshes
// the window. While the user types, two one-shot timers run for the main field: the earlier works
// the matches out ahead, the later applies the query, shows the matches and drops the prepared
// ones. Filter commands and choosing a container skip the delay and apply at once. The timers and
// the prepared container live in function statics shared by these steps, so a new change of the
// text has to stop the old timers first.
platform::UserDefaults& defaults()
{
    return platform::UserDefaults::standard();
}

// The pending delayed application of each field's text.
QHash<const QLineEdit*, std::shared_ptr<platform::OneShotTimer>>& pendingSearches()
{
    // The key is just the field's address and does not keep the field alive, which is why the
    // timer callbacks carry a guarded pointer of their own.
    static QHash<const QLineEdit*, std::shared_ptr<platform::OneShotTimer>> timers;
    return timers;
}

double searchDelay()
{
    // Values under 0.1 count as not set: a stored 0.05 gives 1.0 second, while 0.3 stays 0.3.
    const double delay = defaults().doubleForKey(prefs::keys::SearchDelay);
    return delay < 0.1 ? 1.0 : delay;
}

// The matches of a field's text are worked out this long before its delay ends, while the
// typing has most likely paused, so that the search itself only has to show them.
constexpr double kPreparationLead = 0.25;

QHash<const QLineEdit*, std::shared_ptr<platform::OneShotTimer>>& pendingPreparations()
{
    static QHash<const QLineEdit*, std::shared_ptr<platform::OneShotTimer>> timers;
    return timers;
}

// The container holding matches worked out ahead, if any: they are kept only until the
// search they were made for.
std::weak_ptr<PMLibraryContainer>& preparedContainer()
{
    // The pointer is weak so that remembering the container does not keep it alive after the
    // library has let go of it.
    static std::weak_ptr<PMLibraryContainer> container;
    return container;
}

void dropPreparedSearch()
{
    // A container that is already gone took its matches with it, and then just the pointer is
    // reset.
    if (const PMLibraryContainerPtr container = preparedContainer().lock())
        container->dropPreparedSearch();
    preparedContainer().reset();
}

bool filterTogglesSidebar()
{
    // The filter may move the sidebar only when its own setting is on and the general one is off.
    // With both on this is false.
    return defaults().boolForKey(prefs::keys::AutomaticallyHideAndShowSidebarFilter)
        && !defaults().boolForKey(prefs::keys::AutomaticallyHideAndShowSidebar);
}

} // namespace

void PMMainController::updateResultsForSearchField(QLineEdit* field, bool afterDelay)
{
    // Both timers stop before anything else, so each change of the text starts the wait again. A
    // null field has no entry and passes through.
    if (const auto pending = pendingSearches().value(field))
        pending->stop();
    if (const auto pending = pendingPreparations().value(field))
        pending->stop();
    const QString text = field ? field->text().trimmed() : QString();
    // Empty text does not wait: clearing a field takes effect at once even when a delay was asked
    // for.
    if (!text.isEmpty() && afterDelay) {
        std::shared_ptr<platform::OneShotTimer>& timer = pendingSearches()[field];
        if (!timer)
            timer = std::make_shared<platform::OneShotTimer>();
        // The field may be destroyed before the timer fires. The guarded pointer is then null and
        // the callback does nothing.
        QPointer<QLineEdit> guarded(field);
        timer->start(searchDelay(), [this, guarded] {
            if (guarded)
                updateResultsForSearchField(guarded.data());
        });
        // Matches are worked out ahead for the main field alone. Other fields lead to an update of
        // the library menu instead.
        if (field == libraryWindowController().searchField()) {
            std::shared_ptr<platform::OneShotTimer>& preparation = pendingPreparations()[field];
            if (!preparation)
                preparation = std::make_shared<platform::OneShotTimer>();
            // A delay of 1.0 prepares after 0.75 seconds. A delay of 0.1 would give -0.15, which
            // is raised to 0.
            preparation->start(std::max(0.0, searchDelay() - kPreparationLead), [this, guarded] {
                if (guarded)
                    prepareResultsForSearchField(guarded.data());
            });
        }
        return;
    }
    // Clearing the main field undoes what a filter command did to the sidebar, passing false where
    // filter() passes true. The callback may be unset, so it is tested first.
    if (text.isEmpty() && field && field == libraryWindowController().searchField() && filterTogglesSidebar() && libraryWindowController().hideSidebar())
        libraryWindowController().hideSidebar()(false, true, false);
    updateResultsForSearchField(field);
}

void PMMainController::updateResultsForSearchField(QLineEdit* field)
{
    // A null field, or one that is not the main window's, has no container query here: the menu's
    // update callback runs, if there is one.
    if (!field || field != libraryWindowController().searchField()) {
        if (libraryWindowController().libraryMenuNeedsUpdate())
            libraryWindowController().libraryMenuNeedsUpdate()();
        return;
    }
    pendingSearches().remove(field);
    // This overload can be called without the delayed one, so the preparation is stopped here too.
    // Otherwise it could run after the search and leave matches nobody asked for.
    if (const auto pending = pendingPreparations().value(field))
        pending->stop();
    libraryWindowController().noteAppliedSearch();
    if (libraryWindowController().groupItemsParentOrSearchReferenceContainer())
        libraryWindowController().groupItemsParentOrSearchReferenceContainer()->setQuery(field->text());
    // The refresh has to come before the drop, since it is what uses the prepared matches.
    updateUserInterface();
    dropPreparedSearch();
    // The matches are drawn now: a window's paint is asked for at a low priority, behind
    // whatever background work the event loop holds (a large library's measures and tags
    // for a while after a launch).
    if (QWidget* window = field->window())
        QCoreApplication::sendPostedEvents(window, QEvent::UpdateRequest);
}

void PMMainController::prepareResultsForSearchField(QLineEdit* field)
{
    const PMLibraryContainerPtr reference = libraryWindowController().groupItemsParentOrSearchReferenceContainer();
    // The searched container is looked up when the timer fires, not when it was started, so a
    // selection changed in between is respected.
    if (!reference || field != libraryWindowController().searchField())
        return;
    // One container at a time holds prepared matches: those of another are dropped before new ones
    // are made.
    if (preparedContainer().lock() != reference)
        dropPreparedSearch();
    // The prepared query joins the field's text with the library items selected together, so the
    // text alone does not describe it.
    const ArrayPtr sorted = reference->prepareSearchForQuery(PMQueryByAppendingMultipleSelection(field->text(), multipleSelectionLibraryItems()));
    // Remembered even when no matches came back, so that the later drop still reaches this
    // container.
    preparedContainer() = reference;
    // Their first screen's names too, which the grid would otherwise shape as it draws them.
    if (sorted && libraryWindowController().groupView() && libraryWindowController().groupView()->isVisible())
        libraryWindowController().groupView()->prepareLabelsOf(*sorted);
}

// A filter menu item's represented object (a query, items, or null for the info
// panel's movies).
void PMMainController::filter(const Value& representedObject)
{
    QString query;
    bool wholeLibrary = false;
    // A string is taken as a finished query. Other values are turned into a list of items: a
    // container gives its populator objects, null the info panel's movies, an array itself, and a
    // lone item a list of one.
    if (representedObject.isString()) {
        query = representedObject.string();
        wholeLibrary = true;
    } else {
        ArrayPtr items;
        if (PMLibraryContainer* container = PMContainer(representedObject)) {
            items = container->populatorObjects();
            wholeLibrary = true;
        } else if (representedObject.isNull()) {
            items = cachedInfoMovieRepresentationsSorted(false);
        } else if (const ArrayPtr array = representedObject.array()) {
            items = array;
        } else {
            items = Array::make({representedObject});
        }
        QStringList ids;
        if (items)
            for (const Value& v : *items)
                if (PMLibraryItem* item = PMItem(v))
                    ids << item->uniqueLibraryID();
        // Without a single ID the method leaves before the scope, the field or the selection has
        // been touched.
        if (ids.isEmpty())
            return;
        // Items with the IDs a and b give the query "==a|b".
        query = QStringLiteral("==") + ids.join(QLatin1Char('|'));
    }
    // The scope is stored before the query is applied, so that the refresh already searches with
    // it. For null, arrays and lone items the user's scope stays as it was.
    if (wholeLibrary)
        defaults().setObject(Value(QStringLiteral("[All]")), prefs::keys::GroupSearchScope);

    if (libraryWindowController().searchField())
        libraryWindowController().searchField()->setText(query);
    selectGroupItemsWithIDs({});
    if (filterTogglesSidebar() && libraryWindowController().hideSidebar())
        libraryWindowController().hideSidebar()(true, true, false);
    // Passing false applies the query now, and also stops a delayed search that setting the text
    // may have started.
    if (libraryWindowController().searchField()) {
        updateResultsForSearchField(libraryWindowController().searchField().data(), false);
    } else {
        // Without the window's field the query goes to the searched container directly.
        if (libraryWindowController().groupItemsParentOrSearchReferenceContainer())
            libraryWindowController().groupItemsParentOrSearchReferenceContainer()->setQuery(query);
        updateUserInterface();
    }
    libraryLifecycle().bringMainWindowToFront();
}

void PMMainController::searchMore(QObject*)
{
    if (const PMLibraryContainerPtr reference = libraryWindowController().groupItemsParentOrSearchReferenceContainer(); reference && reference->canGetMoreOnlineChildren())
        reference->sortedChildrenForCurrentQueryAfterGettingMoreOnlineItems(true);
    // The button goes off whether or not a fetch was started.
    if (libraryWindowController().searchMoreButton())
        libraryWindowController().searchMoreButton()->setEnabled(false);
}

void PMMainController::chooseContainer(const PMLibraryContainerPtr& container)
{
    if (!container)
        return;
    // A container can name another one to be shown in its place. That one is selected and the
    // search field cleared, so an old query does not filter it. Without a proxy the field is left
    // alone.
    const PMLibraryContainerPtr proxy = PMContainerPtr(container->value(QStringLiteral("Search Proxy")));
    selectLibraryItem(Value(proxy ? proxy : container));
    if (!proxy)
        return;
    if (libraryWindowController().searchField()) {
        libraryWindowController().searchField()->clear();
        updateResultsForSearchField(libraryWindowController().searchField().data(), false);
    }
}

QString PMMainController::groupPlaceholderMessage()
{
    const PMLibraryContainerPtr reference = libraryWindowController().groupItemsParentOrSearchReferenceContainer();
    if (!reference)
        return {};
    const bool online = reference->isOnlineItem();
    const bool noStoredChildren = reference->rawChildren()->isEmpty();
    // While an online search with no results yet is running, the grid stays without text rather
    // than claiming that nothing matched.
    if (online && noStoredChildren) {
        const platform::DictionaryPtr search = reference->value(QStringLiteral("Search")).dictionary();
        if (search && search->value(QStringLiteral("Searching")).toBool())
            return {};
    }
    // A local container without children of its own, searched in a scope other than "[All]", skips
    // the "No Matches" answer and goes on to the count of subgroups.
    const bool selectedScopeOfEmptyContainer =
        !online && noStoredChildren && defaults().stringForKey(prefs::keys::GroupSearchScope) != QLatin1String("[All]");
    if (!selectedScopeOfEmptyContainer) {
        if (!componentsSeparatedByWhitespaceAndNewlines(reference->multipleSelectionQuery()).isEmpty())
            return tr("No Matches");
        if (online)
            return {};
    }
    if (!libraryWindowState().groupItemsParent())
        return {};
    const ArrayPtr subgroups = libraryWindowState().groupItemsParent()->sortedGroupChildren();
    const qsizetype count = subgroups ? subgroups->count() : 0;
    if (count == 0)
        return {};
    if (count == 1)
        return tr("1 subgroup");
    // The number is put in after translation, so a translated text can place it where its grammar
    // wants it.
    return tr("%@ subgroups").replace(QStringLiteral("%@"), QString::number(count));
}

bool PMMainController::displayAsRelatedToCurrentMovieRepresentation(const Value& item)
{
    PMLibraryItem* libraryItem = PMItem(item);
    if (!libraryItem)
        return false;
    // Both sides are compared by what stands behind a proxy, so a movie's proxy in some group is
    // marked along with the movie itself.
    const Value self = libraryItem->nonProxySelf();
    auto sameAs = [&self](const Value& other) {
        PMLibraryItem* otherItem = PMItem(other);
        return otherItem && PMIsSameItem(otherItem->nonProxySelf(), self);
    };
    // The external viewer's movie counts only while that viewer is being monitored.
    return sameAs(playbackController().currentMovieRepresentation()) || (playbackController().isMonitoringExternalViewer() && sameAs(playbackController().externalViewerMovieRepresentation()));
}

bool PMMainController::updatePreviewForMovieRepresentation(const Value& movie)
{
    bool updated = false;
    if (libraryWindowController().inboxGroupView())
        updated = libraryWindowController().inboxGroupView()->updatePreviewForMovieRepresentation(movie);
    // The grid's call stands before the "or": the other way round, a hit in the inbox view would
    // leave the grid without its update.
    if (libraryWindowController().groupView())
        updated = libraryWindowController().groupView()->updatePreviewForMovieRepresentation(movie) || updated;
    return updated;
}

void PMMainController::updatePreviewByLoadingPosterImageForMovieRepresentation(const Value& movie)
{
    PMMovieRepresentationPrototype* record = PMMovie(movie);
    if (!record || !libraryWindowController().isGroupViewShown())
        return;
    // The tile's proxy supplies the frame the image is loaded for, so a movie that has no tile in
    // the grid loads nothing.
    const PMGroupViewItemProxyPtr proxy = libraryWindowController().groupView()->proxyForPreviewView(libraryWindowController().groupView()->previewViewForMovieRepresentation(movie));
    if (!proxy)
        return;
    // The grid may be gone when the load reports back. The callback captures a guarded pointer and
    // just repaints the viewport.
    QPointer<PMGroupView> grid(libraryWindowController().groupView());
    record->loadCoverImageAndPosterImageForFrame(proxy->frame, true, 0, [grid] {
        if (grid)
            grid->viewport()->update();
    });
}
