// Duplicates by image hash: the hashes are the image folders' (the layers above the
// library), so this search runs with the window's tests.
#include "library/model/SearchFixture.h"

using platform::Array;
using platform::Value;
using searchtest::SearchTest;

TEST_F(SearchTest, ImageHashDuplicatesGroupLookalikesWithEqualHashes)
{
    auto withHash = [](const char* name, const char* hash, const char* assetSize) {
        auto m = movie(name, 60);
        if (hash)
            m->userSettings()->setValue(QStringLiteral("Movie Hash"), Value(platform::Dictionary::make({{QStringLiteral("Image Hash 7"), QString::fromUtf8(hash)}})));
        m->userSettings()->setValue(QStringLiteral("Asset Size"), QString::fromUtf8(assetSize));
        return m;
    };
    auto wide1 = withHash("Wide 1", "BBBB", "{1920, 1080}");
    auto wide2 = withHash("Wide 2", "BBBB", "{1280, 720}");
    auto square = withHash("Square", "BBBB", "{500, 500}"); // the same hash, another shape
    auto other1 = withHash("Other 1", "AAAA", "{640, 480}");
    auto other2 = withHash("Other 2", "AAAA", "{320, 240}");
    auto alone = withHash("Alone", "CCCC", "{640, 480}");
    auto none = withHash("None", nullptr, "{640, 480}"); // no hash: never a duplicate
    library({Value(wide1), Value(wide2), Value(square), Value(other1), Value(other2), Value(alone), Value(none)});

    QString criterion;
    EXPECT_EQ(search(QStringLiteral("?=dhash"), nullptr, false, true, &criterion), (QStringList{"*Other 1", "*Other 2", "*Wide 1", "*Wide 2"}));
    EXPECT_EQ(criterion, QStringLiteral("GroupListImageHash: dHash7"));
    const PMParsedQueryPtr query = PMParsedQuery::parsedQuery(QStringLiteral("?=dhash"));
    Array results;
    addMatchesForParsedQuery(PMLibraryContext::library(), results, *query, nullptr, false, true, true, true, false, nullptr);
    EXPECT_EQ(describe(results), (QStringList{"*Other 1", "*Other 2", "*Wide 1", "*Wide 2"}));
    for (const Value& v : results) {
        auto* result = dynamic_cast<PMMovieRepresentationSearchResultProxy*>(PMMovie(v));
        ASSERT_TRUE(result && result->duplicateIDs());
        EXPECT_EQ(result->duplicateIDs()->count(), 2);
        EXPECT_EQ(result->duplicateImageHash(), result->displayName().startsWith(QLatin1String("Wide")) ? QStringLiteral("BBBB") : QStringLiteral("AAAA"));
    }
    // Other resolutions read other stored hashes: none here.
    EXPECT_EQ(search(QStringLiteral("?=dhash12"), nullptr, false, true), QStringList{});
    setDefault("Duplicate Search: Image Hash: Ignore Aspect Ratio", true);
    // Within a hash the shapes order by aspect ratio.
    EXPECT_EQ(search(QStringLiteral("?=dhash"), nullptr, false, true), (QStringList{"*Other 1", "*Other 2", "*Square", "*Wide 1", "*Wide 2"}));
}
