// The status lines of the library window and the player window, the header's buttons and
// the progress of long operations (the status field's bar and the progress sheet).
#include "library/model/PMMainController.h"
#include "library/maintenance/PMListAppearance.h"
#include "library/maintenance/PMImportController.h"
#include "library/maintenance/PMLibraryLifecycle.h"

#include "foundation/NSString+PMHelpManager.h"
#include "library/model/PMLibraryContainer.h"
#include "library/model/PMLibraryItemArrays.h"
#include "library/model/PMMovieRepresentation.h"
#include "foundation/PMSettingsKeys.h"
#include "platform/UserDefaults.h"
#include "playback/PMPlayerWindows.h"
#include "ui/library_window/PMGroupView.h"
#include "ui/library_window/PMGroupTableView.h"
#include "ui/library_window/PMInterfaceRefresh.h"
#include "ui/library_window/PMLibraryWindowController.h"
#include "ui/library_window/PMMainWindow.h"
#include "ui/kit/NSMenu+PMExtensions.h"
#include "ui/library_window/PMToolbarButtons.h"
#include "playback/PMPlaybackController.h"
#include "library/model/PMLibraryWindowState.h"
#include "ui/library_window/StatusLineInternal.h"

#include <QtCore/QFileInfo>
#include <QtCore/QLocale>
#include <QtGui/QStandardItemModel>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QDialog>
#include <QtWidgets/QMenu>
#include <QtWidgets/QLabel>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

using platform::Array;
using platform::ArrayPtr;
using platform::Value;
using namespace statusLineInternal;

namespace {

// Where a status goes: the header of the library window, or a window's status field.
struct StatusTarget {
    // updateStatusForWindow sets at most one of header and field and returns early if neither
    // applies. The describing functions below test header first and fall back to field.
    PMMainWindow* header = nullptr; // the header form
    PMLinkTextField* field = nullptr;
    // Left null when a movie is given, when library files are selected, or when the status covers
    // several containers. Only the header form receives it, together with forSelection.
    PMLibraryContainerPtr container;
    bool forSelection = false;

    // Clears the text, link and tool tip but still hands the header its container and
    // forSelection, so an empty status keeps the context it belongs to. With neither target set it
    // does nothing.
    void empty() const
    {
        if (header)
            header->setStatus(QString(), container, forSelection, QVariant(), QString(), false);
        else if (field)
            field->setStringValue(QString(), QVariant(), QString());
    }
};

struct MovieStatus {
    QString text;
    QVariant link;
    QString toolTip;
};

// A movie record as the status line shows it (step 7 of the rules).
void describeMovie(PMMainController& c, const StatusTarget& target, const Value& movie, const ArrayPtr& list, bool canClear)
{
    // Accepts any value: one that holds no movie record clears the target, so a stale title does
    // not stay behind.
    PMMovieRepresentationPrototype* record = PMMovie(movie);
    if (!record) {
        target.empty();
        return;
    }
    // The link prefers the file path, then the URL string, and stays an invalid QVariant when the
    // record has neither.
    QVariant link;
    const QString path = record->path();
    if (!path.isEmpty())
        link = path;
    else if (!record->URLString().isEmpty())
        link = record->URLString();
    // With no path, the location text is the variant prefixed by the display name, since there is
    // no file name to tell the movie by. A missing file keeps its location text and loses only its
    // link.
    QString location = path.isEmpty() ? record->readableLocationPrefixedByDisplayNameIfDifferent() : record->readableLocation();
    if (record->isMissing())
        link = QVariant();
    // Replaces only the text that is displayed, for example "Macintosh HD", arrow, "Movies",
    // arrow, "a.mp4". The link worked out above is left untouched.
    if (defaults().boolForKey(prefs::keys::ShowDummyPathLinks))
        location = QStringLiteral("Macintosh HD %1 Movies %1 %2").arg(rightTriangleArrowString(), QFileInfo(path).fileName());
    const QString name = record->displayName();
    if (target.header) {
        // The duration and size suffix is computed from an array, so a lone movie passed without a
        // list is wrapped in one. A caller's list is used as it is.
        ArrayPtr items = list;
        if (!items) {
            items = Array::make();
            items->append(movie);
        }
        // The last argument is the length of the bare name, which tells the header where the name
        // ends and the duration and size suffix begins.
        target.header->setStatus(name + spacedParanthesizedDurationAndMovieFileSizeDescription(*items), target.container, target.forSelection,
                                 link, location, canClear, name.size());
        return;
    }
    if (!target.field)
        return;
    // From 1 upwards the field shows the name with the location as tool tip. Below that it shows
    // the location itself, and the tool tip says what a click is for.
    if (defaults().integerForKey(prefs::keys::PathLinkDisplayMode) >= 1)
        target.field->setStringValue(name, link, location);
    else
        target.field->setStringValue(location, link, QObject::tr("Show in Folder"));
    Q_UNUSED(c);
}

// "N files"; for a search that reaches online services, out of their overall count, with
// the online matches beyond the shown files in front.
QString fileCountText(qsizetype files, const platform::DictionaryPtr& search)
{
    QString fileText = files == 1 ? QObject::tr("1 file") : QObject::tr("%1 files").arg(QLocale().toString(qlonglong(files)));
    if (search) {
        // Both counts read as 0 when their keys are absent, so a search without online results
        // keeps the plain "N files" text.
        const qint64 overall = search->value(QStringLiteral("YouTube Overall Count")).toLongLong()
            + search->value(QStringLiteral("Vimeo Overall Count")).toLongLong();
        if (overall > 0) {
            qint64 matches = 0;
            for (const char* key : {"YouTube Matches", "Vimeo Matches"}) {
                const ArrayPtr m = search->value(QString::fromLatin1(key)).array();
                matches += m ? m->count() : 0;
            }
            // Matches beyond the shown files are taken out of the overall count and put in front
            // instead. With 50 files, 60 matches and 1000 overall, extra is 10 and total 990,
            // giving "[10+] 50 of 990 files". The clamp to 0 covers more files than matches, as
            // when local files are shown too.
            const qint64 extra = std::max<qint64>(0, matches - files);
            const qint64 total = overall - extra;
            // "X of Y" appears only if Y is really larger. With 5 files, 5 matches and 5 overall,
            // the text remains "5 files".
            if (total > files)
                fileText = QObject::tr("%1 of %2 files").arg(QLocale().toString(qlonglong(files)), QLocale().toString(qlonglong(total)));
            if (extra >= 1)
                fileText = QStringLiteral("[%1+] %2").arg(extra).arg(fileText);
        }
    }
    return fileText;
}

// The status of a selection in the shown group: its movie alone, or how many of the
// files are selected and what they hold.
void describeSelection(PMMainController& c, const StatusTarget& target, ArrayPtr selection, qsizetype files, qsizetype subgroups)
{
    const bool header = target.header != nullptr;
    // Counted before the selection may be replaced by the movies inside it, so n is the number of
    // chosen items.
    const qsizetype n = selection->count();
    // A single chosen movie is described in full, with its link. In the header a setting can turn
    // this off; the movie then gets only its name and the suffix from the code below, without a
    // link.
    if (n == 1 && PMMovie(selection->at(0)) && !(header && defaults().boolForKey(prefs::keys::AlwaysCancelSelectionViaMainWindowStatus))) {
        describeMovie(c, target, selection->at(0), selection, header);
        return;
    }
    // With subgroups on display the selection can hold groups, so it is resolved to the distinct
    // movies it stands for before durations and sizes are summed. A selection of groups without
    // movies clears the status.
    if (subgroups > 0) {
        selection = c.uniqueMovieRepresentationsFromItems(selection, {}, false, false, true);
        if (!selection || selection->isEmpty()) {
            target.empty();
            return;
        }
    }
    QString text;
    PMMovieRepresentationPrototype* only = selection->count() == 1 ? PMMovie(selection->at(0)) : nullptr;
    if (only && header)
        text = only->displayName();
    else
        text = QObject::tr("%1 of %2 files selected").arg(QLocale().toString(qlonglong(n)), QLocale().toString(qlonglong(files)));
    text += spacedParanthesizedDurationAndMovieFileSizeDescription(*selection);
    // The header is told that this status can be cleared, because it describes a selection. The
    // statuses written with nothing selected pass false here.
    if (header)
        target.header->setStatus(text, target.container, target.forSelection, QVariant(), QString(), true);
    else
        target.field->setStringValue(text, QVariant(), QString());
}

} // namespace

// The status lines of the library window and the player window (the hook hears of
// each update too).
void PMMainController::updateStatusFields()
{
    // While a hold is active the whole update is dropped, including the hook, the signal and the
    // preview panel. Nothing is queued here, so an update has to be requested again after the
    // hold.
    if (PMStatusFieldsHold::holdsUpdate())
        return;
    // Runs before the main window test, so the hook hears of updates even when there is no main
    // window to write to.
    libraryWindowController().statusFieldsDidUpdate();
    if (libraryLifecycle().mainWindow()) {
        if (!defaults().boolForKey(prefs::keys::SingleWindowMode)) {
            // With separate windows the main window gets a null movie and so describes its group
            // or selection, while the player window describes the playing movie.
            updateStatusForWindow(libraryLifecycle().mainWindow(), Value());
            if (!playbackController().currentMovieRepresentation().isNull() && playbackController().dedicatedPlayerWindow())
                updateStatusForWindow(playbackController().dedicatedPlayerWindow(), playbackController().currentMovieRepresentation());
        } else {
            // In single window mode the one status line shows the current movie. When nothing is
            // current the value is null and the line falls back to the group or selection.
            updateStatusForWindow(libraryLifecycle().mainWindow(), playbackController().currentMovieRepresentation());
        }
    }
    Q_EMIT statusFieldsUpdated();
    // The preview panel follows the selection.
    updateQuickLook();
}

namespace {

// What a grid's status line counts when no tile is chosen: every movie below the shown
// group (`wholeGroup`), or the movies of its tiles; `hidden`, the subgroups are not counted.
struct GridCounting {
    bool flattened = false;
    bool hidden = false;
    bool wholeGroup = false;
};

// Shared by sumGridStatusAhead and updateStatusForWindow, so that the sums started early are for
// the same movies the status line later counts. A change to the rules belongs here, not in either
// caller.
GridCounting gridCounting(PMLibraryContainer& parent, bool searching, bool combined)
{
    platform::UserDefaults& d = defaults();
    GridCounting counting;
    // Hiding applies everywhere unless it is limited to flattened groups. In the limited case the
    // parent decides: "Flattened" sets flattened, otherwise "Flattened Non-Others" sets hidden. A
    // search skips that test and leaves both false.
    counting.hidden = d.boolForKey(prefs::keys::HideSubgroupsInPreviewMode) && !d.boolForKey(prefs::keys::HideSubgroupsInPreviewModeFlattenedOnly);
    if (d.boolForKey(prefs::keys::HideSubgroupsInPreviewMode) && d.boolForKey(prefs::keys::HideSubgroupsInPreviewModeFlattenedOnly) && !searching) {
        if (parent.value(QStringLiteral("Flattened")).toBool())
            counting.flattened = true;
        else
            counting.hidden = parent.value(QStringLiteral("Flattened Non-Others")).toBool();
    }
    // The deep count holds only for a plain group shown with its subgroups. A search, a
    // combination of containers, hidden subgroups or the top-level-only setting count just the
    // movies that have tiles.
    counting.wholeGroup = !counting.flattened && !searching && !combined && !counting.hidden
                          && !d.boolForKey(prefs::keys::OnlyCountTopLevelChildrenInPreviewMode);
    return counting;
}

// The container whose query tells whether the window shows a search: the search's
// reference, else the shown group.
PMLibraryContainerPtr statusReference(const PMLibraryWindowController& window, const PMLibraryContainerPtr& parent)
{
    // A search can refer to a container other than the shown one, and its query is what decides.
    // The result is null only if both are null.
    const PMLibraryContainerPtr& reference = window.groupItemsParentOrSearchReferenceContainer();
    return reference ? reference : parent;
}

} // namespace

// Starts the duration and size sums for a whole group before the status line asks for them. It
// returns without work whenever the status line would describe something else: no group, a
// selection to be restored, or a search.
void PMMainController::sumGridStatusAhead()
{
    const PMLibraryContainerPtr& parent = libraryWindowState().groupItemsParent();
    if (!parent)
        return;
    // Tiles chosen before the refresh are chosen again after it: the status line tells
    // of them, not of the whole group.
    const PMLibraryWindowController& window = libraryWindowController();
    // Frozen selections are the tiles set aside during a refresh. Only a non-empty group selection
    // matters, since an empty one leads back to the whole-group count.
    if (window.selectionFreezeLevel() > 0 && window.frozenSelections().group && !window.frozenSelections().group->isEmpty())
        return;
    // (A search's matches start their own sums when they are made.)
    if (!statusReference(window, parent)->query().trimmed().isEmpty())
        return;
    // Searching is passed as false because a non-blank query has already returned above.
    if (gridCounting(*parent, false, multipleSelectionLibraryItems() != nullptr).wholeGroup)
        PMSumDurationsAndSizesAhead(parent->allNonProxyMovieChildren());
}

// Shows the container in the grid until the interface refresh does it.
void PMMainController::updateStatusForWindow(QWidget* window, const Value& movie)
{
    // Works through numbered steps, and the first that applies writes the status and returns. A
    // given movie comes first, then a hidden group, then a selection, and last the plain counts.
    PMMainWindow* main = libraryWindow();
    StatusTarget target;
    if (PMMainWindowHidesTitlebar && main && window == main)
        target.header = main;
    else if (auto* player = qobject_cast<PMPlayerWindow*>(window))
        target.field = player->statusField();
    // From here on one target is certain to exist, which lets the later branches use target.field
    // without a test whenever header is null.
    if (!target.header && !target.field)
        return;

    // 1. The status container.
    if (!movie.isNull() || libraryWindowState().selectedLibraryFileCount() > 0) {
    } else if (libraryWindowState().selectedLibraryContainerCount() == 1) {
        // With exactly one container selected, the shown group stands for it. None or several
        // selected containers have no single one to name, so forSelection is set instead.
        target.container = libraryWindowState().groupItemsParent();
    } else {
        target.forSelection = true;
    }

    // 2. A given movie.
    if (!movie.isNull()) {
        describeMovie(*this, target, movie, nullptr, false);
        return;
    }
    // 3. The group is not shown.
    PMGroupView* grid = main ? main->groupView() : nullptr;
    // isVisibleTo asks whether the widget would be visible if the main window were, so a hidden or
    // not yet shown window does not count as having no group.
    const bool listShown = main && main->groupList() && main->groupList()->isVisibleTo(main);
    if (!grid || !(grid->isVisibleTo(main) || listShown) || !libraryWindowState().groupItemsParent()) {
        // Without a visible group the sidebar selection is the only thing left to describe, and
        // only if it is exactly one movie. The kept copy is read, not the list widget.
        if (isSidebarAccessible() && libraryLifecycle().keptSelectedLibraryItems() && libraryLifecycle().keptSelectedLibraryItems()->count() == 1 && PMMovie(libraryLifecycle().keptSelectedLibraryItems()->at(0)))
            describeMovie(*this, target, libraryLifecycle().keptSelectedLibraryItems()->at(0), nullptr, false);
        else
            target.empty();
        return;
    }
    // 4. Counts.
    const PMLibraryContainerPtr& parent = libraryWindowState().groupItemsParent();
    const PMLibraryContainerPtr reference = statusReference(libraryWindowController(), parent);
    // A query of blanks only is no search, the same test sumGridStatusAhead applies.
    const bool searching = !reference->query().trimmed().isEmpty();
    const platform::DictionaryPtr search = reference->value(QStringLiteral("Search")).dictionary();
    // (Asking for the cached results last: only a search has them.)
    if (searching && (target.container || target.forSelection) && defaults().stringForKey(prefs::keys::GroupSearchScope) == QLatin1String("[All]")
        && reference->cachedSortedChildrenForCurrentQuery()) {
        // Results from the "[All]" scope are not confined to the selected container, so the status
        // is detached from it.
        target.container = nullptr;
        target.forSelection = false;
    }
    // The button's checked state alone is not enough: it may remain checked while hidden, and then
    // the grid is what counts.
    const bool listMode = main->groupViewListModeButton()->isChecked() && !main->groupViewListModeButton()->isHidden();
    // Several chosen containers show their union or intersection, not the first one's
    // content: what is shown is what counts.
    const bool combined = multipleSelectionLibraryItems() != nullptr;
    // What counts: an array of the content, or the movies of the tiles (by address: an
    // array of values for tens of thousands of tiles is made and let go on every refresh).
    ArrayPtr shown = Array::make();
    std::vector<PMMovieRepresentationPrototype*> tileMovies;
    bool countsTiles = false;
    qsizetype files = 0, subgroups = 0;
    ArrayPtr selection;
    if (listMode) {
        shown = libraryWindowState().groupMovieItems() ? libraryWindowState().groupMovieItems() : Array::make();
        files = shown->count();
        selection = selectedGroupListItems();
    } else {
        // The movies of the tiles, gathered only where they are what counts.
        const auto gatherTileMovies = [&] {
            // Records that tileMovies, not shown, holds the counted movies. The text below picks
            // its duration and size source by this flag, so both must be set together.
            countsTiles = true;
            tileMovies.reserve(grid->movieProxies().size());
            for (const PMGroupViewItemProxyPtr& proxy : grid->movieProxies())
                tileMovies.push_back(PMMovie(proxy->representedItem));
            files = qsizetype(tileMovies.size());
        };
        const qsizetype subgroupItems = qsizetype(grid->groupProxies().size());
        const GridCounting counting = gridCounting(*parent, searching, combined);
        const bool hidden = counting.hidden;
        if (counting.flattened) {
            gatherTileMovies();
            subgroups = 0;
        } else if (counting.wholeGroup) {
            // Includes movies in nested groups, so files can be larger than the number of movie
            // tiles. A group with 2 movie tiles and a subgroup holding 10 others counts 12 files.
            shown = parent->allNonProxyMovieChildren();
            if (!shown)
                shown = Array::make();
            files = shown->count();
            subgroups = subgroupItems;
        } else {
            gatherTileMovies();
            // A count of 0 has two effects: no subgroup text is written, and describeSelection
            // does not resolve groups into movies.
            subgroups = hidden ? 0 : subgroupItems;
        }
        selection = grid->selectedItems();
    }
    const bool header = target.header != nullptr;
    // 5. A selection.
    if (selection && !selection->isEmpty()) {
        describeSelection(*this, target, selection, files, subgroups);
        return;
    }
    // 6. Nothing selected.
    QString text;
    // While the search runs the counts are still changing, so dots stand in for them. A selection
    // has already been handled and is described even then.
    if (search && search->value(QStringLiteral("Searching")).toBool()) {
        text = QStringLiteral("•••");
    } else if (parent || files != 1 || subgroups > 0) {
        QString fileText;
        // An empty group reads "0 files", while a group holding only subgroups leaves the file
        // part out and shows just their number.
        if (files > 0 || subgroups == 0) {
            fileText = fileCountText(files, search);
            fileText += countsTiles ? spacedParanthesizedDurationAndMovieFileSizeDescription(tileMovies)
                                    : spacedParanthesizedDurationAndMovieFileSizeDescription(*shown);
        }
        QString subgroupText;
        // Blended previews leave out the subgroup count unless it would be the only text.
        if (subgroups > 0 && (!PMListAppearance::blendsSubgroupPreviews() || fileText.isEmpty())) {
            if (searching)
                subgroupText = subgroups == 1 ? QObject::tr("1 group") : QObject::tr("%1 groups").arg(QLocale().toString(qlonglong(subgroups)));
            else
                subgroupText = subgroups == 1 ? QObject::tr("1 subgroup") : QObject::tr("%1 subgroups").arg(QLocale().toString(qlonglong(subgroups)));
        }
        // The setting orders the two parts: 1 gives "12 files · 3 subgroups", other values "3
        // subgroups · 12 files", with the duration and size suffix staying next to the files.
        if (!fileText.isEmpty() && !subgroupText.isEmpty())
            text = defaults().integerForKey(prefs::keys::SubgroupPreviewsPosition) == 1 ? QStringLiteral("%1 · %2").arg(fileText, subgroupText)
                                                                                                : QStringLiteral("%1 · %2").arg(subgroupText, fileText);
        else
            text = fileText.isEmpty() ? subgroupText : fileText;
    } else {
        describeMovie(*this, target, countsTiles ? grid->movieProxies().front()->representedItem : shown->at(0), nullptr, false);
        return;
    }
    if (header)
        target.header->setStatus(text, target.container, target.forSelection, QVariant(), QString(), false);
    else
        target.field->setStringValue(text, QVariant(), QString());
}

// A negative fraction means no progress to show: it hides the footer's bar.
void PMMainController::setStatusProgress(double fraction)
{
    PMMainWindow* main = libraryWindow();
    if (!main)
        return;
    // The footer's bar where the footer is kept; the header's status field otherwise.
    if (QProgressBar* bar = main->statusProgressIndicator()) {
        // Clamped to between 1% and 100%, so a start at 0 already shows a sliver. With a maximum
        // of 100, 0 gives 1 and 0.5 gives 50.
        bar->setValue(int(std::lround(std::max(0.01, std::min(1.0, fraction)) * bar->maximum())));
        bar->setVisible(fraction >= 0);
        return;
    }
    // The fraction is passed on unclamped, so the field itself receives negative values and those
    // above 1.
    main->groupStatusField()->setProgressFraction(fraction);
}

void PMMainController::showProgressSheetWithStatus(const QString& status, bool isIndeterminate, QWidget* forWindow, bool mayCancel)
{
    // A panel already on screen is left exactly as it is, status text included. Another
    // operation's text appears only after the panel has been hidden.
    if (libraryWindowController().progressPanel() && libraryWindowController().progressPanel()->isVisible())
        return;
    if (!libraryWindowController().progressPanel()) {
        auto* panel = new QDialog(forWindow ? forWindow : mainWindow());
        panel->setWindowTitle(QObject::tr("Progress"));
        panel->setWindowModality(Qt::WindowModal);
        auto* layout = new QVBoxLayout(panel);
        auto* text = new QLabel(panel);
        // The object names are the only tie between the widgets made here and the findChild calls
        // below, whose results are used without a null test. Rename them in both places.
        text->setObjectName(QStringLiteral("progressText"));
        text->setMinimumWidth(360);
        text->setWordWrap(true);
        auto* bar = new QProgressBar(panel);
        bar->setObjectName(QStringLiteral("progressBar"));
        auto* cancel = new QPushButton(QObject::tr("Cancel"), panel);
        cancel->setObjectName(QStringLiteral("progressCancelButton"));
        // Being checkable, the button keeps a click as its checked state. The state is cleared at
        // each new showing, so an earlier cancel does not carry over to the next operation.
        cancel->setCheckable(true);
        layout->addWidget(text);
        layout->addWidget(bar);
        layout->addWidget(cancel, 0, Qt::AlignRight);
        libraryWindowController().setProgressPanel(panel);
    }
    auto* text = libraryWindowController().progressPanel()->findChild<QLabel*>(QStringLiteral("progressText"));
    auto* bar = libraryWindowController().progressPanel()->findChild<QProgressBar*>(QStringLiteral("progressBar"));
    auto* cancel = libraryWindowController().progressPanel()->findChild<QPushButton*>(QStringLiteral("progressCancelButton"));
    text->setText(status);
    // A range of 0 to 0 makes QProgressBar show a busy indicator; otherwise values run from 0 to
    // 100.
    bar->setRange(0, isIndeterminate ? 0 : 100);
    bar->setValue(0);
    cancel->setChecked(false);
    cancel->setHidden(!mayCancel);
    cancel->setEnabled(mayCancel);
    // The window beneath is brought up first, so that the window-modal panel has a visible window
    // to belong to.
    if (!forWindow || forWindow == libraryLifecycle().mainWindow())
        showMainWindowIfNotVisible();
    else if (!forWindow->isVisible())
        forWindow->show();
    // show() returns at once, so the caller goes on with its work while the panel is open.
    libraryWindowController().progressPanel()->show();
}

// The import controller's sheet takes precedence, and one call hides at most one of the two. The
// panel is hidden, not deleted, and showProgressSheetWithStatus uses it again.
void PMMainController::hideProgressSheetIfVisible()
{
    if (importController().progressSheetIsVisible())
        importController().hideProgressSheet();
    else if (libraryWindowController().progressPanel() && libraryWindowController().progressPanel()->isVisible())
        libraryWindowController().progressPanel()->hide();
}

namespace {

// Walks the containers depth first and adds an entry for each possible target. A null list ends
// the recursion, and a smart group is skipped together with everything below it.
void addDownloadsContainers(PMMainController& c, const ArrayPtr& items, QMenu* menu, const QString& prefix, bool topLevel)
{
    if (!items)
        return;
    const PMLibraryContainerPtr library = c.sourceStorage();
    const PMLibraryContainerPtr temporary = c.temporaryStorage();
    for (const Value& v : *items) {
        const PMLibraryContainerPtr container = PMContainerPtr(v);
        if (!container || container->isSmartGroup())
            continue;
        if (container == library) {
            addSeparatorIfNecessary(menu);
            // The library's name is a disabled heading without data, so it cannot be chosen. Its
            // children are not walked from here; only those of its section are.
            QAction* header = addNonActionItemWithTitle(menu, container->displayName());
            header->setEnabled(false);
            // The library's own section is where downloads go by default: it is offered
            // itself, before its folders, so that the default can show as chosen.
            if (const PMLibraryContainerPtr section = c.pellisSourceStorageSection()) {
                QAction* item = addNonActionItemWithTitle(menu, section->displayName());
                item->setIcon(section->icon());
                item->setData(section->uniqueLibraryID());
                addDownloadsContainers(c, section->sortedGroupChildren(), menu, QString(), false);
            }
            continue;
        }
        // Unlike the library, the temporary storage is itself a choice and carries its ID. Its
        // children start with an empty prefix, so their titles do not repeat its name.
        if (container == temporary) {
            addSeparatorIfNecessary(menu);
            QAction* item = addNonActionItemWithTitle(menu, container->displayName());
            item->setData(container->uniqueLibraryID());
            addDownloadsContainers(c, container->sortedGroupChildren(), menu, QString(), false);
            continue;
        }
        // At the top level only the library and the temporary storage lead to entries; other
        // containers there are passed over with their contents.
        if (topLevel)
            continue;
        // The title doubles as the prefix for the next level, so a folder "Old" inside "Films"
        // reads "Films", arrow, "Old", and equal names in different folders can be told apart.
        const QString title = prefix.isEmpty() ? container->displayName() : prefix + spacedRightTriangleArrowString() + container->displayName();
        QAction* item = addNonActionItemWithTitle(menu, title);
        item->setIcon(container->icon());
        item->setData(container->uniqueLibraryID());
        addDownloadsContainers(c, container->sortedGroupChildren(), menu, title, false);
    }
}

} // namespace

void PMMainController::addPossibleDownloadsContainers(const ArrayPtr& items, QMenu* toMenu, const QString& readableBasePath)
{
    // The library's top-level list gets the restricted treatment. For other lists each plain
    // container is offered, with the base path in front of its title.
    addDownloadsContainers(*this, items, toMenu, readableBasePath, items == libraryIndex().library());
}

// The pop-up that chooses the downloads container (where a window has one) and its
// menu of the library's plain containers.
void PMMainController::updateDownloadsContainerSelector()
{
    QComboBox* selector = libraryWindowController().downloadsContainerSelector();
    if (!selector)
        return;
    // The menu is only a scratch list: its actions are copied into the combo box, and it goes away
    // when the method returns.
    QMenu menu;
    addPossibleDownloadsContainers(libraryIndex().library(), &menu, QString());
    // Clearing, filling and choosing would each emit index changes, which listeners could not tell
    // from a choice by the user.
    const QSignalBlocker blocker(selector);
    selector->clear();
    const PMLibraryContainerPtr current = downloadsContainer();
    const QString currentID = current ? current->uniqueLibraryID() : QString();
    for (QAction* action : menu.actions()) {
        if (action->isSeparator()) {
            selector->insertSeparator(selector->count());
            continue;
        }
        selector->addItem(action->icon(), action->text(), action->data());
        // A combo box entry has no enabled flag of its own, so the heading's disabled state is
        // carried over through the item model. The cast guards against a selector using another
        // kind of model.
        if (!action->isEnabled())
            if (auto* model = qobject_cast<QStandardItemModel*>(selector->model()))
                if (QStandardItem* item = model->item(selector->count() - 1))
                    item->setEnabled(false);
        // The test for an empty ID matters because headings have no data and read as an empty
        // string: without it, having no current container would select a heading.
        if (!currentID.isEmpty() && action->data().toString() == currentID)
            selector->setCurrentIndex(selector->count() - 1);
    }
}
