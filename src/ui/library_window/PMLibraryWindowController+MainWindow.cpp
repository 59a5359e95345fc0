// The library window as the controller builds and drives it: the "MainWindow" builder,
// the sidebar's hiding and showing, the divider's limits, the window's frame kept across
// runs, the window order, and the grid's content until the interface refresh shows it.
#include "library/model/PMMainController.h"
#include "library/model/PMActionTable.h"
#include "library/maintenance/PMImportController.h"
#include "library/maintenance/PMLibraryLifecycle.h"
#include "library/maintenance/PMDropWindow.h"
#include "library/maintenance/PMLibraryUpkeep.h"
#include "library/maintenance/PMMaintenanceWindowDelegate.h"

#include "library/model/PMLibraryContainer.h"
#include "library/model/PMMovieRepresentation.h"
#include "library/model/PMSortLibraryItems.h"
#include "platform/ResponderChain.h"
#include "platform/Alert.h"
#include "foundation/PMSettingsKeys.h"
#include "platform/UserDefaults.h"
#include "ui/kit/NSWindow+PMExtensions.h"
#include "ui/library_window/PMGroupView.h"
#include "ui/kit/PMSmallControls.h"
#include "ui/library_window/PMLibraryWindowController.h"
#include "ui/library_window/PMLiveResize.h"
#include "ui/library_window/PMMainWindow.h"
#include "ui/library_window/PMMovieOutlineView.h"
#include "ui/library_window/PMQuibScopeBar.h"
#include "ui/library_window/PMStatusFields.h"
#include "ui/library_window/PMToolbarButtons.h"
#include "ui/library_window/PMZiruderShiftButton.h"
#include "ui/kit/PMControlSupport.h"
#include "ui/library_window/PMSliderExtremeView.h"
#include "images/NSImage+PMImageHash.h"
#include "playback/PMPlaybackController.h"
#include "library/model/PMLibraryWindowState.h"
#include "ui/library_window/MainWindowInternal.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtGui/QGuiApplication>
#include <QtGui/QMouseEvent>
#include <QtGui/QScreen>
#include <QtGui/QWindow>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMenu>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollBar>

using platform::Array;
using platform::ArrayPtr;
using platform::Value;

using namespace mainWindowInternal;

namespace {

// Set on the library window when its saved frame was restored (read by the start-up
// sizing in PMMainController+WindowSizing.cpp and PMMainController+MainWindow.cpp).
constexpr const char* kPMMainWindowFrameRestoredProperty = "PMMainWindowFrameRestored";

const QString kFrameKey = prefs::keys::NSWindowFramePMMPPlayerWindow;

// The controller answers the divider's questions.
class ZiruderDelegate : public PMZiruderShiftButtonDelegate {
public:
    explicit ZiruderDelegate(PMMainController& controller) : _controller(controller) {}
    QString ziruderShiftButtonAutoSaveName(PMZiruderShiftButton*) override { return _controller.ziruderShiftButtonAutoSaveName(); }
    double ziruderShiftButtonLeftMinimumWidth(PMZiruderShiftButton*) override { return _controller.ziruderShiftButtonLeftMinimumWidth(); }
    double ziruderShiftButtonRightMinimumWidth(PMZiruderShiftButton*) override { return _controller.ziruderShiftButtonRightMinimumWidth(); }
    void ziruderShiftButtonDidShift(PMZiruderShiftButton*, bool done) override { _controller.ziruderShiftButtonDidShift(done); }

private:
    PMMainController& _controller;
};

ZiruderDelegate& ziruderDelegate(PMMainController& controller)
{
    static ZiruderDelegate delegate(controller);
    return delegate;
}

// The main window's answers to a drop: the hidden sidebar comes back while dragging, the
// buttons follow and long imports show the progress sheet.
class PMMainWindowDropWindow final : public PMDropWindow {
public:
    explicit PMMainWindowDropWindow(PMMainController& controller) : _controller(controller) {}
    void showSidebarWhileDragging() override
    {
        PMLibraryWindowController& window = _controller.libraryWindowController();
        if (!window.canShowSidebarWhileDragging() || !defaults().boolForKey(prefs::keys::AutomaticallyHideAndShowSidebar))
            return;
        window.setCanShowSidebarWhileDragging(false);
        PMMainController* controller = &_controller;
        QTimer::singleShot(0, controller, [controller] { controller->hideSidebar(false, true, true); });
    }
    QString groupListColumnOfCurrentEvent() override { return {}; }
    void updateButtons() override { _controller.libraryWindowController().updateMainWindowButtons(); }
    void reloadGroupList() override {}
    void progressSheet(bool show) override
    {
        if (show)
            _controller.showProgressSheetWithStatus(QString(), false, _controller.mainWindow(), _controller.libraryWindowState().progressSheetMayCancel());
        else if (_controller.libraryWindowController().progressPanel())
            _controller.libraryWindowController().progressPanel()->hide();
    }

private:
    PMMainController& _controller;
};

} // namespace

QWidget* PMLibraryWindowController::makeMainWindow(QObject*)
{
    PMMainController& c = mainController();
    auto* window = new PMMainWindow;
    window->setWindowTitle(QStringLiteral("Pellis"));
    window->resize(1100, 700);
    // The sidebar's list, and the scope bar above the grid (shown while a search runs).
    auto* sourceList = new PMMovieOutlineView(c);
    window->setSourceListView(sourceList);
    // The header strip stands where the title bar would: the sidebar keeps 8 points above its
    // first row and draws its hairline under the header once it is scrolled.
    if (PMMainWindowHidesTitlebar)
        sourceList->setWindowHeaderView(window->groupHeaderView());
    auto* scopeBar = new PMQuibScopeBar;
    scopeBar->setDelegate(c.libraryWindowController().scopeBarDelegate());
    window->setScopeBar(scopeBar);
    scopeBar->hide();
    c.libraryWindowController().installMainWindow(window);
    return window;
}

void PMLibraryWindowController::installMainWindow(QWidget* widget)
{
    auto* window = qobject_cast<PMMainWindow*>(widget);
    if (!window)
        return;
    owner().libraryLifecycle().setMainWindow(window);
    owner().playbackController().setMainWindowHidesTitlebar(PMMainWindowHidesTitlebar);
    // The window's moves, its closing and its losing the focus.
    QObject::connect(window, &PMMainWindow::frameChanged, this, &PMLibraryWindowController::mainWindowDidResize, Qt::UniqueConnection);
    QObject::connect(window, &PMMainWindow::closing, this, &PMLibraryWindowController::saveMainWindowFrame, Qt::UniqueConnection);
    QObject::connect(window, &PMMainWindow::deactivated, this, [this] {
        if (platform::UserDefaults::standard().boolForKey(prefs::keys::AutomaticallyHideAndShowSidebar))
            owner().hideSidebar(true, true, true);
    });
    // The outlets the controller's window code asks.
    setGroupView(window->groupView());
    setSearchField(window->searchField());
    setGroupScopeBar(window->scopeBar());
    setGroupViewListModeButton(window->groupViewListModeButton());
    setGroupViewPreviewModeButton(window->groupViewPreviewModeButton());
    setGroupViewCoverModeButton(window->groupViewCoverModeButton());
    setLibraryAddButton(window->libraryAddButton());
    setLibraryDeleteButton(window->libraryDeleteButton());
    QObject::connect(window->libraryAddButton(), &QAbstractButton::clicked, window, [this, window] { owner().addContainer(window->libraryAddButton()); });
    QObject::connect(window->libraryDeleteButton(), &QAbstractButton::clicked, window, [this] {
        if (const ArrayPtr items = owner().selectedLibraryItems(); items && !items->isEmpty() && owner().canDragOrDeleteItems(items, nullptr, nullptr))
            owner().deleteItems(items);
        else
            platform::beep();
    });
    setGroupBackButton(window->groupBackButton());
    setSmartGroupEditButton(window->smartGroupEditButton());
    setSmartGroupIncreaseRelativeDateCriteriaUnitsButton(window->smartGroupIncreaseRelativeDateCriteriaUnitsButton());
    setSmartGroupDecreaseRelativeDateCriteriaUnitsButton(window->smartGroupDecreaseRelativeDateCriteriaUnitsButton());
    setSearchMoreButton(window->searchMoreButton());
    // A click sends the action; a press held on it opens the menu of earlier selections.
    window->groupBackButton()->setAction(QStringLiteral("goBackToPreviouslySelectedContainers"));
    window->groupBackButton()->setDelegate(&backButtonMenuDelegate());
    // The tile size slider sends "changePreviewSize" itself around and during a drag; its
    // ends jump it to the smallest or largest tiles.
    setPreviewSizeSlider(window->previewSizeSlider());
    for (const bool large : {false, true})
        window->previewSizeSliderEnd(large)->sliderAction = [this](QSlider* s) { changePreviewSize(s); };
    owner().playbackController().setMainWindowPlayerContainer(window->playerContainerView());
    // The library window is a player window: the controller has its keys first.
    window->keyDownHandler = [this](QKeyEvent* event) { return owner().handleKeyDown(event, false); };
    // Playing in this window (no dedicated player window), full screen is the movie's
    // presentation, as in the player's own window.
    window->togglePresentationHandler = [this](QObject*) { owner().togglePresentation(); };
    window->isPresenting = [this] { return owner().playbackController().isPresenting(); };
    window->canTogglePresentation = [this] {
        return owner().playbackController().isPresenting() || owner().playbackController().currentMovieHasVideo();
    };
    window->searchFieldTextDidChange = [this, window] { owner().updateResultsForSearchField(window->searchField(), true); };
    window->ziruderButton()->setDelegate(&ziruderDelegate(owner()));
    QObject::connect(window->groupHeaderView(), &PMMainWindowHeaderView::scrollToTopOrBottomRequested, window,
                     [this] { owner().scrollToGroupTopOrBottom(); });
    window->groupHeaderView()->mouseDownActionBlock = [this, window](QMouseEvent* event) {
        // A double click in the header does what the setting asks of a double click on a
        // title bar, else scrolls the grid to its top or bottom.
        if (event->type() != QEvent::MouseButtonDblClick)
            return false;
        const QString action = PMMainWindowHidesTitlebar ? defaults().stringForKey(prefs::keys::AppleActionOnDoubleClick) : QString();
        if (action == QLatin1String("Minimize"))
            window->showMinimized();
        else if (action == QLatin1String("Maximize"))
            window->isMaximized() ? window->showNormal() : window->showMaximized();
        else
            owner().scrollToGroupTopOrBottom();
        return true;
    };
    QObject::connect(window->libraryListVisibilitySwitch(), &QAbstractButton::clicked, window, [this] { owner().toggleLibrary(nullptr); });
    window->groupStatusField()->setDelegate(&owner());
    window->groupView()->setAdjustsSpacingForGlass(PMMainWindow::usesGlass());
    // The mode buttons switch between the list and the grid of the shown container.
    QObject::connect(window->groupViewListModeButton(), &QAbstractButton::clicked, window,
                     [this, window] { changeGroupViewMode(window->groupViewListModeButton()); });
    QObject::connect(window->groupViewPreviewModeButton(), &QAbstractButton::clicked, window,
                     [this, window] { changeGroupViewMode(window->groupViewPreviewModeButton()); });
    QObject::connect(window->groupViewCoverModeButton(), &QAbstractButton::clicked, window,
                     [this, window] { changeGroupViewMode(window->groupViewCoverModeButton()); });

    // The window's own actions, unless something registered them first.
    const auto addAction = [this](const QString& name, std::function<void(QObject*)> run) {
        if (!owner().actions().contains(name))
            owner().actions().insert(name, std::move(run));
    };
    addAction(QStringLiteral("goBackToPreviouslySelectedContainers"), [this](QObject* sender) { owner().goBackToPreviouslySelectedContainers(sender); });
    addAction(QStringLiteral("toggleLibrary"), [this](QObject* sender) { owner().toggleLibrary(sender); });
    addAction(QStringLiteral("showInbox"), [this](QObject*) { owner().showInbox(); });
    addAction(QStringLiteral("changeSmartGroupRelativeDateCriteriaUnits"), [this](QObject* sender) { owner().changeSmartGroupRelativeDateCriteriaUnits(sender); });
    addAction(QStringLiteral("searchMore"), [this](QObject* sender) { owner().searchMore(sender); });
    addAction(QStringLiteral("clearGroupItemSelection"), [this](QObject*) {
        if (PMMainWindow* main = libraryWindow()) {
            main->groupView()->selectItems(Array::make(), true, false, false);
            owner().updateStatusFields();
        }
    });

    // Tiles of one fixed ratio (no scale to fit, computed ratio or per-item heights) offer
    // that ratio to the select-area tool.
    owner().playbackController().setFixedTileAspectRatio([]() -> std::optional<double> {
        if ((PMGroupView::currentLayout() & 11) != 0)
            return std::nullopt;
        return PMIsCoverDisplayMode ? 1.0 / PMGroupView::coverAspectRatio() : PMGroupView::previewAspectRatio();
    });
    // The sidebar's hiding, and what the view options need of the window.
    setHideSidebar([this](bool hide, bool user, bool tile) { owner().hideSidebar(hide, user, tile); });
    setScopeBarsFollowMainWindowDarkness(true);
    QObject::connect(&owner().libraryWindowController(), &PMLibraryWindowController::previewSizeNeedsTrim, &owner(), &PMMainController::trimPreviewSize, Qt::UniqueConnection);
    QObject::connect(&owner(), &PMMainController::statusFeedback, window, [window](const QString& text) {
        // A short note in the status line until the next status update.
        window->groupStatusField()->setStringValue(text);
    });
    // The grid's context menu is the menus' answer to the controller's request.
    QObject::connect(window->groupView(), &PMGroupView::contextMenuRequested, &owner(), &PMMainController::groupViewContextMenuRequested,
                     Qt::UniqueConnection);
    // Searches and sorts that compare pictures run again as the picture hashes arrive.
    if (!PMImageHashPassDidStoreHash())
        PMImageHashPassDidStoreHash() = [this](PMMovieRepresentationPrototype&) { imageHashDidArrive(); };
    installMainWindowDropAndMaintenanceCalls();
    installWindowActivationOrder();
    restoreMainWindowFrame();
    window->layoutNow();
    window->ziruderButton()->tileUsingLeftColumnAutoSaveName();
    if (defaults().boolForKey(prefs::keys::AutomaticallyHideAndShowSidebar))
        defaults().setBool(true, prefs::keys::HideLibrary);
    owner().hideSidebar(defaults().boolForKey(prefs::keys::HideLibrary), false, false);
    updateMainWindowButtons();
}

namespace {

// The library window's share of the upkeep: the progress sheet's text, bar and Cancel button
// (the rest goes on to the standard delegate).
class LibraryWindowMaintenance : public PMMaintenanceWindowRelay {
public:
    explicit LibraryWindowMaintenance(PMMainController& controller) : _controller(controller) {}

    void progressUpdate(const QString& text, int percent) override
    {
        QWidget* panel = _controller.libraryWindowController().progressPanel();
        if (!panel)
            return;
        if (auto* label = panel->findChild<QLabel*>(QStringLiteral("progressText")); label && !text.isEmpty())
            label->setText(text);
        if (auto* bar = panel->findChild<QProgressBar*>(QStringLiteral("progressBar"))) {
            if (percent < 0) {
                bar->setRange(0, 0);
            } else {
                bar->setRange(0, 100);
                bar->setValue(percent);
            }
        }
        // The work runs on the main thread: the sheet is drawn and its Cancel button
        // heard now and then (the sheet keeps the window itself from taking input).
        static QElapsedTimer lastPass;
        if (!lastPass.isValid() || lastPass.elapsed() > 50) {
            lastPass.restart();
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
    }

    bool progressCancelPressed() override
    {
        QWidget* panel = _controller.libraryWindowController().progressPanel();
        if (!panel)
            return false;
        auto* cancel = panel->findChild<QPushButton*>(QStringLiteral("progressCancelButton"));
        return cancel && cancel->isChecked();
    }

private:
    PMMainController& _controller;
};

} // namespace

// The window's shares of the earlier parts: the drag's sidebar, the buttons and the
// progress sheet of the drops and of the library's maintenance.
void PMLibraryWindowController::installMainWindowDropAndMaintenanceCalls()
{
    owner().importController().setDropWindow(std::make_shared<PMMainWindowDropWindow>(owner()));
    owner().libraryUpkeep().setMaintenanceWindowDelegate(std::make_shared<LibraryWindowMaintenance>(owner()));
}

// Window order: the windows in the order they were last active.
void PMLibraryWindowController::installWindowActivationOrder()
{
    static bool observing = false;
    if (!observing) {
        observing = true;
        QObject::connect(qApp, &QApplication::focusChanged, qApp, [this](QWidget*, QWidget* now) {
            if (now)
                noteWindowActivated(now->window());
        });
    }
    owner().libraryLifecycle().setOrderedWindowsOverride([this] {
        QList<QWidget*> windows;
        QWidget* active = QApplication::activeWindow();
        if (active && active->isVisible())
            windows.append(active);
        for (const QPointer<QWidget>& w : windowActivationOrder())
            if (w && w->isVisible() && !windows.contains(w.data()))
                windows.append(w.data());
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible() && !windows.contains(w))
                windows.append(w);
        return windows;
    });
}

namespace {

// The back button's menu: every earlier selection once, newest first, each choosing its
// containers again.
class BackButtonMenuDelegate final : public PMOptionalMenuButtonDelegate {
public:
    explicit BackButtonMenuDelegate(PMMainController& controller) : _controller(controller) {}
    QMenu* menuForOptionalMenuButton(PMOptionalMenuButton* button) override
    {
        PMMainController& c = _controller;
        const auto history = c.relevantSelectedContainerHistoryAsPreflightCheck(false);
        if (!history || history->isEmpty())
            return nullptr;
        if (!m_menu)
            m_menu = new QMenu(button);
        c.libraryWindowController().populateHistoryMenu(m_menu, *history);
        return m_menu;
    }

private:
    PMMainController& _controller;
    QPointer<QMenu> m_menu;
};

} // namespace

QString PMLibraryWindowController::historyMenuTitleForContainers(QList<PMLibraryContainerPtr> containers)
{
    if (containers.size() >= 2) {
        auto items = Array::make();
        for (const PMLibraryContainerPtr& container : containers)
            items->append(Value(container));
        PMSortLibraryItemsInPlace(items, QString(), false, nullptr);
        containers.clear();
        for (const Value& item : *items)
            if (PMLibraryContainerPtr container = PMContainerPtr(item))
                containers.append(container);
    }
    QStringList names;
    for (const PMLibraryContainerPtr& container : containers) {
        QString name = container->displayName();
        // A subdivision is told from its namesakes by the groups it lies in, down from the
        // smart group that made it: "2020 (By Year)".
        if (container->isSmartGroupSubdivision()) {
            QStringList path;
            if (const ArrayPtr ancestors = owner().ancestorsOfLibraryItem(Value(container))) // nearest first
                for (const Value& v : *ancestors) {
                    PMLibraryContainer* ancestor = PMContainer(v);
                    if (!ancestor)
                        break;
                    path.prepend(ancestor->displayName());
                    if (!ancestor->isSmartGroupSubdivision())
                        break;
                }
            if (!path.isEmpty())
                name += QStringLiteral(" (%1)").arg(path.join(QStringLiteral(": ")));
        }
        names << name;
    }
    const bool intersection = defaults().stringForKey(prefs::keys::ImplicitMultipleSelectionSearch) == QLatin1String("Intersection");
    return names.join(intersection ? QStringLiteral(" ∩ ") : QStringLiteral(" ∪ "));
}

void PMLibraryWindowController::populateHistoryMenu(QMenu* menu, const QList<QList<PMLibraryContainerPtr>>& history)
{
    menu->clear();
    for (const QList<PMLibraryContainerPtr>& containers : history) {
        if (containers.isEmpty())
            continue;
        QAction* item = menu->addAction(platform::escapedMenuTitle(historyMenuTitleForContainers(containers)));
        item->setIcon(containers.constFirst()->icon());
        QObject::connect(item, &QAction::triggered, menu, [this, containers] { owner().selectHistoryContainers(containers); });
    }
}

PMOptionalMenuButtonDelegate& PMLibraryWindowController::backButtonMenuDelegate()
{
    static BackButtonMenuDelegate delegate(owner());
    return delegate;
}

void PMLibraryWindowController::mainWindowDidResize()
{
    PMMainWindow* main = libraryWindow();
    if (!main || !main->isVisible())
        return;
    // The header's controls (shown or hidden with what the grid holds) set how narrow the
    // window may become.
    owner().updateMainWindowMinimumSizeAndLibraryListWidthConstraints();
    saveMainWindowFrame();
}

void PMLibraryWindowController::saveMainWindowFrame()
{
    PMMainWindow* main = libraryWindow();
    if (!main || !main->isVisible() || main->isFullScreen() || main->isMaximized() || main->isMinimized())
        return;
    // While a movie fills the window, its frame is the movie's: the library's own frame is
    // the one it had before, and comes back when the movie goes.
    if (QWidget* player = owner().playbackController().mainWindowPlayerContainer(); player && player->isVisibleTo(main))
        return;
    const QRect g = main->geometry();
    const QString text = QStringLiteral("%1 %2 %3 %4").arg(g.x()).arg(g.y()).arg(g.width()).arg(g.height());
    if (defaults().stringForKey(kFrameKey) != text)
        defaults().setObject(Value(text), kFrameKey);
}

void PMLibraryWindowController::restoreMainWindowFrame()
{
    PMMainWindow* main = libraryWindow();
    if (!main)
        return;
    setFrameAutosaveName(main, QStringLiteral("PMMPPlayerWindow"));
    const QStringList saved = defaults().stringForKey(kFrameKey).split(u' ', Qt::SkipEmptyParts);
    bool ok = saved.size() == 4;
    QRect frame;
    if (ok) {
        int numbers[4];
        for (int i = 0; i < 4 && ok; ++i)
            numbers[i] = saved[i].toInt(&ok);
        frame = QRect(numbers[0], numbers[1], numbers[2], numbers[3]);
    }
    // A frame from another screen arrangement is kept only where it can still be seen.
    bool visible = false;
    if (ok && frame.width() >= 200 && frame.height() >= 150)
        for (QScreen* screen : QGuiApplication::screens())
            if (screen->availableGeometry().intersected(frame).width() >= 100 && screen->availableGeometry().intersected(frame).height() >= 50)
                visible = true;
    if (visible) {
        main->setGeometry(frame);
        main->setProperty(kPMMainWindowFrameRestoredProperty, true);
        return;
    }
    // The first time: a good share of the screen, centred.
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        main->resize(std::min(1280, area.width() * 9 / 10), std::min(800, area.height() * 9 / 10));
    }
    centerOnce(main);
}
