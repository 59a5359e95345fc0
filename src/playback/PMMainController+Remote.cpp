// The remote control's buttons: playback from a distance, or, while the on-screen list is
// shown, walking the library in it.
#include "library/model/PMMainController.h"
#include "library/maintenance/PMLibraryLifecycle.h"

#include "library/model/PMLibraryContainer.h"
#include "library/model/PMMovieRepresentation.h"
#include "platform/Alert.h"
#include "platform/Cursor.h"
#include "platform/DelayedPerform.h"
#include "foundation/PMSettingsKeys.h"
#include "platform/UserDefaults.h"
#include "playback/PMPlaybackController.h"
#include "playback/PMRemoteControl.h"
#include "playback/PMRemoteInterfaceWindow.h"
#include "ui/kit/PMOptionalMenuButton.h"
#include "ui/kit/PMMainMenuOutlets.h"
#include "playback/RemoteInternal.h"

#include <QtGui/QGuiApplication>
#include <QtGui/QScreen>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMenu>
#include <QtWidgets/QWidget>

using platform::Array;
using platform::ArrayPtr;
using platform::Value;
using namespace remoteInternal;

// The remote control (src/playback/PMMainController+Remote.cpp): every button event of
// the remote (codes of PMRemoteButton) arrives here; plus, minus, right and left repeat
// while held.
void PMMainController::remoteButton(int code, bool pressedDown, unsigned)
{
    const auto cancel = [this](const char* operation) { platform::cancelPreviousPerformRequests(this, QString::fromLatin1(operation), Value()); };
    switch (code) {
    case PMRemoteButtonPlus:
        pressedDown ? playbackController().remoteInterfacePlus(this) : cancel("remoteInterfacePlus");
        break;
    case PMRemoteButtonMinus:
        pressedDown ? playbackController().remoteInterfaceMinus(this) : cancel("remoteInterfaceMinus");
        break;
    case PMRemoteButtonRight:
        pressedDown ? playbackController().remoteInterfaceRight(this) : cancel("remoteInterfaceRight");
        break;
    case PMRemoteButtonLeft:
        pressedDown ? playbackController().remoteInterfaceLeft(this) : cancel("remoteInterfaceLeft");
        break;
    case PMRemoteButtonMenu:
        if (!pressedDown)
            break;
        if (listShown())
            playbackController().remoteInterfaceEscape();
        else
            showRemoteInterface();
        break;
    case PMRemoteButtonPlay:
        if (!pressedDown)
            break;
        if (listShown()) {
            playbackController().remoteInterfaceEnter();
        } else {
            showPlaybackControlsByFadingIn(false);
            playPause();
        }
        break;
    case PMRemoteButtonMenuHold:
        if (!pressedDown)
            break;
        PMRemoteInterfaceWindow::fadeOutAndClose();
        platform::unhideCursorHiddenUntilMouseMoves();
        if (playbackController().isPresenting())
            togglePresentation();
        if (!playbackController().currentMovieRepresentation().isNull())
            chooseNoMovie();
        else if (QWidget* window = QApplication::activeWindow())
            window->showMinimized();
        break;
    case PMRemoteButtonPlayHold:
        if (pressedDown)
            togglePresentation();
        break;
    case PMRemoteButtonRightHold:
    case PMRemoteButtonLeftHold:
        if (pressedDown && !listShown())
            walkPlaylistWithSortedIndexDelta(code == PMRemoteButtonRightHold ? 1 : -1);
        break;
    default:
        break;
    }
}

// The window's share of an update (until the playback part is there, it keeps its place in the
// sequence and does nothing): the remote's on-screen list and the open chapter and button
// menus close: what they list may be gone after the update (src/playback/PMMainController+Remote.cpp).
void PMMainController::closeInterfaceForLibraryUpdate()
{
    if (listShown()) {
        PMRemoteInterfaceWindow::fadeOutAndClose();
        platform::unhideCursorHiddenUntilMouseMoves();
    }
    // Open menus that list chapters or items of the library would offer what may be gone.
    if (playbackController().chaptersButtonMenu() && playbackController().chaptersButtonMenu()->isVisible())
        playbackController().chaptersButtonMenu()->close();
    if (QMenu* chapters = mainMenu().chaptersMenuItem ? mainMenu().chaptersMenuItem->menu() : nullptr; chapters && chapters->isVisible())
        chapters->close();
    PMOptionalMenuButton::closeOpenMenu();
}

void PMMainController::showRemoteInterface()
{
    ArrayPtr siblings;
    Value parent;
    if (!playbackController().currentMovieRepresentation().isNull()) {
        ArrayPtr ancestors;
        siblings = siblingsOfLibraryItem(playbackController().currentMovieRepresentation(), libraryIndex().library(), nullptr, nullptr, &ancestors);
        if (ancestors && !ancestors->isEmpty())
            parent = ancestors->at(0);
    }
    PMRemoteInterfaceWindow* window = PMRemoteInterfaceWindow::remoteInterfaceWindow();
    window->setDisplayedItems(playbackController().remoteInterfaceItems(siblings, parent), parent, playbackController().currentMovieRepresentation());
    QWidget* playerWindow = playbackController().playerView() ? playbackController().playerView()->window() : nullptr;
    window->showOnScreen(playerWindow && playerWindow->screen() ? playerWindow->screen() : QGuiApplication::primaryScreen());
    platform::hideCursorUntilMouseMoves();
}

void PMMainController::toggleRemoteControlInterface(QObject*)
{
    if (listShown()) {
        PMRemoteInterfaceWindow::fadeOutAndClose();
        platform::unhideCursorHiddenUntilMouseMoves();
    } else {
        showRemoteInterface();
    }
}
