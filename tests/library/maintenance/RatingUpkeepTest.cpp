// A changed rating as the library keeps up with it: what reads ratings is made again, the
// window is asked for one refresh with its selections kept, and the library is saved soon.
#include "library/model/ModelFixture.h"
#include "library/LibraryWindowDouble.h"

#include "library/maintenance/PMLibraryUpkeep.h"
#include "library/model/PMLibraryIndex.h"
#include "library/model/PMSmartGroupMaintenance.h"
#include "library/model/PMSortLibraryItems.h"
#include "platform/DelayedPerform.h"

using platform::Value;

namespace {

TEST_F(ModelTest, ARatingResortsWhatSortsByRatingsAndAsksTheWindowForOneRefresh)
{
    PMMainController& c = mainController();
    auto alpha = movie(QStringLiteral("alpha"), -1, 1);
    auto beta = movie(QStringLiteral("beta"));
    auto rated = folder(QStringLiteral("rated"), {Value(alpha), Value(beta)});
    library({Value(rated)});
    rated->setSortCriterion(QString::fromLatin1(kGroupListRating), false, true);
    rated->setSortsDescending(true, true);

    // Before the first full update the rating's upkeep is that update.
    {
        LibraryWindowDouble window(c);
        ASSERT_FALSE(c.libraryIndex().libraryWasBuiltOnce());
        c.libraryUpkeep().updateLibraryAfterRatingChange();
        EXPECT_EQ(window.calls().reloads, 1);
        EXPECT_EQ(window.calls().refreshesWhenRestored, 0);
        ASSERT_TRUE(c.libraryIndex().libraryWasBuiltOnce());
    }
    c.smartGroupMaintenance().finishSmartGroupPopulation();
    ASSERT_EQ(names(rated->sortedChildren()), (QStringList{"alpha", "beta"}));
    platform::cancelPreviousPerformRequests(&c, QStringLiteral("saveLibrary"), Value());

    LibraryWindowDouble window(c);
    beta->setRating(5);
    c.libraryUpkeep().updateLibraryAfterRatingChange();
    EXPECT_EQ(window.calls().freezes, 1);
    EXPECT_EQ(window.calls().refreshesWhenRestored, 1);
    EXPECT_EQ(window.calls().unfreezes, 1);
    EXPECT_EQ(window.calls().reloads, 0) << "no full update";
    EXPECT_EQ(names(rated->sortedChildren()), (QStringList{"beta", "alpha"}));
    EXPECT_TRUE(platform::hasPendingPerformRequest(&c, QStringLiteral("saveLibrary"), Value()));
    platform::cancelPreviousPerformRequests(&c, QStringLiteral("saveLibrary"), Value());
}

} // namespace
