#pragma once

// The preferences window and its controls, made with the window and read by the commands
// that keep them in step with the settings, and the building, showing and loading of the
// window (src/ui/commands/PMMainController+Preferences.cpp). The controller owns one set
// (`PMMainController::preferencesControls()`).

#include "platform/Value.h"

#include <QtCore/QPointer>
#include <QtCore/QStringList>

class QAbstractButton;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QStackedWidget;
class QTimer;
class QString;
class PMMainController;
class PMJSONTextView;
class PMOptionalMenuButton;
class PMPreferencesWindow;
class PMPreferenceSlider;

struct PMPreferencesControls {
    explicit PMPreferencesControls(PMMainController& controller) : c(controller) {}

    // The toolbar's items in their order; an identifier is also the pane's name.
    static QStringList preferencesToolbarIdentifiers();
    // The viewer rules: accepted only as a non-empty list of {pattern, "Open"} rules.
    static bool viewerRulesAreValid(const platform::Value& rules);

    void showPreferences(QObject* sender);
    void changePreferencesSection(const QString& identifier);
    void updatePreferencesWindowFrame();
    // Sets every control from its setting (once, when the window is built).
    void loadPreferenceControls();
    void didChangeViewerRulesText();
    // Asks first, as the menu command does; NO when the user declined.
    bool organizeLibraryFilesAfterAsking();

    QPointer<PMPreferencesWindow> preferencesWindow;
    QPointer<QStackedWidget> preferencesTabView;
    // General
    QPointer<QCheckBox> showOnStartupSwitch, showRemoteControlInterfaceOnStartupSwitch, quitOnCloseSwitch, confirmItemRemovalSwitch,
        confirmSmartGroupChildrenRemovalSwitch, confirmContainerRemovalSwitch, autoConvertAnimatedImagesSwitch;
    QPointer<QComboBox> singleClickBehaviorSelector;
    // Appearance
    QPointer<QComboBox> listFontSizeSelector, libraryDisplayModeSelector, itemCountModeSelector, thumbnailAppearanceSelector,
        nestedGroupsPositionSelector, previewModeSelector;
    QPointer<QCheckBox> showFileExtensionsSwitch, showItemCountsSwitch, showNestedGroupsSwitch, indexImageOnHoverSwitch;
    QPointer<PMPreferenceSlider> previewSpacingSlider, previewCoverAlphaSlider, previewCoverPositionSlider, indexImageOnHoverDelaySlider,
        previewFrameTimeSlider;
    QPointer<QLabel> indexImageOnHoverDelayField, previewFrameTimeField;
    // Controls
    QPointer<QCheckBox> dedicatedPlayerWindowSwitch, increaseConsecutiveStepsSwitch, forgetOnQuitSwitch, playOnOpenSwitch, playOnPresentSwitch,
        continueSwitch, continueByMonitoringExternalViewerSwitch, pauseOnWindowSwitch, listenToRemoteSwitch, remoteTriggersPresentationSwitch,
        remoteControlInterfaceAnimationSwitch, presentationSpaceSwitch;
    QPointer<QLineEdit> controlIntervalField, stepIntervalField;
    QPointer<QComboBox> resumeDurationThresholdSelector, resumeTimestampLimitSelector, continueModeSelector, presentationModeSelector;
    QPointer<PMPreferenceSlider> remoteControlInterfaceSizeSlider;
    QPointer<QAbstractButton> rotateClockwiseButton, rotateCounterclockwiseButton, rotateClockwiseIllustrationButton,
        rotateCounterclockwiseIllustrationButton;
    // Library
    QPointer<QLabel> libraryLocationField;
    QPointer<PMOptionalMenuButton> libraryLocationButton, supplementaryLibraryLocationsButton;
    QPointer<QComboBox> missingMoviesBehaviorSelector, moveCopyToLibrarySelector, nonLibraryFilesProcedureSelector;
    QPointer<QCheckBox> organizeLibrarySwitch, moveCopyToLibrarySwitch, checkForNonLibraryFilesSwitch, useSequencePrefixAsDefaultIdentifierSwitch,
        autoNameSwitch;
    QPointer<QLineEdit> autoNameField;
    // External media
    QPointer<QCheckBox> includeITunesMoviesSwitch;
    // Advanced
    QPointer<PMJSONTextView> viewerRulesTextView;
    QPointer<QLineEdit> sortPrefixesField, supportedFileExtensionsField;
    // The pauses after which costly fields apply (restarted by every change).
    QPointer<QTimer> _autoNamePatternTimer, _sortPrefixesTimer, _applicationPathsTimer, _whitelistTimer;

private:
    // The panes, each built into the window, and what their controls do.
    void buildGeneralPreferencesPane(PMPreferencesWindow* window);
    void buildAppearancePreferencesPane(PMPreferencesWindow* window);
    void buildControlsPreferencesPane(PMPreferencesWindow* window);
    void buildLibraryPreferencesPane(PMPreferencesWindow* window);
    void buildExternalMediaPreferencesPane(PMPreferencesWindow* window);
    void buildAdvancedPreferencesPane(PMPreferencesWindow* window);
    void buildUpdatesPreferencesPane(PMPreferencesWindow* window);
    void connectPreferenceControls();

    PMMainController& c;
};
