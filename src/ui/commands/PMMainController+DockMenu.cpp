// The launcher's menu, while a movie plays in an external viewer that is watched (or could
// be): whether the next file follows when the movie ends, and the next file at once. The
// desktop's launcher shows the program's desktop actions, which are fixed; each hands its
// item to the copy that runs, which does it only when it would offer the menu now. The
// Window menu carries the same items, with the switch's check mark.
#include "library/model/PMMainController.h"

#include "foundation/PMLog.h"
#include "platform/ResponderChain.h"
#include "playback/PMPlaybackController.h"

#include <QtCore/QCoreApplication>
#include <QtGui/QAction>
#include <QtWidgets/QMenu>

#include <memory>

namespace {
QString localized(const char* text)
{
    return QCoreApplication::translate("PMMainMenu", text);
}
} // namespace

QMenu* PMMainController::applicationDockMenu(QWidget* parent)
{
    if (!shouldMonitorExternalViewer() || !continueFromExternalViewerAsPreflightCheck(true))
        return nullptr;
    auto* menu = new QMenu(localized("Pellis Dock Menu"), parent);
    const bool monitoring = playbackController().isMonitoringExternalViewer();
    QAction* follow = menu->addAction(localized("Continue With Next File When Movie Ends"));
    platform::setMenuItemAction(follow, monitoring ? QStringLiteral("pauseMonitoringExternalViewer") : QStringLiteral("startMonitoringExternalViewer"), this);
    follow->setCheckable(true);
    follow->setChecked(monitoring);
    QAction* next = menu->addAction(localized("Open Next File Now"));
    platform::setMenuItemAction(next, QStringLiteral("continueFromExternalViewer"), this);
    return menu;
}

void PMMainController::performDockMenuItemAtIndex(qsizetype index)
{
    const std::unique_ptr<QMenu> menu(applicationDockMenu(nullptr));
    const QList<QAction*> items = menu ? menu->actions() : QList<QAction*>();
    if (index < 0 || index >= items.size()) {
        PMLog("ignoring the launcher's command: no movie plays in an external viewer with a next file to go on with");
        return;
    }
    platform::sendAction(platform::menuItemAction(items.at(index)), items.at(index), this);
}
