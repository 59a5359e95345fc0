// The library's items ask the library handed in, not any one program-wide object: a
// stand-in library changes their answers, and taking it back restores the earlier ones.
#include "ModelFixture.h"

#include "library/model/PMLibraryContext.h"
#include "library/model/PMParsedQuery.h"
#include "library/model/PMSearch.h"

#include <QtCore/QScopeGuard>

using namespace platform;

namespace {

class StandInLibrary : public PMLibraryContext {
public:
    QString displayNameForSeriesIDPrefix(const QString& prefix) const override
    {
        return prefix == QLatin1String("S1") ? QStringLiteral("The Stand-In Series") : QString();
    }
    bool isRelevantTag(const QString& lowercaseTag) const override { return lowercaseTag == QLatin1String("mood"); }
    ArrayPtr multipleSelectionLibraryItems() override { return selection; }

    ArrayPtr selection;
};

} // namespace

TEST_F(ModelTest, ItemsAskTheLibraryHandedIn)
{
    auto series = PMLibraryContainer::make({{"Name", "Stored Name"}, {"Series ID Prefix", "S1"}});
    auto plain = folder("Plain");
    auto picked = folder("Picked");

    PMLibraryContext& before = PMLibraryContext::library();
    const QString seriesBefore = series->displayName();
    StandInLibrary library;
    library.selection = Array::make({Value(picked)});
    PMLibraryContext::handIn(&library);
    {
        const auto takeBack = qScopeGuard([&] { PMLibraryContext::handIn(&before); });
        EXPECT_EQ(&PMLibraryContext::library(), &library);
        // A container of a series is named after the series the library knows.
        EXPECT_EQ(series->displayName(), QStringLiteral("The Stand-In Series"));
        EXPECT_EQ(plain->displayName(), QStringLiteral("Plain"));
        // A duplicate key is a tag's when the library's tags make it one.
        EXPECT_EQ(PMParsedQuery::criterionForDuplicateQueryComponent(QStringLiteral("mood")), PMParsedQuery::DuplicateTag);
        EXPECT_EQ(PMParsedQuery::criterionForDuplicateQueryComponent(QStringLiteral("colour")), PMParsedQuery::DuplicateUnknown);
        // A search query carries the items selected together in that library.
        plain->setQuery(QStringLiteral("western"));
        EXPECT_EQ(plain->multipleSelectionQuery(), PMQueryByAppendingMultipleSelection(QStringLiteral("western"), library.selection));
        EXPECT_NE(plain->multipleSelectionQuery(), QStringLiteral("western"));
        plain->setQuery(QString());
    }
    EXPECT_EQ(&PMLibraryContext::library(), &before);
    EXPECT_EQ(series->displayName(), seriesBefore);
}
