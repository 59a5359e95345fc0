// The preview panel: opening and closing it and following the selection once per turn of
// the event loop (what it shows and its protocol: PMInfoPanelController).
#include "library/model/PMMainController.h"
#include "ui/commands/PMInfoPanelController.h"

#include "library/model/PMMovieRepresentation.h"
#include "platform/Alert.h"
#include "platform/DelayedPerform.h"
#include "platform/ResponderChain.h"
#include "foundation/PMSettingsKeys.h"
#include "platform/UserDefaults.h"
#include "ui/commands/PMQuickLookPanel.h"
#include "ui/kit/NSWindow+PMExtensions.h"
#include "ui/library_window/PMGroupView.h"
#include "ui/library_window/PMLibraryWindowAccess.h"
#include "ui/library_window/PMLibraryWindowController.h"

#include <QtCore/QTimer>
#include <QtGui/QAction>
#include <QtGui/QKeyEvent>
#include <QtGui/QScreen>
#include <QtWidgets/QApplication>

#include <algorithm>

using platform::Array;
using platform::ArrayPtr;
using platform::Value;

namespace {

bool alwaysZoom()
{
    return prefs::get(prefs::keys::AlwaysZoomQuickLook);
}

// The same movies in the same order (by record).
bool sameItems(const ArrayPtr& a, const ArrayPtr& b)
{
    const qsizetype n = a ? a->count() : 0;
    if (n != (b ? b->count() : 0))
        return false;
    for (qsizetype i = 0; i < n; ++i)
        if (a->at(i).objectPointer() != b->at(i).objectPointer())
            return false;
    return true;
}

} // namespace

// Opens or closes the preview panel; a sender carrying movies selects them first and
// opens it. What the panel shows and its protocol: PMInfoPanelController.
void PMMainController::toggleQuickLook(QObject* sender)
{
    const ArrayPtr items = platform::menuItemRepresentedObject(qobject_cast<QAction*>(sender)).array();
    PMQuickLookPanel* existing = PMQuickLookPanel::sharedPreviewPanel(false);
    if (items && !items->isEmpty()) {
        QStringList ids;
        for (const Value& v : *items)
            if (PMLibraryItem* item = PMItem(v))
                ids << item->uniqueLibraryID();
        selectGroupItemsWithIDs(ids);
        // When the view now shows exactly those as its selection, it gets the keys.
        const bool grid = libraryWindowController().groupView() && libraryWindowController().groupView()->isVisible();
        const ArrayPtr selected = grid ? libraryWindowController().groupView()->selectedItems() : selectedGroupListItems();
        if (sameItems(uniqueMovieRepresentationsFromItems(selected ? selected : Array::make(), {}, false, false, true), items)) {
            if (grid)
                libraryWindowController().groupView()->setFocus(Qt::OtherFocusReason);
            else
                libraryWindowController().groupListAccess().makeFirstResponder();
            if (QWidget* window = mainWindow()) {
                window->raise();
                window->activateWindow();
            }
        }
        infoPanelController().cachedInfoMovieRepresentations() = nullptr;
    } else if (existing && existing->isVisible()) {
        existing->hide();
        return;
    } else if (infoPanelController().quickLookMovieRepresentations()->isEmpty()) {
        platform::beep();
        return;
    }
    PMQuickLookPanel* panel = PMQuickLookPanel::sharedPreviewPanel(true);
    const bool wasVisible = panel->isVisible();
    panel->updateController(infoPanelController().quickLookPanelController());
    panel->reloadData();
    if (!wasVisible) {
        if (const QScreen* screen = (mainWindow() ? mainWindow()->screen() : QGuiApplication::primaryScreen())) {
            QRect frame = panel->frameGeometry();
            frame.moveCenter(screen->availableGeometry().center());
            panel->move(frame.topLeft());
        }
    }
    panel->show();
    panel->raise();
    panel->activateWindow();
    if (alwaysZoom())
        infoPanelController().zoomQuickLook();
}

// The selection changed: the open panel shows the new one on the next turn (once).
void PMMainController::updateQuickLook()
{
    PMQuickLookPanel* panel = PMQuickLookPanel::sharedPreviewPanel(false);
    if (!panel || !panel->isVisible() || panel->currentController() != infoPanelController().quickLookPanelControllerHolder().get() || infoPanelController().quickLookUpdateScheduled())
        return;
    infoPanelController().quickLookUpdateScheduled() = true;
    // Many selection changes within one turn give one reload.
    QTimer::singleShot(0, this, [this] {
        infoPanelController().quickLookUpdateScheduled() = false;
        PMQuickLookPanel* panel = PMQuickLookPanel::sharedPreviewPanel(false);
        if (!panel || !panel->isVisible() || panel->currentController() != infoPanelController().quickLookPanelControllerHolder().get())
            return;
        // The selection as it is now, not as it was cached earlier in the turn.
        infoPanelController().cachedInfoMovieRepresentations() = nullptr;
        if (!sameItems(infoPanelController().quickLookMovieRepresentations(), infoPanelController().shownQuickLookMovieRepresentations()))
            panel->reloadData();
    });
}
