// The state of drags, drops and imports into the library: the source list's drop row, the
// progress sheet of a long import, the window's answers to a drop, the Open panel's "Add",
// and the search for new files that waits while an import runs. Owned by the main controller (made on first use); the controller's drag,
// drop and import operations read and set it here, and the import's own steps (the two
// kinds of import, the transfer into the library folder, the import's end) are its own.
#pragma once

#include "library/model/PMLibraryContainer.h"
#include "platform/Value.h"

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QUrl>

#include <functional>
#include <memory>
#include <utility>

class PMDropWindow;
class QMimeData;

class PMImportController : public QObject {
public:
    explicit PMImportController(QObject* parent = nullptr);
    ~PMImportController() override;

    // Pasteboard types beside the internal one: the draggable image view's own type (never
    // accepted from outside) and the music application's track list (a property list).
    static QString imageViewSourcePasteboardType();
    static QString trackListPasteboardType();
    // The "Location" URLs of a dropped track list (a property list from another program).
    static QList<QUrl> trackListLocations(const QByteArray& propertyList);
    // The process-wide count of layout changes in progress; the grid leaves animating
    // window frames out of its canvas size while it is above zero.
    static long long& layoutCounter();

    // Above zero while an import (and its file transfer) runs: the search for new files in
    // the library folders waits.
    int nonLibraryFilesCheckSuppressionLevel() const { return _nonLibraryFilesCheckSuppressionLevel; }
    void setNonLibraryFilesCheckSuppressionLevel(int level) { _nonLibraryFilesCheckSuppressionLevel = level; }
    void suppressNonLibraryFilesCheck() { ++_nonLibraryFilesCheckSuppressionLevel; }
    void endNonLibraryFilesCheckSuppression() { --_nonLibraryFilesCheckSuppressionLevel; }

    // The source list's row a drag would drop on (-1: none).
    qsizetype draggingDestinationDropOnRow() const { return _draggingDestinationDropOnRow; }
    void setDraggingDestinationDropOnRow(qsizetype row) { _draggingDestinationDropOnRow = row; }
    bool progressSheetIsVisible() const { return _progressSheetIsVisible; }
    void setProgressSheetIsVisible(bool visible) { _progressSheetIsVisible = visible; }
    // What a drop asks of the library window (PMDropWindow.h): the window installs its
    // answers with itself; null: nothing on screen follows a drop.
    const std::shared_ptr<PMDropWindow>& dropWindow() const { return _dropWindow; }
    void setDropWindow(std::shared_ptr<PMDropWindow> window) { _dropWindow = std::move(window); }

    // Files chosen with "Add" go into the downloads container; the drop handler does it.
    const std::function<bool(const QList<QUrl>& urls)>& dropFileURLsForAdd() const { return _dropFileURLsForAdd; }
    void setDropFileURLsForAdd(std::function<bool(const QList<QUrl>& urls)> handler) { _dropFileURLsForAdd = std::move(handler); }
    // Tests answer the Open panel: the chosen URLs (empty: cancelled).
    const std::function<QList<QUrl>(const QString& title)>& chooseFilesOverride() const { return _chooseFilesOverride; }
    void setChooseFilesOverride(std::function<QList<QUrl>(const QString& title)> chooser) { _chooseFilesOverride = std::move(chooser); }

    // The files of a move into the library folder that are still to go (0: no move runs).
    int numberOfRemainingItemsMovingToLibraryFolder() const { return _numberOfRemainingItemsMovingToLibraryFolder; }
    void setNumberOfRemainingItemsMovingToLibraryFolder(int count) { _numberOfRemainingItemsMovingToLibraryFolder = count; }

    // The import's steps (PMImportController+Import.cpp), which the controller's dropFileURLs
    // takes. Files from outside (the new records placed at the raw index of the siblings,
    // those to be moved into the library folder added to `transfer`) and library items
    // moved or listed; each answers whether the library changed.
    bool importExternalFiles(const QList<QUrl>& fileURLs, const QMimeData* pasteboard, qsizetype atIndex, const platform::ArrayPtr& ofSiblings,
                             const PMLibraryContainerPtr& parent, platform::Array& transfer, platform::ArrayPtr* getDropped);
    bool importLibraryItems(const platform::ArrayPtr& items, qsizetype atIndex, const platform::ArrayPtr& ofSiblings,
                            const PMLibraryContainerPtr& parent, bool dropOnParent, platform::Array& transfer);
    // The scheduled transfer of an import: the organiser over the records, then the import's end.
    void transferFilesToLibraryFolder(const platform::ArrayPtr& records, bool copy, const platform::ArrayPtr& dropped, bool organize);
    // The end of every import that changed something: organiser, library update, window.
    void finishImport(const platform::ArrayPtr& dropped, bool organize);
    // Whether the item is the container or lies below it.
    bool liesBelowContainer(const platform::Value& item, const PMLibraryContainerPtr& container);
    // The window's share: the player view redrawn, and the progress sheet of a long import
    // (the organiser and merges show it too).
    void redrawPlayerView();
    void showProgressSheet(bool cancellable);
    void hideProgressSheet();

    // Tests: forgets the drop state and the window's answers.
    void resetDropStateForTesting();
    // Tests: no move to the library folder is under way and nothing is shown, as in a
    // fresh process.
    void resetForTesting();

private:
    int _nonLibraryFilesCheckSuppressionLevel = 0;
    qsizetype _draggingDestinationDropOnRow = -1;
    bool _progressSheetIsVisible = false;
    std::shared_ptr<PMDropWindow> _dropWindow;
    std::function<bool(const QList<QUrl>& urls)> _dropFileURLsForAdd;
    std::function<QList<QUrl>(const QString& title)> _chooseFilesOverride;
    int _numberOfRemainingItemsMovingToLibraryFolder = 0;
};
