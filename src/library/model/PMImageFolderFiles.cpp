/*
 * Deletes image files and hover frame folders whose ID is not in a given set, and keeps entries
 * whose names it does not recognise. PMRemoveStrayImageFiles first checks that the folder resolves
 * to a place inside the library, then has PMImageIDOfFileName turn each entry's name into an ID.
 * Files are removed directly, while a hover frame folder goes through PMRemoveHoverFrameFolder,
 * which takes out the frames before the folder. A removal that fails is logged and the pass goes
 * on.
 */
#include "library/model/PMImageFolderFiles.h"
#include "platform/FileStatus.h"
#include "platform/Paths.h"

#include "foundation/PMLog.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QRegularExpression>

#include <sys/stat.h>

namespace {

enum class EntryType { None, File, Folder, Other };

// What is at the path itself, a symbolic link not followed.
EntryType entryType(const QString& path)
{
    struct stat info = {};
    // Any failure of lstat reads as None, not just a missing path.
    if (::lstat(platform::encodeFileName(path).constData(), &info) != 0)
        return EntryType::None;
    if (S_ISREG(info.st_mode))
        return EntryType::File;
    if (S_ISDIR(info.st_mode))
        return EntryType::Folder;
    return EntryType::Other;
}

bool removeFile(const QString& path, const QString& name)
{
    if (platform::removeFile(path)) {
        if (PMDebugLogEnabled())
            PMLog("[Debug] removed stray image <%@>", name);
        return true;
    }
    PMLog("cannot remove stray image <%@>", name);
    return false;
}

QString canonical(const QString& path)
{
    return platform::canonicalPath(path);
}

} // namespace

bool PMIsWellFormedImageID(const QString& id)
{
    // The slash test matters for the prefixed forms below, whose tails are otherwise free:
    // "Photos-../x" would pass without it.
    if (id.isEmpty() || id.size() > 200 || id == QLatin1String(".") || id == QLatin1String("..") || id.contains(QLatin1Char('/'))
        || id.contains(QChar(0)))
        return false;
    static const QRegularExpression uuid(QStringLiteral("^[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}$"));
    if (uuid.match(id).hasMatch())
        return true;
    // At least one character must follow the prefix, so "Photos-" alone is refused.
    for (const char* prefix : {"iTunesTrack-", "iPhotoImage-", "Photos-", "ApertureImage-"})
        if (id.startsWith(QLatin1String(prefix)) && id.size() > int(qstrlen(prefix)))
            return true;
    return false;
}

QString PMImageIDOfFileName(const QString& name, PMImageFolderKind kind, bool* isPartialFolder)
{
    if (isPartialFolder)
        *isPartialFolder = false;
    QString id;
    switch (kind) {
    case PMImageFolderKind::Pictures:
        // The suffix test is case-sensitive: "Photos-12.jpg" gives "Photos-12", while
        // "Photos-12.JPG" gives no ID and is therefore kept by the cleaning.
        if (name.endsWith(QLatin1String(".jpg")))
            id = name.chopped(4);
        else if (name.endsWith(QLatin1String(".tiff")))
            id = name.chopped(5);
        break;
    case PMImageFolderKind::ReducedCopies:
        if (name.endsWith(QLatin1String(".jpg")))
            id = name.chopped(4);
        break;
    case PMImageFolderKind::HoverFrames: {
        static const QRegularExpression partial(QStringLiteral("^\\.(.+)\\.pellis-[A-Za-z0-9]{6}$"));
        const QRegularExpressionMatch match = partial.match(name);
        // ".Photos-12.pellis-a1B2c3" gives "Photos-12" and sets the flag. The flag is set just for
        // a well-formed ID, so it is never true beside an empty answer.
        if (match.hasMatch()) {
            id = match.captured(1);
            if (isPartialFolder && PMIsWellFormedImageID(id))
                *isPartialFolder = true;
        } else {
            id = name;
        }
        break;
    }
    }
    return PMIsWellFormedImageID(id) ? id : QString();
}

bool PMIsHoverFrameFileName(const QString& name)
{
    // "12 (abc).jpg" matches; "12.jpg" and "12 ().jpg" do not.
    static const QRegularExpression frame(QStringLiteral("^[0-9]{1,6} \\([^/()]{1,40}\\)\\.jpg$"));
    return frame.match(name).hasMatch();
}

bool PMRemoveHoverFrameFolder(const QString& path)
{
    const QString name = QFileInfo(path).fileName();
    switch (entryType(path)) {
    case EntryType::None:
        // Nothing at the path is the wanted end state, so it counts as success.
        return true;
    case EntryType::File:
    case EntryType::Other:
        // A file or a link where the frames belong: the entry itself goes, never what a
        // link points to.
        return removeFile(path, name);
    case EntryType::Folder:
        break;
    }
    // Does not descend into subfolders. The result of each removal is ignored, because a frame
    // left behind makes the removal of the folder fail below.
    for (const QString& frame : platform::folderEntryNames(path)) {
        const QString framePath = path + QLatin1Char('/') + frame;
        if (PMIsHoverFrameFileName(frame) && entryType(framePath) == EntryType::File)
            removeFile(framePath, name + QLatin1Char('/') + frame);
    }
    // Anything else in it (someone's own file) keeps the folder.
    if (platform::removeEmptyFolder(path))
        return true;
    PMLog("cannot remove stray image <%@>", name);
    return false;
}

void PMRemoveStrayImageFiles(const QString& folderPath, const QSet<QString>& ids, PMImageFolderKind kind, const QString& libraryFolder)
{
    if (folderPath.isEmpty() || libraryFolder.isEmpty() || entryType(folderPath) == EntryType::None)
        return;
    // The folder must resolve to a place inside the library: a link to somewhere else (the
    // user's pictures) is never cleaned.
    const QString real = canonical(folderPath), library = canonical(libraryFolder);
    // The added slash keeps a sibling such as "/a/Library2" from passing as part of "/a/Library",
    // and also refuses the library folder itself.
    if (real.isEmpty() || library.isEmpty() || !real.startsWith(library + QLatin1Char('/')) || !platform::fileStatus(real).isFolder) {
        PMLog("not removing stray images from <%@>: it leads out of the library", folderPath);
        return;
    }
    bool sawShortName = false;
    for (const QString& name : platform::folderEntryNames(real)) {
        // No ID is this short. The name may be "_", the folder of reduced copies, which is handled
        // after the loop.
        if (name.size() < 2) {
            sawShortName = true;
            continue;
        }
        bool partial = false;
        const QString id = PMImageIDOfFileName(name, kind, &partial);
        // A record's partial folder may be written right now: its own next write removes it.
        if (id.isEmpty() || ids.contains(id))
            continue;
        const QString path = real + QLatin1Char('/') + name;
        const EntryType type = entryType(path);
        // Links and other special entries match no branch here and stay, as does a plain file that
        // bears a partial folder's name.
        if (kind == PMImageFolderKind::HoverFrames) {
            if (type == EntryType::Folder)
                PMRemoveHoverFrameFolder(path);
            else if (type == EntryType::File && !partial)
                removeFile(path, name);
        } else if (type == EntryType::File) {
            removeFile(path, name);
        }
    }
    // The call goes one level deep at most, since it passes ReducedCopies and this step requires
    // Pictures. A link named "_" is not a Folder to entryType and is not followed.
    const QString reduced = real + QStringLiteral("/_");
    if (kind == PMImageFolderKind::Pictures && sawShortName && entryType(reduced) == EntryType::Folder)
        PMRemoveStrayImageFiles(reduced, ids, PMImageFolderKind::ReducedCopies, libraryFolder);
}
