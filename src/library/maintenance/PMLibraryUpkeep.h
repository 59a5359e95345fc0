// The state of keeping the library's files in order, the main controller's part for it
// (PMMainController::libraryUpkeep()): the window's share of the upkeep, the open inbox,
// the blacklist sheet, what the organiser could not move, and the move to another library
// folder under way. The operations of the upkeep stay on the controller
// (src/library/maintenance/PMMainController+Delete.cpp, +Inbox.cpp, +Organize.cpp,
// +MoveToLibraryFolder.cpp, +NewFiles.cpp, +Locations.cpp; their sheets and submenus:
// src/ui/commands/PMMainController+LibraryPanels.cpp); this part keeps what they
// remember between calls, the commands only the window and tests call, and two steps of the
// load, the update and the quit (the converted movies purged, the media sections made
// again). Main thread only.
#pragma once

#include "platform/Value.h"

#include <QtCore/QList>
#include <QtCore/QPointer>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <functional>
#include <memory>

class PMMainController;
class PMMaintenanceWindowDelegate;
class QWidget;

class PMLibraryUpkeep {
public:
    explicit PMLibraryUpkeep(PMMainController& controller)
        : _controller(controller)
    {
    }
    PMLibraryUpkeep(const PMLibraryUpkeep&) = delete;
    PMLibraryUpkeep& operator=(const PMLibraryUpkeep&) = delete;

    // The window's share of deleting and of the rest of the upkeep: the preference check
    // boxes of the three questions (by default key), the progress sheet, the inbox popover
    // (PMMaintenanceWindowDelegate, installed by the window; null: its defaults answer). The
    // images of deleted movies go through the image folders' service
    // (`removeImagesOfMovieRepresentation`).
    void setMaintenanceWindowDelegate(std::shared_ptr<PMMaintenanceWindowDelegate> delegate) { _maintenanceWindowDelegate = std::move(delegate); }
    const std::shared_ptr<PMMaintenanceWindowDelegate>& maintenanceWindowDelegate() const { return _maintenanceWindowDelegate; }
    // The installed delegate, else the standard one the window layer registered, else the
    // defaults.
    PMMaintenanceWindowDelegate& maintenanceWindow();

    // The delete item of a context menu: its title now (whether the deletion would ask for a
    // confirmation), and a check to run off the main thread that answers whether one will be
    // asked after all. Defined with the deletion, whose dry run it is (+Delete.cpp).
    std::function<bool()> deleteItemsDryRunDeferringDiskWork(const platform::ArrayPtr& items, bool* confirmationRequired);

    // The proxies the open inbox shows; nil while closed.
    const platform::ArrayPtr& inboxItems() const { return _inboxItems; }
    platform::ArrayPtr& inboxItems() { return _inboxItems; }
    void setInboxItems(const platform::ArrayPtr& items) { _inboxItems = items; }

    // The blacklist sheet's text: one pattern a line.
    QString blacklistText() const;
    // The blacklist sheet (interface "Blacklist"): made on first show, with its text field
    // (a QPlainTextEdit).
    QPointer<QWidget> blacklistSheet() const { return _blacklistSheet; }
    QPointer<QWidget>& blacklistSheet() { return _blacklistSheet; }
    QPointer<QWidget> blacklistField() const { return _blacklistField; }
    QPointer<QWidget>& blacklistField() { return _blacklistField; }

    // After ratings changed: what reads them (sorts, searches, smart groups) made again, the
    // window refreshed once with its selections kept, and the library saved soon; the
    // second at the next turn of the event loop, once for several changes.
    void updateLibraryAfterRatingChange();
    void updateLibraryAfterRatingChangeSoon();

    // The menu command: organises the files with the selections frozen, then saves.
    void organizeLibraryFilesCommand();
    // The organiser's share of an update that forces file locations: brings the library
    // folder in order.
    void organizeLibraryFolderForUpdate();
    // Moves (or copies) every movie outside the library folders into them after asking; NO
    // when the user declined.
    bool transferAllToLibraryFolder(bool copy);
    // The files the last organiser run could not move or copy (paths), for its report.
    void addFileThatStayed(const QString& path) { _filesThatStayed.append(path); }
    QStringList& filesThatStayed() { return _filesThatStayed; }

    // Moving movies to another library folder, one file after another in the background.
    struct MoveToLibraryFolderTarget {
        QString title;  // the folder's readable path
        QString folder;
        platform::ArrayPtr items; // the records that can move (shared by all targets)
    };
    // The targets of the "Move to Library Folder" submenu (empty: no submenu); while a move
    // runs, one target without folder that stops it ("Stop Moving Files").
    QList<MoveToLibraryFolderTarget> moveToLibraryFolderTargetsForMovieRepresentations(const platform::ArrayPtr& movies);
    // The move under way stops after the file in hand.
    void stopMovingToLibraryFolder() { _stopMovingToLibraryFolder = true; }
    bool stopMovingToLibraryFolderRequested() const { return _stopMovingToLibraryFolder; }
    bool& stopMovingToLibraryFolderRequested() { return _stopMovingToLibraryFolder; }
    void setStopMovingToLibraryFolderRequested(bool stop) { _stopMovingToLibraryFolder = stop; }
    // Tests: called on the background thread before each file of a move.
    void setWillMoveFileToLibraryFolder(std::function<void(const QString& path)> hook) { _willMoveFileToLibraryFolder = std::move(hook); }
    const std::function<void(const QString& path)>& willMoveFileToLibraryFolder() const { return _willMoveFileToLibraryFolder; }

    // Removes every automatically converted movie (at load and at quit).
    void purgeAutoConvertedMovies();
    // The sections of the desktop's media libraries made again from what their sources
    // deliver (a step of the library update).
    void invalidateExternalMediaSections();

    // The search for non-library files as a job for any thread (nothing is stored).
    std::function<QStringList()> nonLibraryFilesSearch(bool allVolumes);
    // How many searches for new files were started (diagnostics, tests).
    int numberOfNonLibraryFileSearches() const { return _numberOfNonLibraryFileSearches; }
    int& numberOfNonLibraryFileSearches() { return _numberOfNonLibraryFileSearches; }

private:
    PMMainController& _controller;
    std::shared_ptr<PMMaintenanceWindowDelegate> _maintenanceWindowDelegate;
    platform::ArrayPtr _inboxItems;
    QPointer<QWidget> _blacklistSheet;
    QPointer<QWidget> _blacklistField;
    QStringList _filesThatStayed;
    bool _stopMovingToLibraryFolder = false;
    std::function<void(const QString& path)> _willMoveFileToLibraryFolder;
    int _numberOfNonLibraryFileSearches = 0;
};
