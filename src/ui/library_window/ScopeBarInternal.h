// What the files of this share use in common; only they include it.
#pragma once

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

namespace scopeBarInternal {

inline platform::UserDefaults& defaults()
{
    return platform::UserDefaults::standard();
}

} // namespace scopeBarInternal
