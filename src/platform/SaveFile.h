// The one function through which every file the program writes reaches the disk: a
// temporary file in the same folder, written and flushed to the device, renamed into
// place, then the folder itself synced. A crash leaves the old file or the new one,
// never a torn one.
#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <functional>

namespace platform {

// Answers the empty string on success, else the error's text (with the path). On
// failure the file at the path is unchanged and no temporary file is left behind.
// An existing file keeps its permissions; a new one gets 0666 less the umask.
QString saveFile(const QString& path, const QByteArray& bytes);

// Hands the producer's bytes to the file as they are made, so that a large file is never
// held whole in memory. The producer calls `write` with each piece (false: the write
// failed, and the producer stops) and answers the empty string, or its own error, which
// leaves the file at the path unchanged like any other failure.
using SaveFileWriter = std::function<bool(const char* bytes, qsizetype size)>;
QString saveFile(const QString& path, const std::function<QString(const SaveFileWriter& write)>& produce);

// Removes the temporary files that `saveFile` left beside the path when the process was
// killed while it wrote: regular files named exactly as it names them, nothing else.
// Answers how many were removed. Call it only while nothing saves to that path.
int removeLeftoverSaveFiles(const QString& path);

} // namespace platform
