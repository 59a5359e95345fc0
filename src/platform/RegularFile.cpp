/*
 * Asks stat() about a path without opening it, so a pipe cannot block the check itself.
 */
#include "platform/RegularFile.h"

#include "platform/Paths.h"

#include <QtCore/QFile>

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

namespace platform {

bool checkRegularFile(const QString& path, QString* error, qint64* size)
{
    const QByteArray local = platform::encodeFileName(path);
    struct stat info = {};
    // Follows symbolic links: a link to a regular file passes, a link to a folder fails the type
    // test below.
    if (::stat(local.constData(), &info) != 0) {
        if (error)
            *error = QStringLiteral("cannot open <%1>: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    if (!S_ISREG(info.st_mode)) {
        if (error)
            *error = QStringLiteral("cannot open <%1>: not a regular file").arg(path);
        return false;
    }
    // Written on success only.
    if (size)
        *size = qint64(info.st_size);
    return true;
}

} // namespace platform
