// What the library's items (containers, movie records, queries, sorts) ask of the library
// they belong to: its index and series, its tag types, where an item sits in its tree, the
// window's multiple selection for a search, and a word that the library's sums changed.
// The library's owner hands it in when it is made (`handIn`); until then these
// defaults answer as an empty library would. The hand-in may be read from any thread; the
// answers keep the library's own rules on threads.
#pragma once

#include "library/model/PMLibraryContainer.h"

#include "platform/Value.h"

#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>

class PMLibraryIndex;
class PMLibrarySeries;

class PMLibraryContext {
public:
    virtual ~PMLibraryContext() = default;

    // The library handed in (the defaults without one).
    static PMLibraryContext& library();
    // Hands in the library, or (null) takes it back.
    static void handIn(PMLibraryContext* library);

    // The index and the series (null: no library).
    virtual PMLibraryIndex* index() { return nullptr; }
    virtual PMLibrarySeries* series() { return nullptr; }
    virtual QString displayNameForSeriesIDPrefix(const QString& prefix) const { return {}; }
    virtual bool isRelevantTag(const QString& lowercaseTag) const { return false; }

    // Lookup by unique library ID, and the nearest ancestor that lasts from one library
    // update to the next.
    virtual platform::Value itemWithUniqueLibraryID(const QString& uniqueLibraryID) const { return {}; }
    virtual platform::ArrayPtr nonProxyFilteredItemsForUniqueLibraryIDs(const QStringList& uniqueLibraryIDs, bool includeContainers)
    {
        return platform::Array::make();
    }
    // The library's movies and containers that the filter lets through (no proxies).
    virtual platform::ArrayPtr nonProxyFilteredMovieRepresentations() const { return platform::Array::make(); }
    virtual QList<PMLibraryContainerPtr> filteredContainers() const { return {}; }
    // The item's ancestors from the top (null: not in the library).
    virtual platform::ArrayPtr ancestorsOfLibraryItem(const platform::Value& item, qsizetype* getIndex = nullptr) { return nullptr; }
    virtual PMLibraryContainerPtr nonVolatileAncestorOfLibraryItem(const platform::Value& item, platform::ArrayPtr* getAncestors) { return nullptr; }
    // The playable movies by the web address they came from.
    virtual QHash<QString, platform::Value> availableMovieRepresentationsByOriginalURLString() { return {}; }

    // A search: the items selected together in the library list, and what the search
    // field's options allow.
    virtual platform::ArrayPtr multipleSelectionLibraryItems() { return nullptr; }
    virtual bool canSelectSearchScope() { return false; }
    virtual bool canSearchContainers() { return false; }
    virtual bool canIntersectSearch() { return false; }

    // The library's sums (durations, sizes) changed.
    virtual void librarySumsChanged() {}
};
