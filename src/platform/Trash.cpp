#include "platform/Trash.h"

#include "platform/FileOperations.h"
#include "platform/Paths.h"

#include <QtCore/QDateTime>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QStandardPaths>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

TrashImplementation g_implementation;

QString homeTrash()
{
    QString dataHome = QString::fromLocal8Bit(qgetenv("XDG_DATA_HOME"));
    if (dataHome.isEmpty() || !dataHome.startsWith(u'/'))
        dataHome = QDir::homePath() + QStringLiteral("/.local/share");
    return QDir::cleanPath(dataHome) + QStringLiteral("/Trash");
}

// The trash of the disk the item is on, as the freedesktop.org trash layout has it:
// the home trash on the home's disk, "<top of the disk>/.Trash-<uid>" elsewhere; made when
// missing. Empty when the item's disk has none the user may write.
QByteArray trashFolderFor(const QByteArray& source, dev_t device)
{
    const QByteArray home = encodeFileName(homeTrash());
    struct stat status;
    if (::mkdir(home.constData(), 0700) == 0 || errno == EEXIST)
        if (::stat(home.constData(), &status) == 0 && status.st_dev == device)
            return home;
    // The top of the disk: the highest folder above the item on the same device.
    QByteArray top = source.left(source.lastIndexOf('/'));
    while (!top.isEmpty()) {
        const QByteArray parent = top.left(top.lastIndexOf('/'));
        if (::stat(parent.isEmpty() ? "/" : parent.constData(), &status) != 0 || status.st_dev != device)
            break;
        top = parent;
    }
    const QByteArray trash = top + "/.Trash-" + QByteArray::number(quint64(::getuid()));
    if (::mkdir(trash.constData(), 0700) != 0 && errno != EEXIST)
        return {};
    if (::lstat(trash.constData(), &status) != 0 || !S_ISDIR(status.st_mode) || status.st_uid != ::getuid())
        return {};
    return trash;
}

// Qt's trash re-encodes a name that is not UTF-8 and finds nothing to move: such an item
// is moved here with its bytes kept, and its record holds its path's very bytes.
bool moveToTrashKeepingBytes(const QString& path, QString* getPathInTrash)
{
    const QByteArray source = encodeFileName(path);
    struct stat status;
    if (::lstat(source.constData(), &status) != 0)
        return false;
    const QByteArray trash = trashFolderFor(source, status.st_dev);
    if (trash.isEmpty())
        return false;
    ::mkdir((trash + "/files").constData(), 0700);
    ::mkdir((trash + "/info").constData(), 0700);
    const QString name = decodeFileName(source.mid(source.lastIndexOf('/') + 1));
    const QByteArray record = "[Trash Info]\nPath=" + source.toPercentEncoding("/") + "\nDeletionDate="
                              + QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-ddThh:mm:ss")).toLatin1() + "\n";
    for (unsigned long long n = 1; n < 10000; ++n) {
        const QByteArray trashName = encodeFileName(n == 1 ? name : numberedPath(name, n));
        const QByteArray info = trash + "/info/" + trashName + ".trashinfo";
        // The record is made first and exclusively: it reserves the name in the trash.
        const int fd = ::open(info.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            return false;
        }
        const bool written = ::write(fd, record.constData(), size_t(record.size())) == record.size();
        const bool closed = ::close(fd) == 0;
        const QByteArray target = trash + "/files/" + trashName;
        struct stat taken;
        if (::lstat(target.constData(), &taken) == 0) {
            ::unlink(info.constData());
            continue;
        }
        if (!written || !closed || ::rename(source.constData(), target.constData()) != 0) {
            ::unlink(info.constData());
            return false;
        }
        if (getPathInTrash)
            *getPathInTrash = decodeFileName(target);
        return true;
    }
    return false;
}

bool systemMoveToTrash(const QString& path, QString* getPathInTrash)
{
    if (encodeFileName(path) != path.toUtf8())
        return moveToTrashKeepingBytes(path, getPathInTrash);
    QString inTrash;
    const bool ok = QFile::moveToTrash(path, &inTrash);
    if (getPathInTrash)
        *getPathInTrash = inTrash;
    return ok;
}

void setError(QString* error, const QString& text)
{
    if (error)
        *error = text;
}

bool lexists(const QString& path)
{
    struct stat st;
    return lstat(platform::encodeFileName(path).constData(), &st) == 0;
}

} // namespace

QString homeTrashPath()
{
    return homeTrash();
}

bool isPathInTrash(const QString& path)
{
    if (!path.startsWith(u'/'))
        return false;
    const QString clean = QDir::cleanPath(path);
    const QString folder = QFileInfo(clean).path();
    const QString homeFiles = homeTrashPath() + QStringLiteral("/files");
    if (folder == homeFiles)
        return true;
    // The same folder reached through a symbolic link (a linked home, for example).
    const QString canonical = QFileInfo(folder).canonicalFilePath();
    if (!canonical.isEmpty() && canonical == QFileInfo(homeFiles).canonicalFilePath())
        return true;
    // <top>/.Trash-<uid>/files or <top>/.Trash/<uid>/files
    const QString uid = QString::number(getuid());
    return folder.endsWith(QStringLiteral("/.Trash-") + uid + QStringLiteral("/files"))
        || folder.endsWith(QStringLiteral("/.Trash/") + uid + QStringLiteral("/files"));
}

void setTrashImplementationForTesting(TrashImplementation implementation)
{
    g_implementation = std::move(implementation);
}

bool moveToTrash(const QString& path, QString* getPathInTrash, QString* error)
{
    setError(error, {});
    if (getPathInTrash)
        getPathInTrash->clear();
    if (path.isEmpty() || !lexists(path)) {
        setError(error, QStringLiteral("<%1> does not exist").arg(path));
        return false;
    }
    const QString source = QFileInfo(path).absoluteFilePath();
    // Without an existing data folder Qt trashes into the current folder and still
    // answers success: make sure the home trash has somewhere to go.
    QDir().mkpath(homeTrashPath() + QStringLiteral("/files"));
    QDir().mkpath(homeTrashPath() + QStringLiteral("/info"));

    QString inTrash;
    const bool ok = g_implementation ? g_implementation(source, &inTrash) : systemMoveToTrash(source, &inTrash);
    if (!ok) {
        setError(error, QStringLiteral("cannot move <%1> to the Trash").arg(source));
        return false;
    }
    if (isPathInTrash(inTrash) && lexists(inTrash) && !lexists(source)) {
        if (getPathInTrash)
            *getPathInTrash = QDir::cleanPath(inTrash);
        return true;
    }
    // Reported as trashed, but not in a trash: put it back where it was.
    if (!inTrash.isEmpty() && lexists(inTrash) && !lexists(source)) {
        QString moveError;
        if (!moveItem(inTrash, source, NameConflict::Fail, nullptr, &moveError)) {
            setError(error, QStringLiteral("cannot move <%1> to the Trash; it was left at <%2>").arg(source, inTrash));
            return false;
        }
        const QFileInfo stray(inTrash);
        const QString info = stray.dir().absolutePath() + QStringLiteral("/../info/") + stray.fileName() + QStringLiteral(".trashinfo");
        QFile::remove(QDir::cleanPath(info));
    }
    setError(error, QStringLiteral("cannot move <%1> to the Trash").arg(source));
    return false;
}

} // namespace platform
