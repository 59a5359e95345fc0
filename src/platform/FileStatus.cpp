#include "platform/FileStatus.h"

#include "platform/Paths.h"

#include <dirent.h>
#include <sys/stat.h>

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
    if (result.isLink && ::stat(native.constData(), &status) != 0)
        return result; // a link to nothing
    result.isFolder = S_ISDIR(status.st_mode);
    result.isFile = S_ISREG(status.st_mode);
    return result;
}

QStringList folderEntryNames(const QString& folder)
{
    QStringList names;
    DIR* dir = ::opendir(encodeFileName(folder).constData());
    if (!dir)
        return names;
    while (const dirent* entry = ::readdir(dir)) {
        const char* name = entry->d_name;
        if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0)))
            continue;
        names.append(decodeFileName(QByteArray(name)));
    }
    ::closedir(dir);
    return names;
}

} // namespace platform
