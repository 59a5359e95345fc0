// Online containers: the matches that a search of the video services received, and the
// paging through them. Fetching them is not part of this program; what was received
// stands.
#include "library/model/PMLibraryContainer.h"

#include "library/model/PMLibraryContext.h"
#include "library/model/PMMovieRepresentation.h"
#include "foundation/PMSettingsKeys.h"
#include "platform/UserDefaults.h"

#include <QtCore/QHash>

using platform::Array;
using platform::ArrayPtr;
using platform::Dictionary;
using platform::DictionaryPtr;
using platform::Value;

namespace {

// Keeps an online container's received matches in its "Search" entry and turns them into the list
// that is shown. startOnlineSearch stores a fresh entry and asks for the first pages; later calls
// with the same query go from sortedChildrenForQuery to receivedOnlineMatches, which merges both
// services' lists, swaps in movies the library already holds and sorts the result. Both build
// their requests with onlinePageRequest, which reads the stored entry, so the entry has to be in
// place first. canGetMoreOnlineChildren compares announced totals with received counts.
const QString kSearch = QStringLiteral("Search");

} // namespace

ArrayPtr PMLibraryContainer::startOnlineSearch(const QString& queryText)
{
    // Both "Search ..." flags start false, which lets the next call of sortedChildrenForQuery with
    // this text answer from the entry through receivedOnlineMatches instead of starting over.
    auto matches = Array::make();
    setValue(kSearch, Value(Dictionary::make({{QStringLiteral("Query"), queryText},
                                               {QStringLiteral("YouTube Matches"), Value(matches)},
                                               {QStringLiteral("Vimeo Matches"), Value(Array::make())},
                                               {QStringLiteral("Searching"), true},
                                               {QStringLiteral("Search YouTube"), false},
                                               {QStringLiteral("Search Vimeo"), false}})));
    // Must follow setValue: onlinePageRequest takes the query text out of the stored "Search"
    // entry, and would otherwise send the previous text or an empty one.
    getOnlineMatches(Value(onlinePageRequest(true)));
    return matches;
}

// Answers an empty array when neither service has delivered anything, even if more were asked for,
// and null when a further page has just been requested. Otherwise the merged and sorted matches.
ArrayPtr PMLibraryContainer::receivedOnlineMatches(Dictionary& search, bool getMoreOnlineChildren)
{
    // Fetching results from the services is not part of this program: whatever
    // was received stands.
    const ArrayPtr youTube = search.value(QStringLiteral("YouTube Matches")).array();
    const ArrayPtr vimeo = search.value(QStringLiteral("Vimeo Matches")).array();
    if ((!youTube || youTube->isEmpty()) && (!vimeo || vimeo->isEmpty()))
        return Array::make();
    if (getMoreOnlineChildren) {
        // While "Searching" is true in the stored entry, canGetMoreOnlineChildren answers false,
        // so it is set before the request goes out.
        search.setValue(QStringLiteral("Searching"), true);
        getOnlineMatches(Value(onlinePageRequest(false)));
        return nullptr;
    }
    // A result the library already holds shows as that movie (or not at all, when
    // downloaded clips are hidden).
    const QHash<QString, Value> inLibrary = PMLibraryContext::library().availableMovieRepresentationsByOriginalURLString();
    const bool hideDownloaded = prefs::get(prefs::keys::HideDownloadedWebclips);
    auto joined = Array::make();
    for (const ArrayPtr& list : {youTube, vimeo}) {
        if (!list)
            continue;
        for (const Value& v : *list) {
            // Entries that are no library item or last less than 1 are left out.
            PMLibraryItem* item = PMItem(v);
            if (!item || item->duration() < 1)
                continue;
            const auto found = inLibrary.constFind(item->URLString());
            if (found == inLibrary.constEnd()) {
                joined->append(v);
            } else if (!hideDownloaded) {
                // The library movie is represented by its search result proxy, not by the received
                // item; a movie without a proxy drops out of the list.
                if (PMMovieRepresentationPrototype* movie = PMMovie(*found))
                    if (PMMovieRepresentationProxyPtr proxy = movie->original().searchResultProxy())
                        joined->append(Value(proxy));
            }
        }
    }
    return sortLibraryItems(joined, nullptr, nullptr, nullptr, false);
}

// Works out where the next pages begin. For first pages both positions stay "1"; for further pages
// they follow from how many matches the entry already holds.
DictionaryPtr PMLibraryContainer::onlinePageRequest(bool firstPages) const
{
    const DictionaryPtr search = value(kSearch).dictionary();
    auto received = [&](const char* key) -> qsizetype {
        const ArrayPtr a = search ? search->value(QString::fromLatin1(key)).array() : nullptr;
        return a ? a->count() : 0;
    };
    auto announced = [&](const char* key) -> long long { return search ? search->value(QString::fromLatin1(key)).toLongLong() : 0; };
    QString startIndex = QStringLiteral("1");
    QString page = QStringLiteral("1");
    if (!firstPages) {
        const qsizetype firstCount = received("YouTube Matches");
        const qsizetype secondCount = received("Vimeo Matches");
        // One service counts by item: with 50 received of 120 announced the next start index is
        // "51". Once the announced total is reached it becomes "0".
        startIndex = announced("YouTube Overall Count") > firstCount ? QString::number(firstCount + 1) : QStringLiteral("0");
        // The other counts by page of 50: 100 received of 180 gives 100 / 50 + 1 = page "3". The
        // division drops a remainder, so 120 received also gives page "3", the partly filled one,
        // again.
        page = announced("Vimeo Overall Count") > secondCount ? QString::number(secondCount / 50 + 1) : QStringLiteral("0");
    }
    return Dictionary::make({{QStringLiteral("Query"), search ? search->value(QStringLiteral("Query")) : Value(QString())},
                             {QStringLiteral("Search YouTube"), false},
                             {QStringLiteral("YouTube Start Index"), startIndex},
                             {QStringLiteral("Search Vimeo"), false},
                             {QStringLiteral("Vimeo Page"), page}});
}

bool PMLibraryContainer::canGetMoreOnlineChildren() const
{
    if (!isOnlineItem())
        return false;
    const DictionaryPtr search = value(kSearch).dictionary();
    if (!search || search->value(QStringLiteral("Searching")).toBool())
        return false;
    auto count = [&](const char* key) {
        const ArrayPtr a = search->value(QString::fromLatin1(key)).array();
        return a ? a->count() : 0;
    };
    // One service with matches left is enough. A list not yet received counts as 0.
    return search->value(QStringLiteral("YouTube Overall Count")).toLongLong() > count("YouTube Matches")
        || search->value(QStringLiteral("Vimeo Overall Count")).toLongLong() > count("Vimeo Matches");
}
