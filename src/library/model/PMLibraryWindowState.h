// What the library layer keeps of the library window: the shown group's container, rows and
// direction (what the grid and the list show, which drops and commands act on), the counts of the accepted source-list
// selection (the search scope asks them), the containers selected before (a library load
// forgets them), the list's column reset (a change of library asks for it) and whether the
// progress sheet may be cancelled (the maintenance that shows it says so). The window fills
// and reads this state; the controller owns one part, made on first use
// (PMMainController::libraryWindowState()).
#pragma once

#include "library/model/PMLibraryContainer.h"
#include "platform/Value.h"

#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QSet>
#include <QtCore/QString>
#include <QtCore/QtGlobal>

#include <functional>
#include <utility>

// An entry of the container history: the IDs of the containers selected together and when
// the refresh recorded them (seconds of the event clock).
struct PMContainerHistoryEntry {
    QSet<QString> IDs;
    double date = 0;
};

class PMLibraryWindowState : public QObject {
public:
    explicit PMLibraryWindowState(QObject* parent = nullptr);
    ~PMLibraryWindowState() override;

    // The container shown in the grid and the list, the list's rows (the movies of what it
    // shows, in display order) and the list's direction; the window's refresh sets them,
    // and a drop on the list is placed against them.
    const PMLibraryContainerPtr& groupItemsParent() const { return _groupItemsParent; }
    void setGroupItemsParent(PMLibraryContainerPtr container) { _groupItemsParent = std::move(container); }
    const platform::ArrayPtr& groupMovieItems() const { return _groupMovieItems; }
    void setGroupMovieItems(platform::ArrayPtr items) { _groupMovieItems = std::move(items); }
    // Puts the items in place of the rows and answers those it had.
    platform::ArrayPtr exchangeGroupMovieItems(platform::ArrayPtr items) { return std::exchange(_groupMovieItems, std::move(items)); }
    bool groupListSortsDescending() const { return _groupListSortsDescending; }
    void setGroupListSortsDescending(bool descending) { _groupListSortsDescending = descending; }
    // The shown content split: its movies appended to the rows, the rest (groups) to
    // `subgroups`. When the content split as `formerMovies` and `formerSubgroups` (what
    // was shown before), the rows become `formerMovies` itself.
    void appendGroupContent(const platform::Array& items, platform::Array& subgroups, const platform::ArrayPtr& formerMovies,
                            const platform::Array& formerSubgroups);
    // Tests: nothing shown, no rows, ascending.
    void resetShownGroupForTesting();

    // The counts of the accepted library selection (set by `correctLibrarySelection`).
    qsizetype selectedLibraryContainerCount() const { return _numberOfSelectedLibraryContainers; }
    void setSelectedLibraryContainerCount(qsizetype count) { _numberOfSelectedLibraryContainers = count; }
    qsizetype selectedLibraryFileCount() const { return _numberOfSelectedLibraryFiles; }
    void setSelectedLibraryFileCount(qsizetype count) { _numberOfSelectedLibraryFiles = count; }

    // The container history: the heap of recent selections and the history the back button
    // goes through, newest first.
    QList<PMContainerHistoryEntry>& selectedContainerHeap() { return _selectedContainerHeap; }
    const QList<PMContainerHistoryEntry>& selectedContainerHeap() const { return _selectedContainerHeap; }
    void clearSelectedContainerHeap() { _selectedContainerHeap.clear(); }
    QList<PMContainerHistoryEntry>& selectedContainerHistory() { return _selectedContainerHistory; }
    const QList<PMContainerHistoryEntry>& selectedContainerHistory() const { return _selectedContainerHistory; }
    void clearSelectedContainerHistory() { _selectedContainerHistory.clear(); }

    // The list's column set is read again from the settings at the next refresh (after a
    // change of library; the list installs it).
    const std::function<void()>& invalidateGroupListTableColumnsHandler() const { return _invalidateGroupListTableColumns; }
    void setInvalidateGroupListTableColumnsHandler(std::function<void()> handler) { _invalidateGroupListTableColumns = std::move(handler); }

    // The source list's selected items, as the window has them now (installed with the
    // library's services; none: no selection).
    const std::function<platform::ArrayPtr()>& selectedLibraryItemsHandler() const { return _selectedLibraryItems; }
    void setSelectedLibraryItemsHandler(std::function<platform::ArrayPtr()> handler) { _selectedLibraryItems = std::move(handler); }

    // Whether the progress sheet shown for the running maintenance offers to cancel it.
    bool progressSheetMayCancel() const { return _progressSheetMayCancel; }
    void setProgressSheetMayCancel(bool mayCancel) { _progressSheetMayCancel = mayCancel; }

    // As a fresh process has it: no selection counted, no history, the shown container's
    // direction as the grid last applied it with nothing shown (the handlers stay: those
    // who installed them are still there).
    void resetForTesting();

private:
    PMLibraryContainerPtr _groupItemsParent;
    platform::ArrayPtr _groupMovieItems = platform::Array::make();
    bool _groupListSortsDescending = false;
    qsizetype _numberOfSelectedLibraryContainers = 0;
    qsizetype _numberOfSelectedLibraryFiles = 0;
    QList<PMContainerHistoryEntry> _selectedContainerHeap;
    QList<PMContainerHistoryEntry> _selectedContainerHistory;
    std::function<void()> _invalidateGroupListTableColumns;
    std::function<platform::ArrayPtr()> _selectedLibraryItems;
    bool _progressSheetMayCancel = true;
};
