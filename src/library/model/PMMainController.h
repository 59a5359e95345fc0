// The one central controller, a facade over the parts that own the state (PMMainControllerParts.h).
// Each section's share is defined in its subsystem's folder (PMMainController+<Share>.cpp). Main thread only.
#pragma once

#include "library/model/PMLibraryContainer.h"
#include "library/model/PMLibraryIndex.h"
#include "library/model/PMLibraryItem.h"
#include "library/model/PMPlayingMovies.h"

#include "platform/Responder.h"
#include "platform/Value.h"

#include <QtCore/QHash>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QRectF>
#include <QtCore/QSet>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <memory>
#include <optional>

class PMAutoCompleteTableView;
class PMGroupViewTile;
class PMPlaybackDelegate;
class QLineEdit;
class PMMovieRepresentationPrototype;
class QAction;
class QKeyEvent;
class QMouseEvent;
class QPointF;
class QComboBox;
class QMenu;
class QMimeData;
class QPoint;
class QScreen;
class QSizeF;
class QUrl;
class QWidget;
class QAbstractButton;
class PMPreferenceSlider;
struct PMPreferencesControls;
namespace platform {
class Image;
using ImagePtr = std::shared_ptr<Image>;
} // namespace platform

class PMMainController : public QObject, public platform::Responder {
    Q_OBJECT
public:
    static PMMainController& mainController(); // made on first use, never destroyed
    // ---- Library model: the tree and its lookup tables (rebuilt by every library update)
    PMLibraryIndex& libraryIndex() { return _libraryIndex; }
    const PMLibraryIndex& libraryIndex() const { return _libraryIndex; }
    QHash<QString, platform::Value> availableMovieRepresentationsByOriginalURLString();
    // External viewers and their watch over MPRIS (src/playback/PMMainController+ExternalViewers.cpp)
    bool openURL(const QString& path, const platform::Value& forMovieRepresentation, const QString& withApplicationAtURL, bool requestConfirmation, bool startPlaying);
    bool shouldMonitorExternalViewer();
    void startMonitoringExternalViewer(bool immediately);
    void pauseMonitoringExternalViewer();
    void stopMonitoringExternalViewer();
    bool continueFromExternalViewerAsPreflightCheck(bool check);
    void continueFromExternalViewer();
    // Unique library IDs, lookup and navigation (PMMainController+Model.cpp)
    platform::Value itemWithUniqueLibraryID(const QString& uniqueLibraryID) const;
    platform::Value movieRepresentationWithUniqueLibraryID(const QString& uniqueLibraryID, const QString& inContainerWithUniqueLibraryID);
    QList<PMLibraryContainerPtr> filteredContainers() const;
    platform::ArrayPtr nonProxyFilteredMovieRepresentations() const { return _libraryIndex.filteredMovieRepresentations(); }
    platform::ArrayPtr nonProxyFilteredItemsForUniqueLibraryIDs(const QStringList& uniqueLibraryIDs, bool includeContainers);
    bool collectAncestors(platform::Array& ancestors, const platform::Value& ofLibraryItem, const platform::ArrayPtr& fromSiblings, bool checkSearchResults, qsizetype* getIndex);
    platform::ArrayPtr ancestorsOfLibraryItem(const platform::Value& item, const platform::ArrayPtr& fromSiblings, qsizetype* getIndex);
    platform::ArrayPtr ancestorsOfLibraryItem(const platform::Value& item, qsizetype* getIndex = nullptr);
    PMLibraryContainerPtr topLevelAncestorOfItem(const platform::Value& item);
    PMLibraryContainerPtr nonVolatileAncestorOfLibraryItem(const platform::Value& item, platform::ArrayPtr* getAncestors);
    PMLibraryContainerPtr parentOfLibraryItem(const platform::Value& item, qsizetype* getIndex = nullptr);
    platform::ArrayPtr siblingsOfLibraryItem(const platform::Value& item, const platform::ArrayPtr& fromSiblings, qsizetype* getIndex, qsizetype* getSortedIndex, platform::ArrayPtr* getAncestors);
    platform::ArrayPtr siblingsOfLibraryItem(const platform::Value& item, qsizetype* getIndex = nullptr);
    platform::ArrayPtr sortedSiblingsOfLibraryItem(const platform::Value& item, qsizetype* getSortedIndex = nullptr, platform::ArrayPtr* getAncestors = nullptr);
    platform::Value siblingOfLibraryItem(const platform::Value& item, const platform::ArrayPtr& fromSiblings, qsizetype index, qsizetype indexDelta, bool loop, const platform::Value& stopAt, bool mustBePlayable);
    platform::Value playableChildOfGroup(PMLibraryContainer& group, bool enumerateInReverse, bool useFanOutProxies, const platform::Value& excludeMovieRepresentationOriginal);
    platform::Value playableSiblingOfMovieRepresentation(const platform::Value& movie, qsizetype withSortedIndexDelta, platform::ArrayPtr* getAncestors);
    platform::ArrayPtr nonSmartPlaylistSiblingsOfLibraryItemWithURL(const QString& URL, const platform::ArrayPtr& fromSiblings, platform::Value* getMovieRepresentation, qsizetype* getIndex, qsizetype* getSortedIndex, PMLibraryContainerPtr* getParent);
    std::uint64_t maximumNumberOfLastWatchedMovieRepresentations() const; // the last-watched list
    void addLastWatchedMovieRepresentation(const platform::Value& movie, const PMLibraryContainerPtr& withParent);
    platform::ArrayPtr lastWatchedMovieRepresentations();
    void clearLastWatchedMovieRepresentations(QObject* sender);
    // Tags: the tag types (PMLibraryIndex) and the tag names imported from files (PMMainController+Tags.cpp).
    void invalidateTagTypes();
    QSet<QString> updateImportTagNames(bool update);
    QStringList tagNamesWithPrefix(const QString& prefix) const;
    bool isRelevantTag(const QString& lowercaseTag) const;
    bool isNumericTag(const QString& lowercaseTag) const;
    QStringList valuesForTag(const QString& tag, const QString& prefix, const platform::ArrayPtr& associateMatchingMovieRepresentations, std::uint64_t separationThreshold, QHash<QString, platform::ArrayPtr>* getAssociatedMovieRepresentations = nullptr);
    void storeValues(const QStringList& values, const platform::DictionaryPtr& forInfoTag);
    class PMInfoPanelState& infoPanelState() const; // the info panel's movies and tag rows
    void determineEffectiveValueAndStateForInfoTag(const platform::DictionaryPtr& infoTag, bool* isUnambiguous);
    void setState(int state, const platform::DictionaryPtr& forInfoTag);
    void toggleInfoTagValue(const QString& tagName, const QString& tagValue, int state);
    // Display names from tags, and series (PMMainController+Series.cpp; the rest: src/library/model/PMLibrarySeries.h).
    void updateDisplayNames();
    QString displayNameForSeries(const platform::DictionaryPtr& series) const;
    QString displayNameForSeriesIDPrefix(const QString& prefix) const;
    class PMLibrarySeries& librarySeries();
    // ---- Library maintenance. Storages and sections: found by role, made in place when missing.
    PMLibraryContainerPtr storageWithName(const QString& name, const PMLibraryContainerPtr& afterStorage, bool createIfNecessary);
    PMLibraryContainerPtr sourceStorage();
    PMLibraryContainerPtr temporaryStorage();
    PMLibraryContainerPtr downloadStorage();
    PMLibraryContainerPtr conversionStorage();
    PMLibraryContainerPtr smartGroupStorage();
    PMLibraryContainerPtr sourceStorageSectionWithName(const QString& name, const PMLibraryContainerPtr& afterSection);
    PMLibraryContainerPtr pellisSourceStorageSection();
    PMLibraryContainerPtr iTunesSourceStorageSection();
    PMLibraryContainerPtr iPhotoSourceStorageSection();
    PMLibraryContainerPtr apertureSourceStorageSection();
    PMLibraryContainerPtr onlineSourceStorageSection();
    PMLibraryContainerPtr downloadsContainer();
    PMLibraryContainerPtr defaultSearchReferenceContainer();
    // The update pipeline: the one road by which library changes reach the screen.
    void updateLibraryAfterDelay(double delay, bool forceUpdateMissingStatus);
    void updateLibrary();
    void updateLibraryWithFrozenSelections();
    void updateLibraryAndInvalidateDependencies(bool invalidateDependencies, bool forceUpdateFileLocations, bool saveExpansionStateFirst);
    void closeInterfaceForLibraryUpdate(); // the window's share of an update
    void storeLibraryListExpansionState();       // with the source list (the source list's share)
    // Smart groups (+SmartGroups.cpp; the population off the main thread: PMSmartGroupMaintenance.h)
    double populateSmartGroup(const PMLibraryContainerPtr& smartGroup, double currentDate);
    void expireSmartGroups();
    class PMSmartGroupMaintenance& smartGroupMaintenance();
    bool changeRelativeDateCriteriaForSmartGroup(const PMLibraryContainerPtr& smartGroup, bool increaseUnits, QString* getPreflightReplacementUnitDescription);
    void updateCachedFileMetadataTagsForMovieRepresentations(const platform::ArrayPtr& movies);
    void volumeWasMountedOrUnmounted(const QString& volumePath);
    void invalidateLibraryDependencies(); // the lookup tables and every container's caches (+Update.cpp)
    struct RebuildFileTests; // src/library/maintenance/PMRebuildFileTests.h
    void invalidateLibraryDependencies(const platform::ArrayPtr& items, platform::Array* collectSmartGroupFolders, platform::Array* collectSmartGroups, bool inSmartGroupStorage, RebuildFileTests& fileTests);
    void invalidateCurrentOrMonitoredMovieRepresentationAncestors();
    class PMMissingFiles& missingFiles(); // PMMissingFiles.h
    // ---- Library lifecycle: start-up, library locations, the library index, quit (PMLibraryLifecycle.h)
    class PMLibraryLifecycle& libraryLifecycle() const;
    void applicationWillFinishLaunching(); // start-up, in the order the application calls them
    void applicationDidFinishLaunching();
    void applicationDidBecomeActive(); // becoming active and inactive, as the desktop reports the application's state
    void applicationDidResignActive();
    // The screens (src/playback/PMMainController+Screens.cpp): watched from start-up on; a
    // screen added, removed or resized runs applicationDidChangeScreenParameters.
    void watchScreenParameters();
    void applicationDidChangeScreenParameters();
    // A second launch without files: whether the desktop's own answer (the front window
    // raised) is wanted; the main window and the remote list are shown here otherwise.
    bool applicationShouldHandleReopen(bool hasVisibleWindows);
    // The launcher's menu while an external viewer plays (null when there is nothing to
    // offer), owned by the caller; one of its items chosen from the launcher (src/ui/commands).
    QMenu* applicationDockMenu(QWidget* parent);
    void performDockMenuItemAtIndex(qsizetype index);
    // Another user's session takes the screen, and this one's comes back (src/playback).
    void userSessionDidResign();
    void userSessionDidBecomeActive();
    void runScriptsForTimeKey(const QString& timeKey); // in order, those listed under the key ("Pre-Startup Scripts", ...)
    QString libraryPath(); // library locations and the settings folder
    void setLibraryPath(const QString& path);
    platform::DictionaryPtr libraryLocations();
    void saveLibraryLocations(const platform::DictionaryPtr& locations);
    platform::DictionaryPtr supplementaryLibraryPaths() const;
    void saveSupplementaryLibraryPaths(const platform::DictionaryPtr& paths);
    QStringList libraryPaths();
    QString libraryFolderForPath(const QString& path);
    QString libraryFolderForItem(const platform::Value& item);
    QString vintageLibrarySettingsPath();
    QString librarySettingsPath();
    QStringList libraryDatabasePaths();
    QString coverImageDirectoryPath();
    QString posterImageDirectoryPath();
    QString standardIndexImagesDirectoryPath();
    QString temporaryStoragePathByCreatingIfNecessary(bool create);
    QString libraryPathFromOpenPanelWithExplanation(const QString& explanation, const QString& suggestedPath);
    void loadLibrary(); // the library index: loading
    void populateLibraryArray(platform::Array& libraryArray, const platform::ArrayPtr& fromSavedArray, bool convertOriginalURLsToTags, bool convertToCSVTags, platform::Array* extractSmartGroups, int depth = 0);
    bool saveLibraryAndCleanUpImagesIfAppropriate(bool cleanUp); // the library index: saving (NO when nothing was written)
    bool saveLibrary();
    void saveLibrarySoon();
    // The coalesced save: the index gathered here, encoded and written on a thread of its
    // own, the result taken back here. NO when nothing is written (no library, no volume).
    bool saveLibraryBehindWindow();
    // Waits for the saves written behind the window and takes their results: before the
    // index is written here or read again.
    void waitForLibrarySavesBehindWindow();
    // `copied`: the saved items hold copies of the library's arrays and dictionaries, for a
    // save written on another thread; false when something in them cannot be copied.
    bool populateSaveArray(platform::Array& saveArray, const platform::ArrayPtr& fromLibraryArray, QStringList* collectMovieRepresentationIDs,
                           bool copied = false);
    bool addLibraryItems(const platform::ArrayPtr& libraryItems, const QList<QUrl>& withURLs, const platform::ArrayPtr& defaultSiblings, qsizetype atIndex, platform::Array* collectMovieRepresentations);
    // ---- Dropping and importing files: drags, validation and acceptance of drops, the import
    enum PMDragOperation : int { PMDragOperationNone = 0, PMDragOperationCopy = 1, PMDragOperationLink = 2, PMDragOperationMove = 16 }; // 0 refuses a drop
    enum class PMLibraryView { None, LibraryList, GroupView, GroupList }; // the views that take part in drags; the source list, the grid, the list
    enum class PMTableViewDropOperation { On, Above };
    struct PMDraggingInfo { const QMimeData* draggingPasteboard = nullptr; PMLibraryView draggingSource = PMLibraryView::None; }; // None: another program
    class PMImportController& importController() const;
    bool tableView(PMLibraryView tableView, const QList<qsizetype>& writeRowsWithIndexes, QMimeData& toPasteboard); // drag sources: the list (not from its rating column) and the source list
    bool outlineView(PMLibraryView outlineView, const platform::ArrayPtr& writeItems, QMimeData& toPasteboard);
    bool canDragOrDeleteItems(const platform::ArrayPtr& items, bool* byRemovingFromLibrary, bool* orBlacklisting);
    int externalDragOperation();
    bool shouldDragExternalItemsWithTypes(const QStringList& types, const PMLibraryContainerPtr& toProposedParent);
    int operationForDraggingLibraryItems(const platform::ArrayPtr& items, const PMLibraryContainerPtr& toProposedParent, qsizetype atProposedChildIndex, PMLibraryView inOutlineView, PMLibraryContainerPtr* createPlaylist);
    static qsizetype dropIndexInRawArray(const platform::ArrayPtr& rawArray, qsizetype forIndex, const platform::ArrayPtr& inFilteredArray);
    int validateGroupViewDrop(const PMDraggingInfo& info); // validation: the operation (0 refuses); the drop may be retargeted
    int tableView(PMLibraryView tableView, const PMDraggingInfo& validateDrop, qsizetype* proposedRow, PMTableViewDropOperation* proposedDropOperation);
    int outlineView(PMLibraryView outlineView, const PMDraggingInfo& validateDrop, PMLibraryContainerPtr* proposedItem, qsizetype* proposedChildIndex);
    bool acceptGroupViewDrop(const PMDraggingInfo& info);
    bool tableView(PMLibraryView tableView, const PMDraggingInfo& acceptDrop, qsizetype row, PMTableViewDropOperation dropOperation);
    bool outlineView(PMLibraryView outlineView, const PMDraggingInfo& acceptDrop, const PMLibraryContainerPtr& item, qsizetype childIndex);
    bool dropFileURLs(const QList<QUrl>& fileURLs, const PMDraggingInfo* orDraggedItems, qsizetype atIndex, const platform::ArrayPtr& ofSiblings, const PMLibraryContainerPtr& parent, bool dropOnParent); // the import: file URLs (the Open panel's "Add") or a drop, at the raw index of the siblings
    platform::ArrayPtr uniqueMovieRepresentationsFromItems(const platform::ArrayPtr& items, const QStringList& restrictToPaths, bool sort, bool orIncludeHiddenMovieRepresentations, bool includeProxies);
    struct FileLocationsRequest; // the organiser's request; src/library/maintenance/PMFileLocationsRequest.h
    bool updateFileLocations(const FileLocationsRequest& request);
    void showSidebarWhileDragging(); // the library window's share of a drag (+SourceList.cpp)
    void setDraggingDestinationDropOnRow(qsizetype row);
    qsizetype draggingDestinationDropOnRow() const;
    platform::ArrayPtr outlineViewChildrenOfContainer(const PMLibraryContainerPtr& container); // the source list's tree as the library has it (+ItemTree.cpp)
    bool outlineViewShowMovieChildrenOfContainer(const PMLibraryContainerPtr& container);
    platform::ArrayPtr visibleTopLevelLibraryItems();
    void updateButtons();
    void openURLs(const QList<QUrl>& urls, const QStringList& paths); // opening files and URLs
    static std::optional<QString> libraryLocationFromPath(const QString& path);
    void handleURLString(const QString& string);
    void copyPlaybackURLViaMenuItem(int menuItemTag); // playback URLs ("pellis://play/<parent>/<movie>/<seconds>") and Markdown links
    bool chooseMovieRepresentationFromPlaybackURL(const QUrl& url);
    platform::Value focusCurrentMovieRepresentationAtTimestamp(long long* getTimestamp); // the focus: the movie in a player window in front, else the selected containers
    bool currentMovieRepresentationHasRelevantDuration();
    QString currentFocus();
    void restoreFocus(const QString& focus);
    void openURL(QObject* sender); // the Open URL window (ui/commands/+LibraryPanels.cpp)
    void openURLOK(QObject* sender);
    void openURLCancel(QObject* sender);
    const QPointer<QWidget>& openURLPanel() const;
    const QPointer<QWidget>& openURLTextView() const; // a QPlainTextEdit
    void openFile(int senderTag); // the Open (tag 0) and Add (tag 1) panels
    bool panel(QObject* /*panel*/, const QString& /*shouldShowFilename*/) const { return true; }
    void help(QObject* sender);
    void news(QObject* /*sender*/) {}
    void chooseMovieRepresentationFromMenuItem(const platform::Value& representedObject, int menuItemTag);
    void chooseNextMovieRepresentation();
    bool chooseMovieRepresentation(const platform::Value& movie, bool withDefaultApplication, bool changeSelection, bool startPlaying, bool byContinuing);
    void showMainWindowIfNotVisible();
    QWidget* mainWindow() const;
    platform::ArrayPtr cachedInfoMovieRepresentationsSorted(bool sorted);
    void generateIndexImage(QObject* sender);
    bool setLibraryLocation(const QString& path);
    bool applicationShouldTerminate();
    QString namesListForItems(const platform::ArrayPtr& items, bool sort) { return namesListForItems(items, {}, sort, false, {}); } // the confirmations' bulleted list (at most 10 lines)
    // ---- Playback: the current movie, its end, the transport, the remote (src/playback; PMPlaybackController)
    class PMPlaybackController& playbackController();  // made on first use
    const class PMPlaybackController& playbackController() const { return const_cast<PMMainController*>(this)->playbackController(); }
    void connectPlaybackController();
    PMPlayingMovies& playingMovies() { return _playingMovies; }  // kept with the library, which must know what plays
    const PMPlayingMovies& playingMovies() const { return _playingMovies; }
    void setPlaybackDelegate(std::shared_ptr<PMPlaybackDelegate> delegate) { _playbackDelegate = std::move(delegate); }
    PMPlaybackDelegate& playbackDelegate();  // what the library asks of playback
    QWidget* playerView() const;
    class PMLibraryWindowController& libraryWindowController() const;  // made on first use
    void enableCurrentMoviePlaybackAndRestorePlaybackPosition(bool movieChanged);
    void showMovieReplacingImage();
    void incrementCounterForMovieRepresentation(const platform::Value& movie, bool updateCounterDisplay);
    void updateDuration(qint64 seconds, const QString& assetSizeDescription, const QString& forMovieRepresentationWithUniqueLibraryID);
    void clearMoviePlayer();
    void chooseNoMovie();
    void chooseNoMovieIfMovieRepresentationsContainCurrent(const platform::ArrayPtr& items);
    void chooseGroup(const PMLibraryContainerPtr& container);
    void chooseGroupFromMenuItem(const platform::Value& representedObject) { chooseGroup(PMContainerPtr(representedObject)); }
    void updateUserInterface();  // the library window's refresh
    void togglePresentation();
    void setPresentationMode(int mode, QObject* sender);  // 1 fills the screen, else fits
    void setScale(int percent);  // a preset; increase and decrease: the next half step
    void increaseScale();
    void decreaseScale();
    void selectCurrentMagnificationMenuItem();
    void toggleStayInFront();
    void remoteButton(int code, bool pressedDown, unsigned clickCount);
    void showRemoteInterface();
    void toggleRemoteControlInterface(QObject* sender);
    void moviePlayerDidStop();
    bool shouldContinueAfterMovieRepresentation(const platform::Value& movie);
    void walkPlaylistWithSortedIndexDelta(qsizetype delta);
    void forwardPlaylist() { walkPlaylistWithSortedIndexDelta(1); }
    void backwardPlaylist() { walkPlaylistWithSortedIndexDelta(-1); }
    void clearPlaylist();
    bool isPlayingMovie();
    bool isPlaying();
    void play();
    void playMovieAtRate(float rate);
    void pause();
    void playPause() { isPlaying() ? pause() : play(); }
    void playReverse();
    void playAtDoubleSpeed();
    void updateTimeDisplay(QObject* sender);
    void timeSlide(double seconds, bool mouseUp);
    float volume();
    void setVolume(float volume, bool adjustSlider, bool adjustPreference);
    void changeVolume(float sliderValue);
    void increaseVolume();
    void decreaseVolume();
    void mute();
    std::int64_t stepInterval();
    void windForward(bool forward, bool bySingleFrame, bool orAdjustRate);
    void windForward() { windForward(true, false, false); }
    void windBackward() { windForward(false, false, false); }
    void showPlaybackControlsByFadingIn(bool fadeIn);
    // The player windows (src/playback/PMMainController+PlayerWindows.cpp).
    QWidget* playerWindow() const;  // none while the movie view is in no window
    void updatePlayerViewFrame();
    void updatePlayerWindowFrameAfterForcingPresentation(bool force);
    void updatePlaybackControlViewFrameWhileMaintainingPlayerFrame(bool keep);
    void updatePlaybackControlVisibility();
    void hidePlaybackControlWindow();
    bool showWindowChromeAndPlaybackControlsByFadingIn(bool fade, const QPoint* forEventAtGlobalPoint);
    void updatePresentationSwitch();
    void updateAspectRatioLockSwitchPosition();
    void updateWindowTitles();
    QString alternateSliderMinimumMessage();
    QString alternateSliderMaximumMessage();
    int mainWindowDarkness();
    bool hasBlackInterface() { return mainWindowDarkness() > 2; }
    bool isAspectRatioLocked() const;
    void setAspectRatioLocked(bool locked);
    void updateAspectRatioWindow();
    void closeAspectRatioWindow();
    void updatePlayerWindowZoomStatus();
    void updatePlayerWindowZoomStatusAfterDelay();
    QRectF windowWillUseStandardFrame(QWidget* window);  // zooming fits the movie to the screen
    void windowDidMove(QWidget* window);
    QSizeF windowWillResize(QWidget* window, QSizeF proposed);  // a live resize as the user dragged it
    void windowDidResize(QWidget* window);
    bool windowShouldClose(QWidget* window);  // closing the dedicated window ends the movie instead
    void updatePresentationWindowForScreen(QScreen* screen);
    // Editing what plays (src/playback/PMMainController+Editing.cpp).
    void setSelectionStart();
    void setSelectionEnd();
    void clearSelection(QObject* sender);  // a sender tagged 1 clears the grid's selection
    void applyEditingAction(int action);   // 0 undo (all steps), 1 trim to the selection, 2 delete it
    void trimToTimeRange() { applyEditingAction(1); }
    void undoEditing() { applyEditingAction(0); }
    bool insertCurrentTimestampAsTestFlight(bool test);
    void insertCurrentTimestamp() { insertCurrentTimestampAsTestFlight(false); }
    void invalidateCurrentMovieRepresentationFrameImages();
    void updateForEditedCurrentMovieRepresentationImage(const platform::ImagePtr& image, const std::shared_ptr<class PMMovie>& movie, const platform::DictionaryPtr& settings, double updatedRatio, double containerWidth);
    bool canFlipOrRotateMovieRepresentations(const platform::ArrayPtr& movies, qsizetype* getNumberOfFlippedMovieRepresentations);
    void flip(QObject* sender);
    void rotate(QObject* sender);
    bool updateForCurrentMovieRepresentationRotation();
    void endRotationPreview();
    bool processDragEvent(QMouseEvent* event, QPointF withDelta, QObject* forOptionalMenuButton, Qt::KeyboardModifiers modifiers);
    void invalidateChaptersMenu();
    QRectF selectAreaInContainerCoordinates(bool inContainerCoordinates, double originalAspectRatio, bool indicateThumbnailAspectRatioByDefault, const platform::DictionaryPtr& initialArea);  // bottom-up; empty when cancelled
    void cropMovie(QObject* sender);
    bool setCustomAspectRatioEnabled(bool enabled, const platform::Value& withRatio);
    void changeAspectRatio(QObject* sender);
    void updateCropButton(bool on, bool active);
    // Window presentation and sizing (src/ui/library_window/PMMainController+WindowSizing.cpp).
    void showMainWindow();
    bool showPlayerWindowIfNotVisible(bool onlyWhenNotVisible);
    void showMainOrPlayerWindowIfNotVisible();
    bool isSidebarAccessible();
    void updateMainWindowMinimumSizeAndLibraryListWidthConstraints();
    void saveMainWindowSize();
    void resizeWindow(QWidget* window, QSizeF size, bool isMainWindowSize);  // so that its player area gets the size
    void resizePlayerWindowForCurrentMagnification();
    QRectF playerWindowZoomFrameWithAspectRatioLock(bool lock, bool center, bool changeMagnificationSetting);
    void fitPlayerWindowToScreen();
    // ---- Keeping the files in order: delete, inbox, blacklist, organise, new files (PMLibraryUpkeep.h)
    class PMLibraryUpkeep& libraryUpkeep();
    bool deleteItems(const platform::ArrayPtr& items, bool* orDetermineWhetherConfirmationIsRequired, bool confirm, bool confirmTrash, bool updateUI);
    bool deleteItems(const platform::ArrayPtr& items) { return deleteItems(items, nullptr, true, true, true); }
    void deleteItemsFromMenuItem(const platform::Value& representedObject);
    void deleteMovieRepresentationRegardless(const platform::Value& movie);
    bool handleSelectAllRequestFromCollectionView(PMLibraryView view);
    bool canDeleteSelectedItemsFromCollectionView(PMLibraryView view);
    bool deleteSelectedItemsFromCollectionView(PMLibraryView view);
    platform::ArrayPtr inboxMovieRepresentationsSorted(bool sorted);
    void showInbox();
    qsizetype numberOfSelectedInboxItems();
    bool destroyInbox();
    void blacklistOK(const QString& text);
    void addBlacklistPaths(const QStringList& paths);
    void showBlacklist();
    void blacklistCancel();
    void updateBlacklistAttributes();
    QPointer<QWidget> blacklistField() const;
    bool organizeLibraryFiles();
    void moveAllToLibraryFolder();
    void copyAllToLibraryFolder();
    bool deleteFolder(const QString& folder, const QStringList& ifEmptyAndSubfolderOfFolders);
    bool deleteFolder(const QString& folder, const QString& ifEmptyAndSubfolderOfFolder);
    QString namesListForItems(const platform::ArrayPtr& items, const QStringList& files, bool sort, bool listReadablePaths, const QString& relativeToPath);
    void decrementLongTermNumberOfDownloads();
    void decrementLongTermNumberOfConversions();
    void invalidateLongTermNumberOfDownloads();
    void invalidateLongTermNumberOfConversions();
    void addMoveToLibraryFolderSubmenuForMovieRepresentations(const platform::ArrayPtr& movies, QMenu* toMenu);
    void moveToLibraryFolder(const QString& folder, const platform::ArrayPtr& items);
    void autoDetectAndIncludeNonLibraryFiles();
    QStringList nonLibraryFilesFromAllVolumes(bool allVolumes, std::function<void(const QStringList& paths)> handler);
    void includeNonLibraryFiles(const QStringList& paths, bool askForPermission);
    void includeNonLibraryFilesFromMenuItem(const QStringList& paths, int menuItemTag);
    void changeLibraryLocation(const QString& path, bool menuItemIsOn, int menuItemTag); // a menu item's path (empty: the open panel), state and tag
    void addSupplementaryLibraryLocation();
    void locateSupplementaryLibraryLocation(const QString& expandedPath);
    void deleteSupplementaryLibraryLocation(const QString& readablePath);
    // ---- Names and batches: meta references, batch rename, merges, the CSV export (PMNameBatches.h)
    class PMNameBatches& nameBatches();
    QString decodeMetaReferencesInString(const QString& string, PMMovieRepresentationPrototype* movie, const QString& defaultImport, bool useCache, bool usePrettyButBrokenCSV, qsizetype index, QSet<QString>* decodedLowercaseTagNames);
    QStringList decodeMetaReferencesInStrings(const QStringList& strings, PMMovieRepresentationPrototype* movie, const QString& defaultImport, qsizetype index);
    QString decodeMetaReferencesInBatchRenamingPrefix(const QString& pattern, PMMovieRepresentationPrototype* movie, bool usePrettyButBrokenCSV, bool preferSeriesPrefix, bool suppressSingleItemSequences, qsizetype index, QSet<QString>* decodedLowercaseTagNames);
    qsizetype updateBatchRenameNamesAndPerformRenaming(bool performRenaming, platform::ArrayPtr getConflictingItems);
    void updateBatchRenameStatus();
    void updateBatchRenameStatusAfterDelay();
    platform::ArrayPtr mergeableMovieRepresentations(const platform::ArrayPtr& items);
    platform::ArrayPtr mergeableMovieRepresentations();
    bool mergeRevenantDuplicates(const platform::ArrayPtr& revenantSets);
    bool mergeSequence(const platform::Value& representedObject);
    platform::Value splittableMovieRepresentation(const platform::ArrayPtr& items);
    platform::Value splittableMovieRepresentation();
    bool splitSequence(const platform::Value& representedObject);
    bool exportMetadataCSV(const platform::Value& representedObject);
    // ---- The state the Dock badge shows (+DockBadge.cpp, PMApplicationIconState.h)
    class PMApplicationIconState& applicationIconState();
    void updateApplicationIcon();
    void updateApplicationIconWithCrawlDelta(std::int64_t delta);
    void updateApplicationIconWithDownloads(const platform::ArrayPtr& downloads, const platform::ArrayPtr& conversions, double timestamp);
    // ---- Library window: content, selections, history, search (src/ui/library_window; PMLibraryWindowController.h)
    class PMLibraryWindowState& libraryWindowState() const; // the selection's counts, the container history (PMLibraryWindowState.h)
    // Selections (+Selections.cpp; what a search takes: library/maintenance/+SearchScope.cpp)
    platform::ArrayPtr groupListItemsForIndexSet(const QList<qsizetype>& indexes);
    platform::ArrayPtr selectedGroupListItems();
    void selectGroupItemsWithIDs(const QStringList& ids); // empty: none
    void clearGroupItemSelection(QObject* sender);
    platform::ArrayPtr libraryItemsForIndexSet(const QList<qsizetype>& indexes);
    platform::ArrayPtr selectedLibraryItems();
    platform::ArrayPtr multipleSelectionLibraryItems();
    bool canSelectSearchScope();
    bool canSearchContainers();
    bool canIntersectSearch();
    QSet<QString> selectedLibraryContainerIDs();
    PMLibraryContainerPtr selectedContainer();
    bool revealLibraryItems(const platform::ArrayPtr& items, bool select);
    bool revealLibraryItem(const platform::Value& item, bool select);
    bool selectLibraryItems(const platform::ArrayPtr& items);
    bool selectLibraryItem(const platform::Value& item);
    void addAndSelectLibraryItem(const platform::Value& item, const PMLibraryContainerPtr& toStorage, const platform::Value& withSelectedItem, bool assumeExpanded, platform::ArrayPtr* getSiblings);
    void addAndSelectLibraryItem(const platform::Value& item, const PMLibraryContainerPtr& toStorage, platform::ArrayPtr* getSiblings);
    void correctLibrarySelection();
    void selectFirstLibraryItem();
    void setLibrarySelectionFromUserDefaultsOrSelectFirstLibraryItem();
    void freezeSelections(); // freezes nest
    bool isSelectionFrozen() const;
    void unfreezeSelections();
    void releaseFrozenSelections();
    // Group view state and manual order (+GroupViewState.cpp)
    void setGroupListSortColumn(const QString& columnIdentifier);
    void toggleGroupListColumn(const QString& columnIdentifier);
    void storeVisibleGroupViewRect(const QRectF& rect);
    void restoreVisibleGroupViewRect();
    void saveVisibleGroupViewRects(); // at quit and when another library folder is chosen
    void storeSequence(const platform::ArrayPtr& sequence, const PMLibraryContainerPtr& forSmartGroup);
    void setSortCriterionForSelectedContainer(const QString& criterion, bool descending, bool updateIfNil);
    void setSortCriterionForSelectedContainerFromMenuItem(const platform::Value& representedObject, int tag);
    void toggleAutomaticDuplicateSorting(QObject* sender);
    void rearrangeSelectedContainerFromMenuItem(const platform::Value& representedObject, int tag);
    void trimPreviewSize();
    void scrollToGroupTopOrBottom();
    // Container history (+History.cpp; its entries are the library window state's)
    QSet<QString> relevantContainerIDsFromHistoryItem(const struct PMContainerHistoryEntry& entry, QList<PMLibraryContainerPtr>* collectContainers);
    std::optional<QList<QList<PMLibraryContainerPtr>>> relevantSelectedContainerHistoryAsPreflightCheck(bool preflight); // newest first
    bool goBackToRelevantPreviouslySelectedContainersAsPreflightCheck(bool preflight);
    void goBackToPreviouslySelectedContainers(QObject* sender);
    void selectHistoryContainers(const QList<PMLibraryContainerPtr>& containers);
    // Search field and filter (+Search.cpp)
    void updateResultsForSearchField(QLineEdit* field, bool afterDelay); // the main search field or the library menu's filter field
    void updateResultsForSearchField(QLineEdit* field);
    // The matches of the main field's text worked out ahead of its search.
    void prepareResultsForSearchField(QLineEdit* field);
    void filter(const platform::Value& representedObject); // a filter menu item's represented object
    void searchMore(QObject* sender);
    void chooseContainer(const PMLibraryContainerPtr& container);
    QString groupPlaceholderMessage();
    bool displayAsRelatedToCurrentMovieRepresentation(const platform::Value& item);
    bool updatePreviewForMovieRepresentation(const platform::Value& movie);
    void updatePreviewByLoadingPosterImageForMovieRepresentation(const platform::Value& movie);
    // The scope bars' view options (+ScopeBar.cpp)
    void listFontSizeDidChange();
    void accessibilityDisplayOptionsDidChange();
    void showSidebarButtons(bool force); // the source list's button bar (`force`: Control held)
    void modifierFlagsChanged(Qt::KeyboardModifiers flags);
    void updateUserInterfaceAfterDelay(); // on the next turn of the event loop
    // The source list's and the tables' data source and delegate (+SourceList.cpp, +Tables.cpp)
    platform::ArrayPtr visibleTopLevelItems(); // the sections shown (library/model/+ItemTree.cpp)
    void outlineViewSelectionDidChange();
    void restoreLibraryListExpansionState();
    qsizetype numberOfRowsInTableView(PMAutoCompleteTableView* tableView);
    void tableViewSelectionDidChange(PMAutoCompleteTableView* tableView);
    void doubleClickItem(const platform::Value& item);
    void delayedEditTableViewCell(PMAutoCompleteTableView* tableView, int column, qsizetype row);
    using PMInfoTagRecord = platform::DictionaryPtr; // one editable tag row of the info panel: a dictionary ("Tag", "Value", "State", "Counter", ...)
    const QPointer<QWidget>& infoWindow() const;
    // The smart-group editor (ui/commands/+SmartPlaylist.cpp; PMSmartPlaylistEditor), tag tables, tag lists
    const QPointer<class PMSmartPlaylistPanel>& smartPlaylistPanel() const;
    class PMSmartPlaylistEditor& smartPlaylistEditor() const;
    class PMTagTables& tagTables() const;
    class PMInfoTagLists& infoTagLists() const;
    void editSmartGroup(const PMLibraryContainerPtr& smartGroup, std::function<void()> successHandler);
    void smartPlaylistOK(QObject* sender);
    void smartPlaylistCancel(QObject* sender);
    void smartPlaylistTagAdd(QObject* sender);
    void smartPlaylistTagDelete(QObject* sender);
    void smartPlaylistUpdateSubdividerSettings(QObject* sender);
    void smartPlaylistUpdateContinueSwitchExplanation(QObject* sender);
    void updateSmartPlaylistMatchModeSelectorVisibility();
    void addSmartPlaylist(QObject* sender);
    void editSmartPlaylist(QObject* sender);
    void duplicateSmartPlaylist(QObject* sender);
    void changeSmartGroupRelativeDateCriteriaUnits(QObject* sender);
    const QPointer<QWidget>& infoNewTagPanel() const; // the "NewTagValue" sheet (loaded when first needed)
    const QPointer<QWidget>& infoNewTagTitleField() const;
    const QPointer<QWidget>& infoNewTagTokenField() const;
    const QPointer<QWidget>& infoNewTagOKButton() const;
    void newTagValueOK(QObject* sender);
    void newTagValueCancel(QObject* sender);
    void addInfoTagValues(const QStringList& values, const platform::DictionaryPtr& toEntry = nullptr); // else the selected row's
    void addInfoTagValueViaMenuItem(const platform::Value& representedObject);
    void updateInfoTagButtonsAvailability(); // nothing until the panel is there
    // ---- The last responder of every action chain (+Responder.cpp; PMActionTable)
    class PMActionTable& actions() const;  // the actions it answers; made on first use
    bool respondsToAction(const QString& action) const override;
    void performAction(const QString& action, QObject* sender) override;
    bool validateMenuItem(QAction* item) override;
    // ---- Keys, the preview and info panels (src/ui/commands; PMMenuController, PMInfoPanelController)
    bool handleKeyDown(QKeyEvent* event, bool isRemoteInterfaceEvent);  // true when taken
    platform::ArrayPtr accessibleSelectedLibraryItems();
    void toggleQuickLook(QObject* sender);
    void updateQuickLook();
    platform::ArrayPtr cachedInfoMovieRepresentationsSorted(bool sorted, QObject* fromRepresentingObject, platform::ArrayPtr* getPool);
    class PMInfoPanelController& infoPanelController() const;
    void showMovieInfo(QObject* sender);
    void cleanUpCurrentEditorForControls(const QList<QWidget*>& controls);
    // ---- Commands: the main menu, its submenus and actions (src/ui/commands; PMMenuController)
    class PMMainMenuOutlets& mainMenu() const; // set by the main menu's builder
    class PMMenuController& menuController() const;
    void menuNeedsUpdate(QMenu* menu);
    void addLibraryLocationsToMenu(QMenu* menu, bool includeSupplementaryLocations);
    void addSupplementaryLibraryLocationsToMenu(QMenu* menu, bool includeHeader);
    const QPointer<QMenu>& libraryMenu() const;
    bool populateSlowMenusProperly(); // the library menu is open on screen (not merely looked through)
    void clearLibraryMenuForUpdate(bool forUpdate, int spareAtTop);
    void clearLibraryMenuForUpdate(bool forUpdate) { clearLibraryMenuForUpdate(forUpdate, 1); }
    void showGroupItemFromMenuItem(const platform::Value& representedObject);
    QMenu* populateMetaReferenceMenu(QMenu* menu, QWidget* forWindow, const QString& action, QObject* target, const platform::Value& exclude);
    void populateSortMenu(QMenu* menu, bool addRearrangeSubmenu, const platform::Value& movieRepresentation);
    void populateRearrangeMenu(QMenu* menu, const platform::Value& movieRepresentation);
    QMenu* populateAspectRatioMenu(QMenu* menu); // a new menu without a current movie
    void toggleDebugLogging(QObject* sender);
    void toggleHoveringHeaders();
    void toggleAdjustedSizes();
    void toggleBooleanPreferenceViaMenuItem(QAction* item);
    void setUseDedicatedPlayer(bool useDedicatedPlayer);
    void setMissingMoviesModeFromMenuItem();
    void changePlaybackControlsModeViaMenuItem(int tag);
    void setRating(QObject* sender);
    void toggleFullScreen();
    void goToTime();
    void setCustomPosterImage(QObject* sender);
    void processCurrentFrameSection(bool section, bool copy, bool save);
    void addContainer(QObject* sender); // these three forward to the menu part, for the library window's folder
    QMenu* contextMenuForCurrentMovie();
    // The player's aspect-ratio lock switch: its ratios, the current movie's commands, or both.
    QMenu* menuForAspectRatioLockSwitch();
    QMenu* menuForSlider(QWidget* slider);
    void resetForTesting(); // tests: forgets the whole library
    void updateStatusFields();
    // ---- The library window: sidebar, status lines, progress sheet (+MainWindow.cpp, +StatusLine.cpp)
    void hideSidebar(bool hide, bool inResponseToUserActivity, bool tileGroupView);
    void toggleLibrary(QObject* sender);
    QString ziruderShiftButtonAutoSaveName() const { return QStringLiteral("PlaylistDivider"); } // the divider's delegate
    double ziruderShiftButtonLeftMinimumWidth() const { return 100; }
    double ziruderShiftButtonRightMinimumWidth() const;
    void ziruderShiftButtonDidShift(bool done);
    void updateStatusForWindow(QWidget* window, const platform::Value& movie);
    // Starts the sums of the status line of the grid about to be filled, when it is to
    // count every movie of the shown group (+StatusLine.cpp).
    void sumGridStatusAhead();
    void setStatusProgress(double fraction);
    void showProgressSheetWithStatus(const QString& status, bool isIndeterminate, QWidget* forWindow, bool mayCancel);
    void hideProgressSheetIfVisible();
    void updateDownloadsContainerSelector();
    void addPossibleDownloadsContainers(const platform::ArrayPtr& items, QMenu* toMenu, const QString& readableBasePath);
    // ---- The preferences window's controls (ui/commands/+Preferences.cpp; PMPreferencesControls)
    void toggleBooleanPreference(QAbstractButton* sender);
    void changeListPreference(QComboBox* sender);
    void changeSliderPreference(PMPreferenceSlider* sender);
    void setMissingMoviesMode(long long mode, bool updateLibrary, bool updateSelector, bool saveSetting);
    void setIntervalFromTextField(QLineEdit* textField, const QString& setting); // at least 1, when editing ends
    void updateContinueByMonitoringExternalViewerSwitchVisibility();
    void invalidateSortPrefixes();
    void invalidateApplicationPaths();
    void controlTextDidChange(QWidget* field); // typed, not set by the program
    PMPreferencesControls& preferencesControls();

Q_SIGNALS:
    // What the library tells the window layer and the menus; they connect them (unconnected, nothing happens).
    void statusFieldsNeedUpdate(); // the library's sums changed
    void resetForTestingRequested(); // the parts above the library layer put their state back
    void statusFeedback(const QString& text); // a short note for the status line
    void updateRotateButton(Qt::KeyboardModifiers flags); // for the modifier keys held
    void statusFieldsUpdated();
    void groupViewContextMenuRequested(const platform::ArrayPtr& items, const PMGroupViewTile* previewView, QMenu** menu); // the grid's context menu (no items, no tile: its background); the first answer sets *menu

private:
    PMMainController();
    void resetLibraryPartsForTesting(); // resetForTesting's share of the lifecycle and import parts
    platform::Value searchAncestorsFastPath(const platform::Value& item, qsizetype* getIndex);
    PMLibraryContainerPtr sourceStorageSectionWithName(const QString& name, PMLibraryContainerPtr (PMMainController::*afterSectionForSelector)());
    PMLibraryIndex _libraryIndex;
    struct PMMainControllerParts* const _parts;
    PMPlayingMovies _playingMovies;
    std::shared_ptr<PMPlaybackDelegate> _playbackDelegate;
    std::shared_ptr<PMPreferencesControls> _preferencesControls;
};

inline PMMainController& mainController() { return PMMainController::mainController(); }
