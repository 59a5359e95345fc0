// The sums the status line shows for the shown or selected movies: read from the records,
// never from the disk on the main thread; the files are measured in the background and the
// sums follow.
#include "library/model/ModelFixture.h"

#include "common/TestSupport.h"
#include "foundation/NSFileManager+PMHelpManager.h"
#include "foundation/NSString+PMHelpManagerNumbers.h"
#include "library/model/PMLibraryItemArrays.h"

using platform::Value;

TEST_F(ModelTest, StatusSumsMakeNoFileSystemCallOnTheMainThread)
{
    const QString dir = testsupport::makeTempDir(QStringLiteral("sizes"));
    auto items = platform::Array::make();
    std::vector<PMMovieRepresentationOriginalPtr> records;
    std::uint64_t real = 0;
    for (int i = 0; i < 40; ++i) {
        const QString path = dir + QStringLiteral("/Movie %1.mp4").arg(i);
        testsupport::writeFile(path, QByteArray(1000 + 100 * i, 'x'));
        real += std::uint64_t(1000 + 100 * i);
        auto record = PMMovieRepresentationOriginal::movieRepresentationWithPath(path);
        // Half of them have a stored size from an earlier session (out of date), half none.
        if (i % 2 == 0)
            record->userSettings()->setValue(QStringLiteral("Size"), 10);
        records.push_back(record);
        items->append(Value(record));
    }
    const std::uint64_t measuredBefore = PMMainThreadFileSizeMeasurementCount();
    // At first the stored sizes: 20 times 10 bytes.
    EXPECT_EQ(durationAndMovieFileSizeDescription(*items), fileSizeDescriptionWithBytesCount(200));
    EXPECT_EQ(PMMainThreadFileSizeMeasurementCount(), measuredBefore);
    // Then the real ones, measured away from the main thread and kept with the records.
    EXPECT_TRUE(testsupport::waitUntil([&] {
        return durationAndMovieFileSizeDescription(*items) == fileSizeDescriptionWithBytesCount(real);
    }, 10000));
    EXPECT_EQ(records[1]->userSettings()->value(QStringLiteral("Size")).toLongLong(), 1100);
    EXPECT_EQ(PMMainThreadFileSizeMeasurementCount(), measuredBefore);
}

// A content large enough to be summed on several threads (a smart group of the whole
// library, a search's matches): each file is claimed for the queue once, by the threads
// that sum it, and measured there, also when the sum made ahead for a search is never
// asked for.
TEST_F(ModelTest, LargeSumsHandEveryUnknownSizeToTheQueueOnce)
{
    const QString dir = testsupport::makeTempDir(QStringLiteral("large-sizes"));
    std::vector<QString> files;
    for (int f = 0; f < 4; ++f) {
        files.push_back(dir + QStringLiteral("/Movie %1.mp4").arg(f));
        testsupport::writeFile(files.back(), QByteArray(1000 * (f + 1), 'x'));
    }
    const QString gone = dir + QStringLiteral("/gone.mp4");
    const auto content = [&](int count, std::uint64_t* real, std::vector<PMMovieRepresentationOriginalPtr>& records) {
        auto items = platform::Array::make();
        for (int i = 0; i < count; ++i) {
            // Every twentieth file is gone; half of the records stand in as search results.
            const QString path = i % 20 == 19 ? gone : files[std::size_t(i % 4)];
            records.push_back(std::make_shared<PMMovieRepresentationOriginal>(path));
            records.back()->userSettings()->setValue(QStringLiteral("Size"), 10);
            *real += i % 20 == 19 ? 10 : std::uint64_t(1000 * (i % 4 + 1));
            items->append(i % 2 ? Value(records.back()->searchResultProxy()) : Value(records.back()));
        }
        return items;
    };
    const auto measured = [](const PMMovieRepresentationOriginalPtr& record) {
        bool known = false;
        record->movieFileSizeWithoutDisk(&known);
        return known;
    };
    const std::uint64_t measuredBefore = PMMainThreadFileSizeMeasurementCount();

    for (const bool ahead : {false, true}) {
        SCOPED_TRACE(ahead ? "summed ahead and never asked for" : "the status line's sum");
        std::uint64_t real = 0;
        std::vector<PMMovieRepresentationOriginalPtr> records;
        const platform::ArrayPtr items = content(40000, &real, records);
        if (ahead) {
            PMSumDurationsAndSizesAhead(items);
            // The window goes on changing the records at once: whatever the sum reads of
            // their settings must be read by then.
            for (const PMMovieRepresentationOriginalPtr& record : records)
                record->userSettings()->setValue(QStringLiteral("Rating"), 3);
        } else {
            EXPECT_EQ(durationAndMovieFileSizeDescription(*items), fileSizeDescriptionWithBytesCount(10 * 40000));
            EXPECT_TRUE(std::all_of(records.begin(), records.end(), [](const PMMovieRepresentationOriginalPtr& record) {
                std::lock_guard lock(record->m_mutex);
                return record->m_sizeQueued;
            })) << "every file is waiting on the queue";
            // Asked again before the answers: the same sum, and nothing queued twice.
            EXPECT_EQ(durationAndMovieFileSizeDescription(*items), fileSizeDescriptionWithBytesCount(10 * 40000));
        }
        // (The measures answer on the thread pool, a while after the files are claimed.)
        EXPECT_TRUE(testsupport::waitUntil([&] {
            return std::all_of(records.begin(), records.end(), [&](const PMMovieRepresentationOriginalPtr& record) {
                {
                    std::lock_guard lock(record->m_mutex);
                    if (record->m_sizeQueued)
                        return false;
                }
                return record->path() == gone || measured(record);
            });
        }, 20000)) << "every answer has come";
        EXPECT_TRUE(std::all_of(records.begin(), records.end(), [&](const PMMovieRepresentationOriginalPtr& record) {
            return measured(record) == (record->path() != gone);
        })) << "the files there are measured, the gone ones stay unknown";
        EXPECT_EQ(records[2]->userSettings()->value(QStringLiteral("Size")).toLongLong(), 3000);
        EXPECT_EQ(durationAndMovieFileSizeDescription(*items), fileSizeDescriptionWithBytesCount(real));
    }
    EXPECT_EQ(PMMainThreadFileSizeMeasurementCount(), measuredBefore);
}
