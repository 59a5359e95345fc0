// The names of the actions the main menu, the command table and the menu validation
// share ("setRating"): one constant per action, so that a misspelt name is a build error
// rather than a menu item that silently stays disabled or does nothing. The texts are what
// menu items carry and what the responder chain looks up, so they never change.
//
// A name converts to its text wherever an action is taken as a string. Names that are
// keywords of the language carry a trailing underscore (`act::delete_` is "delete").
#pragma once

#include <QtCore/QLatin1StringView>
#include <QtCore/QString>

namespace act {

class Name {
public:
    constexpr Name() = default;
    constexpr explicit Name(const char* text) : m_text(text) {}
    constexpr const char* text() const { return m_text; }
    constexpr bool isEmpty() const { return !*m_text; }
    QString name() const { return QString::fromLatin1(m_text); }
    operator QString() const { return name(); }
    friend bool operator==(const QString& lhs, Name rhs) { return lhs == QLatin1StringView(rhs.m_text); }

private:
    const char* m_text = "";
};

// The identifier is the text, so the two cannot drift apart.
#define PM_ACTION(identifier) inline constexpr Name identifier{#identifier};

PM_ACTION(addContainer)
PM_ACTION(addInfoTagValueViaMenuItem)
PM_ACTION(addSmartPlaylist)
PM_ACTION(addSupplementaryLibraryLocation)
PM_ACTION(alwaysOpenWithApplicationFromMenuItem)
PM_ACTION(backwardPlaylist)
PM_ACTION(changeAspectRatio)
PM_ACTION(changeLibraryLocation)
PM_ACTION(changePlaybackControlsModeViaMenuItem)
PM_ACTION(checkForUpdates)
PM_ACTION(chooseGroupFromMenuItem)
PM_ACTION(chooseMovieRepresentationFromMenuItem)
PM_ACTION(clearLastWatchedMovieRepresentations)
PM_ACTION(clearPlaylist)
PM_ACTION(clearSelection)
PM_ACTION(continueFromExternalViewer)
PM_ACTION(convert)
PM_ACTION(copy)
PM_ACTION(copyAllToLibraryFolder)
PM_ACTION(copyPlaybackURLViaMenuItem)
PM_ACTION(copySelection)
PM_ACTION(copyToPasteboard)
PM_ACTION(cropMovie)
PM_ACTION(cut)
PM_ACTION(decreaseScale)
PM_ACTION(decreaseVolume)
inline constexpr Name delete_{"delete"};
PM_ACTION(deleteItemsFromMenuItem)
PM_ACTION(deleteSupplementaryLibraryLocation)
PM_ACTION(didTogglePropertyValue)
PM_ACTION(duplicateSmartPlaylist)
PM_ACTION(editSmartPlaylist)
inline constexpr Name export_{"export"};
PM_ACTION(exportMetadataCSV)
PM_ACTION(exportSelection)
PM_ACTION(filter)
PM_ACTION(filterOpenWithApplicationFromMenuItemSwitch)
PM_ACTION(fitPlayerWindowToScreen)
PM_ACTION(flip)
PM_ACTION(forwardPlaylist)
PM_ACTION(generateIndexImage)
PM_ACTION(goToTime)
PM_ACTION(help)
PM_ACTION(includeNonLibraryFilesFromMenuItem)
PM_ACTION(increaseScale)
PM_ACTION(increaseVolume)
PM_ACTION(insertCurrentTimestamp)
PM_ACTION(locateSupplementaryLibraryLocation)
PM_ACTION(mergeSequence)
PM_ACTION(moveAllToLibraryFolder)
PM_ACTION(moveToLibraryFolder)
PM_ACTION(mute)
PM_ACTION(openFile)
PM_ACTION(openURL)
PM_ACTION(openWithApplicationFromMenuItem)
PM_ACTION(orderFrontStandardAboutPanel)
PM_ACTION(organizeLibraryFiles)
PM_ACTION(paste)
PM_ACTION(pauseMonitoringExternalViewer)
PM_ACTION(performTextFinderAction)
PM_ACTION(playAtDoubleSpeed)
PM_ACTION(playPause)
PM_ACTION(playReverse)
PM_ACTION(rearrangeSelectedContainerFromMenuItem)
PM_ACTION(rotate)
PM_ACTION(save)
PM_ACTION(saveAs)
PM_ACTION(saveSelectionAs)
PM_ACTION(selectAll)
PM_ACTION(setCustomPosterImage)
PM_ACTION(setExportExtension)
PM_ACTION(setMissingMoviesModeFromMenuItem)
PM_ACTION(setPresentationModeFromMenuItem)
PM_ACTION(setRating)
PM_ACTION(setScale)
PM_ACTION(setSelectionEnd)
PM_ACTION(setSelectionStart)
PM_ACTION(setSortCriterionForSelectedContainerFromMenuItem)
PM_ACTION(setWatchedFromMenuItem)
PM_ACTION(showBlacklist)
PM_ACTION(showContentInFinder)
PM_ACTION(showGroupItemFromMenuItem)
PM_ACTION(showInFinder)
PM_ACTION(showInbox)
PM_ACTION(showLibraryItemFromMenuItem)
PM_ACTION(showMainWindow)
PM_ACTION(showMovieInfo)
PM_ACTION(showPreferences)
PM_ACTION(splitSequence)
PM_ACTION(startMonitoringExternalViewer)
PM_ACTION(toggleAdjustedSizes)
PM_ACTION(toggleAutomaticDuplicateSorting)
PM_ACTION(toggleBooleanPreferenceViaMenuItem)
PM_ACTION(toggleDebugLogging)
PM_ACTION(toggleFullScreen)
PM_ACTION(toggleGroupListColumn)
PM_ACTION(toggleHoveringHeaders)
PM_ACTION(toggleInfoTagValue)
PM_ACTION(toggleLibrary)
PM_ACTION(togglePresentation)
PM_ACTION(toggleQuickLook)
PM_ACTION(toggleRemoteControlInterface)
PM_ACTION(toggleStayInFront)
PM_ACTION(trimToTimeRange)
PM_ACTION(undoEditing)
PM_ACTION(windBackward)
PM_ACTION(windForward)

#undef PM_ACTION

} // namespace act
