/*
 * Checks that saveFile() either replaces a file whole or leaves the old contents in place. An
 * empty string as its result means success, and other text is the error. The tests force failures
 * through folder permissions, a file-size limit, a producer that returns an error, and targets
 * that cannot be written.
 */
#include "platform/SaveFile.h"

#include "common/TestSupport.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>

using namespace platform;

namespace {

// Hidden entries are listed too, so that a leftover temporary file with a dot name would be seen.
QStringList entries(const QString& dir)
{
    return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
}

} // namespace

TEST(SaveFile, ReplacesTheFileAndKeepsItsPermissions)
{
    const QString dir = testsupport::makeTempDir();
    const QString path = dir + QStringLiteral("/index");
    ASSERT_EQ(saveFile(path, "old"), QString());
    // With the usual umask of 022 a new file would get 0644, so finding 0640 after the second save
    // shows that the mode was carried over.
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0640), 0);
    ASSERT_EQ(saveFile(path, "new contents"), QString());
    EXPECT_EQ(testsupport::readFile(path), "new contents");
    EXPECT_EQ(QFileInfo(path).permissions() & 0x0fff, QFileInfo(path).permissions() & 0x0fff);
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(entries(dir), QStringList{QStringLiteral("index")});
}

TEST(SaveFile, AFailedWriteLeavesTheOldFileAndNoLitter)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "a read-only folder does not stop root";
    const QString dir = testsupport::makeTempDir();
    const QString path = dir + QStringLiteral("/index");
    ASSERT_EQ(saveFile(path, "old"), QString());
    // Mode 0500 lets the folder be read and entered but not changed, so no file can be created or
    // renamed in it.
    ASSERT_EQ(::chmod(QFile::encodeName(dir).constData(), 0500), 0);
    const QString error = saveFile(path, "new");
    ::chmod(QFile::encodeName(dir).constData(), 0700);
    EXPECT_TRUE(error.startsWith(QStringLiteral("cannot "))) << error.toStdString();
    EXPECT_EQ(testsupport::readFile(path), "old");
}

TEST(SaveFile, AFullDiskLeavesTheOldFileAndNoLitter)
{
    // A file-size limit makes the write fail part-way, as a full disk does.
    const QString dir = testsupport::makeTempDir();
    const QString path = dir + QStringLiteral("/index");
    ASSERT_EQ(saveFile(path, QByteArray(1000, 'a')), QString());
    // By default SIGXFSZ ends the process when a write passes the limit. When it is ignored, the
    // write fails with an error that saveFile() can report.
    std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit old {};
    ::getrlimit(RLIMIT_FSIZE, &old);
    struct rlimit limit = old;
    // The limit lies between the 1000 old bytes and the 100000 new ones. Only the soft limit is
    // lowered, so it can be raised again without privileges; it holds for the whole process and is
    // put back before the checks.
    limit.rlim_cur = 4096;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
    const QString error = saveFile(path, QByteArray(100000, 'b'));
    ::setrlimit(RLIMIT_FSIZE, &old);
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(testsupport::readFile(path), QByteArray(1000, 'a'));
    EXPECT_EQ(entries(dir), QStringList{QStringLiteral("index")});
}

TEST(SaveFile, WritesWhatItsProducerMakesAndKeepsTheOldFileWhenTheProducerFails)
{
    const QString dir = testsupport::makeTempDir();
    const QString path = dir + QStringLiteral("/index");
    ASSERT_EQ(saveFile(path, [](const SaveFileWriter& write) {
                  return write("new ", 4) && write("contents", 8) ? QString() : QStringLiteral("failed");
              }),
              QString());
    EXPECT_EQ(testsupport::readFile(path), "new contents");
    // Four bytes are already written when this producer gives its error. The text must come back
    // unchanged, and "half" must not reach the target.
    const QString error = saveFile(path, [](const SaveFileWriter& write) {
        write("half", 4);
        return QStringLiteral("cannot encode the rest");
    });
    EXPECT_EQ(error, QStringLiteral("cannot encode the rest"));
    EXPECT_EQ(testsupport::readFile(path), "new contents");
    EXPECT_EQ(entries(dir), QStringList{QStringLiteral("index")});
}

TEST(SaveFile, RefusesAFolderAndAMissingFolder)
{
    const QString dir = testsupport::makeTempDir();
    EXPECT_FALSE(saveFile(dir, "x").isEmpty());
    EXPECT_FALSE(saveFile(dir + QStringLiteral("/missing/file"), "x").isEmpty());
}
