/*
 * Asks the file system directly through POSIX calls, encoding each path to native bytes on the way
 * in and decoding names on the way out. Failures come back as a default, empty or false answer
 * without a reason. Nothing is cached or locked, so an answer can be out of date once it is
 * returned. Removal looks at an item with lstat first, which is why a link is deleted and its
 * target left alone.
 */
#include "platform/FileStatus.h"

#include "platform/Paths.h"

#include <cerrno>
#include <cstdlib>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

FileStatus fileStatus(const QString& path)
{
    FileStatus result;
    if (path.isEmpty())
        return result;
    const QByteArray native = encodeFileName(path);
    struct stat status;
    if (::lstat(native.constData(), &status) != 0)
        return result;
    result.exists = true;
    result.isLink = S_ISLNK(status.st_mode);
    const auto identify = [&result](const struct stat& s) {
        result.device = quint64(s.st_dev);
        result.inode = quint64(s.st_ino);
        result.size = qint64(s.st_size);
        // Nanoseconds are cut to milliseconds: 5 s and 250,999,999 ns give 5250.
        result.modifiedMSecs = qint64(s.st_mtim.tv_sec) * 1000 + s.st_mtim.tv_nsec / 1000000;
    };
    // Filled from the path itself first and from a link's target further down. A link to nothing
    // returns in between, so it keeps its own numbers, with isFolder and isFile both false.
    identify(status);
    if (result.isLink && ::stat(native.constData(), &status) != 0)
        return result; // a link to nothing
    result.isFolder = S_ISDIR(status.st_mode);
    result.isFile = S_ISREG(status.st_mode);
    identify(status);
    return result;
}

bool pathExists(const QString& path)
{
    struct stat status;
    return !path.isEmpty() && ::stat(encodeFileName(path).constData(), &status) == 0;
}

QStringList folderEntryNames(const QString& folder)
{
    QStringList names;
    DIR* dir = ::opendir(encodeFileName(folder).constData());
    if (!dir)
        return names;
    while (const dirent* entry = ::readdir(dir)) {
        const char* name = entry->d_name;
        // Matches exactly "." and ".."; names such as ".x" or "..." are kept.
        if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0)))
            continue;
        names.append(decodeFileName(QByteArray(name)));
    }
    ::closedir(dir);
    return names;
}

bool openForReading(QFile& file, const QString& path)
{
    if (path.isEmpty())
        return false;
    const int fd = ::open(encodeFileName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    // After a successful open the QFile owns the descriptor and closes it; after a failed one it
    // must be closed here.
    if (file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle))
        return true;
    ::close(fd);
    return false;
}

QString canonicalPath(const QString& path)
{
    if (path.isEmpty())
        return {};
    // With a null buffer realpath allocates the result, which has to be freed with free.
    char* resolved = ::realpath(encodeFileName(path).constData(), nullptr);
    if (!resolved)
        return {};
    const QString result = decodeFileName(QByteArray(resolved));
    std::free(resolved);
    return result;
}

bool makeFolders(const QString& path)
{
    if (path.isEmpty())
        return false;
    const QByteArray native = encodeFileName(path);
    struct stat status;
    if (::stat(native.constData(), &status) == 0)
        return S_ISDIR(status.st_mode);
    // Each missing folder from the top down; one made meanwhile by someone else is fine.
    for (qsizetype slash = native.indexOf('/', 1); ; slash = native.indexOf('/', slash + 1)) {
        // The search starts at 1 to skip the root slash: "/a/b/c" gives "/a", "/a/b" and, with no
        // slash left, the whole path.
        const QByteArray part = slash < 0 ? native : native.left(slash);
        // EEXIST is also the answer for a file in the way; the next mkdir or the final stat then
        // fails.
        if (!part.isEmpty() && ::mkdir(part.constData(), 0777) != 0 && errno != EEXIST)
            return false;
        if (slash < 0)
            break;
    }
    return ::stat(native.constData(), &status) == 0 && S_ISDIR(status.st_mode);
}

namespace {

bool removeNative(const QByteArray& native, int depth)
{
    struct stat status;
    if (::lstat(native.constData(), &status) != 0)
        return false;
    if (!S_ISDIR(status.st_mode))
        return ::unlink(native.constData()) == 0;
    // Deeper than any real folder tree: stop rather than exhaust the stack.
    if (depth > 256)
        return false;
    DIR* dir = ::opendir(native.constData());
    if (!dir)
        return false;
    // The names are collected and the folder closed before descending, so a deep tree holds one
    // folder open at a time and nothing is deleted while it is being listed.
    QList<QByteArray> names;
    while (const dirent* entry = ::readdir(dir)) {
        const char* name = entry->d_name;
        if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0)))
            continue;
        names.append(QByteArray(name));
    }
    ::closedir(dir);
    bool ok = true;
    // No short circuit: after one failure the remaining entries are still removed, and the folder
    // itself stays.
    for (const QByteArray& name : names)
        ok &= removeNative(native + '/' + name, depth + 1);
    return ok && ::rmdir(native.constData()) == 0;
}

} // namespace

bool removeItemAndContents(const QString& path)
{
    return !path.isEmpty() && removeNative(encodeFileName(path), 0);
}

bool removeFile(const QString& path)
{
    if (path.isEmpty())
        return false;
    const QByteArray native = encodeFileName(path);
    struct stat status;
    return ::lstat(native.constData(), &status) == 0 && !S_ISDIR(status.st_mode) && ::unlink(native.constData()) == 0;
}

bool removeEmptyFolder(const QString& path)
{
    return !path.isEmpty() && ::rmdir(encodeFileName(path).constData()) == 0;
}

} // namespace platform
