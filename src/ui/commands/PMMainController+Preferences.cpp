// The preferences window's panes and controls, and what each control does: it stores its
// setting and applies it at once (a refresh, a library update, organising, moving files).
#include "library/model/PMMainController.h"
#include "library/maintenance/PMFileLocationsRequest.h"
#include "library/maintenance/PMListAppearance.h"
#include "library/model/PMLibrarySeries.h"
#include "library/model/PMInfoPanelState.h"
#include "ui/commands/PMInfoPanelController.h"
#include "library/maintenance/PMLibraryLifecycle.h"
#include "library/maintenance/PMLibraryUpkeep.h"
#include "library/model/PMMissingFiles.h"
#include "ui/commands/PMPreferencesControls.h"
#include "ui/commands/PMSelfSizingFieldsDelegate.h"

#include "foundation/NSString+PMHelpManager.h"
#include "foundation/NSString+PMHelpManagerPaths.h"
#include "foundation/PMFunctions.h"
#include "foundation/PMLog.h"
#include "images/PMMovieRepresentationImageLoader.h"
#include "library/model/PMCachedSettings.h"
#include "library/model/PMLibraryContainer.h"
#include "library/model/PMMovieRepresentation.h"
#include "library/model/PMSortLibraryItems.h"
#include "platform/Alert.h"
#include "platform/DelayedPerform.h"
#include "platform/Format.h"
#include "platform/Paths.h"
#include "platform/ResponderChain.h"
#include "foundation/PMSettingsKeys.h"
#include "platform/UserDefaults.h"
#include "playback/PMExternalViewerWatch.h"
#include "playback/PMRemoteInterfaceWindow.h"
#include "ui/commands/PMSparkleWrapper.h"
#include "ui/commands/PMInfoPanel.h"
#include "ui/commands/PMMetaReferenceTokenField.h"
#include "ui/commands/PMPreferencesWindow.h"
#include "ui/kit/NSView+PMExtensions.h"
#include "ui/kit/PMOptionalMenuButton.h"
#include "ui/library_window/PMGroupView.h"
#include "ui/library_window/PMLibraryWindowController.h"
#include "ui/library_window/PMMainWindow.h"
#include "ui/library_window/PMMovieOutlineView.h"
#include "ui/library_window/PMPreviewViewPrototype.h"
#include "ui/plist_editor/PMJSONTextView.h"
#include "playback/PMPlaybackController.h"
#include "ui/commands/PreferencesInternal.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QRegularExpression>
#include <QtCore/QTimer>
#include <QtGui/QGuiApplication>
#include <QtGui/QIcon>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenu>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QRadioButton>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QToolBar>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

#include <cmath>

using platform::Array;
using platform::ArrayPtr;
using platform::Dictionary;
using platform::DictionaryPtr;
using platform::UserDefaults;
using platform::Value;
using namespace preferencesInternal;

namespace {

// Snaps the cover caption position to its ends and to the middle.
double snappedCoverPosition(double value)
{
    // The comparisons are strict, so 0.05 and 0.95 themselves pass through unchanged. For example,
    // 0.03 gives 0.0, 0.97 gives 1.0 and 0.47 gives 0.5, since it lies 0.03 from the middle, while
    // 0.44 is returned as it is.
    if (value < 0.05)
        return 0.0;
    if (value > 0.95)
        return 1.0;
    if (std::abs(value - 0.5) < 0.05)
        return 0.5;
    return value;
}

} // namespace

// ---------------------------------------------------------------------------------------
// The window

// The preferences window and its controls (src/ui/commands/PMPreferencesControls.h),
// made with the window.
PMPreferencesControls& PMMainController::preferencesControls()
{
    // Made on first use: the controller's header cannot know the controls' types.
    if (!_preferencesControls)
        _preferencesControls = std::make_shared<PMPreferencesControls>(*this);
    // The pointer is assigned only after the constructor has finished, so the constructor of the
    // controls must not call back into this method: it would find the pointer still empty and
    // build a second set, without end.
    return *_preferencesControls;
}

// ---------------------------------------------------------------------------------------
// Switches

void PMMainController::toggleBooleanPreference(QAbstractButton* sender)
{
    // A null sender would compare equal to an outlet whose control does not exist, so it is turned
    // away before the comparisons.
    if (!sender)
        return;
    UserDefaults& d = store();
    // The button has already changed when this runs, so this is the new state. For a three-state
    // box it is also true when partially checked, which is why the nested groups branch reads
    // checkState() instead.
    const bool on = sender->isChecked();

    // The special cases up to the table lookup return by themselves, so their settings are not
    // written a second time through kBooleanRows.
    if (sender == preferencesControls().dedicatedPlayerWindowSwitch.data()) {
        setUseDedicatedPlayer(on);
        return;
    }
    if (sender == preferencesControls().showNestedGroupsSwitch.data()) {
        // Three states are spread over two keys. Checked stores false in both, partially checked
        // stores true in both, and unchecked stores true for hiding and false for the
        // flattened-only key.
        const Qt::CheckState state = preferencesControls().showNestedGroupsSwitch->checkState();
        d.setBool(state != Qt::Checked, prefs::keys::HideSubgroupsInPreviewMode);
        d.setBool(state == Qt::PartiallyChecked, prefs::keys::HideSubgroupsInPreviewModeFlattenedOnly);
        // The position still matters when groups are hidden in flattened mode only, so the partial
        // state leaves the selector enabled.
        preferencesControls().nestedGroupsPositionSelector->setEnabled(state != Qt::Unchecked);
        updateUserInterface();
        return;
    }
    if (sender == preferencesControls().rotateClockwiseButton.data() || sender == preferencesControls().rotateCounterclockwiseButton.data()) {
        // The button pressed decides the direction, not its checked state. Both buttons are then
        // set, so pressing the direction already in use leaves it selected and the pair never ends
        // up both on or both off.
        const bool counterclockwise = sender == preferencesControls().rotateCounterclockwiseButton.data();
        d.setBool(counterclockwise, prefs::keys::RotateCounterclockwise);
        setChecked(preferencesControls().rotateClockwiseButton, !counterclockwise);
        setChecked(preferencesControls().rotateCounterclockwiseButton, counterclockwise);
        // The modifiers are asked for as they are now, not as the last delivered event recorded
        // them.
        Q_EMIT updateRotateButton(QGuiApplication::queryKeyboardModifiers());
        return;
    }
    // Switches that move the user's files ask first, and change nothing when declined.
    if (sender == preferencesControls().organizeLibrarySwitch.data() && on) {
        // Only switching on is handled here; switching off moves no files and goes on to the table
        // lookup.
        if (!preferencesControls().organizeLibraryFilesAfterAsking()) {
            setChecked(sender, false);
            return;
        }
        // The key is worded negatively, so false means that organising is on. It is written only
        // after the files have been dealt with.
        d.setBool(false, prefs::keys::DoNotOrganizeLibraryFolder);
        return;
    }
    if (sender == preferencesControls().moveCopyToLibrarySwitch.data() && on) {
        // The stored mode decides how the files are transferred: mode 1 passes true. It is the
        // same test that changeListPreference() makes on the selector's index.
        if (!libraryUpkeep().transferAllToLibraryFolder(d.integerForKey(prefs::keys::MoveCopyToLibraryMode) == 1)) {
            setChecked(sender, false);
            return;
        }
        // The setting follows the successful transfer, so a refusal leaves both the setting and
        // the selector as they were.
        d.setBool(true, prefs::keys::MoveCopyToLibrary);
        preferencesControls().moveCopyToLibrarySelector->setEnabled(true);
        return;
    }

    // A presentation ends the way it began, before the place of the next one changes.
    if (sender == preferencesControls().presentationSpaceSwitch.data() && playbackController().isPresenting())
        togglePresentation();

    // Each row names its control by a pointer to a member of the controls, so the outlet is looked
    // up at the time of the call. The loop does not stop at a match; if two rows named the same
    // control, the later one would count.
    const BooleanRow* row = nullptr;
    for (const BooleanRow& r : kBooleanRows)
        if (preferencesControls().*r.outlet == sender)
            row = &r;
    // A control without a row stores nothing and also skips every follow-up below. A new switch
    // that needs a follow-up therefore needs its row in kBooleanRows as well.
    if (!row)
        return;
    const QString key = QString::fromUtf8(row->key);
    // The switches are worded positively even where the key is not: with a negatively worded key,
    // a switch turned on stores false. The value is stored before the follow-ups below, because
    // some of them read the settings again.
    d.setBool(isNegativelyWorded(key) ? !on : on, key);

    if (sender == preferencesControls().showFileExtensionsSwitch.data()) {
        // The names are invalidated through the whole tree before the library update, so that the
        // update does not work with names made under the old setting.
        for (const Value& item : *libraryIndex().library())
            if (PMLibraryItem* i = PMItem(item))
                i->invalidateDisplayNameRecursively();
        updateLibrary();
    } else if (sender == preferencesControls().showItemCountsSwitch.data()) {
        preferencesControls().itemCountModeSelector->setEnabled(on);
        // The list draws in its viewport, so the viewport is what must be repainted; updating the
        // scroll area itself would not redraw the rows.
        if (libraryWindowController().libraryListView())
            libraryWindowController().libraryListView()->viewport()->update();
    } else if (sender == preferencesControls().includeITunesMoviesSwitch.data()) {
        if (!on)
            libraryLifecycle().setCleanUpCachedImages(true);
        // The skip is lifted before the update that follows, so that the update checks which files
        // are missing. setMissingMoviesMode() keeps the same order.
        if (on)
            missingFiles().setSkipMissingStatusUpdate(false);
        updateLibraryAndInvalidateDependencies(true, false, true);
    } else if (sender == preferencesControls().moveCopyToLibrarySwitch.data()) {
        // Switching on has already returned above, so this is reached only when switching off, and
        // it disables the selector.
        preferencesControls().moveCopyToLibrarySelector->setEnabled(on);
    } else if (sender == preferencesControls().checkForNonLibraryFilesSwitch.data()) {
        preferencesControls().nonLibraryFilesProcedureSelector->setEnabled(on);
        // This runs whichever way the switch went, after the new value has been stored.
        autoDetectAndIncludeNonLibraryFiles();
    } else if (sender == preferencesControls().presentationSpaceSwitch.data()) {
        playbackController().playerControlsDidChange();
    } else if (sender == preferencesControls().continueSwitch.data() || sender == preferencesControls().continueByMonitoringExternalViewerSwitch.data()) {
        // Both switches end here because either can change whether the external viewer is to be
        // watched. The visibility is worked out from the stored setting, so the store above has to
        // come first.
        updateContinueByMonitoringExternalViewerSwitchVisibility();
        if (shouldMonitorExternalViewer())
            startMonitoringExternalViewer(false);
        else
            pauseMonitoringExternalViewer();
    } else if (sender == preferencesControls().indexImageOnHoverSwitch.data()) {
        // Showing or hiding the slider's row changes the height the pane needs, so the window
        // frame is fitted afterwards.
        setRowVisible(preferencesControls().indexImageOnHoverDelaySlider, on);
        preferencesControls().updatePreferencesWindowFrame();
    } else if (sender == preferencesControls().listenToRemoteSwitch.data()) {
        // Listening needs both the switch and an active application. Switched on while the
        // application is inactive, the setting is stored but listening stays off.
        libraryLifecycle().setListeningToRemoteControl(on && libraryLifecycle().isApplicationActive());
    } else if (sender == preferencesControls().autoConvertAnimatedImagesSwitch.data()) {
        // The cached copy is set along with the stored value, so code that reads the cache sees
        // the change without a restart.
        PMCachedSettings::convertAnimatedImagesToMovies = on;
    } else if (sender == preferencesControls().autoNameSwitch.data()) {
        // The cached flag is changed before the display names are updated, so that the update
        // finds the new value.
        PMCachedSettings::determineNamesAutomatically = on;
        preferencesControls().autoNameField->setEnabled(on);
        updateDisplayNames();
    }
}

// The row is shown when continuing with the next movie is on. When it is off, the row is still
// shown if at least one smart group, not counting subdivisions of smart groups, has its own
// Continue value set.
void PMMainController::updateContinueByMonitoringExternalViewerSwitchVisibility()
{
    if (!preferencesControls().continueByMonitoringExternalViewerSwitch)
        return;
    bool visible = !store().boolForKey(prefs::keys::DoNotContinueWithNextGroupMovie);
    if (!visible)
        for (const PMLibraryContainerPtr& container : std::as_const(libraryIndex().containersByID()))
            if (container && container->value(QStringLiteral("Continue")).toBool() && container->isSmartGroup()
                && !container->isSmartGroupSubdivision()) {
                // One such group is enough, so the search ends here.
                visible = true;
                break;
            }
    setRowVisible(preferencesControls().continueByMonitoringExternalViewerSwitch, visible);
}

// ---------------------------------------------------------------------------------------
// Pop-up buttons

void PMMainController::changeListPreference(QComboBox* sender)
{
    // An index of -1 means that nothing is selected, as in an empty or cleared box, and there is
    // no choice to store.
    if (!sender || sender->currentIndex() < 0)
        return;
    UserDefaults& d = store();
    // Some settings store the item's tag and others its position, so both are taken here. The two
    // need not agree, and a setting must keep to the one it is read back with.
    const int tag = selectedTag(sender);
    const int index = sender->currentIndex();

    if (sender == libraryWindowController().downloadsContainerSelector().data()) {
        // An item without a container (a header) puts the selector back as it was.
        const QString id = sender->currentData().toString();
        if (id.isEmpty())
            updateDownloadsContainerSelector();
        else
            d.setObject(Value(id), prefs::keys::DownloadsContainer);
        return;
    }
    if (sender == preferencesControls().presentationModeSelector.data()) {
        setPresentationMode(index, sender);
        return;
    }
    if (sender == preferencesControls().missingMoviesBehaviorSelector.data()) {
        // The mode is saved and the library updated, but the selector is left alone, since it
        // already shows the choice.
        setMissingMoviesMode(tag, true, false, true);
        return;
    }
    if (sender == preferencesControls().previewModeSelector.data()) {
        // Tag 0 stores false and hides the time slider, and tag 1 stores true and shows it.
        // Another tag would store false and still show the slider.
        d.setBool(tag == 1, prefs::keys::LoadFrameImages);
        setRowVisible(preferencesControls().previewFrameTimeSlider, tag != 0);
        preferencesControls().updatePreferencesWindowFrame();
        return;
    }
    if (sender == preferencesControls().thumbnailAppearanceSelector.data()) {
        // Each look of the window has its own key, so a choice made under one leaves the choice
        // for the other untouched.
        d.setInteger(tag, PMMainWindow::usesGlass() ? prefs::keys::ThumbnailAppearanceGlass : prefs::keys::ThumbnailAppearance);
        updateUserInterface();
        return;
    }
    if (sender == preferencesControls().nestedGroupsPositionSelector.data()) {
        d.setInteger(index, prefs::keys::SubgroupPreviewsPosition);
        // Position 2 goes with blended previews. The library is updated only when the new choice
        // and the blending reported at this moment disagree; going from 0 to 1 without blending
        // compares false with false and needs only a refresh.
        if ((index == 2) != PMListAppearance::blendsSubgroupPreviews())
            updateLibrary();
        else
            updateUserInterface();
        return;
    }
    if (sender == preferencesControls().moveCopyToLibrarySelector.data()) {
        // While movies are put into the library folder, the new mode applies to every movie
        // at once, after the question the switch asks. Declined, nothing changes: the
        // selector shows the mode in force.
        if (d.boolForKey(prefs::keys::MoveCopyToLibrary) && !libraryUpkeep().transferAllToLibraryFolder(index == 1)) {
            // Without the blocker, putting the selection back would signal a change and could run
            // this method, and its question, again.
            const QSignalBlocker blocker(sender);
            selectItemAtIndex(sender, d.integerForKey(prefs::keys::MoveCopyToLibraryMode));
            return;
        }
        // While the move or copy switch is off, only the mode is stored. It takes effect when
        // toggleBooleanPreference() reads it as the switch is turned on.
        d.setInteger(index, prefs::keys::MoveCopyToLibraryMode);
        return;
    }
    if (sender == preferencesControls().nonLibraryFilesProcedureSelector.data()) {
        d.setBool(tag == 1, prefs::keys::IncludeNonLibraryFilesWithoutPrompt);
        return;
    }
    // The row says whether the position or the tag is stored. A row without a key stores nothing
    // here, yet its control still reaches the follow-ups below.
    for (const SelectorRow& row : selectorRows())
        if (row.key && preferencesControls().*row.outlet == sender)
            d.setInteger(row.byIndex ? index : tag, QString::fromUtf8(row.key));
    if (sender == preferencesControls().continueModeSelector.data()) {
        updateButtons();
    } else if (sender == preferencesControls().singleClickBehaviorSelector.data()) {
        if (mainWindow())
            mainWindow()->update();
    } else if (sender == preferencesControls().listFontSizeSelector.data()) {
        listFontSizeDidChange();
    } else if (sender == preferencesControls().libraryDisplayModeSelector.data()) {
        updateLibrary();
    } else if (sender == preferencesControls().itemCountModeSelector.data()) {
        if (libraryWindowController().libraryListView())
            libraryWindowController().libraryListView()->viewport()->update();
        // The counts appear in the list and in the group view, so both are redrawn, the group view
        // with its nested views.
        if (libraryWindowController().groupView())
            setNeedsDisplayRecursively(libraryWindowController().groupView());
    }
}

// The three flags are independent, and the order is fixed: the mode is stored first so that the
// library update finds it. Inside this method updateLibrary is the flag, which hides the method of
// the same name.
void PMMainController::setMissingMoviesMode(long long mode, bool updateLibrary, bool updateSelector, bool saveSetting)
{
    if (saveSetting)
        store().setInteger(mode, prefs::keys::MissingMoviesMode);
    if (updateSelector)
        selectItemWithTag(preferencesControls().missingMoviesBehaviorSelector, mode);
    if (updateLibrary) {
        missingFiles().setSkipMissingStatusUpdate(false);
        updateLibraryAndInvalidateDependencies(true, false, true);
    }
}

void PMMainController::setMissingMoviesModeFromMenuItem()
{
    // The menu item steps through the modes in a ring: 0 to -1, -1 to 1, and 1 back to 0. A stored
    // value outside these three also goes to -1. The selector is updated too, since the change did
    // not come from it.
    const qint64 mode = store().integerForKey(prefs::keys::MissingMoviesMode);
    setMissingMoviesMode(mode == 1 ? 0 : (mode == -1 ? 1 : -1), true, true, true);
}

// ---------------------------------------------------------------------------------------
// Sliders

void PMMainController::changeSliderPreference(PMPreferenceSlider* sender)
{
    if (!sender)
        return;
    double value = sender->doubleValue();
    if (sender == preferencesControls().remoteControlInterfaceSizeSlider.data()) {
        PMRemoteInterfaceWindow::setLineHeight(value);
        // The list shows its new size for a moment, also while the knob is dragged: shown
        // with the top level when hidden, else fitted at once (its earlier close put off).
        PMRemoteInterfaceWindow* window = PMRemoteInterfaceWindow::remoteInterfaceWindow();
        if (PMRemoteInterfaceWindow::isVisible()) {
            // Each step of a drag finds the close planned by the step before. Cancelling it here
            // and planning a new one below keeps the window open until one second after the last
            // change.
            platform::cancelPreviousPerformRequests(window);
            window->sizeToFitForScreen(window->screen(), false);
            window->update();
        } else {
            window->setDisplayedItems(visibleTopLevelLibraryItems(), Value(), Value());
            // The list appears on the screen of the player's window; without a player view, or a
            // screen for it, the primary screen is used.
            QWidget* playerWindow = playbackController().playerView() ? playbackController().playerView()->window() : nullptr;
            window->showOnScreen(playerWindow && playerWindow->screen() ? playerWindow->screen() : QGuiApplication::primaryScreen());
        }
        platform::performAfterDelay(window, QStringLiteral("fadeOutAndClose"), Value(), 1.0, [] { PMRemoteInterfaceWindow::fadeOutAndClose(); });
    } else if (sender == preferencesControls().previewSpacingSlider.data()) {
        PMGroupView::setSpacing(value);
        // The spacing is set at once, but the refresh is put off so that a drag does not have to
        // wait for it at every step.
        updateUserInterfaceAfterDelay();
    } else if (sender == preferencesControls().previewCoverAlphaSlider.data()) {
        // This is the precision limit of a single-precision float; an alpha below it counts as
        // fully transparent.
        constexpr double epsilon = 1.1920929e-7;
        // The old alpha has to be read before the setter replaces it, as the comparison below
        // needs both.
        const double old = PMGroupView::coverOverlayAlpha();
        PMGroupView::setCoverOverlayAlpha(value);
        // In cover mode, the overlay appearing or vanishing needs a full refresh: 0 to 0.3 crosses
        // the limit. A change from 0.3 to 0.5 does not, and updating the previews is enough.
        if ((old < epsilon) != (value < epsilon) && PMGroupView::coverMode())
            updateUserInterface();
        else if (libraryWindowController().groupView())
            libraryWindowController().groupView()->updatePreviewsIncludingOrnaments(false);
    } else if (sender == preferencesControls().previewCoverPositionSlider.data()) {
        // Snapping waits until the knob is released, so that it follows the pointer smoothly
        // during a drag. Until then the unsnapped value is applied.
        if (!sender->isSliderDown()) {
            value = snappedCoverPosition(value);
            // Moving the knob to the snapped value would otherwise signal another change and enter
            // this method again.
            const QSignalBlocker blocker(sender);
            sender->setDoubleValue(value);
        }
        PMGroupView::setCoverOverlayPosition(value);
        if (libraryWindowController().groupView())
            libraryWindowController().groupView()->updatePreviewsIncludingOrnaments(false);
    } else if (sender == preferencesControls().indexImageOnHoverDelaySlider.data()) {
        store().setDouble(value, prefs::keys::CycleThroughIndexImageOnHoverDelay);
        preferencesControls().indexImageOnHoverDelayField->setText(delayText(value));
    } else if (sender == preferencesControls().previewFrameTimeSlider.data()) {
        PMMovieRepresentationImageLoader::setFrameTimeFraction(value);
        preferencesControls().previewFrameTimeField->setText(percentText(value));
    }
}

// ---------------------------------------------------------------------------------------
// Fields

// The field's whole number, raised to 1 (and written back) when below 1, stored under
// the key. Runs when editing ends, so typing is never interrupted.
void PMMainController::setIntervalFromTextField(QLineEdit* textField, const QString& setting)
{
    if (!textField)
        return;
    bool ok = false;
    // The conversion fails for an empty field, for text such as "2.5" or "abc", and for a number
    // too large for 64 bits. Spaces around the number are allowed.
    qint64 value = textField->text().trimmed().toLongLong(&ok);
    if (!ok) {
        // Not a number: the field shows the interval in force again, with a beep.
        const qint64 stored = store().integerForKey(setting);
        // Nothing is stored in this case. The step interval comes from stepInterval(); for other
        // settings a stored value below 1, such as 0, is shown as 5.
        textField->setText(QString::number(setting == QLatin1String("Step Interval") ? stepInterval() : (stored < 1 ? 5 : stored)));
        platform::beep();
        return;
    }
    if (value < 1) {
        // The shortest interval is 1: the field says so, and the beep tells that the typed
        // value was not taken.
        value = 1;
        textField->setText(QStringLiteral("1"));
        platform::beep();
    }
    // Only whole numbers of at least 1 get this far: "12" is stored as 12, while "0" and "-3" are
    // both stored as 1.
    store().setInteger(value, setting);
}

// A text field of the preferences changed (typed, not set by the program).
void PMMainController::controlTextDidChange(QWidget* field)
{
    if (!field)
        return;
    if (field == preferencesControls().autoNameField.data()) {
        // The pattern is stored with each change, but renaming waits for a pause in typing,
        // because it goes through the display names.
        store().setObject(Value(preferencesControls().autoNameField->text()), prefs::keys::DetermineNamesAutomaticallyPattern);
        restartPause(preferencesControls()._autoNamePatternTimer, this, [this] { updateDisplayNames(); });
    } else if (field == preferencesControls().supportedFileExtensionsField.data()) {
        // The field is read when the pause ends, not now, so the stored list matches the finished
        // text. The field may be gone by then, hence the check inside.
        restartPause(preferencesControls()._whitelistTimer, this, [this] {
            if (!preferencesControls().supportedFileExtensionsField)
                return;
            // Any run of white space separates two words, and empty parts are dropped: " mkv  mp4
            // " gives two entries.
            const QStringList words = preferencesControls().supportedFileExtensionsField->text().split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
            if (words.isEmpty()) {
                // An emptied field removes the key instead of storing an empty list, so the two
                // cases stay distinct.
                store().removeObjectForKey(prefs::keys::Whitelist);
                return;
            }
            const ArrayPtr list = Array::make();
            for (const QString& word : words)
                list->append(Value(word));
            store().setObject(Value(list), prefs::keys::Whitelist);
        });
    } else if (field == preferencesControls().sortPrefixesField.data()) {
        // Nothing is stored until the pause ends; invalidateSortPrefixes() then reads the field
        // itself.
        restartPause(preferencesControls()._sortPrefixesTimer, this, [this] { invalidateSortPrefixes(); });
    } else if (infoPanelController().infoPanel() && field == infoPanelController().infoPanel()->infoNameField) {
        // The panel's title quotes the name being typed; an emptied field shows the name
        // the movie keeps.
        QString name = infoPanelController().infoPanel()->infoNameField->text();
        // The list is checked for being null and for being empty before its first entry is taken.
        // If that entry is not a movie, the title quotes an empty name.
        if (name.isEmpty() && infoPanelState().infoMovieRepresentations() && !infoPanelState().infoMovieRepresentations()->isEmpty())
            if (PMMovieRepresentationPrototype* movie = PMMovie(infoPanelState().infoMovieRepresentations()->at(0)))
                name = movie->displayName();
        infoPanelController().infoPanel()->setWindowTitle(platform::format(localized("\"%@\""), name));
    }
}

void PMMainController::invalidateSortPrefixes()
{
    // The new prefixes must be in place before the sort names are invalidated, or names could be
    // made again with the old ones. Without the field, the prefixes stay as they are and the names
    // are still renewed.
    if (preferencesControls().sortPrefixesField)
        setSortPrefixesString(preferencesControls().sortPrefixesField->text());
    // New sort names can reorder the lists, so the selections are frozen before anything changes
    // and the matching update at the end works with them.
    freezeSelections();
    for (const Value& item : *libraryIndex().library())
        if (PMLibraryItem* i = PMItem(item))
            i->invalidateSortNameRecursively();
    updateLibraryWithFrozenSelections();
}

void PMMainController::invalidateApplicationPaths()
{
    // The const view keeps the loop from detaching, and so copying, the shared Qt container. Empty
    // entries are skipped.
    for (const PMMovieRepresentationOriginalPtr& movie : std::as_const(libraryIndex().movieRepresentationsByPath()))
        if (movie)
            movie->invalidateApplicationPath();
    // Only the view in use is redrawn: the group view with its nested views when it is visible,
    // otherwise the list's viewport.
    if (libraryWindowController().groupView() && libraryWindowController().groupView()->isVisible())
        setNeedsDisplayRecursively(libraryWindowController().groupView());
    else if (libraryWindowController().libraryListView())
        libraryWindowController().libraryListView()->viewport()->update();
}
