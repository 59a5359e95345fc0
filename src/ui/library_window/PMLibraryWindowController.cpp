/*
 * Connects the library window's sidebar and grid to the main controller and keeps the window's own
 * state. Setting a view hooks up its signals, which are forwarded to the main controller reached
 * through owner(); questions the grid asks go to a delegate object instead and return their answer
 * at once. The delegate and the two list access objects are made on first use, as is this
 * controller itself, by the accessor at the end. Since owner() relies on the QObject parent, that
 * accessor passes the main controller as parent.
 */
#include "ui/library_window/PMLibraryWindowController.h"
#include "library/model/PMMainControllerParts.h"

#include "library/maintenance/PMLibraryUpkeep.h"
#include "library/model/PMLibraryContainer.h"
#include "library/model/PMMainController.h"
#include "foundation/PMSettingsKeys.h"
#include "platform/UserDefaults.h"
#include "ui/library_window/PMGroupView.h"
#include "ui/library_window/PMInterfaceRefresh.h"
#include "ui/library_window/PMLibraryWindowAccess.h"
#include "ui/library_window/PMMovieOutlineView.h"

#include <QtCore/QMimeData>
#include <QtCore/QTimer>
#include <QtWidgets/QApplication>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLineEdit>

using platform::Array;
using platform::Value;

PMLibraryWindowController::PMLibraryWindowController(QObject* parent) : QObject(parent) {}

PMLibraryWindowController::~PMLibraryWindowController() = default;

namespace {

// The window's answers to a grid's questions.
class LibraryWindowGroupViewAnswers final : public PMGroupViewDelegate {
public:
    explicit LibraryWindowGroupViewAnswers(PMMainController& controller) : _controller(controller) {}

    bool groupViewCanDragOrDeleteItems(const platform::ArrayPtr& items) override
    {
        return _controller.canDragOrDeleteItems(items, nullptr, nullptr);
    }
    int groupViewValidateDrop(const QMimeData* pasteboard, bool fromGroupView) override
    {
        return _controller.validateGroupViewDrop(draggingInfo(pasteboard, fromGroupView));
    }
    bool groupViewAcceptDrop(const QMimeData* pasteboard, bool fromGroupView) override
    {
        return _controller.acceptGroupViewDrop(draggingInfo(pasteboard, fromGroupView));
    }
    bool groupViewDisplaysAsRelatedToCurrentMovie(const Value& item) override
    {
        return _controller.displayAsRelatedToCurrentMovieRepresentation(item);
    }
    QString groupViewPlaceholderMessage(const PMGroupView& view) override
    {
        // Grids connected here share one delegate, so the view is compared: a grid that is not the
        // window's current one gets a null string.
        return _controller.libraryWindowController().groupView() == &view ? _controller.groupPlaceholderMessage() : QString();
    }

private:
    static PMMainController::PMDraggingInfo draggingInfo(const QMimeData* pasteboard, bool fromGroupView)
    {
        // A drag that did not start in a grid is marked None, whatever its real source, so the
        // drop code learns only whether a grid was the origin.
        return {pasteboard, fromGroupView ? PMMainController::PMLibraryView::GroupView : PMMainController::PMLibraryView::None};
    }

    PMMainController& _controller;
};

} // namespace

void PMLibraryWindowController::setGroupView(QPointer<PMGroupView> value)
{
    // Setting null just clears the pointer. A grid replaced by another is not disconnected here,
    // which is why the handlers that depend on the current grid compare it with groupView() first.
    _groupView = std::move(value);
    if (_groupView)
        connectGroupView(_groupView);
}

void PMLibraryWindowController::setLibraryListView(QPointer<PMMovieOutlineView> value)
{
    _libraryListView = std::move(value);
    if (!_libraryListView)
        return;
    // A new selection in the sidebar closes the inbox and chooses what the grid shows.
    disconnect(_libraryListView, &PMMovieOutlineView::selectionDidChange, this, nullptr);
    // Qt cannot recognise a lambda as a duplicate connection, so without the disconnect above,
    // setting the same view twice would run this twice per selection change.
    connect(_libraryListView, &PMMovieOutlineView::selectionDidChange, this, [this] { owner().outlineViewSelectionDidChange(); });
}

void PMLibraryWindowController::connectGroupView(PMGroupView* view)
{
    if (!_groupViewDelegate)
        _groupViewDelegate = std::make_unique<LibraryWindowGroupViewAnswers>(owner());
    // The view is handed a plain pointer; ownership stays with this controller.
    view->setDelegate(_groupViewDelegate.get());
    // Connected once, however often the grid is set.
    disconnect(view, nullptr, this, nullptr);
    // The blanket disconnect above drops every connection from this view to this controller, so
    // further ones belong below it. Using this as the context object ends them when the controller
    // goes.
    PMMainController& c = owner();
    connect(view, &PMGroupView::deleteRequested, this, [&c](const platform::ArrayPtr& items) { c.deleteItems(items); });
    connect(view, &PMGroupView::groupActivated, this, [&c](const PMLibraryContainerPtr& group) { c.chooseGroup(group); });
    // The setting is read at each activation, so changing it takes effect without reconnecting.
    connect(view, &PMGroupView::movieActivated, this, [&c](const Value& movie) {
        c.chooseMovieRepresentation(movie, false, true, !platform::UserDefaults::standard().boolForKey(prefs::keys::DoNotPlayOnOpen), false);
    });
    connect(view, &PMGroupView::ratingsChanged, this, [&c] { c.libraryUpkeep().updateLibraryAfterRatingChangeSoon(); });
    connect(view, &PMGroupView::selectionChanged, this, [&c] { c.updateStatusFields(); });
    connect(view, &PMGroupView::visibleRectChanged, this, [this, &c, view](const QRectF& visible) {
        if (groupView() == view)
            c.storeVisibleGroupViewRect(visible);
    });
    connect(view, &PMGroupView::visibleRectRestoreRequested, this, [this, &c, view] {
        if (groupView() == view)
            c.restoreVisibleGroupViewRect();
    });
    connect(view, &PMGroupView::reorderDropped, this, &PMLibraryWindowController::storeSequenceForDragOperation);
    // The knob placed before the grid knew its tiles' shapes (a refresh that came first on
    // a busy machine) would stay where a plain count of columns put it.
    // (A knob under the user's hand stays there: the tiles follow it.)
    connect(view, &PMGroupView::tiled, this, [this, view] {
        const auto* slider = qobject_cast<QAbstractSlider*>(previewSizeSlider().data());
        if (groupView() == view && slider && !slider->isSliderDown())
            placePreviewSizeSliderKnob(groupItemsParentOrSearchReferenceContainer());
    });
}

void PMLibraryWindowController::noteWindowActivated(QWidget* window)
{
    // Keeps the latest window first and each window once: with A, B, C in the list, activating C
    // gives C, A, B. Entries whose window has been destroyed have become null and are dropped on
    // the way.
    _windowActivationOrder.removeIf([window](const QPointer<QWidget>& w) { return !w || w == window; });
    _windowActivationOrder.prepend(window);
}

PMLibraryListAccess& PMLibraryWindowController::libraryListAccess()
{
    if (!_libraryListAccess)
        _libraryListAccess = std::make_shared<PMLibraryListAccess>();
    // The reference is good only until resetForTesting lets go of the object, so fetch it anew
    // rather than storing it.
    return *_libraryListAccess;
}

PMGroupListAccess& PMLibraryWindowController::groupListAccess()
{
    if (!_groupListAccess)
        _groupListAccess = std::make_shared<PMGroupListAccess>();
    return *_groupListAccess;
}

PMMainController& PMLibraryWindowController::owner() const
{
    // The cast is unchecked: the parent must be a PMMainController and must not be changed or
    // cleared.
    return *static_cast<PMMainController*>(parent());
}

qsizetype PMLibraryWindowController::libraryListRowForItem(const Value& item)
{
    return libraryListAccess().rowForItem(item);
}

void PMLibraryWindowController::editNameOfLibraryItem(const Value& item)
{
    PMMovieOutlineView* view = libraryListView();
    if (!view)
        return;
    const qsizetype row = view->rowForItem(item);
    if (row < 0)
        return;
    if (!view->selectedRowIndexes().contains(row))
        view->selectRowIndexes({row}, false);
    // Taken only after the selecting, whose handler runs main controller code: a QModelIndex is
    // not meant to be kept across model changes.
    const QModelIndex index = view->indexAtRow(row);
    view->scrollTo(index);
    view->setCurrentIndex(index);
    // What is typed next is the name: the library window takes the keys, even when a
    // player window or a panel had them before.
    if (QWidget* window = view->window(); window && window->isVisible() && QApplication::activeWindow() != window) {
        window->raise();
        window->activateWindow();
    }
    // Focus comes before the edit, because an open editor that loses focus is closed by Qt.
    view->setFocus(Qt::OtherFocusReason);
    view->edit(index);
}

void PMLibraryWindowController::reloadInterfaceAfterLibraryUpdate()
{
    if (PMMovieOutlineView* view = libraryListView())
        view->reloadData();
    // The sidebar is reloaded even during a freeze; the rest waits. The flags record that a
    // refresh is due and that it is not limited to ratings, overriding an earlier narrower
    // request.
    if (selectionFreezeLevel() > 0) {
        PMInterfaceRefreshAwaitsUnfreeze = true;
        PMInterfaceRefreshShowsNewRatingsOnly = false;
        return;
    }
    owner().updateUserInterface();
}

void PMLibraryWindowController::resetForTesting()
{
    _libraryListAccess = nullptr;
    _groupListAccess = nullptr;
    // Ends a freeze outright, however deeply nested. The views, their connections and the window
    // activation order are left as they are.
    _selectionFreezeLevel = 0;
    _frozenSelections = FrozenSelections();
    _groupItemsParentOrSearchReferenceContainer = nullptr;
}

// The library window's part (src/ui/library_window/PMLibraryWindowController.h), made on
// first use.
PMLibraryWindowController& PMMainController::libraryWindowController() const
{
    auto* self = const_cast<PMMainController*>(this); // the part is the controller's, whatever the constness
    if (!_parts->libraryWindowController) {
        // The parent given here is what owner() casts back, and it also deletes this object. The
        // connection sits inside the branch so that it is made once.
        _parts->libraryWindowController = new PMLibraryWindowController(self);
        connect(self, &PMMainController::resetForTestingRequested, _parts->libraryWindowController, &PMLibraryWindowController::resetForTesting);
    }
    return *_parts->libraryWindowController;
}
