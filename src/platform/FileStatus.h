// What is at a path and what a folder holds, asked of the file system with the names'
// bytes kept (see platform/Paths.h).
#pragma once

#include <QtCore/QString>
#include <QtCore/QStringList>

namespace platform {

// What is at a path, asked with its bytes kept (Qt's QFileInfo and QDir re-encode a name
// that is not UTF-8 and find nothing): the kind of what it leads to, links followed, and
// whether the path itself is a link.
struct FileStatus {
    bool exists = false;
    bool isFolder = false;
    bool isFile = false;
    bool isLink = false;
};
FileStatus fileStatus(const QString& path);
// The names in a folder ("." and ".." left out), bytes kept; none when it cannot be read.
QStringList folderEntryNames(const QString& folder);

} // namespace platform
