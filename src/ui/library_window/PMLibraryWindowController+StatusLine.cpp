// The status lines of the library window and the player window, the header's buttons and
// the progress of long operations (the status field's bar and the progress sheet).
#include "library/model/PMMainController.h"
#include "library/maintenance/PMListAppearance.h"
#include "library/maintenance/PMImportController.h"
#include "library/maintenance/PMLibraryLifecycle.h"

#include "foundation/NSString+PMHelpManager.h"
#include "library/model/PMLibraryContainer.h"
#include "library/model/PMLibraryItemArrays.h"
#include "library/model/PMMovieRepresentation.h"
#include "foundation/PMSettingsKeys.h"
#include "platform/UserDefaults.h"
#include "playback/PMPlayerWindows.h"
#include "ui/library_window/PMGroupView.h"
#include "ui/library_window/PMGroupTableView.h"
#include "ui/library_window/PMInterfaceRefresh.h"
#include "ui/library_window/PMLibraryWindowController.h"
#include "ui/library_window/PMMainWindow.h"
#include "ui/kit/NSMenu+PMExtensions.h"
#include "ui/library_window/PMToolbarButtons.h"
#include "playback/PMPlaybackController.h"
#include "library/model/PMLibraryWindowState.h"
#include "ui/library_window/StatusLineInternal.h"

#include <QtCore/QFileInfo>
#include <QtCore/QLocale>
#include <QtGui/QStandardItemModel>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QDialog>
#include <QtWidgets/QMenu>
#include <QtWidgets/QLabel>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

using platform::Array;
using platform::ArrayPtr;
using platform::Value;

using namespace statusLineInternal;

// Brings the library window's buttons in line with the current settings and model. It reads the
// HideLibrary setting and the temporary storage afresh on every call and keeps no state, so it can
// be called again after either changes. Without a library window it does nothing. The switch for
// the library list shows only while that list is set to be hidden.
void PMLibraryWindowController::updateMainWindowButtons()
{
    PMMainWindow* main = libraryWindow();
    if (!main)
        return;
    const bool hideLibrary = defaults().boolForKey(prefs::keys::HideLibrary);
    main->libraryListVisibilitySwitch()->setHidden(!hideLibrary);
    const PMLibraryContainerPtr temporary = owner().temporaryStorage();
    // Missing storage, a missing child array and an empty one all count as nothing to clear, so
    // the button is then both hidden and disabled.
    const bool hasTemporary = temporary && temporary->rawChildren() && !temporary->rawChildren()->isEmpty();
    main->clearTemporaryStorageButton()->setHidden(!hasTemporary);
    main->clearTemporaryStorageButton()->setEnabled(hasTemporary);
    // Comes last, so that the layout works with the visibility just set.
    main->layoutNow();
}
