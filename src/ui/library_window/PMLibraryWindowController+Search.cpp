// The search field of the main window and what it filters: the field's text becomes the
// query of the shown (or searched) container after the search delay, a filter command
// fills it, online searches fetch more, and the grid gets a few answers of the window
// (the text of an empty grid, whether a tile is the current movie's, picture refreshes).
#include "foundation/NSString+PMHelpManager.h"
#include "library/model/PMLibraryContainer.h"
#include "library/model/PMMainController.h"
#include "library/maintenance/PMLibraryLifecycle.h"
#include "library/maintenance/PMImportController.h"
#include <QtCore/QTimer>
#include "library/model/PMParsedQuery.h"
#include "images/NSImage+PMImageHash.h"
#include "library/model/PMMovieRepresentation.h"
#include "platform/EventClock.h"
#include "foundation/PMSettingsKeys.h"
#include "library/model/PMLibraryWindowState.h"
#include "platform/UserDefaults.h"
#include "ui/library_window/PMGroupView.h"
#include "ui/library_window/PMLibraryWindowController.h"
#include "playback/PMPlaybackController.h"

#include <QtCore/QCoreApplication>
#include <QtWidgets/QLineEdit>

#include <memory>

using platform::Array;
using platform::ArrayPtr;
using platform::Value;

// A search or sort of the shown content compares pictures: its results grow as the
// picture hashes arrive, so it runs again (at most every few seconds) when they do.
bool PMLibraryWindowController::shownContentDependsOnImageHashes()
{
    const PMLibraryContainerPtr reference = groupItemsParentOrSearchReferenceContainer() ? groupItemsParentOrSearchReferenceContainer() : owner().libraryWindowState().groupItemsParent();
    if (!reference)
        return false;
    if (groupListPrimarySortCriterion().contains(QLatin1String("ImageHash")))
        return true;
    const QString query = reference->query().trimmed();
    const PMParsedQueryPtr parsed = query.isEmpty() ? nullptr : PMParsedQuery::parsedQuery(query);
    if (parsed)
        for (const QString& key : parsed->duplicateComponents)
            if (PMParsedQuery::criterionForDuplicateQueryComponent(key) == PMParsedQuery::DuplicateImageHash)
                return true;
    return false;
}

void PMLibraryWindowController::imageHashDidArrive()
{
    if (!shownContentDependsOnImageHashes())
        return;
    if (PMImageHashPassWaitingCount() > 0)
        Q_EMIT owner().statusFeedback(owner().tr("Computing picture hashes\u2026"));
    if (!imageHashRerunTimer()) {
        setImageHashRerunTimer(new QTimer(&owner()));
        imageHashRerunTimer()->setSingleShot(true);
        QObject::connect(imageHashRerunTimer(), &QTimer::timeout, &owner(), [this] {
            if (!shownContentDependsOnImageHashes())
                return;
            // The shown results are made afresh with the hashes known now; the selection stays.
            if (groupItemsParentOrSearchReferenceContainer())
                groupItemsParentOrSearchReferenceContainer()->invalidateChildren();
            if (owner().libraryWindowState().groupItemsParent())
                owner().libraryWindowState().groupItemsParent()->invalidateChildren();
            owner().freezeSelections();
            owner().updateUserInterface();
            owner().unfreezeSelections();
            if (PMImageHashPassWaitingCount() > 0)
                Q_EMIT owner().statusFeedback(owner().tr("Computing picture hashes\u2026"));
        });
    }
    // Throttled: the hashes of a large library arrive over minutes, one by one.
    if (!imageHashRerunTimer()->isActive())
        imageHashRerunTimer()->start(2000);
}
