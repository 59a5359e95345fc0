// What the files of this share use in common; only they include it.
#pragma once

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

namespace infoEditingInternal {

inline platform::UserDefaults& defaults()
{
    return platform::UserDefaults::standard();
}

inline bool namesAreAutomatic()
{
    return PMCachedSettings::determineNamesAutomatically;
}

} // namespace infoEditingInternal
