// A container's search: its query (kept in the user defaults), and the matches of the
// library search cached in its "Search" entry, named after their place.
#include "library/model/PMLibraryContainer.h"

#include "library/model/PMLibraryContext.h"
#include "library/model/PMLibraryItemArrays.h"
#include "library/model/PMMovieRepresentation.h"
#include "library/model/PMParsedQuery.h"
#include "library/model/PMSearch.h"
#include "platform/Format.h"
#include "foundation/PMSettingsKeys.h"
#include "platform/UserDefaults.h"

#include <QtCore/QCoreApplication>

#include <array>

using platform::Array;
using platform::ArrayPtr;
using platform::Dictionary;
using platform::DictionaryPtr;
using platform::Value;

namespace {

// Answers a container's children for a query, searching only when no kept result fits.
// sortedChildrenForQuery tries the "Search" entry first, then a search prepared ahead by
// prepareSearchForQuery, and last runs a new one through newSearchEntry. Library entries record
// the text, scope and flags they were made with, and SearchSettings compares these before reuse.
// Online containers branch off to their own start and receive methods. The prepared search stays
// apart from the shown entry until a matching query takes it over.
const QString kSearch = QStringLiteral("Search");
const QString kName = QStringLiteral("Name");

platform::UserDefaults& defaults()
{
    return platform::UserDefaults::standard();
}

// Free functions have no tr() of their own, so the translation context is named here; the texts
// are looked up under the container class.
QString localized(const char* text)
{
    return QCoreApplication::translate("PMLibraryContainer", text);
}

} // namespace

// The defaults key depends only on the online role, so all containers without one share the single
// query stored under "Filter", while containers with the same role share "<role> Search".
QString PMLibraryContainer::queryName() const
{
    const QString online = onlineRole();
    return online.isEmpty() ? QStringLiteral("Filter") : online + QStringLiteral(" Search");
}

QString PMLibraryContainer::query() const
{
    return defaults().stringForKey(queryName());
}

void PMLibraryContainer::setQuery(const QString& query)
{
    // An empty query removes the key instead of storing an empty string.
    if (query.isEmpty())
        defaults().removeObjectForKey(queryName());
    else
        defaults().setObject(query, queryName());
}

QString PMLibraryContainer::multipleSelectionQuery() const
{
    return PMQueryByAppendingMultipleSelection(query(), PMLibraryContext::library().multipleSelectionLibraryItems());
}

bool PMLibraryContainer::hasMultipleSelectionQuery() const
{
    // A query of nothing but white space counts as none.
    return !multipleSelectionQuery().trimmed().isEmpty();
}

// A search made ahead of its display. The criterion and direction record the order `sorted` was
// made in, so that it can be discarded if the user changes the sorting before the search is shown.
struct PMLibraryContainer::PreparedSearch {
    DictionaryPtr entry; // for "Search"
    ArrayPtr sorted; // by `sortCriterion`, or null
    QString sortCriterion;
    bool sortsDescending = false;
};

namespace {

// What a library search's matches depend on besides its text.
struct SearchSettings {
    // `selectedScope` is derived from `scope`, so only the text is stored and compared.
    QString scope;
    bool selectedScope = false;
    // This pair of defaults, files without containers, stands when the library cannot search
    // containers at present.
    bool searchContainers = false;
    bool searchFiles = true;
    bool searchName = false;
    bool searchMetadata = false;
    bool searchLocation = false;
    bool intersect = false;

    // The one list that both newSearchEntry stores and made() compares. A setting that affects the
    // matches but is missing here would let a kept entry be reused after that setting changed. The
    // array size has to follow the number of rows.
    std::array<std::pair<QString, bool>, 6> flags() const
    {
        return {{{QStringLiteral("Search Containers"), searchContainers},
                 {QStringLiteral("Search Files"), searchFiles},
                 {QStringLiteral("Search Name"), searchName},
                 {QStringLiteral("Search Tags"), searchMetadata},
                 {QStringLiteral("Search Location"), searchLocation},
                 {QStringLiteral("Intersect Multiple Selection"), intersect}}};
    }

    // Whether a kept search entry was made for `queryText` with these settings.
    bool made(const Dictionary& search, const QString& queryText) const
    {
        // The text is compared exactly, including case and spaces.
        if (search.value(QStringLiteral("Query")).string() != queryText || search.value(QStringLiteral("Scope")).string() != scope)
            return false;
        for (const auto& [key, flag] : flags())
            if (search.value(key).toBool() != flag)
                return false;
        return true;
    }
};

SearchSettings currentSearchSettings()
{
    PMLibraryContext& library = PMLibraryContext::library();
    SearchSettings settings;
    // This flag is not handed to addMatchesForParsedQuery below; it is stored and compared, so
    // that switching the mode makes kept matches stale.
    settings.intersect = library.canIntersectSearch()
        && defaults().stringForKey(prefs::keys::ImplicitMultipleSelectionSearch) == QLatin1String("Intersection");
    if (library.canSearchContainers()) {
        settings.searchContainers = defaults().boolForKey(prefs::keys::GroupSearchCriterionGroups);
        settings.searchFiles = defaults().boolForKey(prefs::keys::GroupSearchCriterionFiles);
    }
    settings.searchName = defaults().boolForKey(prefs::keys::GroupSearchCriterionName);
    settings.searchMetadata = defaults().boolForKey(prefs::keys::GroupSearchCriterionMetadata);
    settings.searchLocation = defaults().boolForKey(prefs::keys::GroupSearchCriterionLocation);
    settings.scope = QStringLiteral("[All]");
    if (library.canSelectSearchScope()) {
        const Value stored = defaults().objectForKey(prefs::keys::GroupSearchScope);
        // Without a stored string the scope is the selected container. Another stored text is kept
        // as it stands: it is not treated as the selected scope, but still tells entries apart.
        settings.scope = stored.isString() ? stored.string() : QStringLiteral("[Selected]");
    }
    settings.selectedScope = settings.scope == QLatin1String("[Selected]");
    return settings;
}

// A library search of the text in `container` with those settings: its "Search" entry.
DictionaryPtr newSearchEntry(PMLibraryContainer& container, const QString& queryText, const PMParsedQuery& parsed, const SearchSettings& settings)
{
    PMLibraryContext& library = PMLibraryContext::library();
    auto results = Array::make();
    QString duplicateSortCriterion;
    // Matches sorted by name next come in that order when it is known: their sort then
    // only tests it.
    QString criterion;
    container.primarySortCriterionFromCSVString(&criterion, nullptr, true);
    // Any criterion other than the name leaves the matches in library order; the direction is
    // asked for only when sorting by name.
    const PMMatchOrder order = criterion != kGroupListName                               ? PMMatchOrder::Library
                               : container.sortsDescendingAccordingToAncestor(nullptr) ? PMMatchOrder::NameDescending
                                                                                       : PMMatchOrder::NameAscending;
    // The container is passed only for the selected scope, null otherwise.
    // `duplicateSortCriterion` is filled by the call and stays empty for searches that set none.
    addMatchesForParsedQuery(library, *results, parsed, settings.selectedScope ? &container : nullptr, settings.searchContainers, settings.searchFiles,
                             settings.searchName, settings.searchMetadata, settings.searchLocation, &duplicateSortCriterion, order);
    // Container results are named after their place: "Name (Outer: Inner)".
    const bool stopHere = settings.selectedScope && parsed.multipleSelectionIdentifierComponents.size() < 2;
    for (const Value& result : *results) {
        PMLibraryContainer* copy = PMContainer(result);
        // Only container results that refer to an original through "Search Proxy" are renamed; the
        // others keep their names.
        PMLibraryContainer* original = copy ? PMContainer(copy->value(QStringLiteral("Search Proxy"))) : nullptr;
        if (!original)
            continue;
        QStringList names;
        if (const ArrayPtr ancestors = library.ancestorsOfLibraryItem(original->itemValue())) {
            for (const Value& a : *ancestors) {
                PMLibraryContainer* ancestor = PMContainer(a);
                // The walk goes from the inside out and ends at the first ancestor with a
                // top-level role. In the selected scope it also ends at the searched container,
                // unless the query joins two or more selected items, when the longer path is kept.
                if (!ancestor || !ancestor->topLevelRole().isEmpty() || (stopHere && ancestor == &container))
                    break;
                // Prepending turns the inside-out walk around: ancestors Inner, Outer become
                // "Outer: Inner".
                names.prepend(ancestor->displayName());
            }
        }
        // The name is set on the result, while the original supplies only its display name. A
        // result without named ancestors is left as it is.
        if (!names.isEmpty())
            copy->setValue(kName, platform::format(localized(" (%@)").toUtf8().constData(), names.join(localized(": "))).prepend(original->displayName()));
    }
    auto entry = Dictionary::make({{QStringLiteral("Query"), queryText}, {QStringLiteral("Scope"), settings.scope}, {QStringLiteral("Group Search Matches"), Value(results)}});
    // Stored only when set, because prepareSearchForQuery tests for the mere presence of the key.
    if (!duplicateSortCriterion.isEmpty())
        entry->setValue(QStringLiteral("Duplicate Sort Criterion"), duplicateSortCriterion);
    for (const auto& [key, flag] : settings.flags())
        entry->setValue(key, flag);
    return entry;
}

} // namespace

// Null means there is nothing to show: the text does not parse, nothing fitting is kept and
// searching was not allowed, or more online matches were just requested. In the first two cases
// the "Search" entry is removed as well. `getMoreOnlineChildren` matters only for online
// containers.
ArrayPtr PMLibraryContainer::sortedChildrenForQuery(const QString& queryText, bool searchIfNotCached, bool getMoreOnlineChildren)
{
    const PMParsedQueryPtr parsed = PMParsedQuery::parsedQuery(queryText);
    if (!parsed) {
        remove(kSearch);
        return nullptr;
    }
    const SearchSettings settings = currentSearchSettings();
    // Passed to the sort only outside the selected scope. prepareSearchForQuery uses the same
    // condition, so that an order made ahead equals one made here.
    const PMParsedQuery* indexSequenceQuery = settings.selectedScope ? nullptr : parsed.get();
    DictionaryPtr search = value(kSearch).dictionary();
    const bool online = isOnlineItem();
    // Library entries must also fit the current settings, and their matches are sorted anew since
    // the sorting may have changed. Online entries are checked by text alone, as they carry no
    // scope or library flags.
    if (search && search->value(QStringLiteral("Query")).string() == queryText) {
        if (!online) {
            if (settings.made(*search, queryText))
                return sortLibraryItems(search->value(QStringLiteral("Group Search Matches")).array(), indexSequenceQuery, nullptr, nullptr, true);
        } else if (!search->value(QStringLiteral("Search YouTube")).toBool() && !search->value(QStringLiteral("Search Vimeo")).toBool()) {
            return receivedOnlineMatches(*search, getMoreOnlineChildren);
        }
    }
    if (!searchIfNotCached) {
        remove(kSearch);
        return nullptr;
    }
    if (online)
        return startOnlineSearch(queryText);

    // The matches worked out while the search field waited for its delay, when nothing
    // has changed since (a change drops them with the other caches).
    const std::shared_ptr<PreparedSearch> prepared = std::move(m_preparedSearch);
    // The prepared search was moved out of the member, so it serves once at most; one that does
    // not fit is gone after this call.
    if (prepared && settings.made(*prepared->entry, queryText)) {
        // Stored before sorting, because the sort reads a duplicate search's criterion from the
        // shown entry.
        setValue(kSearch, Value(prepared->entry));
        if (prepared->sorted) {
            QString criterion;
            primarySortCriterionFromCSVString(&criterion, nullptr, true);
            // Matches prepared by name ascending are not returned as they are once the user has
            // switched to descending: the criterion is equal but the direction differs, so they
            // are sorted again below.
            if (criterion == prepared->sortCriterion && sortsDescendingAccordingToAncestor(nullptr) == prepared->sortsDescending)
                return prepared->sorted;
        }
        return sortLibraryItems(prepared->entry->value(QStringLiteral("Group Search Matches")).array(), indexSequenceQuery, nullptr, nullptr, true);
    }
    const DictionaryPtr entry = newSearchEntry(*this, queryText, *parsed, settings);
    // As above, the entry has to be the shown one before its matches are sorted.
    setValue(kSearch, Value(entry));
    const ArrayPtr results = entry->value(QStringLiteral("Group Search Matches")).array();
    // New matches: their status line's sums are made once they are sorted (both want every
    // processor) and kept for the status line that follows.
    ArrayPtr sorted = sortLibraryItems(results, indexSequenceQuery, nullptr, nullptr, true);
    PMSumDurationsAndSizesAhead(results);
    return sorted;
}

// Searches ahead without touching the "Search" entry, so the matches on display stay until
// sortedChildrenForQuery is called with the same text and settings. Null does not mean failure: it
// also stands for a search already shown, or for one whose order is left to be decided later.
ArrayPtr PMLibraryContainer::prepareSearchForQuery(const QString& queryText)
{
    if (isOnlineItem())
        return nullptr;
    const PMParsedQueryPtr parsed = PMParsedQuery::parsedQuery(queryText);
    if (!parsed)
        return nullptr;
    const SearchSettings settings = currentSearchSettings();
    if (const DictionaryPtr search = value(kSearch).dictionary(); search && settings.made(*search, queryText))
        return nullptr;
    // A repeated call for the same text and settings gets the earlier result without searching
    // again.
    if (m_preparedSearch && settings.made(*m_preparedSearch->entry, queryText))
        return m_preparedSearch->sorted;
    auto prepared = std::make_shared<PreparedSearch>();
    prepared->entry = newSearchEntry(*this, queryText, *parsed, settings);
    const ArrayPtr results = prepared->entry->value(QStringLiteral("Group Search Matches")).array();
    // Sorted ahead too, unless a duplicate search's own criterion may decide the order (it
    // is read from the search being shown) or the order is the user's own.
    const QString duplicate = QStringLiteral("Duplicate Sort Criterion");
    const DictionaryPtr shown = value(kSearch).dictionary();
    // Both entries are tested: the shown one could impose its criterion on these matches now, and
    // the new one brings its own once it is shown.
    if (!prepared->entry->contains(duplicate) && !(shown && shown->contains(duplicate))) {
        QString criterion;
        primarySortCriterionFromCSVString(&criterion, nullptr, true);
        if (!criterion.startsWith(kGroupListIndex)) {
            // The sort reports the criterion it used; the direction is read separately. Both are
            // compared again before the sorted list is used.
            prepared->sorted = sortLibraryItems(results, settings.selectedScope ? nullptr : parsed.get(), &prepared->sortCriterion, nullptr, true);
            prepared->sortsDescending = sortsDescendingAccordingToAncestor(nullptr);
        }
    }
    m_preparedSearch = std::move(prepared);
    PMSumDurationsAndSizesAhead(results);
    return m_preparedSearch->sorted;
}

// Has to be called when the library's contents change: made() compares only the text and settings
// and would accept outdated matches.
void PMLibraryContainer::dropPreparedSearch()
{
    m_preparedSearch.reset();
}

// Never starts a search. The entry must hold some list of matches, and must still fit the current
// query and settings; if it does not, sortedChildrenForQuery removes it and the answer is null.
ArrayPtr PMLibraryContainer::cachedSortedChildrenForCurrentQuery()
{
    const DictionaryPtr search = value(kSearch).dictionary();
    if (!search || !(search->contains(QStringLiteral("Group Search Matches")) || search->contains(QStringLiteral("YouTube Matches"))
                     || search->contains(QStringLiteral("Vimeo Matches"))))
        return nullptr;
    return sortedChildrenForQuery(multipleSelectionQuery(), false, false);
}

// Unlike the cached variant this may run a search. `getMore` asks for further pages only when
// online matches for the current query have already been received.
ArrayPtr PMLibraryContainer::sortedChildrenForCurrentQueryAfterGettingMoreOnlineItems(bool getMore)
{
    return sortedChildrenForQuery(multipleSelectionQuery(), true, getMore);
}

