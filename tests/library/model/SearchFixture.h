// The search tests' fixture: a library of the model tests searched as the search field
// does, with what each search found by name.
#pragma once

#include "library/model/ModelFixture.h"

#include "library/model/PMParsedQuery.h"
#include "library/model/PMSearch.h"
#include "library/model/PMLibraryContext.h"
#include "library/model/PMSortLibraryItems.h"

namespace searchtest {

using platform::Array;
using platform::ArrayPtr;
using platform::Value;

// Searches depend on user defaults that outlive a single test, so the listed keys are cleared both
// before and after each one. A key missing from that list is not cleared here.
class SearchTest : public ModelTest {
protected:
    void SetUp() override
    {
        ModelTest::SetUp();
        // Must come before the settings below, which it would otherwise remove again. The location
        // criterion and the duplicate options stay unset.
        resetSettings();
        setSettings(true, true);
        setDefault("Group Search Criterion: Name", true);
        setDefault("Group Search Criterion: Metadata", true);
        PMRebuildSortPrefixTable();
    }
    void TearDown() override
    {
        // Mirrors the set-up: the defaults go first, while the base fixture is still in place.
        resetSettings();
        ModelTest::TearDown();
    }
    static void resetSettings()
    {
        auto& d = platform::UserDefaults::standard();
        for (const char* key : {"Filter", "Group Search Scope", "Duplicate Search: Ignore Out-Of-Scope Items", "Duplicate Search: Ignore Trivial Results",
                                "Duplicate Search: Image Hash: Ignore Aspect Ratio",
                                "Group Search Criterion: Groups", "Group Search Criterion: Files", "Group Search Criterion: Name",
                                "Group Search Criterion: Metadata", "Group Search Criterion: Location"})
            d.removeObjectForKey(QString::fromUtf8(key));
    }
    static void setSettings(bool containers, bool files)
    {
        setDefault("Group Search Criterion: Groups", containers);
        setDefault("Group Search Criterion: Files", files);
    }
    // The names of the results, containers marked "+" and movies "*" (search-result
    // proxies), in the order given.
    static QStringList describe(const Array& results)
    {
        // A "?" marks a result that is no search proxy, as with an online clip the library does
        // not hold. Values that are neither container nor movie are skipped, so the list can be
        // shorter than the results.
        QStringList out;
        for (const Value& v : results) {
            if (PMLibraryContainer* c = PMContainer(v))
                out << (c->contains(QStringLiteral("Search Proxy")) ? QStringLiteral("+") : QStringLiteral("?")) + c->value(QStringLiteral("Name")).string();
            else if (PMMovieRepresentationPrototype* m = PMMovie(v))
                out << (m->isSearchResultProxy() ? QStringLiteral("*") : QStringLiteral("?")) + m->displayName();
        }
        return out;
    }
    // Searches names and metadata but not locations; a null container means the whole library. The
    // names come back sorted, so tests of result order must call addMatchesForParsedQuery
    // themselves.
    static QStringList search(const QString& text, PMLibraryContainer* in, bool containers, bool files, QString* criterion = nullptr)
    {
        const PMParsedQueryPtr query = PMParsedQuery::parsedQuery(text);
        // A fatal assertion cannot be used in a function that returns a value, hence the second
        // check before the query is dereferenced.
        EXPECT_TRUE(query) << text.toStdString();
        Array results;
        if (query)
            addMatchesForParsedQuery(PMLibraryContext::library(), results, *query, in, containers, files, true, true, false, criterion);
        QStringList names = describe(results);
        // Sorting by character code puts "*" before "+" before "?", so expected lists name movies
        // ahead of containers.
        names.sort();
        return names;
    }
};

} // namespace searchtest
