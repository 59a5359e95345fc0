/*
 * Feeds the preview panel with the playable movies among those a command acts on, keeps it at full
 * size while the setting asks for that, and passes its keys to the main window. The panel talks to
 * a small adapter, which forwards each call to this controller part. The part reads movies and
 * selection through the main controller, which makes the part on first use. Asking for the count
 * takes a snapshot, and items are then read from it by index, so the count must come first. The
 * zoom is a delayed request that renews itself until the panel is hidden or control ends.
 */
#include "ui/commands/PMInfoPanelController.h"
#include "library/model/PMMainControllerParts.h"

#include "foundation/PMSettingsKeys.h"
#include "library/model/PMMainController.h"
#include "library/maintenance/PMImportController.h"
#include "library/model/PMLibraryWindowState.h"
#include "library/model/PMMovieRepresentation.h"
#include "platform/DelayedPerform.h"
#include "platform/UserDefaults.h"
#include "ui/commands/PMInfoPanel.h"
#include "ui/commands/PMQuickLookPanel.h"
#include "ui/kit/NSWindow+PMExtensions.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QSet>
#include <QtGui/QKeyEvent>
#include <QtGui/QScreen>
#include <QtWidgets/QWidget>

#include <algorithm>

using platform::Array;
using platform::ArrayPtr;
using platform::Value;

namespace {

// Scheduling and cancelling use this name with the same target and an empty value; if they
// differed, the cancel would miss the pending request.
const QString kZoomQuickLook = QStringLiteral("zoomQuickLook");

bool alwaysZoom()
{
    return prefs::get(prefs::keys::AlwaysZoomQuickLook);
}

// The panel's controller protocol, answered by the part.
class QuickLookController final : public PMQuickLookPanelController {
public:
    explicit QuickLookController(PMInfoPanelController& part) : m_part(part) {}
    bool acceptsPreviewPanelControl(PMQuickLookPanel* panel) override { return m_part.acceptsPreviewPanelControl(panel); }
    void beginPreviewPanelControl(PMQuickLookPanel* panel) override { m_part.beginPreviewPanelControl(panel); }
    void endPreviewPanelControl(PMQuickLookPanel* panel) override { m_part.endPreviewPanelControl(panel); }
    qsizetype numberOfPreviewItemsInPreviewPanel(PMQuickLookPanel* panel) override { return m_part.numberOfPreviewItemsInPreviewPanel(panel); }
    Value previewPanel(PMQuickLookPanel* panel, qsizetype index) override { return m_part.previewPanel(panel, index); }
    bool previewPanel(PMQuickLookPanel* panel, QKeyEvent* event) override { return m_part.previewPanel(panel, event); }

private:
    // The part keeps the adapter and the adapter only refers back, so it must not be used once the
    // part is gone.
    PMInfoPanelController& m_part;
};

} // namespace

PMInfoPanelController::PMInfoPanelController(PMMainController& controller, QObject* parent) : QObject(parent), c(controller) {}

PMInfoPanelController::~PMInfoPanelController() = default;

void PMInfoPanelController::resetForTesting()
{
    _cachedInfoMovieRepresentations = nullptr;
}

PMInfoPanelController& PMMainController::infoPanelController() const
{
    if (!_parts->infoPanelController) {
        PMMainController& self = const_cast<PMMainController&>(*this);
        // The main controller becomes the QObject parent and so deletes the part. The const
        // accessor needs the cast because both the parent and the signal connection take a
        // non-const object.
        _parts->infoPanelController = new PMInfoPanelController(self, &self);
        connect(&self, &PMMainController::resetForTestingRequested, _parts->infoPanelController, &PMInfoPanelController::resetForTesting);
    }
    return *_parts->infoPanelController;
}

// ---- The movies a command acts on ------------------------------------------------------

platform::DictionaryPtr PMInfoPanelController::PMInfoScopeRecord(const ArrayPtr& movies, const ArrayPtr& pool)
{
    // "Movies" is set even for a null list, as an empty array, while "Pool" is left out when null,
    // so a reader can tell no pool from an empty one.
    auto record = platform::Dictionary::make();
    record->setValue(QStringLiteral("Movies"), Value(movies ? movies : Array::make()));
    if (pool)
        record->setValue(QStringLiteral("Pool"), Value(pool));
    return record;
}

// ---- The preview panel ------------------------------------------------------------------

PMQuickLookPanelController* PMInfoPanelController::quickLookPanelController()
{
    if (!_quickLookPanelController)
        _quickLookPanelController = std::make_shared<QuickLookController>(*this);
    return _quickLookPanelController.get();
}

// Keeps the order of the sorted list. With no movies the result is an empty array, not null, and
// the count taken from it relies on that.
ArrayPtr PMInfoPanelController::quickLookMovieRepresentations()
{
    auto playable = Array::make();
    const ArrayPtr movies = c.cachedInfoMovieRepresentationsSorted(false);
    for (const Value& v : movies ? *movies : Array())
        if (PMMovieRepresentationPrototype* movie = PMMovie(v); movie && movie->canPlay())
            playable->append(v);
    return playable;
}

bool PMInfoPanelController::quickLookMovieRepresentationsAreCurrentItems(const ArrayPtr& movies)
{
    const ArrayPtr current = c.cachedInfoMovieRepresentationsSorted(false);
    // The search below runs one way only, so the counts must match first: asking for A while A and
    // B are current would otherwise pass. Order does not matter: B, A matches A, B.
    if (!current || !movies || current->count() != movies->count())
        return false;
    QSet<const void*> records;
    for (const Value& v : *current)
        records.insert(v.objectPointer());
    return std::all_of(movies->begin(), movies->end(), [&records](const Value& v) { return records.contains(v.objectPointer()); });
}

bool PMInfoPanelController::quickLookOffersMovieRepresentations(const ArrayPtr& movies)
{
    if (!movies || movies->isEmpty())
        return false;
    // One movie that cannot play refuses the whole request, even if the others can.
    for (const Value& v : *movies) {
        PMMovieRepresentationPrototype* movie = PMMovie(v);
        if (!movie || !movie->canPlay())
            return false;
    }
    if (quickLookMovieRepresentationsAreCurrentItems(movies))
        return true;
    // Other movies are selected first, so they must be where the grid can select them.
    const ArrayPtr& groupMovieItems = c.libraryWindowState().groupMovieItems();
    if (!groupMovieItems)
        return false;
    // A tile's menu asks for a movie or a few among a group's hundred thousand: each is looked
    // for in the group rather than the group made into a set.
    if (movies->count() <= 8) {
        return std::all_of(movies->begin(), movies->end(),
                           [&groupMovieItems](const Value& v) { return groupMovieItems->indexOfIdentical(v.objectPointer()) >= 0; });
    }
    // From nine movies on, a single pass over the group builds a set of record pointers, in place
    // of one scan of the group per movie.
    QSet<const void*> shown;
    shown.reserve(groupMovieItems->count());
    for (const Value& v : *groupMovieItems)
        shown.insert(v.objectPointer());
    return std::all_of(movies->begin(), movies->end(), [&shown](const Value& v) { return shown.contains(v.objectPointer()); });
}

bool PMInfoPanelController::acceptsPreviewPanelControl(PMQuickLookPanel*)
{
    return true;
}

// The zoom's delayed requests belong to the controller, so that its cancelling of every
// request it made (when playback takes over) stops them too.
void PMInfoPanelController::beginPreviewPanelControl(PMQuickLookPanel*)
{
    // The setting is read here to start the chain of zooms; each later step reads it again before
    // it resizes.
    if (alwaysZoom())
        platform::performAfterDelay(&c, kZoomQuickLook, Value(), 0.1, [this] { zoomQuickLook(); });
}

void PMInfoPanelController::endPreviewPanelControl(PMQuickLookPanel*)
{
    platform::cancelPreviousPerformRequests(&c, kZoomQuickLook, Value());
}

void PMInfoPanelController::zoomQuickLook()
{
    PMQuickLookPanel* panel = PMQuickLookPanel::sharedPreviewPanel(false);
    // Returning here schedules nothing more, so hiding the panel ends the chain; the next start
    // comes from beginPreviewPanelControl.
    if (!panel || !panel->isVisible() || !panel->screen())
        return;
    const QRect visible = visibleFrameWithExtraDockSpacing(panel->screen());
    if (alwaysZoom() && visible.isValid() && panel->frameGeometry() != visible) {
        // The frame includes the window manager's title bar: the inside is what is set.
        const QMargins decoration(panel->geometry().left() - panel->frameGeometry().left(), panel->geometry().top() - panel->frameGeometry().top(),
                                  panel->frameGeometry().right() - panel->geometry().right(),
                                  panel->frameGeometry().bottom() - panel->geometry().bottom());
        // With a title bar 30 high and no other borders, a visible area of 1920 by 1080 at 0, 0
        // gives an inside of 1920 by 1050 at 0, 30, and the frame then fills the area exactly.
        panel->setGeometry(visible.marginsRemoved(decoration));
    }
    // Renewed even when nothing was resized, so a panel that is moved or resized is put back
    // within about a tenth of a second.
    platform::performAfterDelay(&c, kZoomQuickLook, Value(), 0.1, [this] { zoomQuickLook(); });
}

qsizetype PMInfoPanelController::numberOfPreviewItemsInPreviewPanel(PMQuickLookPanel*)
{
    // The snapshot keeps indexes steady if the selection changes between the count and the item
    // calls.
    _quickLookMovieRepresentations = quickLookMovieRepresentations();
    return _quickLookMovieRepresentations->count();
}

Value PMInfoPanelController::previewPanel(PMQuickLookPanel*, qsizetype previewItemAtIndex)
{
    // Before the first count, or for an index outside the snapshot, the answer is an empty value.
    if (!_quickLookMovieRepresentations || previewItemAtIndex < 0 || previewItemAtIndex >= _quickLookMovieRepresentations->count())
        return Value();
    return _quickLookMovieRepresentations->at(previewItemAtIndex);
}

bool PMInfoPanelController::previewPanel(PMQuickLookPanel* panel, QKeyEvent* handleEvent)
{
    if (!handleEvent || handleEvent->type() != QEvent::KeyPress)
        return false;
    // Space closes the panel as it opened it.
    if (handleEvent->key() == Qt::Key_Space && !(handleEvent->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))) {
        panel->hide();
        return true;
    }
    // Every other key goes to the library window, whose keys move its selection.
    QWidget* main = c.mainWindow();
    // Without a visible main window the key is reported as not handled; a main window that is the
    // panel itself would get its own key back.
    if (!main || main == panel || !main->isVisible())
        return false;
    // A window remembers its focus widget while another window is active, so the key lands where
    // it would if the library window were in front.
    QWidget* target = main->focusWidget() ? main->focusWidget() : main;
    // The event is delivered before sendEvent returns, so a copy on the stack is enough, and the
    // panel's own event keeps its accepted flag.
    QKeyEvent copy(handleEvent->type(), handleEvent->key(), handleEvent->modifiers(), handleEvent->text(), handleEvent->isAutoRepeat(),
                   ushort(handleEvent->count()));
    QCoreApplication::sendEvent(target, &copy);
    return true;
}
