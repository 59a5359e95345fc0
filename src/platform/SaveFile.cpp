/*
 * Both forms of `saveFile` run one sequence: the byte-array form wraps its bytes as a producer,
 * and the producer form resolves the path, fills a temporary sibling, sets its mode, flushes,
 * closes and renames. The order matters, since the rename publishes whatever the temporary file
 * holds at that moment. Until then the target is merely examined with stat, so an early return
 * leaves it alone. `removeLeftoverSaveFiles` depends on the same name pattern, so the two must
 * change together.
 */
#include "platform/SaveFile.h"
#include "platform/FileStatus.h"
#include "platform/Paths.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

// The caller passes the error number in because a later system call could overwrite errno. The
// three texts are filled in by one `arg` call, so a path containing "%1" stays as it is.
QString errorText(const char* what, const QString& path, int error)
{
    return QStringLiteral("cannot %1 <%2>: %3").arg(QLatin1String(what), path, QString::fromLocal8Bit(std::strerror(error)));
}

mode_t currentUmask()
{
    // There is no way to read the umask without setting it; setting it back at once is
    // the accepted idiom (the window is harmless here, files we create pass modes).
    const mode_t mask = umask(0022);
    umask(mask);
    return mask;
}

} // namespace

QString saveFile(const QString& path, const QByteArray& bytes)
{
    // The result of `write` can be ignored here: the other form remembers a failed write and
    // reports it after the producer returns.
    return saveFile(path, [&bytes](const SaveFileWriter& write) {
        write(bytes.constData(), bytes.size());
        return QString();
    });
}

QString saveFile(const QString& path, const std::function<QString(const SaveFileWriter& write)>& produce)
{
    const QFileInfo info(path);
    const QString folder = info.absolutePath();
    const QByteArray folderBytes = encodeFileName(folder);
    const QByteArray target = encodeFileName(info.absoluteFilePath());
    QByteArray temp = encodeFileName(folder + QStringLiteral("/.") + info.fileName() + QStringLiteral(".XXXXXX"));

    // fchmod does not apply the umask, so it is taken off by hand: a umask of 022 gives 0644.
    mode_t mode = 0666 & ~currentUmask();
    struct stat existing {};
    if (::stat(target.constData(), &existing) == 0) {
        if (S_ISDIR(existing.st_mode))
            return errorText("write", path, EISDIR);
        mode = existing.st_mode & 07777;
    }

    // mkostemp overwrites the X's in `temp` itself, so the buffer must be writable, and later
    // steps use the name it now holds.
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0)
        return errorText("create a temporary file for", path, errno);
    const QString tempPath = decodeFileName(temp);
    const auto discard = [&] {
        ::close(fd);
        ::unlink(temp.constData());
    };
    auto fail = [&](const char* what, int error) {
        discard();
        return errorText(what, what[0] == 'r' ? path : tempPath, error);
    };

    int writeError = 0;
    const SaveFileWriter write = [fd, &writeError](const char* data, qsizetype left) {
        while (left > 0 && writeError == 0) {
            // One call asks for at most 1 << 24 bytes and may write fewer, so the loop advances by
            // what was really written.
            const ssize_t n = ::write(fd, data, size_t(std::min<qsizetype>(left, 1 << 24)));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                // A write that accepts nothing counts as EIO, otherwise the loop would spin
                // forever. The error sticks: later calls write nothing and answer false.
                writeError = n < 0 ? errno : EIO;
                break;
            }
            data += n;
            left -= n;
        }
        return writeError == 0;
    };
    const QString produced = produce(write);
    if (writeError != 0)
        return fail("write", writeError);
    if (!produced.isEmpty()) {
        discard();
        return produced;
    }
    if (::fchmod(fd, mode) != 0)
        return fail("set the permissions of", errno);
    if (::fsync(fd) != 0)
        return fail("flush", errno);
    // From here `discard` must not run, since it would close the descriptor a second time. errno
    // is saved before unlink can change it.
    if (::close(fd) != 0) {
        const int error = errno;
        ::unlink(temp.constData());
        return errorText("write", tempPath, error);
    }
    if (::rename(temp.constData(), target.constData()) != 0) {
        const int error = errno;
        ::unlink(temp.constData());
        return errorText("replace", path, error);
    }
    // The rename is durable only once the folder's entry is on the device.
    const int dirFd = ::open(folderBytes.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
    return {};
}

int removeLeftoverSaveFiles(const QString& path)
{
    const QFileInfo info(path);
    // A path ending in a slash names no file, so there is no prefix to look for.
    if (info.fileName().isEmpty())
        return 0;
    // "." + the file's name + "." + the six characters that mkostemp chose.
    const QString prefix = u'.' + info.fileName() + u'.';
    // For "a.plist" the prefix ".a.plist." has 9 characters, so a match has exactly 15, the last
    // six being ASCII letters or digits.
    const auto isTemporaryName = [&](const QString& name) {
        if (name.size() != prefix.size() + 6 || !name.startsWith(prefix))
            return false;
        for (const QChar c : QStringView(name).mid(prefix.size()))
            if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z')))
                return false;
        return true;
    };
    int removed = 0;
    const QString folder = info.absolutePath();
    for (const QString& name : folderEntryNames(folder)) {
        if (!isTemporaryName(name))
            continue;
        const QByteArray entry = encodeFileName(folder + u'/' + name);
        struct stat st {};
        // lstat looks at the entry itself, so a symbolic link with a matching name is left in
        // place.
        if (::lstat(entry.constData(), &st) == 0 && S_ISREG(st.st_mode) && ::unlink(entry.constData()) == 0)
            ++removed;
    }
    return removed;
}

} // namespace platform
