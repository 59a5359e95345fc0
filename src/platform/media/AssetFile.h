// Internal to the media layer: the opened and probed file behind a file asset, and the
// FFmpeg helpers the image generator shares with it.
#pragma once

#include "platform/RegularFile.h"
#include "platform/media/Asset.h"

#include <QtCore/QDeadlineTimer>
#include <QtCore/QElapsedTimer>

#include <atomic>
#include <mutex>
#include <utility>
#include <vector>

struct AVFormatContext;

namespace platform::media {

// A time limit and a cancellation flag that FFmpeg's blocking calls poll.
//
// The limit is there for files that hang the work, not for a busy machine. The threads
// that open files and grab frames run at a low priority, so while anything else wants the
// processors they mostly wait. When the limit has passed, the
// state watches a grace window: if one of the process's threads spent at least half of
// it waiting for a processor, the work was held up, not stuck, and it goes on, up to
// eight times the limit in all.
struct InterruptState {
    const std::atomic<bool>* cancelled = nullptr;
    // Starts the limit of `milliseconds` (and forgets an earlier one).
    void arm(int milliseconds);
    bool expired() const;

private:
    int m_limitMs = 0;
    mutable QDeadlineTimer m_deadline{QDeadlineTimer::Forever};
    QDeadlineTimer m_hardDeadline{QDeadlineTimer::Forever};
    mutable bool m_expired = false;
    // The nanoseconds each thread of the process (by ID) had waited for a processor when
    // the grace window began; empty outside one.
    mutable std::vector<std::pair<long, long long>> m_waitsAtGraceStart;
    mutable QElapsedTimer m_graceWindow;
};
int interruptCallback(void* opaque);

// Keeps FFmpeg's own console chatter out of the program's output: failures reach callers
// as error texts. Setting PELLIS_FFMPEG_LOG in the environment lets FFmpeg's lines through.
void setUpMediaLibraryLogging();

// Opens the file for reading with the interrupt state attached; nullptr and the error's
// text on failure. The caller owns the context (avformat_close_input).
AVFormatContext* openFormatContext(const QString& path, InterruptState* interrupt, QString* error);
QString errorText(int averror);

struct Asset::File {
    QString path;
    std::mutex mutex;
    bool opened = false;
    bool failed = false;
    // Read without the lock: Unknown, Loading, Loaded or Failed.
    std::atomic<LoadStatus> status{LoadStatus::Unknown};
    QString error;
    MediaTime duration;
    MediaTime startTime = MediaTime::zero(); // the container's start on the file's own clock
    std::vector<Track> tracks;      // trackID = FFmpeg stream index + 1
    std::vector<MetadataItem> metadata;
    std::vector<Chapter> chapters;
    QImage cover;

    // Opens and probes once; later calls answer at once.
    void openIfNeeded();
};

} // namespace platform::media
