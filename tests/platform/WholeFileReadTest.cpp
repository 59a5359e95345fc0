#include "platform/WholeFileRead.h"

#include <QtCore/QByteArray>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>

#include <cstddef>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Bytes that differ from part to part and within each part, so that a part read into the
// wrong place or read twice shows.
QByteArray patterned(std::size_t size)
{
    QByteArray bytes(qsizetype(size), Qt::Uninitialized);
    for (std::size_t i = 0; i < size; ++i)
        bytes[qsizetype(i)] = char((i * 2654435761u) >> 13);
    return bytes;
}

} // namespace

// Files of one part, of exactly one part, a byte over it and of several parts all come back
// byte for byte, and the descriptor's offset is where it was.
TEST(WholeFileRead, ReadsFilesOfEveryNumberOfPartsWhole)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const std::size_t part = std::size_t(8) << 20;
    for (const std::size_t size : {std::size_t(1), std::size_t(4097), part, part + 1, 2 * part + 12345}) {
        const QByteArray bytes = patterned(size);
        const QString path = folder.filePath(QString::number(size));
        QFile writer(path);
        ASSERT_TRUE(writer.open(QIODevice::WriteOnly));
        ASSERT_EQ(writer.write(bytes), qint64(bytes.size()));
        writer.close();

        const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::lseek(fd, 3, SEEK_SET), 3);
        platform::WholeFileBytes read;
        EXPECT_TRUE(platform::readRegularFileWhole(fd, &read)) << size;
        EXPECT_TRUE(read.pages) << size;
        EXPECT_TRUE(read.bytes == bytes) << size << " bytes read back differently";
        EXPECT_EQ(::lseek(fd, 0, SEEK_CUR), 3) << size;
        ::close(fd);
    }
}

// What is no regular file with bytes in it is refused, and the answer left alone: an empty
// file, a folder, a socket and a descriptor that is not open.
TEST(WholeFileRead, RefusesWhatIsNoFileWithBytes)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const int emptyFd = ::open(QFile::encodeName(folder.filePath(QStringLiteral("empty"))).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    int sockets[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, sockets), 0);
    ASSERT_EQ(::write(sockets[1], "bytes", 5), 5);
    const int folderFd = ::open(QFile::encodeName(folder.path()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(emptyFd, 0);
    ASSERT_GE(folderFd, 0);
    for (const int fd : {emptyFd, folderFd, sockets[0], -1}) {
        platform::WholeFileBytes read;
        read.bytes = QByteArrayLiteral("kept");
        EXPECT_FALSE(platform::readRegularFileWhole(fd, &read)) << fd;
        EXPECT_EQ(read.bytes, QByteArrayLiteral("kept")) << fd;
        EXPECT_FALSE(read.pages) << fd;
    }
    ::close(emptyFd);
    ::close(folderFd);
    ::close(sockets[0]);
    ::close(sockets[1]);
}
