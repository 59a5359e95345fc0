// The manual order that a drag inside the grid leaves: smart groups keep it as their index
// sequence, other containers as the order of their children.
#include "library/model/PMLibraryContainer.h"
#include "library/model/PMMainController.h"
#include "library/maintenance/PMImportController.h"
#include "library/model/PMLibraryWindowState.h"
#include "library/model/PMPasteboard.h"
#include "ui/library_window/PMLibraryWindowController.h"

#include <QtCore/QSet>
#include <QtCore/QTimer>

#include <algorithm>

using platform::Array;
using platform::ArrayPtr;
using platform::Value;

namespace {

// The dragged items put into the stored children where the shown order has them. Nothing
// is stored when the order cannot be matched with the stored children.
void storeDraggedOrder(PMMainController& c, const PMLibraryContainerPtr& container, const ArrayPtr& sequence, const QMimeData* pasteboard,
                       bool descending)
{
    // Without a pasteboard, dragged items or stored children there is nothing to move, and the
    // stored order stays as it is.
    ArrayPtr dragged = pasteboard ? libraryItems(*pasteboard) : nullptr;
    const ArrayPtr stored = container->rawChildren();
    if (!dragged || dragged->isEmpty() || !stored)
        return;
    dragged = std::make_shared<Array>(dragged->values());
    // The caller has already turned a descending sequence round, so the dragged items must be
    // turned too: their first item then comes first in the sequence as well.
    if (descending)
        std::reverse(dragged->begin(), dragged->end());
    QSet<const void*> isDragged;
    for (const Value& v : *dragged)
        if (v.isObject())
            isDragged.insert(v.objectPointer());
    // Only the first dragged item's place is looked up; the others follow it as one block.
    const qsizetype at = sequence->indexOfIdentical(dragged->at(0).objectPointer());
    if (at < 0)
        return;
    ArrayPtr children = Array::make();
    // With no item before the block there is no anchor, so the block goes to the front.
    if (at == 0) {
        for (const Value& v : *dragged)
            children->append(v);
        for (const Value& v : *stored)
            if (!v.isObject() || !isDragged.contains(v.objectPointer()))
                children->append(v);
    } else {
        // The block goes behind the item that precedes it in the sequence. With stored A B C D
        // shown descending, dragging A between D and C shows D A C B; reversed that is B C A D,
        // the anchor is C, and the children become B C A D.
        const void* anchor = sequence->at(at - 1).objectPointer();
        for (const Value& v : *stored) {
            if (v.isObject() && isDragged.contains(v.objectPointer()))
                continue;
            children->append(v);
            if (v.isObject() && v.objectPointer() == anchor)
                for (const Value& d : *dragged)
                    children->append(d);
        }
    }
    // The counts differ when the anchor is not among the stored children (the block was dropped)
    // or when a dragged item was not stored there (one too many).
    if (children->count() != stored->count())
        return;
    c.libraryWindowController().storeSequenceForContainer(children, container);
}

} // namespace

void PMLibraryWindowController::storeSequenceForContainer(const ArrayPtr& sequence, const PMLibraryContainerPtr& container)
{
    if (!sequence || !container)
        return;
    if (container->isSmartGroup()) {
        owner().storeSequence(sequence, container);
        return;
    }
    // The container gets an array of its own, not the caller's.
    container->setValue(QStringLiteral("Children"), Value(std::make_shared<Array>(sequence->values())));
    if (container->value(QStringLiteral("Smart Playlists Folder")).toBool()) {
        QStringList ids;
        for (const Value& v : *sequence)
            if (PMLibraryItem* item = PMItem(v); item && item->isMovieRepresentation())
                ids << item->uniqueLibraryID();
        // IDs stored earlier but absent from the sequence are kept behind the listed ones: movies
        // m2, m1 with stored m1, m3, m2 give m2, m1, m3.
        const QSet<QString> listed(ids.begin(), ids.end());
        if (const ArrayPtr stored = container->value(QStringLiteral("Static Proxies")).array())
            for (const Value& v : *stored)
                if (v.isString() && !listed.contains(v.string()))
                    ids << v.string();
        ArrayPtr proxies = Array::make();
        for (const QString& id : ids)
            proxies->append(Value(id));
        container->setValue(QStringLiteral("Static Proxies"), Value(proxies));
    }
    container->invalidateChildren();
}

// The manual order after a drag inside the grid (the shown movies in their new order,
// and the drag's pasteboard).
void PMLibraryWindowController::storeSequenceForDragOperation(const ArrayPtr& shown, const QMimeData* pasteboard)
{
    const PMLibraryContainerPtr container = owner().libraryWindowState().groupItemsParent();
    if (!shown || !container)
        return;
    const bool descending = container->sortsDescendingAccordingToAncestor(nullptr);
    // Reversed as a copy, so that the caller's shown list keeps its order.
    ArrayPtr sequence = std::make_shared<Array>(shown->values());
    if (descending)
        std::reverse(sequence->begin(), sequence->end());
    // A smart group takes the whole sequence; elsewhere only the dragged items move, so stored
    // children that are not shown are kept.
    if (container->isSmartGroup())
        owner().storeSequence(sequence, container);
    else
        storeDraggedOrder(owner(), container, sequence, pasteboard, descending);
    // The update waits until control is back in the event loop, and is dropped if the owner is
    // destroyed first. The freeze carries the selections across the rebuilt tree.
    QTimer::singleShot(0, &owner(), [this] {
        owner().freezeSelections();
        owner().updateLibraryAndInvalidateDependencies(false, false, true);
        owner().unfreezeSelections();
    });
}
