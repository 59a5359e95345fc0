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

// How long a selection must have lasted to be kept when the next one is recorded.
constexpr double kTransientSelectionSeconds = 0.5;

} // namespace

// The refresh's share: the shown container becomes the first selected container, the
// selection is recorded in the heap and the history, and the searched container is
// found (its query shown in the search field).
void PMLibraryWindowController::updateGroupItemsParentAndContainerHistory()
{
    owner().libraryWindowState().setGroupItemsParent(nullptr);
    _groupItemsParentOrSearchReferenceContainer = nullptr;
    platform::UserDefaults& defaults = platform::UserDefaults::standard();
    // A movie that fills the single window hides the group: nothing is shown, nothing recorded.
    if (defaults.boolForKey(prefs::keys::SingleWindowMode) && !owner().playbackController().isPresenting() && !owner().playbackController().currentMovieRepresentation().isNull())
        return;
    const ArrayPtr selected = owner().selectedLibraryItems();
    if (selected)
        for (const Value& item : *selected)
            if (PMContainer(item)) {
                owner().libraryWindowState().setGroupItemsParent(PMContainerPtr(item));
                break;
            }
    if (owner().libraryWindowState().groupItemsParent()) {
        const QSet<QString> ids = owner().selectedLibraryContainerIDs();
        if (!ids.isEmpty())
            recordSelectedContainerIDs(ids, platform::eventClockNow());
    }

    // Selected movies are searched in the container that holds them all.
    PMLibraryContainerPtr reference = owner().libraryWindowState().groupItemsParent();
    if (!reference && selected && !selected->isEmpty()) {
        reference = owner().parentOfLibraryItem(selected->at(0));
        for (qsizetype i = 1; reference && i < selected->count(); ++i) {
            const ArrayPtr ancestors = owner().ancestorsOfLibraryItem(selected->at(i));
            if (!ancestors || ancestors->indexOfIdentical(reference.get()) < 0)
                reference = nullptr;
        }
    }
    // (The default reference is looked for only in a library that has its storages.)
    const bool hasSourceStorage = owner().libraryIndex().existingSourceStorage() != nullptr;
    if (!reference && hasSourceStorage)
        reference = owner().defaultSearchReferenceContainer();
    if (reference) {
        const QString query = reference->query();
        if (searchField() && searchField()->text() != query)
            searchField()->setText(query);
        if (!query.isEmpty() && hasSourceStorage && defaults.boolForKey(prefs::keys::GroupSearchScopeAllUseDefaultReference)
            && defaults.stringForKey(prefs::keys::GroupSearchScope) == QLatin1String("[All]"))
            reference = owner().defaultSearchReferenceContainer();
    }
    _groupItemsParentOrSearchReferenceContainer = reference;
}

void PMLibraryWindowController::recordSelectedContainerIDs(const QSet<QString>& ids, double now)
{
    // A refresh while the same containers stay selected keeps the date their selection
    // began: dated anew, a selection held for minutes would count as a passing one when
    // the next choice follows a refresh within half a second, and drop out of the history.
    const bool continues = !owner().libraryWindowState().selectedContainerHeap().isEmpty() && owner().libraryWindowState().selectedContainerHeap().first().IDs == ids;
    const PMContainerHistoryEntry entry{ids, continues ? owner().libraryWindowState().selectedContainerHeap().first().date : now};
    auto isTransient = [now](const PMContainerHistoryEntry& e) { return now - e.date <= kTransientSelectionSeconds; };

    while (!owner().libraryWindowState().selectedContainerHeap().isEmpty()) {
        const PMContainerHistoryEntry& newest = owner().libraryWindowState().selectedContainerHeap().first();
        if (newest.IDs != ids && !isTransient(newest))
            break;
        owner().libraryWindowState().selectedContainerHeap().removeFirst();
    }
    owner().libraryWindowState().selectedContainerHeap().prepend(entry);

    // The history keeps each selection once: its older entry goes, and so do the
    // transient ones above the first lasting entry of another selection.
    bool removedSame = false;
    bool steppedOver = false;
    for (qsizetype i = 0; i < owner().libraryWindowState().selectedContainerHistory().size();) {
        const PMContainerHistoryEntry& e = owner().libraryWindowState().selectedContainerHistory().at(i);
        const bool same = e.IDs == ids;
        if (steppedOver) {
            if (same) {
                owner().libraryWindowState().selectedContainerHistory().removeAt(i);
                break;
            }
            ++i;
        } else if (same) {
            owner().libraryWindowState().selectedContainerHistory().removeAt(i);
            removedSame = true;
        } else if (isTransient(e)) {
            owner().libraryWindowState().selectedContainerHistory().removeAt(i);
        } else if (removedSame) {
            break;
        } else {
            steppedOver = true;
            ++i;
        }
    }
    owner().libraryWindowState().selectedContainerHistory().prepend(entry);
}
