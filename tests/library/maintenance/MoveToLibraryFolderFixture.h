// The tests' fixture for moves to another library folder: the library folder of the files'
// tests and a second one, known as a supplementary library folder.
#pragma once

#include "library/maintenance/FilesFixture.h"
#include "library/maintenance/PMImportController.h"
#include "library/maintenance/PMLibraryUpkeep.h"
#include "platform/Paths.h"

namespace movetest {

class MoveToLibraryFolderTest : public FilesTest {
protected:
    void SetUp() override
    {
        FilesTest::SetUp();
        m_second = testsupport::makeTempDir(QStringLiteral("second"));
        auto paths = platform::Dictionary::make();
        paths->setValue(QStringLiteral("Second"), platform::stringByAbbreviatingWithTildeInPath(m_second));
        c().saveSupplementaryLibraryPaths(paths);
    }
    void TearDown() override
    {
        c().libraryUpkeep().setWillMoveFileToLibraryFolder(nullptr);
        testsupport::waitUntil([] { return c().importController().nonLibraryFilesCheckSuppressionLevel() == 0; });
        FilesTest::TearDown();
    }
    QString m_second;
};

} // namespace movetest
