// The info panel: opened on the movies a command acts on (one movie's name, place,
// pictures and application, or the batch rename of several), stepped through the pool of
// movies around one, and applied in one go by OK or by a step. Cancel forgets every edit.
#include "library/model/PMMainController.h"
#include "library/model/PMActionTable.h"
#include "library/model/PMInfoPanelState.h"
#include "ui/commands/PMInfoPanelController.h"

#include "foundation/PMFunctions.h"
#include "foundation/NSString+PMHelpManagerPaths.h"
#include "foundation/PMLog.h"
#include "images/PMMovieRepresentationImageLoader.h"
#include "library/maintenance/PMExtendedRegularExpression.h"
#include "library/maintenance/PMFileLocationsRequest.h"
#include "library/maintenance/PMNameBatches.h"
#include "library/model/PMCachedSettings.h"
#include "library/model/PMLibraryContainer.h"
#include "library/model/PMLibraryItemArrays.h"
#include "library/model/PMMovieRepresentation.h"
#include "platform/Alert.h"
#include "platform/Applications.h"
#include "platform/Format.h"
#include "platform/ResponderChain.h"
#include "foundation/PMSettingsKeys.h"
#include "platform/UserDefaults.h"
#include "ui/commands/PMInfoPanel.h"
#include "ui/library_window/PMStatusFields.h"
#include "ui/commands/PMInfoTagEditorView.h"
#include "ui/commands/PMMetaReferenceTokenField.h"
#include "ui/kit/NSWindow+PMExtensions.h"
#include "ui/kit/PMRatingView.h"
#include "ui/library_window/PMAutoCompleteTableView.h"
#include "ui/library_window/PMLibraryWindowController.h"
#include "playback/PMPlaybackController.h"
#include "ui/library_window/PMTagTables.h"
#include "ui/commands/InfoEditingInternal.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QFileInfo>
#include <QtCore/QPointer>
#include <QtCore/QRegularExpression>
#include <QtCore/QTimer>
#include <QtCore/QUrl>
#include <QtGui/QAction>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QTabBar>
#include <QtWidgets/QTextEdit>

#include <algorithm>
#include <cmath>
#include <optional>

using platform::Array;
using platform::ArrayPtr;
using platform::ImagePtr;
using platform::Value;
using namespace infoEditingInternal;

// Opens the panel for the sender's movies, or, when it is open, switches its chapter.
void PMMainController::showMovieInfo(QObject* sender)
{
    auto* item = qobject_cast<QAction*>(sender);
    if (infoPanelController().infoPanel() && infoPanelController().infoPanel()->isVisible()) {
        if (!item)
            return;
        const int chapter = int(std::max<qint64>(0, platform::menuItemTag(item)) % 10);
        if (chapter != infoPanelController().infoPanel()->infoChapterSelector->selectedSegment())
            infoPanelController().infoSelectChapter(chapter);
        else if (!namesAreAutomatic() && infoPanelController().infoPanel()->infoBatchRenameSwitch->isVisibleTo(infoPanelController().infoPanel())
                 && infoPanelController().infoPanel()->infoBatchRenameSwitch->isEnabled())
            infoPanelController().infoPanel()->infoBatchRenameSwitch->click();
        return;
    }

    ArrayPtr pool;
    const ArrayPtr resolved = cachedInfoMovieRepresentationsSorted(true, sender, &pool);
    ArrayPtr movies = Array::make();
    bool online = false;
    for (const Value& v : resolved ? *resolved : Array()) {
        if (PMMovieRepresentationPrototype* movie = PMMovie(v)) {
            online = online || movie->isOnlineItem();
            movies->append(v);
        } else if (PMLibraryContainer* container = PMContainer(v); container && container->isOnlineItem()) {
            online = true;
        }
    }
    if (online || movies->isEmpty()) {
        platform::beep();
        return;
    }
    if (movies->count() == 1 && !pool)
        pool = sortedSiblingsOfLibraryItem(movies->at(0));
    if (!infoPanelController().loadInfoPanel()) {
        PMLog("cannot load <Meta.nib>");
        platform::beep();
        return;
    }
    PMInfoPanel& panel = *infoPanelController().infoPanel();
    if (defaults().objectForKey(prefs::keys::BatchRenameDefaultDigits).isNumber()) {
        const int digits = int(defaults().integerForKey(prefs::keys::BatchRenameDefaultDigits));
        if (digits >= 0 && digits < panel.infoBatchRenameNDigitsSelector->count())
            panel.infoBatchRenameNDigitsSelector->setCurrentIndex(digits);
    }
    // The sender's tag: the chapter in its last digit; 10 to 19 ask for the renaming view.
    const qint64 tag = item ? std::max<qint64>(0, platform::menuItemTag(item)) : 0;
    infoPanelController().prepareInfoWithChapter(int(tag % 10), movies, pool, tag >= 10 && tag <= 19);
    // Every other window waits until OK or Cancel. (QDialog::open() would make it
    // window-modal whatever was set.)
    panel.setWindowModality(Qt::ApplicationModal);
    panel.setResult(0);
    panel.show();
    panel.raise();
    panel.activateWindow();
}

// Ends the edit in progress in the first of the controls that is editing, keeping it.
void PMMainController::cleanUpCurrentEditorForControls(const QList<QWidget*>& controls)
{
    for (QWidget* control : controls) {
        if (auto* table = qobject_cast<PMAutoCompleteTableView*>(control)) {
            if (table->isEditing()) {
                table->commitEditing();
                return;
            }
        } else if (control && control->hasFocus()) {
            // A field keeps its text; losing and regaining the focus ends any input method.
            QWidget* window = control->window();
            window->setFocus();
            control->setFocus();
            return;
        }
    }
}
