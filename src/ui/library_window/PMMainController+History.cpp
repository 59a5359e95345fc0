// The containers selected before: the heap that the back button walks and the history
// that its menu lists, newest first. The interface refresh records every selection of
// containers in both; a selection that lasted half a second or less is dropped from
// both, so that passing through containers on the way to another leaves no trace.
#include "library/model/PMLibraryContainer.h"
#include "library/model/PMMainController.h"
#include "library/maintenance/PMImportController.h"
#include "platform/EventClock.h"
#include "foundation/PMSettingsKeys.h"
#include "platform/UserDefaults.h"
#include "ui/library_window/PMLibraryWindowController.h"
#include "playback/PMPlaybackController.h"
#include "library/model/PMLibraryWindowState.h"

#include <QtWidgets/QLineEdit>

using platform::Array;
using platform::ArrayPtr;
using platform::Value;

namespace {

ArrayPtr arrayOfContainers(const QList<PMLibraryContainerPtr>& containers)
{
    auto items = Array::make();
    for (const PMLibraryContainerPtr& container : containers)
        items->append(Value(container));
    return items;
}

} // namespace

QSet<QString> PMMainController::relevantContainerIDsFromHistoryItem(const PMContainerHistoryEntry& entry,
                                                                   QList<PMLibraryContainerPtr>* collectContainers)
{
    QSet<QString> ids;
    for (const QString& id : entry.IDs)
        if (const PMLibraryContainerPtr container = libraryIndex().containersByID().value(id)) {
            ids.insert(id);
            if (collectContainers)
                collectContainers->append(container);
        }
    return ids;
}

// Earlier selections, newest first, one list of containers each; null when there is
// none; in preflight an empty list stands for "there is one".
std::optional<QList<QList<PMLibraryContainerPtr>>> PMMainController::relevantSelectedContainerHistoryAsPreflightCheck(bool preflight)
{
    const qsizetype start = libraryWindowState().groupItemsParent() ? 1 : 0;
    if (start >= libraryWindowState().selectedContainerHistory().size())
        return std::nullopt;
    const QSet<QString> current = selectedLibraryContainerIDs();
    std::optional<QList<QList<PMLibraryContainerPtr>>> result;
    QList<QSet<QString>> taken;
    for (qsizetype i = start; i < libraryWindowState().selectedContainerHistory().size(); ++i) {
        QList<PMLibraryContainerPtr> containers;
        const QSet<QString> resolved = relevantContainerIDsFromHistoryItem(libraryWindowState().selectedContainerHistory().at(i), preflight ? nullptr : &containers);
        if (resolved.isEmpty() || resolved == current)
            continue;
        if (!result) {
            result.emplace();
            if (preflight)
                return result;
        }
        if (taken.contains(resolved))
            continue;
        taken.append(resolved);
        result->append(containers);
    }
    return result;
}

bool PMMainController::goBackToRelevantPreviouslySelectedContainersAsPreflightCheck(bool preflight)
{
    if (libraryWindowState().selectedContainerHeap().size() <= (libraryWindowState().groupItemsParent() ? 1 : 0))
        return false;
    // Entries passed over are dropped for good; a preflight walks a copy.
    QList<PMContainerHistoryEntry> copy;
    QList<PMContainerHistoryEntry>& heap = preflight ? (copy = libraryWindowState().selectedContainerHeap()) : libraryWindowState().selectedContainerHeap();
    if (libraryWindowState().groupItemsParent())
        heap.removeFirst();
    const QSet<QString> current = selectedLibraryContainerIDs();
    while (!heap.isEmpty()) {
        const PMContainerHistoryEntry entry = heap.takeFirst();
        QList<PMLibraryContainerPtr> containers;
        const QSet<QString> resolved = relevantContainerIDsFromHistoryItem(entry, preflight ? nullptr : &containers);
        // An entry none of whose containers exists any more is not one to go back to.
        if (resolved.isEmpty() || resolved == current)
            continue;
        if (preflight)
            return true;
        if (selectLibraryItems(arrayOfContainers(containers)))
            return true;
    }
    if (!preflight)
        updateUserInterface();
    return false;
}

void PMMainController::goBackToPreviouslySelectedContainers(QObject*)
{
    goBackToRelevantPreviouslySelectedContainersAsPreflightCheck(false);
}

void PMMainController::selectHistoryContainers(const QList<PMLibraryContainerPtr>& containers)
{
    if (!prefs::get(prefs::keys::ContainerHistoryNavigationAlwaysAddsToHeap)
        && !libraryWindowState().selectedContainerHeap().isEmpty()) {
        QSet<QString> ids;
        for (const PMLibraryContainerPtr& container : containers)
            if (container)
                ids.insert(container->uniqueLibraryID());
        for (qsizetype i = 0; i < libraryWindowState().selectedContainerHeap().size(); ++i)
            if (relevantContainerIDsFromHistoryItem(libraryWindowState().selectedContainerHeap().at(i), nullptr) == ids) {
                libraryWindowState().selectedContainerHeap().remove(0, i + 1);
                break;
            }
    }
    selectLibraryItems(arrayOfContainers(containers));
}
