// What the files of this share use in common; only they include it.
#pragma once

#include "library/model/PMMainController.h"
#include "library/maintenance/PMFileLocationsRequest.h"
#include "library/model/PMLibrarySeries.h"
#include "ui/commands/PMInfoPanelController.h"
#include "library/maintenance/PMLibraryLifecycle.h"
#include "library/maintenance/PMLibraryUpkeep.h"
#include "library/model/PMMissingFiles.h"
#include "ui/commands/PMPreferencesControls.h"

#include "foundation/NSString+PMHelpManagerPaths.h"
#include "images/PMMovieRepresentationImageLoader.h"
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
#include "ui/commands/PMSparkleWrapper.h"
#include "ui/commands/PMInfoPanel.h"
#include "ui/kit/NSView+PMExtensions.h"
#include "ui/library_window/PMGroupView.h"
#include "ui/library_window/PMLibraryWindowController.h"
#include "ui/library_window/PMMainWindow.h"
#include "ui/library_window/PMPreviewViewPrototype.h"
#include "playback/PMPlaybackController.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QTimer>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>

#include <cmath>

using platform::Array;
using platform::ArrayPtr;
using platform::Dictionary;
using platform::DictionaryPtr;
using platform::UserDefaults;
using platform::Value;

namespace preferencesInternal {

// Looks the text up in the translation context "PMMainController", not one named after this
// namespace, so a new text has to be filed there. Qt hands back the text itself when no
// translation is loaded for it.
inline QString localized(const char* text)
{
    return QCoreApplication::translate("PMMainController", text);
}

inline UserDefaults& store()
{
    return UserDefaults::standard();
}

// Which object a settings row reads and writes.
using SwitchOutlet = QPointer<QCheckBox> PMPreferencesControls::*;
using SelectorOutlet = QPointer<QComboBox> PMPreferencesControls::*;

// A switch that shows one boolean setting. Settings worded in the negative ("Do Not ...",
// "Ignore ...", "Hide ...", "... Without Confirmation") show the inverse.
struct BooleanRow {
    // A pointer to a member rather than to a widget: the table can be constant and exist before
    // any controls do, and a row is resolved against a given PMPreferencesControls object. The
    // QPointer found there may be null.
    SwitchOutlet outlet;
    const char* key;
};

// Tells whether a switch shows the opposite of the stored value. "Hide Item Counts" gives true, so
// a stored true means an unchecked switch; "Show File Extensions" gives false and is shown as
// stored. The match is exact in case and includes the blank after the first words. A new negative
// key with other wording has to be added here, or its switch would show the setting the wrong way
// round.
inline bool isNegativelyWorded(const QString& key)
{
    // The remote key is compared whole because its negation stands in the middle, where neither
    // the prefixes nor the suffix find it.
    return key.startsWith(QLatin1String("Do Not ")) || key.startsWith(QLatin1String("Ignore ")) || key.startsWith(QLatin1String("Hide "))
        || key.endsWith(QLatin1String("Without Confirmation")) || key == QLatin1String("Remote Does Not Trigger Presentation");
}

// The plain switches: their setting is the switch's state (inverted when negative).
const BooleanRow kBooleanRows[] = {
    {&PMPreferencesControls::increaseConsecutiveStepsSwitch, "Increase Consecutive Steps"},
    {&PMPreferencesControls::showFileExtensionsSwitch, "Show File Extensions"},
    {&PMPreferencesControls::showItemCountsSwitch, "Hide Item Counts"},
    {&PMPreferencesControls::includeITunesMoviesSwitch, "Ignore iTunes Movies"},
    {&PMPreferencesControls::organizeLibrarySwitch, "Do Not Organize Library Folder"},
    {&PMPreferencesControls::moveCopyToLibrarySwitch, "Move/Copy To Library"},
    {&PMPreferencesControls::checkForNonLibraryFilesSwitch, "Do Not Check For Non-Library Files"},
    {&PMPreferencesControls::confirmItemRemovalSwitch, "Delete Items Without Confirmation"},
    {&PMPreferencesControls::confirmSmartGroupChildrenRemovalSwitch, "Delete Smart Group Children Without Confirmation"},
    {&PMPreferencesControls::confirmContainerRemovalSwitch, "Delete Containers Without Confirmation"},
    {&PMPreferencesControls::forgetOnQuitSwitch, "Do Not Forget Playlist On Quit"},
    {&PMPreferencesControls::playOnOpenSwitch, "Do Not Play On Open"},
    {&PMPreferencesControls::playOnPresentSwitch, "Do Not Play On Present"},
    {&PMPreferencesControls::presentationSpaceSwitch, "Present On Separate Space"},
    {&PMPreferencesControls::continueSwitch, "Do Not Continue With Next Group Movie"},
    {&PMPreferencesControls::continueByMonitoringExternalViewerSwitch, "Continue: Monitor External Viewer"},
    {&PMPreferencesControls::indexImageOnHoverSwitch, "Cycle Through Index Image On Hover"},
    {&PMPreferencesControls::pauseOnWindowSwitch, "Pause On Window"},
    {&PMPreferencesControls::quitOnCloseSwitch, "Quit On Close"},
    {&PMPreferencesControls::showOnStartupSwitch, "Do Not Show Window On Startup"},
    {&PMPreferencesControls::showRemoteControlInterfaceOnStartupSwitch, "Show Remote Control Interface On Startup"},
    {&PMPreferencesControls::listenToRemoteSwitch, "Do Not Listen To Remote Control"},
    {&PMPreferencesControls::remoteTriggersPresentationSwitch, "Remote Does Not Trigger Presentation"},
    {&PMPreferencesControls::remoteControlInterfaceAnimationSwitch, "Do Not Animate Remote Control Interface"},
    {&PMPreferencesControls::autoConvertAnimatedImagesSwitch, "Convert Animated Images To Movies"},
    {&PMPreferencesControls::useSequencePrefixAsDefaultIdentifierSwitch, "Batch Rename Sequences Fall Back To Prefix Identifier"},
    {&PMPreferencesControls::autoNameSwitch, "Determine Names Automatically"},
};

// A pop-up button's items (title, tag) and the setting it shows: by the selected item's tag,
// or by its index.
struct SelectorRow {
    SelectorOutlet outlet;
    const char* key; // nullptr: the selector is set by code of its own
    // True when the position in the list counts instead of the tag. The rows that set it number
    // their tags 0 and 1 in list order, so tag and index agree there.
    bool byIndex;
    // The tag is what gives an item its meaning, so items of a row read by tag can be reordered or
    // retitled without changing stored settings. Items of a row read by index can't.
    std::vector<std::pair<const char*, int>> items;
};

// The table is built on the first call and shared by the files that include this header, as the
// static of an inline function exists once in the program.
inline const std::vector<SelectorRow>& selectorRows()
{
    // Tags of the two resume rows are seconds: 30 minutes is 30 * 60 = 1800, and 30 days is 30 *
    // 86400 = 2592000. Tags need not follow the index: in the row for missing movies, index 0 has
    // the tag -1.
    static const std::vector<SelectorRow> rows = {
        {&PMPreferencesControls::resumeDurationThresholdSelector, "Resume: Duration Threshold", false,
         {{"movies of any length", 0}, {"movies longer than 1 minute", 60}, {"movies longer than 5 minutes", 300},
          {"movies longer than 10 minutes", 600}, {"movies longer than 30 minutes", 1800}}},
        {&PMPreferencesControls::resumeTimestampLimitSelector, "Resume: Timestamp Limit", false,
         {{"never", 0}, {"after 1 hour", 3600}, {"after 1 day", 86400}, {"after 2 days", 172800}, {"after 1 week", 604800},
          {"after 30 days", 2592000}}},
        {&PMPreferencesControls::listFontSizeSelector, "List Font Size", false, {{"System Default", 0}, {"Small", 1}, {"Large", 2}}},
        {&PMPreferencesControls::libraryDisplayModeSelector, "Source List Display Mode", false,
         {{"Groups, and movies of temporary items", 0}, {"Groups and movies", 1}, {"Groups only", 2}}},
        {&PMPreferencesControls::itemCountModeSelector, "Item Count Mode", false,
         {{"All movies inside", 0}, {"Movies", 1}, {"Movies and subgroups", 2}, {"Unwatched movies inside", 3}, {"Unwatched movies", 4}}},
        {&PMPreferencesControls::thumbnailAppearanceSelector, "Thumbnail Appearance", false, {{"Follow the desktop", 0}, {"Always dark", 1}}},
        {&PMPreferencesControls::nestedGroupsPositionSelector, nullptr, true, {{"before movies", 0}, {"after movies", 1}}},
        {&PMPreferencesControls::previewModeSelector, nullptr, false, {{"Index images", 0}, {"Frames of the movie", 1}}},
        {&PMPreferencesControls::singleClickBehaviorSelector, "Preview Single-Click Behavior", false,
         {{"Plays the movie", 0}, {"Selects the tile", 1}, {"Adds the tile to the selection", 2}}},
        {&PMPreferencesControls::continueModeSelector, "Continue: Mode", false,
         {{"stop after the last movie", 0}, {"start again with the first movie", 1}, {"go on into subgroups", 2}}},
        {&PMPreferencesControls::presentationModeSelector, nullptr, true, {{"Fit to Screen", 0}, {"Fill Screen", 1}}},
        {&PMPreferencesControls::missingMoviesBehaviorSelector, nullptr, false,
         {{"Hide them", -1}, {"Show them", 0}, {"Show them, also those of drives not attached", 1}}},
        {&PMPreferencesControls::moveCopyToLibrarySelector, nullptr, true, {{"Move", 0}, {"Copy", 1}}},
        {&PMPreferencesControls::nonLibraryFilesProcedureSelector, nullptr, false, {{"ask before adding them", 0}, {"add them without asking", 1}}},
    };
    return rows;
}

// Selects the item with the tag; a tag no item has leaves the selection as it is, as an
// index out of range does.
inline void selectItemWithTag(QComboBox* selector, long long tag)
{
    if (!selector)
        return;
    // Searches the items' user data, the same place selectedTag reads the tag from.
    const int index = selector->findData(QVariant::fromValue(int(tag)));
    // findData answers -1 for an unknown tag; passing that on would clear the selection.
    if (index < 0)
        return;
    // Holds back the selector's signals until the function returns, so that showing a stored
    // setting isn't taken for a choice made by the user.
    const QSignalBlocker blocker(selector);
    selector->setCurrentIndex(index);
}

inline void selectItemAtIndex(QComboBox* selector, long long index)
{
    // The range is checked on the wide type, before the index is narrowed to int, so a huge stored
    // number can't wrap round into a valid position.
    if (selector && index >= 0 && index < selector->count()) {
        const QSignalBlocker blocker(selector);
        selector->setCurrentIndex(int(index));
    }
}

// Needs a selector that is not null, unlike the setters above. With nothing selected the result is
// 0, which can't be told from an item whose tag is 0.
inline int selectedTag(QComboBox* selector)
{
    return selector->currentData().toInt();
}

inline void setChecked(QAbstractButton* button, bool on)
{
    if (!button)
        return;
    // Without this, showing the state would emit toggled just as a click does.
    const QSignalBlocker blocker(button);
    button->setChecked(on);
}

// Hides or shows the control's parent, so that a label beside the control goes with it. This needs
// a container per row: whatever else shares the parent disappears too.
inline void setRowVisible(QWidget* control, bool visible)
{
    if (control && control->parentWidget())
        control->parentWidget()->setVisible(visible);
}

// "1 second" or "%@ seconds" with the delay written with one fraction digit at most.
inline QString delayText(double seconds)
{
    // The text is compared after rounding, not the number, so the wording fits what is shown: 0.96
    // becomes "1.0", then "1", and reads "1 second", while 2.5 reads "2.5 seconds".
    // QString::number writes a point in any language, which the ".0" test relies on.
    QString text = QString::number(seconds, 'f', 1);
    if (text.endsWith(QLatin1String(".0")))
        text.chop(2);
    return text == QLatin1String("1") ? localized("1 second") : platform::format(localized("%@ seconds"), text);
}

inline QString percentText(double fraction)
{
    // Rounds to the nearest whole percent, halves away from zero: 0.125 gives 12.5 and shows
    // "13%".
    return QStringLiteral("%1%").arg(std::lround(fraction * 100));
}

// Restarts the pause after which a costly change applies.
inline void restartPause(QPointer<QTimer>& timer, QObject* owner, std::function<void()> apply)
{
    // The function is connected once, when the timer is made; what later calls pass as apply is
    // dropped. It should therefore read the current state when it runs instead of capturing a
    // value, and each kind of change needs a timer pointer of its own.
    if (!timer) {
        // The owner deletes the timer as its child, and the QPointer then turns null by itself.
        timer = new QTimer(owner);
        timer->setSingleShot(true);
        timer->setInterval(1000);
        QObject::connect(timer, &QTimer::timeout, owner, std::move(apply));
    }
    // Starting a running timer begins its second anew: a slider moved for three seconds without a
    // longer rest applies once, one second after the last move.
    timer->start();
}

} // namespace preferencesInternal
