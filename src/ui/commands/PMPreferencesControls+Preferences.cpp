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

// The most text of "Viewer Rules" the editor lays out when the window opens: rules are a
// few lines, and laying out megabytes holds the window for seconds per megabyte.
constexpr qsizetype kLargestViewerRulesShown = 1024 * 1024;

// Shows the rules in the editor, or, when they are too large to lay out, says so and
// leaves the editor empty: the setting is not touched.
void showViewerRules(PMJSONTextView& view, const QString& rules)
{
    // The limit itself still counts as showable: 1,048,576 characters are laid out, 1,048,577 are
    // not. QString counts UTF-16 units, so this bounds characters and not bytes.
    if (rules.size() <= kLargestViewerRulesShown) {
        view.setString(rules);
        return;
    }
    PMLog("not showing %lu characters of viewer rules in the editor", qulonglong(rules.size()));
    view.setString(QString());
    platform::Alert alert;
    alert.messageText = localized("The Viewer Rules are too large to show.");
    // Both figures divide by 1024 * 1024, so a setting of 1,572,864 characters is reported as
    // "1.5" against a limit of "1".
    alert.informativeText = platform::format(localized("The setting holds %@ MB of text; the editor shows at most %@ MB. The setting is kept "
                                                       "as it is, unchanged, and still applies. Typing rules here replaces it."),
                                             QString::number(double(rules.size()) / (1024 * 1024), 'f', 1),
                                             QString::number(kLargestViewerRulesShown / (1024 * 1024)));
    alert.window = view.window();
    platform::runAlert(alert);
}

// ---- building the panes ----

class PaneBuilder {
public:
    // Creating the layout with the pane as its parent installs it there, and the pane then owns
    // it. The builder keeps plain pointers and owns nothing, so it can live on the stack and go
    // away once the pane is filled.
    explicit PaneBuilder(QWidget* pane)
        : m_pane(pane)
        , m_layout(new QVBoxLayout(pane))
    {
        m_layout->setContentsMargins(20, 16, 20, 20);
        m_layout->setSpacing(6);
    }

    // A row: the label on the left (in one column for the pane), then the controls.
    QWidget* row(const QString& label, std::initializer_list<QWidget*> controls, bool stretch = true)
    {
        auto* row = new QWidget(m_pane);
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 0, 0, 0);
        auto* title = new QLabel(label, row);
        title->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        // An empty label keeps the same 210 pixels, which is how rows built with QString() line up
        // their controls under those of the titled row above.
        title->setFixedWidth(210);
        layout->addWidget(title);
        for (QWidget* control : controls) {
            // Controls arrive with the pane as parent or with none at all. Making the row their
            // parent gives them an owner, and hiding the row widget then hides its label and
            // controls together.
            control->setParent(row);
            layout->addWidget(control);
        }
        // The stretch takes up the spare width, so the controls keep their own size beside the
        // label instead of spreading across the row.
        if (stretch)
            layout->addStretch(1);
        m_layout->addWidget(row);
        return row;
    }

    // Qt reads an ampersand in a button's text as the mark of a keyboard shortcut, so the title
    // goes through the escaping step before it reaches the check box.
    QCheckBox* checkBox(const QString& title) { return new QCheckBox(platform::escapedMenuTitle(title), m_pane); }

    // Fills a combo box from the shared table: the row is found by comparing member pointers, and
    // each item carries its tag as item data, which a selection by tag relies on. An outlet
    // without a row in selectorRows() gives an empty box. Titles are localized here, so the table
    // holds the untranslated text.
    QComboBox* selector(SelectorOutlet outlet)
    {
        auto* box = new QComboBox(m_pane);
        for (const SelectorRow& r : selectorRows())
            if (r.outlet == outlet)
                for (const auto& [title, tag] : r.items)
                    box->addItem(localized(title), QVariant::fromValue(tag));
        return box;
    }

    void gap() { m_layout->addSpacing(10); }
    // The stretch at the end gathers the rows at the top when the pane is taller than they need. A
    // pane with a widget that should take the extra height itself, such as the rules editor,
    // leaves this call out.
    void finish() { m_layout->addStretch(1); }
    QVBoxLayout* layout() const { return m_layout; }

private:
    QWidget* m_pane;
    QVBoxLayout* m_layout;
};

// Validates and stores the viewer rules typed into the property-list editor.
class ViewerRulesValidator final : public PMJSONTextViewValidator {
public:
    // The verdict travels in the result and not in the return value: rules that fail the check
    // become a null Value, while the method returns true either way. Code reading the validated
    // value must therefore be ready for something that is not an array.
    bool validateObjectValue(const Value& value, PMJSONTextView*, Value* result) override
    {
        *result = PMPreferencesControls::viewerRulesAreValid(value) ? value : Value();
        return true;
    }
    // One validator object serves the program and holds no pointer to the controls, so it reaches
    // them through the main controller each time the text changes.
    void didChangeObjectValueForTextView(PMJSONTextView*) override { mainController().preferencesControls().didChangeViewerRulesText(); }
};

// The library-location buttons open their menus at once.
class LibraryLocationMenus final : public PMOptionalMenuButtonDelegate {
public:
    // Both buttons share this delegate and a single menu, which is filled afresh on each request.
    // The button is recognised by comparing it with the two outlets, so these must be set before a
    // menu is asked for.
    QMenu* menuForOptionalMenuButton(PMOptionalMenuButton* button) override
    {
        PMMainController& c = mainController();
        if (!m_menu)
            m_menu = new QMenu(button);
        // Without clearing, entries from the previous opening would stay, and one button would
        // also show the locations of the other.
        m_menu->clear();
        if (button == c.preferencesControls().libraryLocationButton.data()) {
            m_menu->setTitle(localized("Library Location"));
            c.addLibraryLocationsToMenu(m_menu, false);
        } else if (button == c.preferencesControls().supplementaryLibraryLocationsButton.data()) {
            m_menu->setTitle(localized("Supplementary Library Locations"));
            c.addSupplementaryLibraryLocationsToMenu(m_menu, false);
        } else {
            // A button that is neither of the two outlets gets no menu.
            return nullptr;
        }
        // A menu that received no entries is reported as no menu at all, so an empty one is not
        // handed to the button.
        return m_menu->isEmpty() ? nullptr : m_menu.data();
    }
    std::optional<bool> waitForMenuForOptionalMenuButton(PMOptionalMenuButton*) override { return false; }

private:
    // The menu is a child of whichever button asked first and is deleted with it. QPointer turns
    // null at that moment, and the next request then makes a new menu instead of using a dead one.
    QPointer<QMenu> m_menu;
};

LibraryLocationMenus& libraryLocationMenus()
{
    // A function-local static is created at the first call and lives until the program ends, so it
    // outlasts the buttons that were given its address.
    static LibraryLocationMenus menus;
    return menus;
}

// Without a remembered check there is no status to show: its rows give way.
void showUpdateStatusRows()
{
    // Visibility is judged by the text the labels hold now, so call this after the wrapper has
    // updated them. The labels are null-checked because they exist once the "Updates" pane has
    // been built.
    PMSparkleWrapper& updates = PMSparkleWrapper::sharedSparkleWrapper();
    for (QLabel* label : {updates.statusTextField.data(), updates.statusDateTextField.data()})
        if (label)
            setRowVisible(label, !label->text().isEmpty());
}

ViewerRulesValidator& viewerRulesValidator()
{
    // The rules editor is given this object's address, so it is a static that outlives the editor.
    static ViewerRulesValidator validator;
    return validator;
}

// The rotation illustration: the refresh arrow in the text colour, mirrored for the other way.
QIcon rotationIllustration(bool counterclockwise, const QPalette& palette)
{
    QIcon base = QIcon::fromTheme(QStringLiteral("view-refresh"));
    QPixmap pixmap(48, 48);
    pixmap.fill(Qt::transparent);
    {
        // The painter lives in its own block because it must be finished with the pixmap before
        // the code below converts it to an image or copies it into an icon.
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        if (!base.isNull()) {
            base.paint(&painter, QRect(0, 0, 48, 48));
        } else {
            painter.setPen(QPen(palette.color(QPalette::ButtonText), 4, Qt::SolidLine, Qt::RoundCap));
            // Qt measures arcs in sixteenths of a degree, counterclockwise from three o'clock. The
            // arc starts at 90 degrees, the point (24, 8) at the top, and runs 300 degrees
            // clockwise, which leaves a gap of 60 degrees at the upper left. The triangle drawn
            // next has its base on that starting point and points right.
            painter.drawArc(QRectF(8, 8, 32, 32), 90 * 16, -300 * 16);
            QPolygonF head({QPointF(24, 1), QPointF(33, 8), QPointF(24, 15)});
            painter.setBrush(palette.color(QPalette::ButtonText));
            painter.drawPolygon(head);
        }
    }
    // The flip is horizontal only, which reverses the turning direction and keeps the top of the
    // drawing at the top.
    if (counterclockwise)
        pixmap = QPixmap::fromImage(pixmap.toImage().mirrored(true, false));
    return QIcon(pixmap);
}

} // namespace

// These strings must match the identifiers given to addPane() in the build methods, since
// changePreferencesSection() selects panes by them. The identifier need not resemble the title:
// "iLife" is the pane titled "External Media".
QStringList PMPreferencesControls::preferencesToolbarIdentifiers()
{
    return {QStringLiteral("General"), QStringLiteral("Appearance"), QStringLiteral("Controls"), QStringLiteral("Library"),
            QStringLiteral("iLife"),   QStringLiteral("Advanced"),   QStringLiteral("Updates")};
}

// The first call builds the window in a fixed order: panes, connections, values, first pane, and
// last of all the window on screen. Later calls find the window and just raise it, so a setting
// changed elsewhere does not show up in the controls by reopening the window.
void PMPreferencesControls::showPreferences(QObject*)
{
    if (PMRemoteInterfaceWindow::isVisible())
        PMRemoteInterfaceWindow::fadeOutAndClose();
    if (preferencesWindow) {
        // Already built: nothing is read again.
        showUpdateStatusRows();
        preferencesWindow->makeKeyAndOrderFront();
        updatePreferencesWindowFrame();
        return;
    }
    auto* window = new PMMainPreferencesWindow(nullptr);
    // Closing must only hide the window, because the outlets filled below point into it and the
    // next call reuses it. It has no Qt parent either, so no other widget deletes it.
    window->setAttribute(Qt::WA_DeleteOnClose, false);
    preferencesWindow = window;

    // The panes come before the connections and the loading of values, as both of those steps use
    // the outlets that the build methods fill.
    buildGeneralPreferencesPane(window);
    buildAppearancePreferencesPane(window);
    buildControlsPreferencesPane(window);
    buildLibraryPreferencesPane(window);
    buildExternalMediaPreferencesPane(window);
    buildAdvancedPreferencesPane(window);
    buildUpdatesPreferencesPane(window);
    // updatePreferencesWindowFrame() does nothing while this is null, so it has to be set before
    // the first pane is chosen.
    preferencesTabView = window->tabView();
    QObject::connect(window, &PMPreferencesWindow::paneChosen, &c, [this](const QString& identifier) { changePreferencesSection(identifier); });

    // Connecting before loading works because the loader sets values in ways that do not run the
    // handlers: clicked, activated and textEdited do not fire for changes made by the program, and
    // the sliders have their signals blocked.
    connectPreferenceControls();

    // The library folder shown follows a change made from its menu (or anywhere else).
    const std::uint64_t libraryPathObserver = store().addObserver(prefs::keys::LibraryPath, [this, window](const QString&) {
        // The queued call is run by the event loop of the window's thread, whichever thread
        // reported the change, and Qt drops it if the window is destroyed first.
        QMetaObject::invokeMethod(
            window,
            [this] {
                // The label is checked when the queued call runs and not when it is posted, since
                // it may have gone in between.
                if (libraryLocationField) {
                    libraryLocationField->setText(readablePathRepresentation(c.libraryPath()));
                    libraryLocationField->setToolTip(c.libraryPath());
                }
            },
            Qt::QueuedConnection);
    });
    // The observer captures the window as a plain pointer, so it has to be removed when the window
    // is destroyed. Otherwise the next change of the library path would use a dangling pointer.
    QObject::connect(window, &QObject::destroyed, &c, [libraryPathObserver] { store().removeObserver(libraryPathObserver); });

    window->setWindowTitle(localized("Preferences"));
    // The values must be in place before the pane is measured, because loading also shows and
    // hides rows and so changes the height needed.
    loadPreferenceControls();
    PMSparkleWrapper::sharedSparkleWrapper().updateControls();
    showUpdateStatusRows();
    // A window built afresh starts on "General"; one only hidden keeps the pane it showed.
    changePreferencesSection(QStringLiteral("General"));
    window->makeKeyAndOrderFront();
    // The size is worked out a second time on purpose. A toolbar in a window not yet shown is not
    // visible and counts with height 0 in the call made by changePreferencesSection(), so the
    // height is right only after the window has come to the front.
    updatePreferencesWindowFrame();
}

// The "General" pane.
void PMPreferencesControls::buildGeneralPreferencesPane(PMPreferencesWindow* window)
{
    // The pane starts without a parent and is handed to the window by addPane() at the end. The
    // controls are stored in members because connectPreferenceControls() and
    // loadPreferenceControls() find them there, so a control added here usually needs an entry in
    // both, or in the tables they go through.
    auto* pane = new QWidget;
    PaneBuilder b(pane);
    showOnStartupSwitch = b.checkBox(localized("Show the library window"));
    showRemoteControlInterfaceOnStartupSwitch = b.checkBox(localized("Show the remote control interface"));
    b.row(localized("At startup:"), {showOnStartupSwitch});
    b.row(QString(), {showRemoteControlInterfaceOnStartupSwitch});
    quitOnCloseSwitch = b.checkBox(localized("Quit when the last window closes"));
    b.row(localized("Windows:"), {quitOnCloseSwitch});
    b.gap();
    confirmItemRemovalSwitch = b.checkBox(localized("Movies and other items"));
    confirmSmartGroupChildrenRemovalSwitch = b.checkBox(localized("Items shown by smart groups"));
    confirmContainerRemovalSwitch = b.checkBox(localized("Playlists, folders and smart groups"));
    b.row(localized("Ask before deleting:"), {confirmItemRemovalSwitch});
    b.row(QString(), {confirmSmartGroupChildrenRemovalSwitch});
    b.row(QString(), {confirmContainerRemovalSwitch});
    b.gap();
    singleClickBehaviorSelector = b.selector(&PMPreferencesControls::singleClickBehaviorSelector);
    b.row(localized("A single click on a tile:"), {singleClickBehaviorSelector});
    // This selector belongs to the library window controller, though it is shown here. It starts
    // empty, has no outlet in this class for the selector table to name, and is filled at the end
    // of loading by updateDownloadsContainerSelector(). Its connection is therefore made
    // separately too.
    c.libraryWindowController().setDownloadsContainerSelector(new QComboBox(pane));
    c.libraryWindowController().downloadsContainerSelector()->setMinimumWidth(200);
    b.row(localized("Downloads go to:"), {c.libraryWindowController().downloadsContainerSelector()});
    autoConvertAnimatedImagesSwitch = b.checkBox(localized("Convert animated images to movies"));
    b.row(localized("Animated images:"), {autoConvertAnimatedImagesSwitch});
    b.finish();
    window->addPane(QStringLiteral("General"), localized("General"), QStringLiteral("preferences-system"), u'G', pane);
}

// The "Appearance" pane.
void PMPreferencesControls::buildAppearancePreferencesPane(PMPreferencesWindow* window)
{
    auto* pane = new QWidget;
    PaneBuilder b(pane);
    listFontSizeSelector = b.selector(&PMPreferencesControls::listFontSizeSelector);
    b.row(localized("List font size:"), {listFontSizeSelector});
    libraryDisplayModeSelector = b.selector(&PMPreferencesControls::libraryDisplayModeSelector);
    b.row(localized("The sidebar shows:"), {libraryDisplayModeSelector});
    showItemCountsSwitch = b.checkBox(localized("Show item counts of"));
    itemCountModeSelector = b.selector(&PMPreferencesControls::itemCountModeSelector);
    b.row(localized("Counts:"), {showItemCountsSwitch, itemCountModeSelector});
    showFileExtensionsSwitch = b.checkBox(localized("Show file name extensions"));
    b.row(localized("Names:"), {showFileExtensionsSwitch});
    b.gap();
    thumbnailAppearanceSelector = b.selector(&PMPreferencesControls::thumbnailAppearanceSelector);
    b.row(localized("Thumbnail background:"), {thumbnailAppearanceSelector});
    showNestedGroupsSwitch = b.checkBox(localized("Show subgroups in the grid,"));
    // The third state stands for a combination of two settings, so this box is loaded and
    // connected apart from the plain switches. With it on, successive clicks go from unchecked to
    // mixed, to checked, and back to unchecked.
    showNestedGroupsSwitch->setTristate(true);
    showNestedGroupsSwitch->setToolTip(localized("Mixed: only in flattened groups"));
    nestedGroupsPositionSelector = b.selector(&PMPreferencesControls::nestedGroupsPositionSelector);
    b.row(localized("Subgroups:"), {showNestedGroupsSwitch, nestedGroupsPositionSelector});
    previewSpacingSlider = new PMPreferenceSlider(0, 40, 1);
    b.row(localized("Thumbnail spacing:"), {previewSpacingSlider});
    previewCoverAlphaSlider = new PMPreferenceSlider(0, 1, 100);
    b.row(localized("Cover caption opacity:"), {previewCoverAlphaSlider});
    previewCoverPositionSlider = new PMPreferenceSlider(0, 1, 100);
    b.row(localized("Cover caption position:"), {previewCoverPositionSlider});
    b.gap();
    indexImageOnHoverSwitch = b.checkBox(localized("Cycle through the index image while the pointer rests on a tile"));
    b.row(localized("Hovering:"), {indexImageOnHoverSwitch});
    // The slider and its read-out share a row, so hiding the slider's row while the hover switch
    // is off takes the read-out and the label with it.
    indexImageOnHoverDelaySlider = new PMPreferenceSlider(0.1, 5, 10);
    indexImageOnHoverDelayField = new QLabel;
    indexImageOnHoverDelayField->setMinimumWidth(80);
    b.row(localized("Start after:"), {indexImageOnHoverDelaySlider, indexImageOnHoverDelayField});
    previewModeSelector = b.selector(&PMPreferencesControls::previewModeSelector);
    b.row(localized("Thumbnails show:"), {previewModeSelector});
    previewFrameTimeSlider = new PMPreferenceSlider(0, 1, 100);
    previewFrameTimeField = new QLabel;
    previewFrameTimeField->setMinimumWidth(80);
    b.row(localized("Frame at:"), {previewFrameTimeSlider, previewFrameTimeField});
    // A common minimum width gives the sliders of this pane the same least length, whether or not
    // a read-out follows them.
    for (PMPreferenceSlider* slider : {previewSpacingSlider.data(), previewCoverAlphaSlider.data(), previewCoverPositionSlider.data(),
                                       indexImageOnHoverDelaySlider.data(), previewFrameTimeSlider.data()})
        slider->setMinimumWidth(220);
    b.finish();
    window->addPane(QStringLiteral("Appearance"), localized("Appearance"), QStringLiteral("preferences-desktop-theme"), u'A', pane);
}

// The "Controls" pane.
void PMPreferencesControls::buildControlsPreferencesPane(PMPreferencesWindow* window)
{
    auto* pane = new QWidget;
    PaneBuilder b(pane);
    dedicatedPlayerWindowSwitch = b.checkBox(localized("Play movies in a window of their own"));
    b.row(localized("Player:"), {dedicatedPlayerWindowSwitch});
    controlIntervalField = new QLineEdit;
    controlIntervalField->setFixedWidth(60);
    // The unit label needs no outlet: the row becomes its parent and deletes it along with the
    // rest.
    b.row(localized("Hide the controls after:"), {controlIntervalField, new QLabel(localized("seconds"))});
    stepIntervalField = new QLineEdit;
    stepIntervalField->setFixedWidth(60);
    b.row(localized("Step by:"), {stepIntervalField, new QLabel(localized("seconds"))});
    increaseConsecutiveStepsSwitch = b.checkBox(localized("Take longer steps when stepping repeatedly"));
    b.row(QString(), {increaseConsecutiveStepsSwitch});
    b.gap();
    resumeDurationThresholdSelector = b.selector(&PMPreferencesControls::resumeDurationThresholdSelector);
    b.row(localized("Resume playing:"), {resumeDurationThresholdSelector});
    resumeTimestampLimitSelector = b.selector(&PMPreferencesControls::resumeTimestampLimitSelector);
    b.row(localized("Forget where a movie stopped:"), {resumeTimestampLimitSelector});
    playOnOpenSwitch = b.checkBox(localized("When a movie opens"));
    playOnPresentSwitch = b.checkBox(localized("When a presentation begins"));
    b.row(localized("Start playing:"), {playOnOpenSwitch});
    b.row(QString(), {playOnPresentSwitch});
    pauseOnWindowSwitch = b.checkBox(localized("Pause when a presentation ends"));
    b.row(QString(), {pauseOnWindowSwitch});
    forgetOnQuitSwitch = b.checkBox(localized("Forget the playlist when quitting"));
    b.row(localized("Playlist:"), {forgetOnQuitSwitch});
    continueSwitch = b.checkBox(localized("Continue with the next movie of the group and"));
    continueModeSelector = b.selector(&PMPreferencesControls::continueModeSelector);
    b.row(localized("At the end of a movie:"), {continueSwitch, continueModeSelector});
    continueByMonitoringExternalViewerSwitch = b.checkBox(localized("Also after movies played in other applications"));
    b.row(QString(), {continueByMonitoringExternalViewerSwitch});
    b.gap();
    presentationModeSelector = b.selector(&PMPreferencesControls::presentationModeSelector);
    b.row(localized("Presentation:"), {presentationModeSelector});
    presentationSpaceSwitch = b.checkBox(localized("Present in a full-screen window of its own"));
    b.row(QString(), {presentationSpaceSwitch});
    listenToRemoteSwitch = b.checkBox(localized("Listen to the remote control"));
    remoteTriggersPresentationSwitch = b.checkBox(localized("The remote control starts presentations"));
    remoteControlInterfaceAnimationSwitch = b.checkBox(localized("Animate the remote control interface"));
    b.row(localized("Remote control:"), {listenToRemoteSwitch});
    b.row(QString(), {remoteTriggersPresentationSwitch});
    b.row(QString(), {remoteControlInterfaceAnimationSwitch});
    remoteControlInterfaceSizeSlider = new PMPreferenceSlider(40, 150, 1);
    remoteControlInterfaceSizeSlider->setMinimumWidth(220);
    b.row(localized("Interface size:"), {remoteControlInterfaceSizeSlider});
    b.gap();
    auto* clockwise = new QRadioButton(localized("Clockwise"));
    auto* counterclockwise = new QRadioButton(localized("Counterclockwise"));
    // Radio buttons with the same parent normally uncheck each other. With that turned off, Qt
    // leaves the pair alone, and code that changes the direction has to set both buttons, as
    // loadPreferenceControls() does.
    clockwise->setAutoExclusive(false);
    counterclockwise->setAutoExclusive(false);
    rotateClockwiseButton = clockwise;
    rotateCounterclockwiseButton = counterclockwise;
    auto* clockwiseIllustration = new QToolButton;
    auto* counterclockwiseIllustration = new QToolButton;
    // The icons take the window's palette once, while the pane is built. They are not redrawn here
    // when the palette changes later.
    clockwiseIllustration->setIcon(rotationIllustration(false, window->palette()));
    counterclockwiseIllustration->setIcon(rotationIllustration(true, window->palette()));
    for (QToolButton* button : {clockwiseIllustration, counterclockwiseIllustration}) {
        button->setAutoRaise(true);
        button->setIconSize(QSize(24, 24));
    }
    rotateClockwiseIllustrationButton = clockwiseIllustration;
    rotateCounterclockwiseIllustrationButton = counterclockwiseIllustration;
    b.row(localized("The rotate button turns:"), {clockwiseIllustration, clockwise, counterclockwiseIllustration, counterclockwise});
    // A click on the picture is passed on as a click on its radio button, which emits the same
    // signal as a direct click. The handler attached in connectPreferenceControls() thus serves
    // both, and the pictures need no handler of their own.
    QObject::connect(clockwiseIllustration, &QToolButton::clicked, clockwise, [clockwise] { clockwise->click(); });
    QObject::connect(counterclockwiseIllustration, &QToolButton::clicked, counterclockwise, [counterclockwise] { counterclockwise->click(); });
    b.finish();
    window->addPane(QStringLiteral("Controls"), localized("Controls"), QStringLiteral("media-playback-start"), u'C', pane);
}

// The "Library" pane.
void PMPreferencesControls::buildLibraryPreferencesPane(PMPreferencesWindow* window)
{
    auto* pane = new QWidget;
    PaneBuilder b(pane);
    libraryLocationField = new QLabel;
    // Selectable text lets the user copy the path out of the label.
    libraryLocationField->setTextInteractionFlags(Qt::TextSelectableByMouse);
    libraryLocationField->setMinimumWidth(260);
    b.row(localized("Library folder:"), {libraryLocationField});
    libraryLocationButton = new PMOptionalMenuButton(localized("Change…"));
    supplementaryLibraryLocationsButton = new PMOptionalMenuButton(localized("Supplementary Library Locations"));
    // Both buttons get the same delegate, which tells them apart by the two outlets assigned just
    // above.
    for (PMOptionalMenuButton* button : {libraryLocationButton.data(), supplementaryLibraryLocationsButton.data()})
        button->setDelegate(&libraryLocationMenus());
    b.row(QString(), {libraryLocationButton, supplementaryLibraryLocationsButton});
    b.gap();
    missingMoviesBehaviorSelector = b.selector(&PMPreferencesControls::missingMoviesBehaviorSelector);
    b.row(localized("Movies whose files are missing:"), {missingMoviesBehaviorSelector});
    organizeLibrarySwitch = b.checkBox(localized("Keep the library folder organised"));
    b.row(localized("Organising:"), {organizeLibrarySwitch});
    moveCopyToLibrarySwitch = b.checkBox(localized("Put added movies into the library folder:"));
    moveCopyToLibrarySelector = b.selector(&PMPreferencesControls::moveCopyToLibrarySelector);
    b.row(QString(), {moveCopyToLibrarySwitch, moveCopyToLibrarySelector});
    checkForNonLibraryFilesSwitch = b.checkBox(localized("Look for new files in the library folder and"));
    nonLibraryFilesProcedureSelector = b.selector(&PMPreferencesControls::nonLibraryFilesProcedureSelector);
    b.row(QString(), {checkForNonLibraryFilesSwitch, nonLibraryFilesProcedureSelector});
    b.gap();
    autoNameSwitch = b.checkBox(localized("Name movies from their tags:"));
    autoNameField = new PMMetaReferenceTokenField;
    autoNameField->setMinimumWidth(240);
    setTextFieldDelegate(autoNameField, &PMSelfSizingFieldsDelegate::shared());
    b.row(localized("Names:"), {autoNameSwitch, autoNameField});
    useSequencePrefixAsDefaultIdentifierSwitch = b.checkBox(localized("Batch renaming falls back to the sequence prefix"));
    b.row(QString(), {useSequencePrefixAsDefaultIdentifierSwitch});
    b.finish();
    window->addPane(QStringLiteral("Library"), localized("Library"), QStringLiteral("folder-documents"), u'L', pane);
}

// The "External Media" pane.
void PMPreferencesControls::buildExternalMediaPreferencesPane(PMPreferencesWindow* window)
{
    auto* pane = new QWidget;
    PaneBuilder b(pane);
    const Value level = store().objectForKey(prefs::keys::ExternalMediaKindSeparationLevel);
    // A missing or non-numeric level counts as 1, so the longer title is the default, and a stored
    // 0 or a negative number gives the short one. The level is read while the pane is built, so a
    // later change does not alter the title of a window that already exists.
    const bool separated = (level.hasNumericValue() ? level.toLongLong() : 1) > 0;
    includeITunesMoviesSwitch = b.checkBox(separated ? localized("Include the movies of the music library") : localized("iTunes"));
    b.row(localized("External media:"), {includeITunesMoviesSwitch});
    b.finish();
    window->addPane(QStringLiteral("iLife"), localized("External Media"), QStringLiteral("applications-multimedia"), u'E', pane);
}

// The "Advanced" pane.
void PMPreferencesControls::buildAdvancedPreferencesPane(PMPreferencesWindow* window)
{
    auto* pane = new QWidget;
    PaneBuilder b(pane);
    auto* rulesTitle = new QLabel(localized("Viewer rules (which application opens which files):"), pane);
    // The title and the editor go straight into the pane's layout instead of a row, so the editor
    // gets the full width without the label column.
    b.layout()->addWidget(rulesTitle);
    auto* rules = new PMJSONTextView(pane);
    rules->setMinimumHeight(240);
    rules->setValidator(&viewerRulesValidator());
    viewerRulesTextView = rules;
    // The stretch factor of 1 lets the editor take the extra height of the pane, so no closing
    // stretch is added here. One would compete with the editor for that space.
    b.layout()->addWidget(rules, 1);
    sortPrefixesField = new QLineEdit;
    sortPrefixesField->setMinimumWidth(300);
    b.row(localized("Ignored when sorting:"), {sortPrefixesField});
    supportedFileExtensionsField = new QLineEdit;
    supportedFileExtensionsField->setMinimumWidth(300);
    // The placeholder shows while the field is empty, which is also how the loader presents a
    // missing list of extensions.
    supportedFileExtensionsField->setPlaceholderText(localized("all movie and image types"));
    b.row(localized("Only add files ending in:"), {supportedFileExtensionsField});
    window->addPane(QStringLiteral("Advanced"), localized("Advanced"), QStringLiteral("preferences-other"), u'X', pane);
}

// The "Updates" pane.
void PMPreferencesControls::buildUpdatesPreferencesPane(PMPreferencesWindow* window)
{
    auto* pane = new QWidget;
    PaneBuilder b(pane);
    PMSparkleWrapper& updates = PMSparkleWrapper::sharedSparkleWrapper();
    auto* automatic = b.checkBox(localized("Check for updates automatically"));
    // The update wrapper keeps the outlets of this pane and not the preferences object. They must
    // be set before showPreferences() asks the wrapper to update its controls.
    updates.autoUpdateCheckingSwitch = automatic;
    QObject::connect(automatic, &QCheckBox::clicked, automatic, [automatic] { PMSparkleWrapper::sharedSparkleWrapper().toggleAutomaticChecking(automatic); });
    b.row(localized("Updates:"), {automatic});
    auto* status = new QLabel;
    auto* date = new QLabel;
    // Wrapping lets a long status message grow downwards, so it does not raise the width that the
    // window takes from its widest pane.
    status->setWordWrap(true);
    updates.statusTextField = status;
    updates.statusDateTextField = date;
    b.row(QString(), {status});
    b.row(QString(), {date});
    auto* check = new QPushButton(localized("Check Now"));
    // A check can give the status labels text they did not have, which brings back their rows. The
    // rows are therefore updated first and the window measured after that, or it would keep the
    // height of the pane without them.
    QObject::connect(check, &QPushButton::clicked, &c, [this, check] {
        PMSparkleWrapper::sharedSparkleWrapper().checkForUpdates(check);
        showUpdateStatusRows();
        updatePreferencesWindowFrame();
    });
    b.row(QString(), {check});
    b.finish();
    window->addPane(QStringLiteral("Updates"), localized("Updates"), QStringLiteral("view-refresh"), u'U', pane);
}

// What the controls do (only what the user does: the program sets them silently).
void PMPreferencesControls::connectPreferenceControls()
{
    // The signal clicked is sent for a user's click and not for setChecked(), so filling the boxes
    // from the settings does not write the settings back. A row whose outlet is null is passed
    // over.
    for (const BooleanRow& row : kBooleanRows)
        if (QCheckBox* box = this->*row.outlet)
            QObject::connect(box, &QCheckBox::clicked, &c, [this, box] { c.toggleBooleanPreference(box); });
    // These two boxes are wired by hand because their state is not a plain copy of one setting.
    // Listing either of them in kBooleanRows as well would run the handler twice for one click.
    for (QCheckBox* box : {dedicatedPlayerWindowSwitch.data(), showNestedGroupsSwitch.data()})
        QObject::connect(box, &QCheckBox::clicked, &c, [this, box] { c.toggleBooleanPreference(box); });
    for (QAbstractButton* button : {rotateClockwiseButton.data(), rotateCounterclockwiseButton.data()})
        QObject::connect(button, &QAbstractButton::clicked, &c, [this, button] { c.toggleBooleanPreference(button); });
    // The signal activated is sent when the user picks an item, even the one already chosen, and
    // not when the program selects one.
    for (const SelectorRow& row : selectorRows())
        if (QComboBox* box = this->*row.outlet)
            QObject::connect(box, &QComboBox::activated, &c, [this, box] { c.changeListPreference(box); });
    // The selector is fetched from the library window controller again when the signal arrives, so
    // the handler gets the one the controller holds at that time.
    QObject::connect(c.libraryWindowController().downloadsContainerSelector(), &QComboBox::activated, &c, [this] { c.changeListPreference(c.libraryWindowController().downloadsContainerSelector()); });
    for (PMPreferenceSlider* slider : {previewSpacingSlider.data(), previewCoverAlphaSlider.data(), previewCoverPositionSlider.data(),
                                       indexImageOnHoverDelaySlider.data(), previewFrameTimeSlider.data(), remoteControlInterfaceSizeSlider.data()}) {
        // Unlike clicked or activated, valueChanged also fires for changes made by the program, so
        // code that sets these sliders has to block their signals. During a drag it normally fires
        // at each step, which gives the immediate effect.
        QObject::connect(slider, &QSlider::valueChanged, &c, [this, slider] { c.changeSliderPreference(slider); });
        // Letting go runs the handler once more, even if the value has not moved since the last
        // step. By then isSliderDown() is false again, so a handler can tell the end of a drag
        // from its middle.
        QObject::connect(slider, &QSlider::sliderReleased, &c, [this, slider] { c.changeSliderPreference(slider); });
    }
    // An interval is taken when editing ends, by Return or by leaving the field. Typing 12
    // therefore does not apply 1 on the way.
    QObject::connect(controlIntervalField, &QLineEdit::editingFinished, &c,
            [this] { c.setIntervalFromTextField(controlIntervalField, QStringLiteral("Window Vanish Interval")); });
    QObject::connect(stepIntervalField, &QLineEdit::editingFinished, &c,
            [this] { c.setIntervalFromTextField(stepIntervalField, QStringLiteral("Step Interval")); });
    // These fields report each edit as it is typed. textEdited is not sent for setText(), so
    // loading the fields does not count as an edit.
    for (QLineEdit* field : {autoNameField.data(), sortPrefixesField.data(), supportedFileExtensionsField.data()})
        QObject::connect(field, &QLineEdit::textEdited, &c, [this, field] { c.controlTextDidChange(field); });
}

void PMPreferencesControls::changePreferencesSection(const QString& identifier)
{
    // Without a window, or when selectPane() refuses the identifier, the method stops here and the
    // size stays as it was.
    if (!preferencesWindow || !preferencesWindow->selectPane(identifier))
        return;
    updatePreferencesWindowFrame();
}

void PMPreferencesControls::updatePreferencesWindowFrame()
{
    PMPreferencesWindow* window = preferencesWindow;
    if (!window || !preferencesTabView || !preferencesTabView->currentWidget())
        return;
    // The window takes the height its shown pane needs (plus a margin below it); its top
    // edge stays, and it is as wide as the widest pane, so that switching panes keeps it.
    QWidget* pane = preferencesTabView->currentWidget();
    // Rows may just have been shown or hidden. Activating the layout applies that now, where Qt
    // would otherwise do it at a later event and the size hints below could still describe the old
    // rows.
    if (QLayout* layout = window->layout())
        layout->activate();
    // A hidden toolbar adds no height, but its width still counts below, so hiding it does not
    // make the window narrower.
    const int toolbar = window->toolbar()->isVisible() ? window->toolbar()->sizeHint().height() : 0;
    int width = window->toolbar()->sizeHint().width();
    for (int i = 0; i < preferencesTabView->count(); ++i)
        if (QLayout* layout = preferencesTabView->widget(i)->layout())
            width = std::max(width, layout->minimumSize().width());
    // The current width is a lower bound too, so a window the user has widened stays wide. With a
    // toolbar of 500, panes of 560 and 620 and a window of 700, the result is 700.
    width = std::max(width, window->width());
    // Height follows the shown pane alone and may shrink as well as grow. With a toolbar of 50, a
    // size hint of 400 and a minimum hint of 430, the window becomes 480 high.
    const int height = toolbar + std::max(pane->sizeHint().height(), pane->minimumSizeHint().height());
    const QRect frame = window->geometry();
    window->setGeometry(frame.x(), frame.y(), width, height);
}

// ---------------------------------------------------------------------------------------
// Setting the controls

void PMPreferencesControls::loadPreferenceControls()
{
    // Sets the controls from the settings, or from the values in force where a class holds them.
    // The order matters: switches come first, because the enabled states and visible rows further
    // down are read from the controls and not from the settings.
    UserDefaults& d = store();
    for (const BooleanRow& row : kBooleanRows) {
        const QString key = QString::fromUtf8(row.key);
        const bool on = d.boolForKey(key);
        // Some settings are stored in the opposite sense to the box's title. For those a stored
        // true unchecks the box, so a key added with negative wording must also be known to
        // isNegativelyWorded().
        setChecked(this->*row.outlet, isNegativelyWorded(key) ? !on : on);
    }
    // The cached flags are what the program follows until the next launch or library load.
    setChecked(autoConvertAnimatedImagesSwitch, PMCachedSettings::convertAnimatedImagesToMovies.load());
    setChecked(autoNameSwitch, PMCachedSettings::determineNamesAutomatically.load());
    // The setting names the opposite of the title: single window mode on means that movies do not
    // get a window of their own, so the box is unchecked.
    setChecked(dedicatedPlayerWindowSwitch, !d.boolForKey(prefs::keys::SingleWindowMode));
    const bool counterclockwise = d.boolForKey(prefs::keys::RotateCounterclockwise);
    // Both buttons are set from the one setting, as neither clears the other by itself.
    setChecked(rotateClockwiseButton, !counterclockwise);
    setChecked(rotateCounterclockwiseButton, counterclockwise);

    for (const SelectorRow& row : selectorRows())
        if (row.key) {
            QComboBox* selector = this->*row.outlet;
            const long long value = d.integerForKey(QString::fromUtf8(row.key));
            // The stored number is either the position of the item or its tag. Where it is the
            // position, reordering or inserting items in the table changes what settings already
            // stored mean.
            if (row.byIndex)
                selectItemAtIndex(selector, value);
            else
                selectItemWithTag(selector, value);
        }
    // With glass in use the background has a setting of its own. This has to follow the loop,
    // whose selection it replaces.
    if (PMMainWindow::usesGlass())
        selectItemWithTag(thumbnailAppearanceSelector, d.integerForKey(prefs::keys::ThumbnailAppearanceGlass));
    selectItemAtIndex(presentationModeSelector, d.integerForKey(prefs::keys::PresentationMode));
    selectItemAtIndex(moveCopyToLibrarySelector, d.integerForKey(prefs::keys::MoveCopyToLibraryMode));
    // The setting is a boolean but the selector works with tags, so true and false are mapped to
    // tags 1 and 0. The preview mode in the next line is treated the same way.
    selectItemWithTag(nonLibraryFilesProcedureSelector, d.boolForKey(prefs::keys::IncludeNonLibraryFilesWithoutPrompt) ? 1 : 0);
    selectItemWithTag(previewModeSelector, d.boolForKey(prefs::keys::LoadFrameImages) ? 1 : 0);
    c.setMissingMoviesMode(d.integerForKey(prefs::keys::MissingMoviesMode), false, true, false);

    // Enabled states and rows that follow a switch.
    itemCountModeSelector->setEnabled(showItemCountsSwitch->isChecked());
    // These selectors refine what their switch turns on, so each is usable only while its switch
    // is checked.
    moveCopyToLibrarySelector->setEnabled(moveCopyToLibrarySwitch->isChecked());
    nonLibraryFilesProcedureSelector->setEnabled(checkForNonLibraryFilesSwitch->isChecked());
    autoNameField->setEnabled(autoNameSwitch->isChecked());
    c.updateContinueByMonitoringExternalViewerSwitchVisibility();
    setRowVisible(indexImageOnHoverDelaySlider, indexImageOnHoverSwitch->isChecked());
    // The frame time matters when thumbnails show a frame, tag 1. With tag 0 the whole row goes,
    // including its read-out.
    setRowVisible(previewFrameTimeSlider, selectedTag(previewModeSelector) != 0);

    // Nested groups: shown, hidden, or (mixed) hidden only in flattened groups.
    const bool hideSubgroups = d.boolForKey(prefs::keys::HideSubgroupsInPreviewMode);
    const bool flattenedOnly = d.boolForKey(prefs::keys::HideSubgroupsInPreviewModeFlattenedOnly);
    {
        const QSignalBlocker blocker(showNestedGroupsSwitch);
        // The second setting counts only when the first is on. With hiding off the box is checked
        // whatever the second says; hiding on and flattened only gives the mixed state; hiding on
        // without it gives unchecked.
        showNestedGroupsSwitch->setCheckState(!hideSubgroups ? Qt::Checked : (flattenedOnly ? Qt::PartiallyChecked : Qt::Unchecked));
    }
    nestedGroupsPositionSelector->setEnabled(showNestedGroupsSwitch->checkState() != Qt::Unchecked);
    // The third position is offered when the setting allows blending. The count check keeps a
    // repeated load from adding it twice, and it has to be there before the next selection, since
    // index 2 does not exist without it.
    if (d.boolForKey(prefs::keys::SubgroupPreviewsPositionAllowBlending) && nestedGroupsPositionSelector->count() < 3)
        nestedGroupsPositionSelector->addItem(localized("among"), QVariant::fromValue(2));
    selectItemAtIndex(nestedGroupsPositionSelector, d.integerForKey(prefs::keys::SubgroupPreviewsPosition));

    // Sliders and their read-outs.
    const auto setSlider = [](PMPreferenceSlider* slider, double value) {
        // The sliders are already connected to a handler that stores and applies their value, so
        // setting them unblocked would treat the loaded value as a user's change. The blocker
        // restores the signals when the lambda returns.
        const QSignalBlocker blocker(slider);
        slider->setDoubleValue(value);
    };
    // The sliders show what the drawing classes report as in force and not the raw settings, so
    // any default or limit those classes apply shows here too.
    setSlider(remoteControlInterfaceSizeSlider, PMRemoteInterfaceWindow::lineHeight());
    setSlider(previewSpacingSlider, PMGroupView::spacing());
    setSlider(previewCoverAlphaSlider, PMGroupView::coverOverlayAlpha());
    setSlider(previewCoverPositionSlider, PMGroupView::coverOverlayPosition());
    // The delay in force, as the tiles read it: a stored delay below the slider's minimum
    // (typed into the settings file) is shown and used as that minimum.
    const double delay = PMMovieTileHover::delay();
    setSlider(indexImageOnHoverDelaySlider, delay);
    // The read-out is written by hand because the blocked slider signal does not reach the
    // handler. The frame time below needs the same.
    indexImageOnHoverDelayField->setText(delayText(delay));
    const double fraction = PMMovieRepresentationImageLoader::frameTimeFraction();
    setSlider(previewFrameTimeSlider, fraction);
    previewFrameTimeField->setText(percentText(fraction));

    // Fields.
    const qint64 vanish = d.integerForKey(prefs::keys::WindowVanishInterval);
    // A value below 1 is shown as 5, and that includes a missing setting, which reads as 0. A
    // stored 12 is shown as 12. The setting itself is not rewritten here.
    controlIntervalField->setText(QString::number(vanish < 1 ? 5 : vanish));
    stepIntervalField->setText(QString::number(c.stepInterval()));
    libraryLocationField->setText(readablePathRepresentation(c.libraryPath()));
    libraryLocationField->setToolTip(c.libraryPath());
    autoNameField->setText(c.librarySeries().tagBasedDisplayNamePattern());
    sortPrefixesField->setText(sortPrefixesString());
    QStringList extensions;
    // Entries that are not strings are skipped, and a missing list leaves the field empty. A list
    // of "mov" and "mp4" appears as "mov mp4".
    if (const ArrayPtr whitelist = d.arrayForKey(prefs::keys::Whitelist))
        for (const Value& v : *whitelist)
            if (v.isString())
                extensions.append(v.string());
    supportedFileExtensionsField->setText(extensions.join(u' '));
    const QString rules = d.stringForKey(prefs::keys::ViewerRules);
    // Rules that are missing or hold nothing but white space are shown as the built-in text, so
    // the editor starts with an example to change. Showing that text is not meant as storing it.
    showViewerRules(*viewerRulesTextView, rules.trimmed().isEmpty() ? PMBuiltInViewerRules() : rules);
    c.updateDownloadsContainerSelector();

    // Both naming rows are always there: automatic names are switched on here, not only in
    // the settings file.
    setRowVisible(useSequencePrefixAsDefaultIdentifierSwitch, true);
    setRowVisible(autoNameSwitch, true);
}

// The switches that move or copy the user's files ask first, as the menu commands do:
// NO when the user declined (nothing was changed then).
bool PMPreferencesControls::organizeLibraryFilesAfterAsking()
{
    // The first pass is a rehearsal: with a collection set, the request gathers the files that
    // would move, so the question can name them before anything is changed.
    Array collected;
    PMMainController::FileLocationsRequest preflight;
    preflight.organize = true;
    preflight.preflightCollection = &collected;
    c.updateFileLocations(preflight);
    // With nothing to move there is nothing to ask, so the command runs without a question and the
    // method returns true.
    if (!collected.isEmpty()) {
        // The list of names is built from a shared array, so the collected values are copied into
        // one.
        const ArrayPtr records = Array::make();
        for (const Value& v : collected)
            records->append(v);
        const long answer =
            PMRunAlert(localized("Organize Library Folder?"),
                       platform::format(localized("The following files will be renamed or moved within your library folder:\n\n%@\n\nDo you want to "
                                                  "organize your library folder now?"),
                                        c.namesListForItems(records, {}, true, false, {})),
                       localized("Organize"), localized("Cancel"));
        // Any answer other than the first button counts as a refusal. The caller gets false and
        // can put its switch back.
        if (answer != PMAlertFirstButtonReturn)
            return false;
    }
    // The command is not given the collected list, which served just for the question.
    c.libraryUpkeep().organizeLibraryFilesCommand();
    return true;
}

// ---------------------------------------------------------------------------------------
// Viewer rules

bool PMPreferencesControls::viewerRulesAreValid(const Value& rules)
{
    // An empty list is valid: no rules (the built-in text).
    const ArrayPtr list = rules.array();
    // A value that is not a list, including the null one for text that could not be read, is
    // invalid, unlike a list without elements.
    if (!list)
        return false;
    // The trimming is for the test alone; the strings keep their spaces.
    const auto nonEmptyString = [](const Value& v) { return v.isString() && !v.string().trimmed().isEmpty(); };
    for (const Value& element : *list) {
        const DictionaryPtr rule = element.dictionary();
        // A rule has exactly two entries: "Open", and either "Match" or "Extensions". Giving all
        // three makes the count 3, so that rule is refused instead of one pattern quietly winning.
        if (!rule || rule->count() != 2)
            return false;
        Value pattern = rule->value(QStringLiteral("Match"));
        // "Extensions" is looked at when there is no "Match". Its text is turned into a pattern,
        // so that both forms go through the same checks below.
        if (pattern.isNull()) {
            const Value extensions = rule->value(QStringLiteral("Extensions"));
            if (!extensions.isString())
                return false;
            // Extensions that yield no query become an empty string here, which the next test
            // refuses.
            pattern = Value(extensionMatchingQuery(extensions.string()).value_or(QString()));
        }
        // The pattern must also compile as a regular expression. A broken one is caught here,
        // before it can be used to match files.
        if (!nonEmptyString(pattern) || !caseInsensitiveRegularExpression(pattern.string()))
            return false;
        // This also refuses a rule made of "Match" and "Extensions", which has the right count but
        // names nothing to open with.
        if (!nonEmptyString(rule->value(QStringLiteral("Open"))))
            return false;
    }
    // One bad rule makes the whole list invalid, as each failure above returns at once. There is
    // no partial result.
    return true;
}

// Called through the validator when the editor's text changes. It stores the text, then hands the
// parsed rules to the playback controller, and last arranges for the application paths to be
// looked up afresh.
void PMPreferencesControls::didChangeViewerRulesText()
{
    PMJSONTextView* view = viewerRulesTextView;
    if (!view)
        return;
    // Putting the built-in text into the editor below can report a change and lead back here. The
    // flag ends that inner call, which would otherwise store the built-in text as if the user had
    // typed it.
    static bool restoring = false;
    if (restoring)
        return;
    const QString text = view->string();
    if (text.trimmed().isEmpty()) {
        // Cleared: the built-in rules apply again, and show.
        store().removeObjectForKey(prefs::keys::ViewerRules);
        restoring = true;
        view->setString(PMBuiltInViewerRules());
        restoring = false;
    } else {
        // The text is stored as typed, whether or not it is valid yet, so a half-finished rule is
        // kept. Validity decides what is cached below and not what is saved.
        store().setObject(Value(text), prefs::keys::ViewerRules);
    }
    // This is read after a cleared editor has been refilled, so it describes the built-in rules in
    // that case and the typed ones otherwise.
    const Value validated = view->validatedObjectValue();
    // Text that does not validate caches a null pointer, while a valid empty list caches a list
    // without elements. Readers of the cache have to expect both.
    c.playbackController().setCachedViewerRules(validated.array() ? validated.array() : ArrayPtr());
    // The work is put on a timer that each change starts again, so a run of keystrokes does not
    // drop the application paths at every one of them.
    restartPause(_applicationPathsTimer, &c, [this] { c.invalidateApplicationPaths(); });
}
