// Reading a large file whole into pages of its own, several parts of it at once.
#pragma once

#include <QtCore/QByteArray>

#include <memory>

namespace platform {

// A file's bytes over the pages they were read into; `bytes` stays valid while `pages` is held.
struct WholeFileBytes {
    std::shared_ptr<const void> pages;
    QByteArray bytes;
};

// Reads the regular file open at `fd` whole, from its start, into pages taken from the system
// in one go: parts of eight megabytes are read at once on the shared thread pool and the
// calling thread, each part's pages populated by the thread that reads into it. Tens of
// megabytes copied by one thread into fresh pages cost a launch about a tenth of a second
// that several threads share. The file is read rather than mapped: a mapped file that
// shrinks under the reader, or a page the disk or the network cannot give, kills the process,
// where a read fails. Answers false, and leaves `out` alone, for anything but a non-empty
// regular file, a read that fails, and a file whose size changed while it was read; the
// descriptor's offset is left where it was.
bool readRegularFileWhole(int fd, WholeFileBytes* out);

} // namespace platform
