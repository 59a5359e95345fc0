// The context menus of the library: tiles of the grid, rows of the file list, rows of the
// sidebar and the current movie. One builder looks at the clicked items and assembles the
// sections that apply, in a fixed order. Every item carries what it acts on, so a menu
// acts on the items it was made for even when the selection changes while it is open.
#include "library/model/PMMainController.h"
#include "library/model/PMActionTable.h"
#include "library/maintenance/PMImportController.h"
#include "library/maintenance/PMLibraryUpkeep.h"
#include "ui/commands/PMInfoPanelController.h"
#include "ui/commands/PMMenuController.h"
#include "ui/commands/PMItemCommandPanels.h"

#include "foundation/NSDate+PMExtensions.h"
#include "ui/images/PMDragSourceImageView.h"
#include "images/PMIndexImageWrapper.h"
#include "library/model/PMLibraryContainer.h"
#include "library/model/PMLibraryItemArrays.h"
#include "library/model/PMMovieRepresentation.h"
#include "library/model/PMSortLibraryItems.h"
#include "foundation/NSString+PMHelpManagerFileNames.h"
#include "foundation/NSString+PMHelpManagerLibraryFiles.h"
#include "foundation/PMLog.h"
#include "platform/Alert.h"
#include "platform/Applications.h"
#include "platform/FileOperations.h"
#include "platform/FileManager.h"
#include "platform/NotificationCenter.h"
#include "platform/Paths.h"
#include "platform/SavePanel.h"
#include "library/model/PMMovie.h"
#include "platform/Queues.h"
#include "platform/ResponderChain.h"
#include "foundation/PMSettingsKeys.h"
#include "library/model/PMLibraryWindowState.h"
#include "platform/UserDefaults.h"
#include "ui/commands/PMMenuItemSwitch.h"
#include "ui/commands/PMQuickLookPanel.h"
#include "ui/commands/PMSaveConvertedMovie.h"
#include "ui/commands/PMTagValueSwitch.h"
#include "ui/kit/NSMenu+PMExtensions.h"
#include "ui/library_window/PMGroupView.h"
#include "ui/library_window/PMLibraryWindowController.h"
#include "ui/library_window/PMMovieOutlineView.h"
#include "playback/PMPlaybackController.h"
#include "ui/kit/PMMainMenuOutlets.h"
#include "ui/commands/ContextMenusInternal.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QFileInfo>
#include <QtCore/QDir>
#include <QtCore/QRandomGenerator>
#include <QtCore/QPointer>
#include <QtCore/QUrl>
#include <QtGui/QAction>
#include <QtGui/QClipboard>
#include <QtGui/QDesktopServices>
#include <QtGui/QGuiApplication>
#include <QtWidgets/QMenu>
#include <QtWidgets/QWidgetAction>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>

using platform::Array;
using platform::ArrayPtr;
using platform::Value;
using namespace contextMenusInternal;

void PMSaveConvertedMovie(const QString& converted, const QString& name)
{
    platform::SavePanel panel;
    panel.title = localized("Save as Movie");
    panel.proposedName = cleanFilename(name);
    if (panel.proposedName.isEmpty())
        panel.proposedName = localized("Untitled");
    panel.allowedExtension = QFileInfo(converted).suffix();
    const QString destination = platform::runSavePanel(panel);
    if (destination.isEmpty())
        return;
    QString error;
    if (!QFileInfo(converted).isFile()) {
        error = localized("The converted movie is gone.");
    } else if (!QFileInfo::exists(destination)) {
        // The copy is made under a hidden name and renamed to the destination only when
        // complete, without replacing a file that appeared meanwhile.
        platform::copyItem(converted, destination, platform::NameConflict::Fail, nullptr, &error);
    } else {
        // The user agreed to replace the file: the complete copy takes its place in one step.
        const QFileInfo target(destination);
        const QString temporary = target.absolutePath() + QStringLiteral("/.") + target.fileName()
            + QStringLiteral(".saving-%1").arg(QRandomGenerator::global()->generate64() & 0xffffffffffffULL, 12, 16, QLatin1Char('0'));
        if (platform::copyItem(converted, temporary, platform::NameConflict::Fail, nullptr, &error)) {
            if (::rename(platform::encodeFileName(temporary).constData(), platform::encodeFileName(destination).constData()) != 0) {
                error = QString::fromLocal8Bit(std::strerror(errno));
                QFile::remove(temporary);
            }
        }
    }
    if (error.isEmpty())
        return;
    PMLog(QStringLiteral("cannot save asset: %@"), Value(error));
    platform::Alert alert;
    alert.messageText = localized("The movie could not be saved.");
    alert.informativeText = localized("%1 could not be written: %2").arg(QDir::toNativeSeparators(destination), error);
    alert.buttons = {localized("OK")};
    platform::runAlert(alert);
}

QMenu* PMMainController::contextMenuForCurrentMovie()
{
    return menuController().contextMenuForCurrentMovie();
}

QMenu* PMMainController::menuForAspectRatioLockSwitch()
{
    PMPlaybackController& playback = playbackController();
    const bool video = playback.currentMovieHasVideo();
    // Without video only the movie's own commands can apply.
    const std::int64_t priority = video ? defaults().integerForKey(prefs::keys::PlayerWindowAspectRatioButtonPriority) : 0;
    if (priority >= 2)
        return populateAspectRatioMenu(nullptr);
    auto* menu = new QMenu(QCoreApplication::translate("PMMainController", "Action"));
    // The ratios come first where the switch is mostly about them (priority 1, or nothing
    // locked yet); otherwise only while Ctrl is held, and the movie's menu keeps its own
    // "Aspect Ratio" submenu.
    const bool ratiosFirst = priority == 1 || !isAspectRatioLocked() || playback.keyboardModifiers().testFlag(Qt::ControlModifier);
    if (ratiosFirst) {
        populateAspectRatioMenu(menu);
        menu->addSeparator();
    }
    const Value current = playback.currentMovieRepresentation();
    if (!current.isNull())
        menuController().populateContextMenu(menu, Array::make({current}), nullptr, nullptr, !ratiosFirst, false);
    return menu;
}
