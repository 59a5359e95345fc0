// The inbox (the movies of the container named by "Inbox", shown in a popover, from which
// the user gives the movies the tag values of the subdivision shown in the main window) and
// the blacklist (path patterns, "~" and "*" allowed, of files that are never taken into the
// library).
#include "library/model/PMMainController.h"
#include "library/maintenance/PMImportController.h"
#include "library/maintenance/PMLibraryUpkeep.h"
#include "library/maintenance/PMMaintenanceWindowDelegate.h"

#include "library/maintenance/PMMaintenanceShared.h"

#include "foundation/NSString+PMHelpManager.h"
#include "foundation/NSString+PMHelpManagerLibraryFiles.h"
#include "foundation/NSString+PMHelpManagerMatching.h"
#include "library/model/PMMovieRepresentation.h"
#include "library/model/PMSortLibraryItems.h"
#include "platform/Paths.h"
#include "foundation/PMSettingsKeys.h"
#include "library/model/PMLibraryWindowState.h"
#include "platform/UserDefaults.h"
#include "library/maintenance/InboxInternal.h"

#include <algorithm>
#include <limits>

using platform::Array;
using platform::ArrayPtr;
using platform::Value;

using pmmaintenance::defaults;
using pmmaintenance::localized;
using namespace inboxInternal;

namespace {

void storeSortedBlacklist(QStringList entries)
{
    std::sort(entries.begin(), entries.end(), [](const QString& a, const QString& b) { return PMCompareSortStrings(a, b) < 0; });
    ArrayPtr list = Array::make();
    for (const QString& entry : std::as_const(entries))
        list->append(entry);
    defaults().setObject(Value(list), kBlacklist);
}

} // namespace

ArrayPtr PMMainController::inboxMovieRepresentationsSorted(bool sorted)
{
    const Value inbox = defaults().objectForKey(prefs::keys::Inbox);
    if (!inbox.isString())
        return nullptr;
    if (!inbox.string().isEmpty()) {
        if (const PMLibraryContainerPtr container = libraryIndex().containersByID().value(inbox.string())) {
            const ArrayPtr movies = sorted ? container->sortedMovieChildren() : container->filteredMovieChildren();
            if (movies && !movies->isEmpty())
                return movies;
        }
        if (defaults().boolForKey(prefs::keys::InboxStrict))
            return nullptr;
    }
    if (!sorted)
        return libraryIndex().filteredMovieRepresentations();
    return PMSortedLibraryItems(libraryIndex().filteredMovieRepresentations(), QStringLiteral("GroupListDate"), true);
}

void PMMainController::showInbox()
{
    if (libraryUpkeep().inboxItems()) {
        // A second press: the selected movies take the tag values of the subdivision shown.
        const ArrayPtr selected = libraryUpkeep().maintenanceWindow().selectedInboxItems();
        const ArrayPtr branch = libraryWindowState().groupItemsParent() ? libraryWindowState().groupItemsParent()->subdivisionBranches() : nullptr;
        if (branch && selected && !selected->isEmpty()) {
            for (const Value& v : *selected)
                if (PMLibraryItem* item = PMItem(v))
                    item->addTagValuesFromSubdivisionBranch(branch);
            destroyInbox();
            updateLibrary();
            return;
        }
        destroyInbox();
        return;
    }
    QWidget* window = libraryUpkeep().maintenanceWindow().mainWindow();
    const ArrayPtr movies = inboxMovieRepresentationsSorted(true);
    if (!window || !libraryUpkeep().maintenanceWindow().isWindowVisible(window) || !movies || movies->isEmpty())
        return;
    ArrayPtr proxies = Array::make();
    for (const Value& v : *movies)
        if (PMMovieRepresentationPrototype* movie = PMMovie(v))
            if (PMMovieRepresentationPrototype* original = PMMovie(movie->nonProxySelf()))
                if (PMMovieRepresentationProxyPtr proxy = original->proxy())
                    proxies->append(Value(proxy));
    if (!libraryUpkeep().maintenanceWindow().showInboxPopover(proxies))
        return;
    libraryUpkeep().inboxItems() = proxies;
}

qsizetype PMMainController::numberOfSelectedInboxItems()
{
    if (!libraryUpkeep().inboxItems())
        return std::numeric_limits<qsizetype>::max();
    const ArrayPtr selected = libraryUpkeep().maintenanceWindow().selectedInboxItems();
    return selected ? selected->count() : 0;
}

bool PMMainController::destroyInbox()
{
    if (!libraryUpkeep().inboxItems())
        return false;
    libraryUpkeep().inboxItems() = nullptr;
    libraryUpkeep().maintenanceWindow().closeInboxPopover();
    return true;
}

void PMMainController::blacklistOK(const QString& text)
{
    storeSortedBlacklist(componentsSeparatedByNewlines(text));
    updateLibrary();
    blacklistCancel();
}

void PMMainController::blacklistCancel()
{
    libraryUpkeep().maintenanceWindow().hideBlacklistSheet();
}

void PMMainController::updateBlacklistAttributes()
{
    libraryUpkeep().maintenanceWindow().updateBlacklistFieldAttributes();
}

void PMMainController::addBlacklistPaths(const QStringList& paths)
{
    if (paths.isEmpty())
        return;
    const QStringList existing = blacklistEntries();
    QStringList entries = existing;
    // Prepared once: adding thousands of paths to thousands of entries stays linear.
    const PMBlacklistMatcher matcher(existing);
    QSet<QString> stored(entries.begin(), entries.end());
    bool appended = false;
    for (const QString& path : paths) {
        // Entries are matched as the user means them, "~" expanded, so that a path is never
        // stored twice in its two spellings. A path is stored as a literal entry: the file's
        // name may hold "*", and another file may differ from it only in letter case.
        if (matcher.matches(path))
            continue;
        const QString entry = blacklistEntryForPath(path);
        if (stored.contains(entry))
            continue;
        stored.insert(entry);
        entries.append(entry);
        appended = true;
    }
    if (!appended)
        return;
    storeSortedBlacklist(entries);
    libraryUpkeep().maintenanceWindow().showBlacklistText();
}
