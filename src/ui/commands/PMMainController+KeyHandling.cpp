// The keys that drive browsing and playing: offered to the controller by the player windows
// (the library window is one) before the focus widget sees them. Walk or wind the current
// movie, move in the source list, open or play the selection, step back one level with
// Escape, scroll the grid or the list by pages.
#include "library/model/PMMainController.h"
#include "ui/commands/PMMenuController.h"

#include "foundation/PMLog.h"
#include "library/model/PMLibraryContainer.h"
#include "library/model/PMMovieRepresentation.h"
#include "platform/Alert.h"
#include "platform/Applications.h"
#include "platform/ResponderChain.h"
#include "foundation/PMSettingsKeys.h"
#include "platform/UserDefaults.h"
#include "playback/PMMovieView.h"
#include "playback/PMPlayback.h"
#include "playback/PMPlaybackController.h"
#include "ui/commands/PMApplication.h"
#include "ui/library_window/PMAutoCompleteTableView.h"
#include "ui/library_window/PMGroupTableView.h"
#include "ui/library_window/PMGroupView.h"
#include "ui/library_window/PMLibraryWindowAccess.h"
#include "ui/library_window/PMLibraryWindowController.h"
#include "ui/library_window/PMMovieOutlineView.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QFileInfo>
#include <QtCore/QProcess>
#include <QtGui/QAction>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QScrollBar>

#include <map>

using platform::Array;
using platform::ArrayPtr;
using platform::UserDefaults;
using platform::Value;

namespace {

UserDefaults& defaults()
{
    return UserDefaults::standard();
}

bool isFirstResponder(const QWidget* view)
{
    return PMApplication::isFirstResponderOfItsWindow(view);
}

bool hasTextInputFocus()
{
    return PMApplication::takesTypedText(QApplication::focusWidget());
}

// A view of the library window's tabs: shown, in the window that has the keys.
bool isInKeyWindow(const QWidget* view)
{
    return view && view->isVisible() && view->window() && view->window()->isActiveWindow();
}

// Page Up and Down move the visible rectangle by its own height within the bounds; a move
// that leaves nothing inside (at either end) is not taken. Home and End go to the ends.
bool scrollByKey(int key, const QRectF& visible, const QRectF& bounds, const std::function<void(const QRectF&)>& scrollRectToVisible)
{
    if (key == Qt::Key_PageUp || key == Qt::Key_PageDown) {
        const QRectF moved = visible.translated(0, key == Qt::Key_PageUp ? -visible.height() : visible.height()).intersected(bounds);
        if (moved.isEmpty())
            return false;
        scrollRectToVisible(moved);
        return true;
    }
    if (key == Qt::Key_End)
        scrollRectToVisible(QRectF(0, bounds.bottom() - 1, 1, 1));
    else
        scrollRectToVisible(QRectF(0, 0, 1, 1));
    return true;
}

bool isScrollKey(int key)
{
    return key == Qt::Key_Home || key == Qt::Key_End || key == Qt::Key_PageUp || key == Qt::Key_PageDown;
}

} // namespace

// The selected items of the source list while the sidebar can be used, else nil.
ArrayPtr PMMainController::accessibleSelectedLibraryItems()
{
    return isSidebarAccessible() ? selectedLibraryItems() : nullptr;
}

void PMMenuController::toggleQuickLookFromKeyboard()
{
    if (!platform::sendAction(QStringLiteral("toggleQuickLook"), nullptr, &c))
        platform::beep();
}

// Opens each movie with its own application (Shift-Return); false when one of them has
// none installed or nothing could be started.
bool PMMenuController::openMovieRepresentationsWithTheirApplications(const ArrayPtr& movies)
{
    if (!movies || movies->isEmpty())
        return false;
    // Each movie's application is an installed desktop entry, found by its ID: a stored
    // path only names the entry, it is never run itself.
    std::map<QString, std::pair<platform::DesktopApplication, QList<Value>>> groups;
    for (const Value& v : *movies) {
        PMMovieRepresentationPrototype* movie = PMMovie(v);
        if (!movie || movie->path().isEmpty())
            return false;
        const QString applicationPath = movie->applicationPath();
        if (applicationPath.isEmpty())
            return false;
        QString id = QFileInfo(applicationPath).fileName();
        platform::DesktopApplication application;
        if (!id.endsWith(QLatin1String(".desktop")) || !platform::getDesktopApplication(id, &application) || platform::isOwnApplication(application))
            return false;
        auto& group = groups[application.id];
        group.first = application;
        group.second.append(v);
    }
    bool openedAny = false;
    for (auto& [id, group] : groups) {
        QStringList paths;
        for (const Value& v : group.second)
            paths.append(PMMovie(v)->path());
        bool started = true;
        for (const QStringList& command : platform::commandLinesForFiles(group.first, paths)) {
            if (command.isEmpty())
                continue;
            const bool ok = c.playbackController().startApplicationOverride() ? c.playbackController().startApplicationOverride()(command.first(), command.mid(1))
                                                        : QProcess::startDetached(command.first(), command.mid(1));
            started = started && ok;
        }
        if (!started) {
            PMLog("cannot open %@ with <%@>", paths.join(QStringLiteral(", ")), id);
            continue;
        }
        openedAny = true;
        for (const Value& v : group.second)
            PMMovie(v)->incrementCounter();
    }
    if (openedAny)
        c.updateLibrary();
    return openedAny;
}

// The windows hand their keys here: the library window and playback sit below the commands.
bool PMMainController::handleKeyDown(QKeyEvent* event, bool isRemoteInterfaceEvent)
{
    return menuController().handleKeyDown(event, isRemoteInterfaceEvent);
}

// One key press as the handlers of its keys read it: what the window shows and plays at
// the moment of the press.
struct PMMenuController::KeyPress {
    QKeyEvent* event = nullptr;
    bool isRemoteInterfaceEvent = false;
    Qt::KeyboardModifiers modifiers;
    int key = 0;
    PMPlayerViewContent& content;
    bool movieLoaded = false;
    // Space and Return trade places; Space that falls through to Return clears it.
    bool swapped = false;
    PMMovieView* movieView = nullptr;
    // Known once Space has had its turn.
    QWidget* main = nullptr;
    bool mainFirstResponderIsGroupView = false;
};

bool PMMenuController::handleKeyDown(QKeyEvent* event, bool isRemoteInterfaceEvent)
{
    if (!event || QApplication::activeModalWidget())
        return false;
    // A name or a search being typed keeps its keys.
    if (!isRemoteInterfaceEvent && !c.playbackController().isPresenting()) {
        if ((c.libraryWindowController().libraryListView() && c.libraryWindowController().libraryListView()->isEditing()) || (c.libraryWindowController().groupListTable() && c.libraryWindowController().groupListTable()->isEditing())
            || (c.libraryWindowController().searchField() && c.libraryWindowController().searchField()->hasFocus()) || hasTextInputFocus())
            return false;
    }

    const Qt::KeyboardModifiers modifiers = event->modifiers();
    const int key = event->key();
    PMPlayerViewContent& content = c.playbackController().playerViewContent();
    const bool movieLoaded = content.movieReplacingImage || content.moviePlayer;
    bool swapped = defaults().boolForKey(prefs::keys::NavigateWithSwappedSpaceAndReturn);
    auto* movieView = qobject_cast<PMMovieView*>(c.playbackController().playerView().data());
    KeyPress k{event, isRemoteInterfaceEvent, modifiers, key, content, movieLoaded, swapped, movieView};

    if (key == Qt::Key_Space)
        return handleSpaceKey(k);

    // Full screen by Ctrl-Meta-F, where the key window allows it; the key goes on.
    if (key == Qt::Key_F && (modifiers & Qt::ControlModifier) && (modifiers & Qt::MetaModifier)) {
        QAction probe;
        platform::setMenuItemAction(&probe, QStringLiteral("toggleFullScreen"));
        if (platform::validateMenuItemNow(&probe))
            platform::sendAction(QStringLiteral("toggleFullScreen"), &probe);
    }

    QWidget* main = c.mainWindow();
    QWidget* mainFirstResponder = main ? PMApplication::firstResponderOf(main) : nullptr;
    const bool mainFirstResponderIsGroupView = mainFirstResponder
        && ((c.libraryWindowController().groupView() && isFirstResponder(c.libraryWindowController().groupView()) && c.libraryWindowController().groupView()->window() == main) || c.libraryWindowController().groupListAccess().isFirstResponder());
    k.main = main;
    k.mainFirstResponderIsGroupView = mainFirstResponderIsGroupView;

    switch (key) {
    case Qt::Key_Up:
    case Qt::Key_Down:
        return handleUpOrDownKey(k);
    case Qt::Key_Left:
    case Qt::Key_Right:
        return handleLeftOrRightKey(k);
    case Qt::Key_Enter:
        return handleEnterKey(k);
    case Qt::Key_Return:
        return handleReturnKey(k);
    case Qt::Key_Escape:
        return handleEscapeKey(k);
    default:
        break;
    }

    if (isScrollKey(key))
        return handleScrollKey(k);
    return false;
}

// Return opens or plays the selection of the view that has the keys (Shift: with the
// movies' own applications); swapped with Space, it shows Quick Look.
bool PMMenuController::handleReturnKey(KeyPress& k)
{
    if (k.isRemoteInterfaceEvent) {
        Q_EMIT c.playbackController().remoteInterfaceEnterRequested();
        return true;
    }
    if (k.swapped) {
        toggleQuickLookFromKeyboard();
        return true;
    }
    ArrayPtr items;
    const bool gridIsFirstResponder = isFirstResponder(c.libraryWindowController().groupView());
    if (c.libraryWindowController().groupListAccess().isFirstResponder())
        items = c.selectedGroupListItems();
    else if (gridIsFirstResponder)
        items = c.libraryWindowController().groupView()->selectedItems();
    else
        items = c.accessibleSelectedLibraryItems();
    if (!items || items->isEmpty()) {
        platform::beep();
        return true;
    }
    if (k.modifiers & Qt::ShiftModifier) {
        const ArrayPtr movies = c.uniqueMovieRepresentationsFromItems(items, {}, true, false, true);
        if (openMovieRepresentationsWithTheirApplications(movies))
            return true;
    }
    const Value first = items->at(0);
    if (PMMovie(first)) {
        c.chooseMovieRepresentation(first, false, true, !defaults().boolForKey(prefs::keys::DoNotPlayOnOpen), false);
        return true;
    }
    if (PMLibraryContainerPtr container = PMContainerPtr(first); container && gridIsFirstResponder) {
        c.chooseContainer(container);
        return true;
    }
    platform::beep();
    return true;
}

// Space: play or pause what is loaded, else Quick Look (or Return, swapped).
bool PMMenuController::handleSpaceKey(KeyPress& k)
{
    if (k.isRemoteInterfaceEvent) {
        Q_EMIT c.playbackController().remoteInterfaceEnterRequested();
        return true;
    }
    if (k.movieLoaded) {
        c.showPlaybackControlsByFadingIn(false);
        // The switch's own action toggles playback, so it shows the press as well.
        if (QAbstractButton* button = k.movieView ? k.movieView->playPauseSwitch() : nullptr; button && button->isEnabled())
            button->click();
        else
            c.playPause();
        return true;
    }
    if (k.swapped) {
        k.swapped = false;
        return handleReturnKey(k);
    }
    toggleQuickLookFromKeyboard();
    return true;
}

// Up and Down move the source list's selection wherever the keys are, unless the grid or
// the list of the main window has them.
bool PMMenuController::handleUpOrDownKey(KeyPress& k)
{
    if (k.isRemoteInterfaceEvent) {
        Q_EMIT c.playbackController().remoteInterfaceStepRequested(k.key == Qt::Key_Up ? -1 : 1);
        return true;
    }
    // (The info panel's tables with uncommitted input-method text keep their keys:
    // the panel is modal, so no key comes here while it is open.)
    if (k.mainFirstResponderIsGroupView || !c.isSidebarAccessible() || !c.libraryWindowController().libraryListView())
        return false;
    // The source list's selection moves wherever the keys are.
    QKeyEvent forwarded(k.event->type(), k.key, k.modifiers, k.event->text(), k.event->isAutoRepeat(), ushort(k.event->count()));
    QCoreApplication::sendEvent(c.libraryWindowController().libraryListView(), &forwarded);
    return true;
}

// Left and Right open and close the source list's groups where it has the keys, else
// walk an animation's frames or wind the current movie (by a jump or a step).
bool PMMenuController::handleLeftOrRightKey(KeyPress& k)
{
    const bool right = k.key == Qt::Key_Right;
    if (k.isRemoteInterfaceEvent) {
        if (right)
            Q_EMIT c.playbackController().remoteInterfaceSelectChildRequested();
        else
            Q_EMIT c.playbackController().remoteInterfaceSelectParentRequested();
        return true;
    }
    if (k.main && k.main->isActiveWindow()) {
        if (c.libraryWindowController().libraryListView() && isFirstResponder(c.libraryWindowController().libraryListView()) && c.libraryWindowController().libraryListView()->window() == k.main) {
            QKeyEvent forwarded(k.event->type(), k.key, k.modifiers, k.event->text(), k.event->isAutoRepeat(), ushort(k.event->count()));
            QCoreApplication::sendEvent(c.libraryWindowController().libraryListView(), &forwarded);
            return true;
        }
        if (k.mainFirstResponderIsGroupView)
            return false;
    }
    if ((k.modifiers & Qt::ControlModifier) || !k.movieLoaded)
        return false;
    const int delta = right ? 1 : -1;
    if (k.content.movieReplacingImage && !k.content.moviePlayer) {
        c.pause();
        if (!k.movieView || !k.movieView->seekToMovieReplacingImageAnimationFrameWithDelta(delta))
            c.walkPlaylistWithSortedIndexDelta(delta);
        return true;
    }
    if ((k.modifiers & Qt::AltModifier) || !defaults().boolForKey(prefs::keys::ArrowKeysJump)) {
        c.pause();
        c.windForward(right, true, false);
    } else {
        c.windForward(right, false, false);
    }
    return true;
}

// Enter renames the one selected row of the list or the source list; elsewhere it is
// Return.
bool PMMenuController::handleEnterKey(KeyPress& k)
{
    if (k.isRemoteInterfaceEvent) {
        Q_EMIT c.playbackController().remoteInterfaceEnterRequested();
        return true;
    }
    if (c.libraryWindowController().groupListTable() && c.libraryWindowController().groupListAccess().isFirstResponder()) {
        const int column = c.libraryWindowController().groupListTable()->columnWithIdentifier(QStringLiteral("GroupListName"));
        const QModelIndexList rows = c.libraryWindowController().groupListTable()->selectionModel() ? c.libraryWindowController().groupListTable()->selectionModel()->selectedRows() : QModelIndexList();
        if (column >= 0 && rows.size() == 1) {
            c.libraryWindowController().groupListTable()->editColumn(column, rows.first().row(), true);
            return true;
        }
        return handleReturnKey(k);
    }
    if (c.libraryWindowController().libraryListView() && isFirstResponder(c.libraryWindowController().libraryListView())) {
        const QModelIndex current = c.libraryWindowController().libraryListView()->currentIndex();
        if (current.isValid() && c.libraryWindowController().libraryListView()->selectionModel() && c.libraryWindowController().libraryListView()->selectionModel()->isSelected(current))
            static_cast<QAbstractItemView*>(c.libraryWindowController().libraryListView().data())->edit(current.siblingAtColumn(0));
        return true;
    }
    return handleReturnKey(k);
}

// Escape steps back one level: out of the desktop's full screen, the inbox, presentation,
// playing, the current movie, then the selections of the grid, the list and the sidebar.
bool PMMenuController::handleEscapeKey(KeyPress& k)
{
    // The desktop's full screen is a state of the window: Escape leaves it first, every
    // time, before it stops or closes anything.
    QWidget* keyWindow = QApplication::activeWindow();
    if (!keyWindow && c.playbackController().playerView())
        keyWindow = c.playbackController().playerView()->window();
    if (!k.isRemoteInterfaceEvent && !c.playbackController().isPresenting() && keyWindow && keyWindow->isFullScreen()) {
        keyWindow->showNormal();
        return true;
    }
    if (k.isRemoteInterfaceEvent) {
        Q_EMIT c.playbackController().remoteInterfaceEscapeRequested();
    } else if (c.destroyInbox()) {
    } else if (c.playbackController().isPresenting()) {
        c.togglePresentation();
    } else if (c.isPlaying()) {
        c.pause();
    } else if (!c.playbackController().currentMovieRepresentation().isNull()) {
        c.chooseNoMovie();
    } else if (isFirstResponder(c.libraryWindowController().groupView()) && c.libraryWindowController().groupView()->selectedItems() && !c.libraryWindowController().groupView()->selectedItems()->isEmpty()) {
        c.libraryWindowController().groupView()->selectItemsWithIDs({});
    } else if (c.libraryWindowController().groupListTable() && isFirstResponder(c.libraryWindowController().groupListTable()) && c.libraryWindowController().groupListTable()->selectionModel()
               && c.libraryWindowController().groupListTable()->selectionModel()->hasSelection()) {
        c.libraryWindowController().groupListTable()->clearSelection();
    } else if (const ArrayPtr selected = c.accessibleSelectedLibraryItems(); selected && !selected->isEmpty()) {
        c.libraryWindowController().libraryListAccess().selectRows({});
    } else {
        platform::beep();
    }
    return true;
}

// Home, End, Page Up and Page Down scroll the grid or the list of the window that has the
// keys.
bool PMMenuController::handleScrollKey(KeyPress& k)
{
    if (c.libraryWindowController().groupView() && isInKeyWindow(c.libraryWindowController().groupView())) {
        PMGroupView* grid = c.libraryWindowController().groupView();
        const QRectF visible = grid->visibleRect();
        const QRectF bounds(0, 0, visible.width(), grid->verticalScrollBar()->maximum() + visible.height());
        return scrollByKey(k.key, visible, bounds, [grid](const QRectF& r) { grid->scrollRectToVisible(r); });
    }
    if (c.libraryWindowController().groupListTable() && isInKeyWindow(c.libraryWindowController().groupListTable())) {
        PMGroupListAccess& list = c.libraryWindowController().groupListAccess();
        return scrollByKey(k.key, list.visibleRect(), list.bounds(), [&list](const QRectF& r) { list.scrollRectToVisible(r); });
    }
    return false;
}
