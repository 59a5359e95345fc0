// What is at a path and what a folder holds, asked of the file system with the names'
// bytes kept (see platform/Paths.h), and the few changes the program makes to its movies'
// folders with the same names.
#pragma once

#include <QtCore/QFile>
#include <QtCore/QString>
#include <QtCore/QStringList>

namespace platform {

// What is at a path, asked with its bytes kept (Qt's QFileInfo and QDir re-encode a name
// that is not UTF-8 and find nothing): the kind of what it leads to, links followed, and
// whether the path itself is a link. The device and inode say which file or folder it is,
// with its size and when its contents last changed (the link's own for a link to nothing).
struct FileStatus {
    bool exists = false;
    bool isFolder = false;
    bool isFile = false;
    bool isLink = false;
    quint64 device = 0;
    quint64 inode = 0;
    qint64 size = 0;
    qint64 modifiedMSecs = 0; // since 1970
};
FileStatus fileStatus(const QString& path);
// Whether something is at the path, links followed: a link to nothing is not there.
bool pathExists(const QString& path);
// The names in a folder ("." and ".." left out), bytes kept; none when it cannot be read.
QStringList folderEntryNames(const QString& folder);

// The file opened for reading by its bytes, for Qt's readers that take a device.
bool openForReading(QFile& file, const QString& path);

// The path with every link resolved, bytes kept; empty when it leads nowhere.
QString canonicalPath(const QString& path);
// The folder and those above it that are missing, made as `mkdir -p` does.
bool makeFolders(const QString& path);
// A file or a link removed (never what a link leads to); a folder with all it holds.
bool removeItemAndContents(const QString& path);
// A file or a link removed; false for a folder.
bool removeFile(const QString& path);
// An empty folder removed.
bool removeEmptyFolder(const QString& path);

} // namespace platform
