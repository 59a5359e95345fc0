// Deleting with the layers above the library: clearing the player's playlist asks the
// library's questions, and a deleted movie's images go with it.
#include "library/maintenance/FilesFixture.h"

#include <QtCore/QCoreApplication>

#include <algorithm>

using platform::Array;
using platform::Value;

namespace {

class DeleteTest : public FilesTest {};

// One scripted answer serves the one alert expected: the playlist ends up empty while the file
// behind its entry stays on disk.
TEST_F(DeleteTest, ClearingThePlaylistAsksBeforeTrashingItsFiles)
{
    const auto moved = fileMovie(m_library + QStringLiteral("/Temporary/moved.mov"), "moved");
    library({});
    c().temporaryStorage()->rawChildren()->append(v(moved));
    // The record went straight into the raw children, so the controller is told of the change
    // before the playlist is cleared.
    c().invalidateLibraryDependencies();
    m_answers = {1}; // Keep Files
    c().clearPlaylist();
    EXPECT_EQ(alertTitles(), QStringList{QStringLiteral("Move Files to Trash?")});
    EXPECT_TRUE(c().temporaryStorage()->rawChildren()->isEmpty());
    // Reading the contents back shows that the file is still at its path and unchanged.
    EXPECT_EQ(testsupport::readFile(m_library + QStringLiteral("/Temporary/moved.mov")), QByteArray("moved"));
}

TEST_F(DeleteTest, TheImagesOfADeletedMovieGoWithItAndNoOthers)
{
    // The controller's own wiring: no hook is set by the test.
    setDefault(QStringLiteral("Delete Items Without Confirmation"), true);
    const auto gone = movie(QStringLiteral("gone"));
    const auto kept = movie(QStringLiteral("kept"));
    library({v(gone), v(kept)});
    QStringList goneFiles, keptFiles;
    for (const auto& [record, files] : {std::pair{gone, &goneFiles}, std::pair{kept, &keptFiles}}) {
        // Both movies get the same four paths, differing only in the id. The index image has to
        // stay last, because the wait below takes the folder to check from goneFiles.last().
        const QString id = record->uniqueLibraryID();
        *files << c().coverImageDirectoryPath() + QLatin1Char('/') + id + QStringLiteral(".jpg")
               << c().coverImageDirectoryPath() + QStringLiteral("/_/") + id + QStringLiteral(".jpg")
               << c().posterImageDirectoryPath() + QLatin1Char('/') + id + QStringLiteral(".jpg")
               << c().standardIndexImagesDirectoryPath() + QLatin1Char('/') + id + QStringLiteral("/1 (0.50).jpg");
        for (const QString& file : std::as_const(*files)) {
            QDir().mkpath(QFileInfo(file).path());
            testsupport::writeFile(file, "jpeg");
        }
    }
    ASSERT_TRUE(c().deleteItems(items({v(gone)}), nullptr, true, true, false));
    // The images may go after deleteItems has returned, so events are processed on each check, for
    // up to 10 seconds. The index images' own folder must go too, not just the file in it.
    EXPECT_TRUE(testsupport::waitUntil([&] {
        QCoreApplication::processEvents();
        return std::none_of(goneFiles.begin(), goneFiles.end(), [](const QString& f) { return exists(f); })
            && !exists(QFileInfo(goneFiles.last()).path());
    }, 10000)) << goneFiles.join(QLatin1Char(' ')).toStdString();
    // Checked only after the wait, when the deleted movie's images have had their time to go.
    for (const QString& file : std::as_const(keptFiles))
        EXPECT_TRUE(exists(file)) << file.toStdString();
}

} // namespace
