// The info panel's and the preview panel's state: the panel, the movies it edits and steps
// through, what the user touched since it was prepared, the movies the preview panel shows,
// and how the selection's movies kept for the commands are held. The preview panel is a
// window of our own showing the playable movies of the selection; this part is its data
// source. The controller owns one part, made on first use
// (PMMainController::infoPanelController()).
#pragma once

#include "platform/Value.h"

#include <QtCore/QObject>
#include <QtCore/QPointer>

#include <memory>

class PMInfoPanel;
class PMMainController;
class PMQuickLookPanel;
class PMQuickLookPanelController;
class QKeyEvent;
class QMenu;
class QWidget;

class PMInfoPanelController : public QObject {
public:
    PMInfoPanelController(PMMainController& controller, QObject* parent = nullptr);
    ~PMInfoPanelController() override;

    // `PMInfoScopeRecord`: what a menu item carries to name the movies a command acts on,
    // {"Movies": [...], "Pool": [...] (optional)}.
    static platform::DictionaryPtr PMInfoScopeRecord(const platform::ArrayPtr& movies, const platform::ArrayPtr& pool);

    // ---- The info panel: opened on the movies a command acts on, applied in one go by OK or
    // by a step to another movie.
    QPointer<PMInfoPanel>& infoPanel() { return _infoPanel; }
    // The movies previous and next step through: only with one movie edited and at least
    // two movies in the pool.
    platform::ArrayPtr& infoMovieRepresentationsPool() { return _infoMovieRepresentationsPool; }
    // The originals of the edited movies, built when first asked for
    // (nonProxyInfoMovieRepresentations() below).
    platform::ArrayPtr& nonProxyInfoMovieRepresentationsCache() { return _nonProxyInfoMovieRepresentations; }
    // Set when the user leaves the renaming chapter after the panel was prepared on it.
    bool& infoSwitchedAwayFromRenaming() { return _infoSwitchedAwayFromRenaming; }
    // Set when the user changed the rating or its switch since the panel was prepared.
    bool& infoRatingTouched() { return _infoRatingTouched; }
    void setInfoRatingTouched(bool touched) { _infoRatingTouched = touched; }
    // The tag-value switches' action.
    void didTogglePropertyValue();
    // A key press in the info panel before its focused control; true when taken.
    bool handlePopertyEditorKeyDown(QKeyEvent* event, QWidget* window);

    // ---- The info panel's operations (src/ui/commands/PMMainController+InfoEditing.cpp)
    platform::ArrayPtr nonProxyInfoMovieRepresentations();
    // Whether the panel shows the renaming view (tab 1 of the single/multiple view).
    bool infoShowsRenamingView() const;
    bool loadInfoPanel();
    void prepareInfoWithChapter(int chapter, const platform::ArrayPtr& forMovieRepresentations, const platform::ArrayPtr& pool, bool renameRegardless);
    void prepareInfoRating();
    // Applies every edit of the panel, then updates the library.
    void absorbInfo();
    void infoStep(QObject* sender);
    void infoOK(QObject* sender);
    void infoCancel(QObject* sender);
    void infoChangeImage(QObject* sender);
    void infoChangeApplication(QObject* sender);
    void infoChangeBatchRenameAction(QObject* sender);
    void infoWillSelectChapter(int chapter);
    void infoSelectChapter(int chapter);
    // The batch-rename controls into the name batches' fields, and the results out.
    void readInfoBatchRenameFields();
    void showInfoBatchRenameResults();
    void installInfoPanelCommands();
    // The value pop-up of an info panel row, completed as it opens
    // (src/ui/commands/PMMainController+MenuValidation.cpp).
    bool populateInfoTagValueMenu(QMenu* menu);
    // A value switch of that menu changed.
    void toggleInfoTagValueFromSwitch(QObject* sender);

    // ---- The movies a command acts on: the selection's movies kept until the main queue's
    // next turn, whether they are sorted, and whether their drop is scheduled.
    platform::ArrayPtr& cachedInfoMovieRepresentations() { return _cachedInfoMovieRepresentations; }
    void setCachedInfoMovieRepresentations(const platform::ArrayPtr& movies) { _cachedInfoMovieRepresentations = movies; }
    bool& cachedInfoMovieRepresentationsAreSorted() { return _cachedInfoMovieRepresentationsAreSorted; }
    bool& cachedInfoMovieRepresentationsDropScheduled() { return _cachedInfoMovieRepresentationsDropScheduled; }
    // Whether the cached answer is what the grid shows, taken because nothing was selected.
    bool& cachedInfoMovieRepresentationsAreShownItems() { return _cachedInfoMovieRepresentationsAreShownItems; }

    // ---- The preview panel: what it shows (taken anew at each count request), whether an
    // update is on its way, and the panel's controller (PMMainController::quickLookPanelController()).
    platform::ArrayPtr& shownQuickLookMovieRepresentations() { return _quickLookMovieRepresentations; }
    bool& quickLookUpdateScheduled() { return _quickLookUpdateScheduled; }
    std::shared_ptr<PMQuickLookPanelController>& quickLookPanelControllerHolder() { return _quickLookPanelController; }
    // The panel's controller: made on first use, it answers the panel through this part.
    PMQuickLookPanelController* quickLookPanelController();
    // The selection's movies that can play, in order.
    platform::ArrayPtr quickLookMovieRepresentations();
    // Keeps the open panel at its screen's available area ("Always Zoom Quick Look").
    void zoomQuickLook();
    // Whether the context menu offers the panel for the movies, and whether they are the
    // movies the commands act on now (the item then carries none).
    bool quickLookOffersMovieRepresentations(const platform::ArrayPtr& movies);
    bool quickLookMovieRepresentationsAreCurrentItems(const platform::ArrayPtr& movies);
    // The panel's controller protocol.
    bool acceptsPreviewPanelControl(PMQuickLookPanel* panel);
    void beginPreviewPanelControl(PMQuickLookPanel* panel);
    void endPreviewPanelControl(PMQuickLookPanel* panel);
    qsizetype numberOfPreviewItemsInPreviewPanel(PMQuickLookPanel* panel);
    platform::Value previewPanel(PMQuickLookPanel* panel, qsizetype previewItemAtIndex);
    bool previewPanel(PMQuickLookPanel* panel, QKeyEvent* handleEvent);
    // A fresh process keeps no movies for the commands.
    void resetForTesting();

private:
    PMMainController& c;
    QPointer<PMInfoPanel> _infoPanel;
    platform::ArrayPtr _infoMovieRepresentationsPool;
    platform::ArrayPtr _nonProxyInfoMovieRepresentations;
    bool _infoSwitchedAwayFromRenaming = false;
    bool _infoRatingTouched = false;
    bool _cachedInfoMovieRepresentationsAreSorted = false;
    bool _cachedInfoMovieRepresentationsDropScheduled = false;
    bool _cachedInfoMovieRepresentationsAreShownItems = false;
    platform::ArrayPtr _quickLookMovieRepresentations;
    bool _quickLookUpdateScheduled = false;
    std::shared_ptr<PMQuickLookPanelController> _quickLookPanelController;
    // The selection's movies, kept until the main queue's next turn.
    platform::ArrayPtr _cachedInfoMovieRepresentations;
};
