// The controller behind the controls that shape how the shown container is searched and
// displayed: the data source and delegate of the scope bars (the grid's and the library
// menu's filter bar), the preview size and spacing sliders, the list / preview / cover
// mode buttons, the list font size and the source list's button bar.
#include "library/model/PMLibraryContainer.h"
#include "library/model/PMMainController.h"
#include "library/model/PMActionTable.h"
#include "library/maintenance/PMImportController.h"
#include "library/maintenance/PMLibraryLifecycle.h"
#include "platform/DelayedPerform.h"
#include "foundation/PMSettingsKeys.h"
#include "library/model/PMLibraryWindowState.h"
#include "platform/UserDefaults.h"
#include "ui/kit/NSView+PMExtensions.h"
#include "ui/kit/PMAppearance.h"
#include "ui/kit/PMControlSupport.h"
#include "ui/kit/PMSmallControls.h"
#include "ui/library_window/PMGroupView.h"
#include "ui/library_window/PMGroupViewLayout.h"
#include "ui/library_window/PMInterfaceRefresh.h"
#include "ui/library_window/PMLibraryWindowController.h"
#include "ui/library_window/PMLiveResize.h"
#include "ui/library_window/PMQuibScopeBar.h"
#include "playback/PMPlaybackController.h"
#include "ui/library_window/ScopeBarInternal.h"

#include <QtWidgets/QLayout>
#include <QtGui/QGuiApplication>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QApplication>
#include <QtGui/QIcon>
#include <QtGui/QPainter>
#include <QtGui/QPixmap>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QAbstractSlider>

#include <algorithm>
#include <cmath>
#include <limits>

using platform::Value;
using namespace scopeBarInternal;

long long PMLiveResizeCount = 0;

// The interface refresh on the next turn of the event loop (requests in one turn
// collapse into one).
void PMMainController::updateUserInterfaceAfterDelay()
{
    platform::performAfterDelay(this, QStringLiteral("updateUserInterface"), Value(), 0, [this] { updateUserInterface(); });
}

void PMMainController::listFontSizeDidChange()
{
    ++PMGroupView::animationSuppressionCounter();
    freezeSelections();
    updateLibraryAndInvalidateDependencies(false, false, true);
    unfreezeSelections();
    if (PMGroupView::animationSuppressionCounter() > 0)
        --PMGroupView::animationSuppressionCounter();
    playbackController().updatePlaybackControls(); // the time slider is drawn again
}

void PMMainController::accessibilityDisplayOptionsDidChange()
{
    updateUserInterface();
}

// ---- The source list's button bar --------------------------------------------------

// The source list's button bar: shown while forced (Control held), else as the
// setting "Always Show Library Toolbar" says.
void PMMainController::showSidebarButtons(bool force)
{
    QWidget* add = libraryWindowController().libraryAddButton();
    if (!add)
        return;
    const bool shown = add->isEnabled();
    bool show = true;
    if (force) {
        if (shown)
            return;
    } else {
        show = defaults().boolForKey(prefs::keys::AlwaysShowLibraryToolbar);
        if (show == shown)
            return;
    }
    add->setEnabled(show);
    QWidget* parent = add->parentWidget();
    if (!parent)
        return;
    // A bar laid out by its container (the library window's) comes and goes with it; the
    // source list gives up or takes back the room.
    if (parent->parentWidget() && parent->parentWidget()->layout() && parent->parentWidget()->layout()->indexOf(parent) >= 0) {
        parent->setVisible(show);
        return;
    }
    // The buttons slide up into view from under the bottom edge while the source list above
    // them gives up that much of its height (and the other way round).
    const int h = add->height();
    const int d = show ? -h : h;
    for (QWidget* sibling : parent->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (qstrcmp(sibling->metaObject()->className(), "PMMovieOutlineSeparatorView") == 0)
            continue;
        if (sibling->height() > h + 1)
            sibling->resize(sibling->width(), sibling->height() + d);
        else
            sibling->move(sibling->x(), sibling->y() + d);
    }
}

void PMMainController::modifierFlagsChanged(Qt::KeyboardModifiers flags)
{
    Q_EMIT updateRotateButton(flags);
    // The key that the other platform calls Control is the Meta key here: Ctrl stands for
    // its Command key, whose shortcuts would otherwise flash the bar.
    showSidebarButtons(flags.testFlag(Qt::MetaModifier));
    const bool option = flags.testFlag(Qt::AltModifier);
    if (auto* add = qobject_cast<QAbstractButton*>(libraryWindowController().libraryAddButton().data()))
        add->setIcon(QIcon::fromTheme(option ? QStringLiteral("folder-saved-search") : QStringLiteral("list-add")));
    if (auto* remove = qobject_cast<QAbstractButton*>(libraryWindowController().infoTagDeleteButton().data()))
        remove->setIcon(QIcon::fromTheme(option ? QStringLiteral("process-stop") : QStringLiteral("list-remove")));
    playbackController().updatePlaybackControls();
}
