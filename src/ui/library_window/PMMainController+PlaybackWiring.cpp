// The window layer's side of playback: each request of the playback part goes to the
// controller's operation of the same name (or, for the menus above this folder, to the
// answer they gave the library window), directly, so an answer comes back at once.
#include "library/model/PMMainController.h"

#include "playback/PMPlaybackController.h"
#include "playback/PMRemoteInterfaceWindow.h"
#include "ui/library_window/PMLibraryWindowController.h"

#include <QtGui/QAction>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QWidget>

// Joins the playback controller's signals to lambdas that run on the main controller, a few of
// them reaching its library window controller, the remote's window class or the playback
// controller itself. Control runs from an emit in the playback part straight into the lambda and
// back. Signals that ask a question get the lambda's return value as the value of the emit
// expression, while the others just have something done. The wiring is made once per library
// window controller, whose flag remembers it, and has to exist before playback asks its first
// question, since an emit with no receiver yields a default value.
void PMMainController::connectPlaybackController()
{
    // A second run would connect the lambdas again, because Qt cannot recognise two lambdas as the
    // same receiver. One request would then act twice.
    if (libraryWindowController().playbackControllerIsConnected())
        return;
    libraryWindowController().setPlaybackControllerIsConnected(true);
    // The main controller is the context object of the connections, so Qt drops them when either
    // it or the playback controller is destroyed.
    PMPlaybackController* p = &playbackController();
    using P = PMPlaybackController;
    // A direct connection runs the lambda inside the emit. A queued one could not return a value,
    // and raw pointers passed along, such as a key event or an output address, might be gone when
    // it ran.
    constexpr auto direct = Qt::DirectConnection;

    // The library window.
    connect(p, &P::updateUserInterfaceRequested, this, [this] { updateUserInterface(); }, direct);
    connect(p, &P::updateStatusFieldsRequested, this, [this] { updateStatusFields(); }, direct);
    connect(p, &P::updateWindowLevelsRequested, this, [this] { libraryWindowController().updateWindowLevels(); }, direct);
    // Freezes are counted, so playback has to send one unfreeze request for each freeze request. A
    // freeze left open keeps the later ones nested, and the selections are not finally restored.
    connect(p, &P::freezeSelectionsRequested, this, [this] { freezeSelections(); }, direct);
    connect(p, &P::unfreezeSelectionsRequested, this, [this] { unfreezeSelections(); }, direct);
    // The bool answer of selectLibraryItem is dropped here, so playback does not learn whether the
    // item had a row to select.
    connect(p, &P::selectLibraryItemRequested, this, [this](const platform::Value& item) { selectLibraryItem(item); }, direct);
    connect(p, &P::selectLibraryItemsRequested, this, [this](const platform::ArrayPtr& items) { selectLibraryItems(items); }, direct);
    connect(p, &P::clearGroupItemSelectionRequested, this, [this](QObject* sender) { clearGroupItemSelection(sender); }, direct);
    connect(p, &P::updatePreviewByLoadingPosterImageForMovieRepresentationRequested, this,
            [this](const platform::Value& movie) { updatePreviewByLoadingPosterImageForMovieRepresentation(movie); }, direct);
    connect(p, &P::libraryListRowForItem, this, [this](const platform::Value& item) { return libraryWindowController().libraryListRowForItem(item); }, direct);
    connect(p, &P::outlineViewShowMovieChildrenOfContainer, this,
            [this](const PMLibraryContainerPtr& container) { return outlineViewShowMovieChildrenOfContainer(container); }, direct);
    connect(p, &P::visibleTopLevelLibraryItems, this, [this] { return visibleTopLevelLibraryItems(); }, direct);

    // Window presentation and sizing.
    connect(p, &P::showMainWindowRequested, this, [this] { showMainWindow(); }, direct);
    // With several receivers an emit returns the value of the last one run, so a question signal
    // such as those below should keep this one connection.
    connect(p, &P::showPlayerWindowIfNotVisibleRequested, this, [this](bool only) { showPlayerWindowIfNotVisible(only); }, direct);
    connect(p, &P::saveMainWindowSizeRequested, this, [this] { saveMainWindowSize(); }, direct);
    connect(p, &P::resizeWindowRequested, this,
            [this](QWidget* window, QSizeF size, bool isMainWindowSize) { resizeWindow(window, size, isMainWindowSize); }, direct);
    connect(p, &P::resizePlayerWindowForCurrentMagnificationRequested, this, [this] { resizePlayerWindowForCurrentMagnification(); }, direct);
    connect(p, &P::fitPlayerWindowToScreenRequested, this, [this] { fitPlayerWindowToScreen(); }, direct);
    connect(p, &P::playerWindowZoomFrameWithAspectRatioLock, this,
            [this](bool lock, bool center, bool change) { return playerWindowZoomFrameWithAspectRatioLock(lock, center, change); }, direct);
    connect(p, &P::currentPictureNaturalSize, this, [this] { return libraryWindowController().currentPictureNaturalSize(); }, direct);
    connect(p, &P::playerAreaSizeOfWindow, this, [this](QWidget* window, double* getY) { return libraryWindowController().playerAreaSizeOfWindow(window, getY); }, direct);

    // Menus, keys and the info panel.
    connect(p, &P::contextMenuForCurrentMovie, this, [this] { return contextMenuForCurrentMovie(); }, direct);
    connect(p, &P::menuForSlider, this, [this](QWidget* slider) { return menuForSlider(slider); }, direct);
    connect(p, &P::menuForAspectRatioLockSwitch, this, [this] { return menuForAspectRatioLockSwitch(); }, direct);
    connect(p, &P::handleKeyDown, this, [this](QKeyEvent* event, bool remote) { return handleKeyDown(event, remote); }, direct);
    connect(p, &P::cachedInfoMovieRepresentationsSorted, this, [this](bool sorted) { return cachedInfoMovieRepresentationsSorted(sorted); }, direct);
    // The answer comes back through an output pointer: the local starts null and stays null when
    // nobody fills it in. The inner signal passes the address of that local, so its receiver has
    // to be connected directly too.
    connect(p, &P::infoMovieRepresentationsForMenuItem, this, [this](const QAction* item) {
        platform::ArrayPtr movies;
        // Flip and rotate: an orientation is rewritten for the selection alone.
        Q_EMIT libraryWindowController().infoMovieRepresentationsForMenuItemRequested(item, false, &movies);
        return movies;
    }, direct);

    // The application icon.
    connect(p, &P::updateApplicationIconRequested, this, [this] { updateApplicationIcon(); }, direct);

    // The remote's on-screen list: the keys walk it through the remote's own operations.
    connect(p, &P::remoteInterfaceIsVisible, this, [] { return PMRemoteInterfaceWindow::isVisible(); }, direct);
    // Here the playback controller is both sender and target. The captured pointer is valid
    // whenever the lambda runs, because the lambda runs only during an emit of that same object.
    connect(p, &P::remoteInterfaceEnterRequested, this, [p] { p->remoteInterfaceEnter(); }, direct);
    connect(p, &P::remoteInterfaceEscapeRequested, this, [p] { p->remoteInterfaceEscape(); }, direct);
    connect(p, &P::remoteInterfaceSelectParentRequested, this, [p] { p->remoteInterfaceSelectParent(); }, direct);
    connect(p, &P::remoteInterfaceSelectChildRequested, this, [p] { p->remoteInterfaceSelectChild(); }, direct);
    // Stepping goes to the remote's window itself, unlike the four requests above, which go
    // through the playback controller.
    connect(p, &P::remoteInterfaceStepRequested, this, [](int delta) { PMRemoteInterfaceWindow::remoteInterfaceWindow()->step(delta); }, direct);
}
