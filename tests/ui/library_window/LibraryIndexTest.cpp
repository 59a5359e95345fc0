// The library index loaded from another producer's file and saved back, with the selection
// the window restores at start-up saved with it.
#include "library/maintenance/LibraryIndexFixture.h"

namespace {

using namespace libraryindextest;

TEST_F(LibraryIndexTest, PlistlibIndexLoadsAndSavesBackItemByItem)
{
    writeFixture(indexPath(), QStringLiteral("current"));
    const QString fixtureCopy = testsupport::makeTempDir() + QStringLiteral("/fixture.plist");
    ASSERT_TRUE(QFile::copy(indexPath(), fixtureCopy));
    PMMainController& controller = mainController();
    controller.loadLibrary();

    ASSERT_EQ(controller.libraryIndex().library()->count(), 5);
    EXPECT_EQ(controller.libraryIndex().movieRepresentationsByID().size(), 301);
    ASSERT_TRUE(controller.libraryIndex().containersByID().value(QStringLiteral("F-3")));
    EXPECT_EQ(controller.downloadStorage()->rawChildren()->count(), 0);
    EXPECT_EQ(platform::UserDefaults::standard().stringForKey(QStringLiteral("Custom Size")), QStringLiteral("{800, 600}"));
    EXPECT_EQ(platform::UserDefaults::standard().integerForKey(QStringLiteral("Missing Movies Mode")), 2);

    const platform::ArrayPtr first = savedArray();
    // As at start-up, the saved selection is selected again (and saved again).
    controller.setLibrarySelectionFromUserDefaultsOrSelectFirstLibraryItem();
    ASSERT_TRUE(controller.selectedContainer());
    EXPECT_EQ(controller.selectedContainer()->uniqueLibraryID(), QStringLiteral("F-1"));
    ASSERT_TRUE(controller.saveLibrary());
    // The program's own file, read by python, holds what the python file held.
    const auto compared = testsupport::runProcess(QStringLiteral("python3"), {QStringLiteral("-c"), QString::fromUtf8(kCompareScript), fixtureCopy, indexPath()});
    EXPECT_EQ(compared.exitCode, 0) << compared.err.toStdString() << compared.out.toStdString();

    // load(save(x)) == x, item by item.
    controller.resetForTesting();
    controller.loadLibrary();
    const platform::ArrayPtr second = savedArray();
    ASSERT_EQ(first->count(), second->count());
    for (qsizetype i = 0; i < first->count(); ++i)
        EXPECT_EQ(first->at(i), second->at(i)) << "top-level item " << i;
}

} // namespace
