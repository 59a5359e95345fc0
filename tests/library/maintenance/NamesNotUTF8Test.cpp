// Movies whose file or folder names are not UTF-8 (old Latin-1 archives, FAT drives): what
// the library does with their files - organise, move into the library folder, trash, find
// them after a reload - reaches the very files, by their names' bytes.
#include "library/maintenance/FilesFixture.h"

#include "library/model/PMMissingFiles.h"
#include "platform/FileStatus.h"
#include "platform/Paths.h"
#include "platform/Trash.h"

#include <QtCore/QUrl>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

using platform::Value;

namespace {

class NamesNotUTF8Test : public FilesTest {
protected:
    // The path of the bytes below the library folder, as the program holds it.
    QString inLibrary(const QByteArray& relative) const { return platform::decodeFileName(platform::encodeFileName(m_library) + '/' + relative); }
    // A file made by its bytes, folders above it too.
    static void makeFile(const QString& path, const QByteArray& content)
    {
        const QByteArray native = platform::encodeFileName(path);
        for (qsizetype slash = native.indexOf('/', 1); slash > 0; slash = native.indexOf('/', slash + 1))
            ::mkdir(native.left(slash).constData(), 0755);
        const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0) << native.constData();
        ASSERT_EQ(::write(fd, content.constData(), size_t(content.size())), content.size());
        ::close(fd);
    }
    static bool isThere(const QString& path) { return platform::fileStatus(path).exists; }
    PMMovieRepresentationOriginalPtr byteMovie(const QString& path, const QByteArray& content)
    {
        makeFile(path, content);
        auto m = PMMovieRepresentationOriginal::movieRepresentationWithPath(path);
        m->userSettings()->setValue(QStringLiteral("Name"), QFileInfo(path).completeBaseName());
        return m;
    }
};

// Each case: a movie file below the library folder in a group of the library, something
// the user does, and where its file is afterwards.
TEST_F(NamesNotUTF8Test, OrganisingAndTrashingReachTheFileWhoseNameIsNotUTF8)
{
    struct Case {
        const char* what;
        QByteArray file;  // below the library folder
        QByteArray group; // the record's group, named as a drop of its folder names it
        std::function<bool(PMMainController&, const PMMovieRepresentationOriginalPtr&)> act;
        QByteArray expected; // where the file is afterwards; empty: gone to the trash
        QByteArray goneFolder;
    };
    const auto organise = [](PMMainController& c, const PMMovieRepresentationOriginalPtr&) { return c.organizeLibraryFiles(); };
    const Case cases[] = {
        {"organised into a group whose name is not UTF-8", "loose/a.mov", "Caf\xE9", organise, "Caf\xE9/a.mov", "loose"},
        {"organised out of a folder whose name is not UTF-8", "Gar\xE7on/b.mov", "Trips", organise, "Trips/b.mov", "Gar\xE7on"},
        {"a name of its own that is not UTF-8", "loose/\xE9t\xE9 \xFF.mov", "Trips", organise, "Trips/\xE9t\xE9 \xFF.mov", "loose"},
        {"trashed with its record", "R\xE9sum\xE9/c.mov", "R\xE9sum\xE9",
         [this](PMMainController& c, const PMMovieRepresentationOriginalPtr& m) {
             m_answers = {0, 0}; // Delete, then Move Files to Trash
             return c.deleteItems(items({v(m)}));
         },
         "", "R\xE9sum\xE9"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        m_alerts.clear();
        const QString path = inLibrary(k.file);
        const auto record = byteMovie(path, k.what);
        const auto group = folder(platform::decodeFileName(k.group), {v(record)});
        library({v(group)});

        EXPECT_TRUE(k.act(c(), record)) << alertTitles().join(u'|').toStdString();
        EXPECT_FALSE(isThere(path));
        EXPECT_FALSE(isThere(inLibrary(k.goneFolder))) << "the emptied folder stays";
        if (k.expected.isEmpty()) {
            EXPECT_FALSE(alertTitles().contains(QStringLiteral("Cannot Move \"c.mov\" to Trash"))) << alertTitles().join(u'|').toStdString();
            const QString inTrash = platform::homeTrashPath() + QStringLiteral("/files/c.mov");
            EXPECT_EQ(testsupport::readFile(inTrash), QByteArray(k.what));
            // The record a file manager restores from holds the path's very bytes.
            const QByteArray info = testsupport::readFile(platform::homeTrashPath() + QStringLiteral("/info/c.mov.trashinfo"));
            EXPECT_TRUE(info.contains("\nPath=" + platform::encodeFileName(path).toPercentEncoding("/") + '\n')) << info.constData();
            continue;
        }
        const QString expected = inLibrary(k.expected);
        EXPECT_EQ(platform::encodeFileName(record->path()).toPercentEncoding("/ ").toStdString(), platform::encodeFileName(expected).toPercentEncoding("/ ").toStdString());
        const int fd = ::open(platform::encodeFileName(expected).constData(), O_RDONLY);
        EXPECT_GE(fd, 0);
        if (fd >= 0) {
            char buffer[128] = {};
            EXPECT_EQ(QByteArray(buffer, int(::read(fd, buffer, sizeof buffer))), QByteArray(k.what));
            ::close(fd);
        }
        // Found where it is, not missing.
        c().missingFiles().setSkipMissingStatusUpdate(false);
        c().invalidateLibraryDependencies();
        EXPECT_FALSE(record->isMissing());
    }
}

// A movie outside the library folder whose folder's name is not UTF-8 can be moved in.
TEST_F(NamesNotUTF8Test, AMovieOutsideInAFolderWhoseNameIsNotUTF8CanBeMovedToTheLibraryFolder)
{
    const QString path = platform::decodeFileName(platform::encodeFileName(m_outside) + "/Archiv \xE9t\xE9/d.mov");
    const auto record = byteMovie(path, "d");
    library({v(record)});
    const auto targets = c().libraryUpkeep().moveToLibraryFolderTargetsForMovieRepresentations(items({v(record)}));
    ASSERT_EQ(targets.size(), 1);
    EXPECT_EQ(targets.first().folder, m_library);
    ASSERT_TRUE(targets.first().items);
    EXPECT_EQ(targets.first().items->count(), 1);
}

} // namespace
