/*
 * Describes local media files through FFmpeg and assembles edited sequences from their tracks. A
 * file is read once, by whichever getter or background load comes first: openIfNeeded() opens it
 * through openFormatContext(), copies duration, tracks, tags, chapters and cover into plain values
 * and closes it again, and the getters then answer from those. Opening runs under a deadline that
 * FFmpeg polls through a callback and that is extended while the process is starved of processor
 * time. A composition holds only segments, which map its own time to a source asset's time, and
 * edits them under its own lock.
 */
#include "platform/Queues.h"
#include "platform/media/Asset.h"
#include "platform/media/FFmpegLibrary.h"
#include "platform/ImageReading.h"
#include "platform/media/AssetFile.h"
#include "platform/ThreadSanitizer.h"
#include "platform/Paths.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QFile>
#include <QtCore/QHash>
#include <QtCore/QMetaObject>
#include <QtCore/QThreadPool>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/display.h>
}

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::media {

namespace {

constexpr int kMaximumChapters = 10000;
// Longer tag texts are cut to 1,048,576 characters, whereas a cover above its limit of 67,108,864
// bytes is left out as a whole.
constexpr int kMaximumMetadataValueLength = 1 << 20;
constexpr int kMaximumCoverBytes = 64 << 20;

// Converts a count of stream ticks to the default timescale: 180,000 ticks of 1/90000 s become 2
// s. An unset value or an unusable time base gives an invalid time, so callers test isNumeric()
// before they calculate with the result.
MediaTime fromStreamTime(int64_t value, AVRational timeBase)
{
    if (value == AV_NOPTS_VALUE || timeBase.num <= 0 || timeBase.den <= 0)
        return MediaTime::invalid();
    return MediaTime::make(av_rescale_q(value, timeBase, AVRational{1, MediaTime::kDefaultTimescale}), MediaTime::kDefaultTimescale);
}

MediaType mediaTypeOf(const AVStream* stream)
{
    switch (stream->codecpar->codec_type) {
    case AVMEDIA_TYPE_VIDEO:
        // Cover art arrives as a video stream. Calling it Other keeps an audio file with a cover
        // from looking like a movie and keeps the cover out of compositions; openIfNeeded()
        // fetches the picture separately.
        return (stream->disposition & AV_DISPOSITION_ATTACHED_PIC) ? MediaType::Other : MediaType::Video;
    case AVMEDIA_TYPE_AUDIO:
        return MediaType::Audio;
    case AVMEDIA_TYPE_SUBTITLE:
        return MediaType::Subtitle;
    default:
        return MediaType::Other;
    }
}

} // namespace

namespace {

// How long each thread of the process has waited, runnable, for a processor (ns), by
// thread ID; empty where the kernel does not tell.
std::vector<std::pair<long, long long>> processRunQueueWaits()
{
    std::vector<std::pair<long, long long>> waits;
    DIR* tasks = ::opendir("/proc/self/task");
    if (!tasks)
        return waits;
    while (const dirent* entry = ::readdir(tasks)) {
        char* end = nullptr;
        const long tid = std::strtol(entry->d_name, &end, 10);
        // Skips "." and "..", for which strtol() finds no digits and returns 0, and any name with
        // something after the number.
        if (tid <= 0 || !end || *end)
            continue;
        char path[64];
        std::snprintf(path, sizeof path, "/proc/self/task/%ld/schedstat", tid);
        const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
        // A thread can end between the listing and this open; it is left out of the result.
        if (fd < 0)
            continue;
        char text[128];
        const ssize_t n = ::read(fd, text, sizeof text - 1);
        ::close(fd);
        if (n <= 0)
            continue;
        text[n] = 0;
        unsigned long long run = 0, wait = 0;
        // The first number is the time spent running and the second the time spent waiting, so
        // "5000000 200000 42" records a wait of 200,000 ns.
        if (std::sscanf(text, "%llu %llu", &run, &wait) == 2)
            waits.emplace_back(tid, static_cast<long long>(wait));
    }
    ::closedir(tasks);
    return waits;
}

} // namespace

// Starts a new period and forgets the outcome of the last one. With 10,000 ms the soft limit is 10
// s and the hard limit, past which no extension is given, is 80 s. The old waits must be cleared,
// or expired() would judge the new period by a window from the previous one. A cancellation is not
// reset here.
void InterruptState::arm(int milliseconds)
{
    m_limitMs = milliseconds;
    m_deadline = QDeadlineTimer(milliseconds);
    m_hardDeadline = QDeadlineTimer(qint64(milliseconds) * 8);
    m_expired = false;
    m_waitsAtGraceStart.clear();
}

// Past the soft deadline the first call only records how long each thread has waited so far and
// grants a grace window. Each later call that finds a window over compares the waits with that
// record: a process that was mostly kept from running gets another window, otherwise the time is
// up. Expiry by time sticks until arm() is called again. Being const, the method still changes its
// bookkeeping on the way.
bool InterruptState::expired() const
{
    if (cancelled && cancelled->load())
        return true;
    if (m_expired)
        return true;
    if (!m_deadline.hasExpired())
        return false;
    if (m_hardDeadline.hasExpired())
        return m_expired = true;
    std::vector<std::pair<long, long long>> waits = processRunQueueWaits();
    // Without figures from the kernel there is nothing to justify an extension, so the soft
    // deadline is final.
    if (waits.empty())
        return m_expired = true;
    // A quarter of the limit but at least a second: 10,000 ms give windows of 2,500 ms, and 2,000
    // ms give 1,000 ms.
    const qint64 graceMs = std::max(1000, m_limitMs / 4);
    if (!m_waitsAtGraceStart.empty()) {
        // The window ended: the longest any thread waited in it (a thread started in it
        // waited all its waiting in it).
        long long longest = 0;
        for (const auto& thread : waits) {
            const auto earlier = std::find_if(m_waitsAtGraceStart.begin(), m_waitsAtGraceStart.end(),
                                              [&thread](const auto& entry) { return entry.first == thread.first; });
            const long long before = earlier != m_waitsAtGraceStart.end() ? earlier->second : 0;
            longest = std::max(longest, thread.second - before);
        }
        // Expired when the longest wait is less than half of the window. In 2.5 s, a wait of 1 s
        // ends the work and one of 1.5 s earns another window. The elapsed time is measured, not
        // taken from graceMs, because this call can come well after the window's end.
        if (longest * 2 < m_graceWindow.nsecsElapsed())
            return m_expired = true; // the work had the processor and still did not end
    }
    // The current figures become the baseline, so each window is judged by its own waiting and not
    // by the total since the start.
    m_waitsAtGraceStart = std::move(waits);
    m_graceWindow.start();
    m_deadline = QDeadlineTimer(graceMs);
    return false;
}

// FFmpeg calls this during blocking work and abandons the operation when the result is not 0.
// Without a state nothing is ever interrupted.
int interruptCallback(void* opaque)
{
    const auto* state = static_cast<const InterruptState*>(opaque);
    return state && state->expired() ? 1 : 0;
}

void setUpMediaLibraryLogging()
{
    // The log level belongs to the whole process, so it is set once; with the variable set to some
    // text, FFmpeg's own level stays.
    static std::once_flag once;
    std::call_once(once, [] {
        if (qEnvironmentVariableIsEmpty("PELLIS_FFMPEG_LOG"))
            av_log_set_level(AV_LOG_QUIET);
    });
}

QString errorText(int averror)
{
    char buffer[AV_ERROR_MAX_STRING_SIZE] = {};
    // For a code it does not know, av_strerror() still writes a generic text, so its result need
    // not be tested.
    av_strerror(averror, buffer, sizeof buffer);
    return QString::fromUtf8(buffer);
}

namespace {

// Every file FFmpeg opens for a file asset (the movie itself, and whatever its demuxer
// reaches from it) comes through here: a local regular file, opened without blocking.
// A named pipe, a device or a socket would hang in open() or in the first read, where
// no interrupt callback reaches; such a file is refused at once.
int openRegularFileOnly(AVFormatContext* context, AVIOContext** pb, const char* url, int flags, AVDictionary** options)
{
    if (flags & AVIO_FLAG_WRITE)
        return AVERROR(EPERM);
    QByteArray path(url);
    // A prefix counts as a protocol when "://" occurs or a colon comes before the first slash: in
    // "data:image/png" the colon is at 4 and the slash at 10, so it is refused. In
    // "/movies/a:b.mp4" the slash is at 0, so the colon is part of a name. A bare name with a
    // colon and no slash also passes as a name.
    if (path.startsWith("file:"))
        path.remove(0, 5);
    else if (path.contains("://") || (path.indexOf(':') > 0 && path.indexOf(':') < path.indexOf('/')))
        return AVERROR(EPERM); // another protocol
    // O_NONBLOCK lets the open of a named pipe return without waiting for a writer, so that
    // fstat() gets the chance to refuse it. O_NOCTTY keeps a terminal from becoming the
    // controlling one.
    const int fd = ::open(path.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return AVERROR(errno);
    struct stat info = {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return AVERROR(EPERM);
    }
    // Reopening through the descriptor reaches the very file just checked, even when the
    // name has been replaced meanwhile.
    const QByteArray checked = "file:/proc/self/fd/" + QByteArray::number(fd);
    // FFmpeg opens a descriptor of its own here, so fd has to stay open until this call is over
    // and can be closed afterwards. Passing on the context's interrupt callback puts these reads
    // under the same deadline.
    int result = ffmpeg().avio_open2(pb, checked.constData(), flags, &context->interrupt_callback, options);
    if (result == AVERROR(ENOENT)) // no /proc here: the name it is
        result = ffmpeg().avio_open2(pb, ("file:" + path).constData(), flags, &context->interrupt_callback, options);
    ::close(fd);
    return result;
}

} // namespace

// Returns at once. The outcome of the load is dropped here, because openFormatContext() calls
// load() again and reports its error where it matters.
void loadMediaLibrariesAhead()
{
    dispatchAsyncGlobal([] {
        // The engine's libraries hold the system loader's lock while they load (tens of
        // milliseconds), and a library that another thread loads meanwhile waits for them:
        // the picture formats' plug-ins, which the window's first icons and pictures load,
        // are loaded first, on this thread.
        loadImageFormatPlugins();
        setUpMediaLibraryLogging();
        (void)ffmpegLibrary().load();
    });
}

// Gives back an opened context with its streams probed, which the caller must close with
// avformat_close_input(), or null with the reason in error. Both pointers must be valid, and
// interrupt must be armed beforehand and outlive the context, which keeps its address for later
// reads.
AVFormatContext* openFormatContext(const QString& path, InterruptState* interrupt, QString* error)
{
    setUpMediaLibraryLogging();
    qint64 size = 0;
    if (!checkRegularFile(path, error, &size))
        return nullptr;
    // Nothing to probe: the engine would ask each of its hundreds of formats about no data.
    if (size == 0) {
        *error = QStringLiteral("cannot open <%1>: the file is empty").arg(path);
        return nullptr;
    }
    if (!ffmpegLibrary().load()) {
        *error = QStringLiteral("cannot open <%1>: %2").arg(path, ffmpegLibrary().error());
        return nullptr;
    }
    // Allocated here, and not left to avformat_open_input(), because the callbacks have to be in
    // place before the first byte is read.
    AVFormatContext* context = ffmpeg().avformat_alloc_context();
    if (!context) {
        *error = QStringLiteral("out of memory");
        return nullptr;
    }
    context->interrupt_callback.callback = interruptCallback;
    context->interrupt_callback.opaque = interrupt;
    context->io_open = openRegularFileOnly;
    // Local files only: no protocol may reach out of the file (playlists naming URLs).
    AVDictionary* options = nullptr;
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    const QByteArray localPath = encodeFileName(path); // the name's own bytes, UTF-8 or not
    int result = ffmpeg().avformat_open_input(&context, localPath.constData(), nullptr, &options);
    // The open call leaves the options it did not use in the dictionary, which has to be freed
    // whether it succeeded or not.
    av_dict_free(&options);
    if (result < 0) {
        *error = QStringLiteral("cannot open <%1>: %2").arg(path, interrupt->expired() ? QStringLiteral("timed out") : errorText(result));
        return nullptr; // avformat_open_input frees the context on failure
    }
    // Finding the streams decodes the first frame, onto a GIF's screen of any size.
    if (context->iformat && context->iformat->name && std::strcmp(context->iformat->name, "gif") == 0) {
        QString reason;
        if (!checkGIFCanvasOfFile(path, &reason)) {
            *error = QStringLiteral("cannot read <%1>: %2").arg(path, reason);
            ffmpeg().avformat_close_input(&context);
            return nullptr;
        }
    }
    result = ffmpeg().avformat_find_stream_info(context, nullptr);
    // A probe that ran past its deadline counts as failed even if the call itself returned
    // success.
    if (result < 0 || interrupt->expired()) {
        *error = QStringLiteral("cannot read the streams of <%1>: %2").arg(path, interrupt->expired() ? QStringLiteral("timed out") : errorText(result));
        ffmpeg().avformat_close_input(&context);
        return nullptr;
    }
    return context;
}

// Leaves printable ASCII as it is and writes the rest as percent codes of its UTF-8 bytes: "é"
// becomes "%C3%A9". The percent sign is escaped too, as "%25", so that a literal one cannot be
// mistaken for the start of a code. Only "©" gets a single byte.
QString escapedIdentifierKey(const QByteArray& utf8Key)
{
    // Keys of the iTunes key space are four bytes in Mac Roman ("©" is 0xA9); FFmpeg hands
    // them over as UTF-8, so a "©" becomes the one byte again before escaping.
    QString out;
    const QString key = QString::fromUtf8(utf8Key);
    for (const QChar ch : key) {
        const ushort u = ch.unicode();
        if (u == 0xA9) {
            out += QStringLiteral("%A9");
        } else if (u == '%' || u < 0x20 || u > 0x7E) {
            const QByteArray bytes = QString(ch).toUtf8();
            for (const char b : bytes)
                out += QLatin1Char('%') + QStringLiteral("%1").arg(uchar(b), 2, 16, QLatin1Char('0')).toUpper();
        } else {
            out += ch;
        }
    }
    return out;
}

// Ignored tags give no item at all; a known tag gets its identifier from the table, and any other
// keeps its own name behind "mdta/". Several tags may share an identifier, as "date" and "year"
// do, so a file with both yields two items with the same one.
std::optional<MetadataItem> metadataItemFromTag(const QString& key, const QString& value)
{
    // FFmpeg names the iTunes-style atoms of MP4 and QuickTime files, the ID3 frames of MP3
    // files and the tags of Matroska and Ogg files alike; they all land in the iTunes key
    // space, where the program reads album, artist, genre, year, series and the rest.
    struct Entry { const char* ffmpeg; const char* identifier; bool numeric; };
    // The last column asks for a number beside the text. Track and disc go without, as a value
    // such as "3/12" does not parse as one.
    static const Entry table[] = {
        {"title", "itsk/%A9nam", false},
        {"artist", "itsk/%A9ART", false},
        {"album_artist", "itsk/aART", false},
        {"album", "itsk/%A9alb", false},
        {"composer", "itsk/%A9wrt", false},
        {"comment", "itsk/%A9cmt", false},
        {"description", "itsk/desc", false},
        {"synopsis", "itsk/ldes", false},
        {"genre", "itsk/%A9gen", false},
        {"date", "itsk/%A9day", false},
        {"year", "itsk/%A9day", false},
        {"encoder", "itsk/%A9too", false},
        {"encoded_by", "itsk/%A9enc", false},
        {"copyright", "itsk/cprt", false},
        {"grouping", "itsk/%A9grp", false},
        {"lyrics", "itsk/%A9lyr", false},
        {"show", "itsk/tvsh", false},
        {"episode_id", "itsk/tven", false},
        {"network", "itsk/tvnn", false},
        {"episode_sort", "itsk/tves", true},
        {"season_number", "itsk/tvsn", true},
        {"tmpo", "itsk/tmpo", true},
        {"track", "itsk/trkn", false},
        {"disc", "itsk/disk", false},
        {"media_type", "itsk/stik", true},
        {"hd_video", "itsk/hdvd", true},
        {"keywords", "itsk/keyw", false},
        {"iTunMOVI", "itlk/com.apple.iTunes.iTunMOVI", false},
        {"creation_time", "mdta/com.apple.quicktime.creationdate", false},
        {"location", "mdta/com.apple.quicktime.location.ISO6709", false},
    };
    // Tags that only describe the container or a muxer's bookkeeping.
    static const char* const ignored[] = {"major_brand", "minor_version", "compatible_brands", "handler_name", "vendor_id", "duration", "encoder_options"};
    const QString lower = key.toLower();
    for (const char* name : ignored) {
        if (lower == QLatin1String(name))
            return std::nullopt;
    }
    MetadataItem item;
    item.key = key;
    item.stringValue = value.left(kMaximumMetadataValueLength);
    for (const Entry& e : table) {
        // Names are compared without regard to case through the lowered key. The second comparison
        // is for "iTunMOVI", which has capitals in the table and so cannot equal a lowered key.
        if (lower == QLatin1String(e.ffmpeg) || key == QLatin1String(e.ffmpeg)) {
            item.identifier = QString::fromLatin1(e.identifier);
            if (e.numeric) {
                bool ok = false;
                const double number = value.trimmed().toDouble(&ok);
                if (ok && std::isfinite(number))
                    item.numberValue = number;
            }
            return item;
        }
    }
    // Keys of the QuickTime metadata key space keep their reverse-domain names; anything
    // else is a free-form key of the same kind.
    item.identifier = QStringLiteral("mdta/") + escapedIdentifierKey(key.toUtf8());
    return item;
}

// The lock is held for the whole read, so a second caller waits and then finds everything filled
// in. The getters read the fields after this call without the lock, which works only as long as
// nothing changes them once the read is done.
void Asset::File::openIfNeeded()
{
    std::lock_guard lock(mutex);
    if (opened)
        return;
    // Set before the work starts, so a file that failed is not tried again and keeps its first
    // error.
    opened = true;
    // The status can be read without the mutex, which lets statusOfValueForKey() report Loading
    // while the read is still going on.
    status = LoadStatus::Loading;
    InterruptState interrupt;
    interrupt.arm(kOpenTimeoutMs);
    AVFormatContext* context = openFormatContext(path, &interrupt, &error);
    if (!context) {
        failed = true;
        status = LoadStatus::Failed;
        return;
    }
    // FFmpeg counts this in microseconds and the number is passed on unconverted, so it relies on
    // the default timescale being 1,000,000. An absent or zero duration is left for the tracks to
    // supply.
    if (context->duration != AV_NOPTS_VALUE && context->duration > 0)
        duration = MediaTime::make(context->duration, MediaTime::kDefaultTimescale);
    // Asset time 0 is where the container starts (a WebM whose audio begins at -0.007 s
    // starts there), as for the frame grabs; track and chapter times count from it.
    const MediaTime origin = context->start_time != AV_NOPTS_VALUE ? MediaTime::make(context->start_time, MediaTime::kDefaultTimescale) : MediaTime::zero();
    startTime = origin;
    // Bounds the work for a file that announces a huge number of streams.
    const auto streamCount = std::min<unsigned>(context->nb_streams, 4096);
    for (unsigned i = 0; i < streamCount; ++i) {
        const AVStream* stream = context->streams[i];
        const AVCodecParameters* par = stream->codecpar;
        Track track;
        // IDs count from 1, so stream 0 is track 1; going back from a track to its FFmpeg stream
        // means subtracting one.
        track.trackID = int(i) + 1;
        track.mediaType = mediaTypeOf(stream);
        track.codecName = QString::fromUtf8(ffmpeg().avcodec_get_name(par->codec_id));
        track.naturalSize = QSizeF(0, 0); // unknown until the stream says
        if (par->codec_type == AVMEDIA_TYPE_VIDEO && par->width > 0 && par->height > 0) {
            double width = par->width;
            // Pixels that are not square widen or narrow the picture while its height stays: 720 x
            // 576 with an aspect of 16:15 gives 768 x 576. The codec's aspect is preferred and the
            // stream's is the fallback.
            const AVRational sar = par->sample_aspect_ratio.num > 0 ? par->sample_aspect_ratio : stream->sample_aspect_ratio;
            // A GIF's pixel aspect byte is ignored, as viewers do: its pictures are drawn
            // pixel for pixel, and a hostile byte made a 40-byte file four times as wide
            // (a picture of 197,883 x 252).
            if (sar.num > 0 && sar.den > 0 && sar.num != sar.den && par->codec_id != AV_CODEC_ID_GIF)
                width = std::round(width * sar.num / sar.den);
            track.naturalSize = QSizeF(width, par->height);
        }
        size_t sideDataSize = 0;
        const auto* matrix = reinterpret_cast<const int32_t*>(ffmpeg().av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, &sideDataSize));
        if (matrix && sideDataSize >= 9 * sizeof(int32_t)) {
            // The matrix holds 3 x 3 numbers in 16.16 fixed point, where 65536 stands for 1.0. Its
            // third column, at 2, 5 and 8, has a different scale and no place in an affine
            // transform, so it is passed over.
            const auto fixed = [](int32_t v) { return v / 65536.0; };
            track.preferredTransform = {fixed(matrix[0]), fixed(matrix[1]), fixed(matrix[3]), fixed(matrix[4]), fixed(matrix[6]), fixed(matrix[7])};
        }
        // The average rate comes first and the stream's base rate stands in when there is none;
        // 30000/1001 is stored as about 29.97.
        AVRational rate = stream->avg_frame_rate;
        if (rate.num <= 0 || rate.den <= 0)
            rate = stream->r_frame_rate;
        if (rate.num > 0 && rate.den > 0 && track.mediaType == MediaType::Video)
            track.nominalFrameRate = float(av_q2d(rate));
        const MediaTime streamStart = fromStreamTime(stream->start_time, stream->time_base);
        // With a container starting at -0.007 s, a stream that starts at 0 begins at 0.007 s of
        // asset time. A stream that begins before the origin is moved up to zero.
        const MediaTime start = streamStart.isNumeric() ? std::max(MediaTime::zero(), streamStart - origin) : MediaTime::zero();
        MediaTime length = fromStreamTime(stream->duration, stream->time_base);
        if (!length.isNumeric() && duration.isNumeric())
            length = std::max(MediaTime::zero(), duration - start); // a track without its own length ends with the asset
        track.timeRange = {start, length};
        // When the container names no duration, the first track with a known length supplies it,
        // and a later track without a length is then measured against it.
        if (!duration.isNumeric() && length.isNumeric())
            duration = length;
        if (stream->disposition & AV_DISPOSITION_ATTACHED_PIC) {
            const AVPacket& pic = stream->attached_pic;
            // The first picture that decodes is kept; while none has, the next attached one gets
            // its turn. The bytes are copied because the packet belongs to the context that is
            // closed below.
            if (cover.isNull() && pic.data && pic.size > 0 && pic.size <= kMaximumCoverBytes)
                cover = readImageData(QByteArray(reinterpret_cast<const char*>(pic.data), pic.size));
        }
        tracks.push_back(track);
    }
    const AVDictionaryEntry* tag = nullptr;
    // An empty key together with the suffix flag matches every entry, and passing the last entry
    // back in moves on to the next.
    while ((tag = av_dict_get(context->metadata, "", tag, AV_DICT_IGNORE_SUFFIX))) {
        if (auto item = metadataItemFromTag(QString::fromUtf8(tag->key), QString::fromUtf8(tag->value)))
            metadata.push_back(std::move(*item));
    }
    const auto chapterCount = std::min<unsigned>(context->nb_chapters, kMaximumChapters);
    for (unsigned i = 0; i < chapterCount; ++i) {
        const AVChapter* chapter = context->chapters[i];
        Chapter c;
        MediaTime start = fromStreamTime(chapter->start, chapter->time_base);
        MediaTime end = fromStreamTime(chapter->end, chapter->time_base);
        // A chapter with a missing time, or with its end before its start, is dropped without
        // failing the file.
        if (!start.isNumeric() || !end.isNumeric() || end < start)
            continue;
        // With the origin at 2 s, a chapter from 1 s to 5 s becomes 0 s to 3 s. Limiting the end
        // to the new start keeps a chapter that lies wholly before the origin at length zero
        // instead of negative.
        start = std::max(start - origin, MediaTime::zero());
        end = std::max(end - origin, start);
        c.timeRange = {start, end - start};
        if (const AVDictionaryEntry* title = av_dict_get(chapter->metadata, "title", nullptr, 0))
            c.title = QString::fromUtf8(title->value).left(4096);
        chapters.push_back(std::move(c));
    }
    // Neither the container nor a track gave a length. This differs from the invalid time that
    // duration() returns for a file that could not be read.
    if (!duration.isNumeric())
        duration = MediaTime::indefinite();
    ffmpeg().avformat_close_input(&context);
    // Set last, so whoever sees Loaded without taking the lock knows that the fields are complete.
    status = LoadStatus::Loaded;
}

Asset::~Asset() = default;

// Nothing is opened here: a missing or damaged file shows only at the first getter or load. A URL
// that is not a local file gives null, which callers have to check.
AssetPtr Asset::assetWithURL(const QUrl& url, AssetOptions)
{
    if (!url.isLocalFile())
        return nullptr;
    auto asset = std::shared_ptr<Asset>(new Asset());
    asset->m_url = url;
    asset->m_file = std::make_shared<File>();
    asset->m_file->path = pathFromFileURL(url);
    return asset;
}

// The first call may block while the file is read, as with the other getters that go through
// openIfNeeded().
MediaTime Asset::duration() const
{
    m_file->openIfNeeded();
    return m_file->failed ? MediaTime::invalid() : m_file->duration;
}

// A failed file gives zero and not an invalid time, so the result can be used in sums without a
// test.
MediaTime Asset::startTime() const
{
    m_file->openIfNeeded();
    return m_file->failed ? MediaTime::zero() : m_file->startTime;
}

std::vector<Track> Asset::tracks() const
{
    // A failed open returns before any track is stored, so the list is then empty and error()
    // tells why.
    m_file->openIfNeeded();
    return m_file->tracks;
}

std::vector<Track> Asset::tracksWithMediaType(MediaType type) const
{
    std::vector<Track> result;
    for (const Track& t : tracks()) {
        if (t.mediaType == type)
            result.push_back(t);
    }
    return result;
}

std::optional<Track> Asset::trackWithTrackID(int trackID) const
{
    // Each call of tracks() copies the list, so a caller with many lookups does better to keep one
    // copy.
    for (const Track& t : tracks()) {
        if (t.trackID == trackID)
            return t;
    }
    return std::nullopt;
}

std::vector<MetadataItem> Asset::metadata() const
{
    m_file->openIfNeeded();
    return m_file->metadata;
}

std::vector<Chapter> Asset::chapters() const
{
    m_file->openIfNeeded();
    return m_file->chapters;
}

QImage Asset::coverImage() const
{
    // A null image means that there was no cover, that it was too large, or that it could not be
    // decoded.
    m_file->openIfNeeded();
    return m_file->cover;
}

bool Asset::isPlayable() const
{
    // A picture stream whose size FFmpeg cannot tell (an animated WebP) has no frame it
    // could decode either.
    for (const Track& t : tracks()) {
        // Attached covers were typed as Other and do not count here, nor do subtitles on their
        // own.
        if ((t.mediaType == MediaType::Video && !t.naturalSize.isEmpty()) || t.mediaType == MediaType::Audio)
            return true;
    }
    return false;
}

QString Asset::error() const
{
    // insertTimeRange() takes an empty text as the sign that the file was read.
    m_file->openIfNeeded();
    return m_file->error;
}

// Reports the state without starting a load and, unless the load has failed, without waiting. All
// known keys share one status because the file is read in a single pass. After a failure every
// key, known or not, gets the file's error.
LoadStatus Asset::statusOfValueForKey(const QString& key, QString* error) const
{
    const LoadStatus status = m_file->status.load();
    if (status == LoadStatus::Failed) {
        if (error) {
            // The text is written under this mutex, so it is read under it as well.
            std::lock_guard lock(m_file->mutex);
            *error = m_file->error;
        }
        return status;
    }
    if (key == QLatin1String("duration") || key == QLatin1String("tracks") || key == QLatin1String("metadata") || key == QLatin1String("chapters")
        || key == QLatin1String("playable"))
        return status;
    if (error)
        *error = QStringLiteral("unknown key: %1").arg(key);
    return LoadStatus::Failed;
}

// Loads everything whatever the keys say, then runs completion through the main queue, even when
// the asset was loaded already. It runs after a failure too, so it has to ask for the status. The
// captured self keeps the asset alive until the read is over.
void Asset::loadValuesAsynchronouslyForKeys(const QStringList& keys, std::function<void()> completion)
{
    Q_UNUSED(keys);
    auto self = shared_from_this();
    QThreadPool* pool = platform::sharedThreadPool();
    if (!pool)
        return; // the program is ending
    pool->start(platform::carried([self, completion = std::move(completion)]() mutable {
        if (self->m_file)
            self->m_file->openIfNeeded();
        if (completion)
            platform::dispatchAsyncMain(std::move(completion));
    }));
}

void Asset::setAssociatedOriginalAsset(AssetPtr asset)
{
    // Assigning and copying the same shared pointer from two threads needs a lock, so setter and
    // getter share this one.
    std::lock_guard lock(m_associationMutex);
    m_associatedOriginalAsset = std::move(asset);
}

AssetPtr Asset::associatedOriginalAsset() const
{
    std::lock_guard lock(m_associationMutex);
    return m_associatedOriginalAsset;
}

AssetPtr Asset::originalAsset()
{
    // Falls back to the asset itself, so the result is not null.
    if (AssetPtr original = associatedOriginalAsset())
        return original;
    return shared_from_this();
}

// ---- Composition

Composition::Composition() = default;

CompositionPtr Composition::composition()
{
    return std::make_shared<Composition>();
}

int Composition::addMutableTrack(MediaType type)
{
    std::lock_guard lock(m_mutex);
    CompositionTrack t;
    // Numbers are given out under the lock and not reused, so an ID keeps naming the same track.
    t.track.trackID = m_nextTrackID++;
    t.track.mediaType = type;
    m_tracks.push_back(t);
    return t.track.trackID;
}

namespace {

using Segments = std::vector<Composition::Segment>;

// Splits the segment that spans t so that a segment boundary lies at t.
void splitAt(Segments& segments, const MediaTime& t)
{
    for (size_t i = 0; i < segments.size(); ++i) {
        Composition::Segment& s = segments[i];
        // A time on a boundary matches neither comparison, which avoids pieces of length zero.
        // Splitting a segment at 0 to 10 s with source start 5 s at 4 s leaves 0 to 4 s from
        // source 5 s, and 4 to 10 s from source 9 s.
        if (t > s.target.start && t < s.target.end()) {
            Composition::Segment tail = s;
            const MediaTime head = t - s.target.start;
            tail.target = {t, s.target.duration - head};
            tail.sourceStart = s.sourceStart + head;
            s.target.duration = head;
            // Inserting may move the vector's storage and leave s dangling, so s is shortened
            // before and not touched after. Segments do not overlap, so no other one can span the
            // same time.
            segments.insert(segments.begin() + long(i) + 1, tail);
            return;
        }
    }
}

// Makes room and puts the segment in: 3 s inserted at 4 s into one segment of 0 to 10 s gives 0 to
// 4 s, the new 4 to 7 s, and the rest at 7 to 13 s. Keeping the vector in order of time depends on
// the new one going in front of the first segment that was shifted.
void insertSegment(Segments& segments, Composition::Segment segment)
{
    splitAt(segments, segment.target.start);
    const MediaTime at = segment.target.start;
    const MediaTime length = segment.target.duration;
    // The size stands for "none found yet"; if no segment starts at or after the insertion point,
    // it makes the new one go to the end.
    size_t index = segments.size();
    for (size_t i = 0; i < segments.size(); ++i) {
        if (segments[i].target.start >= at) {
            if (index == segments.size())
                index = i;
            segments[i].target.start = segments[i].target.start + length;
        }
    }
    segments.insert(segments.begin() + long(index), std::move(segment));
}

// Cutting at both ends first means that each segment lies wholly inside or wholly outside the
// range. Removing 2 to 5 s from one of 0 to 10 s leaves 0 to 2 s and moves the last piece from 5
// to 10 s down to 2 to 7 s.
void removeRange(Segments& segments, const TimeRange& range)
{
    splitAt(segments, range.start);
    splitAt(segments, range.end());
    Segments kept;
    for (Composition::Segment& s : segments) {
        if (s.target.start >= range.start && s.target.end() <= range.end())
            continue;
        if (s.target.start >= range.end())
            s.target.start = s.target.start - range.duration;
        kept.push_back(std::move(s));
    }
    segments = std::move(kept);
}

} // namespace

bool Composition::insertTimeRange(const TimeRange& sourceRange, const AssetPtr& asset, int sourceTrackID, int compositionTrackID, const MediaTime& at, QString* error)
{
    const auto fail = [&](const QString& text) {
        if (error)
            *error = text;
        return false;
    };
    if (!asset)
        return fail(QStringLiteral("no source asset"));
    if (!sourceRange.start.isNumeric() || !sourceRange.duration.isNumeric() || sourceRange.duration.value <= 0 || sourceRange.start.value < 0 || !at.isNumeric() || at.value < 0)
        return fail(QStringLiteral("invalid time range"));
    // Looked up before the lock is taken, because it can read the source file and would hold up
    // every other user of this composition meanwhile.
    const std::optional<Track> source = asset->trackWithTrackID(sourceTrackID);
    if (!source)
        return fail(QStringLiteral("no track %1 in the source asset%2").arg(sourceTrackID).arg(asset->error().isEmpty() ? QString() : QStringLiteral(": ") + asset->error()));
    std::lock_guard lock(m_mutex);
    for (CompositionTrack& t : m_tracks) {
        if (t.track.trackID != compositionTrackID)
            continue;
        if (t.track.mediaType != source->mediaType)
            return fail(QStringLiteral("the track kinds differ"));
        Segment segment;
        // All segment times are brought to one timescale, so that the cuts and sums made later
        // work in the same units.
        segment.target = {at.convertScale(MediaTime::kDefaultTimescale), sourceRange.duration.convertScale(MediaTime::kDefaultTimescale)};
        segment.source = asset;
        segment.sourceTrackID = sourceTrackID;
        segment.sourceStart = sourceRange.start.convertScale(MediaTime::kDefaultTimescale);
        // An empty track takes its size, rate and codec name from the first segment put in; later
        // segments leave them alone. The transform is not taken over and has to come through
        // setPreferredTransform().
        if (t.segments.empty()) {
            t.track.naturalSize = source->naturalSize;
            t.track.nominalFrameRate = source->nominalFrameRate;
            t.track.codecName = source->codecName;
        }
        // Inserting past the end leaves no gap to fill: the segment goes to the end.
        MediaTime end = MediaTime::zero();
        for (const Segment& s : t.segments)
            end = std::max(end, s.target.end());
        if (segment.target.start > end)
            segment.target.start = end;
        insertSegment(t.segments, std::move(segment));
        return true;
    }
    return fail(QStringLiteral("no composition track %1").arg(compositionTrackID));
}

// Inserts the audio and video tracks of an asset together, each into a composition track of its
// own kind. Existing tracks are filled first and new ones are added when they run out; other kinds
// are passed over.
bool Composition::insertTimeRange(const TimeRange& sourceRange, const AssetPtr& asset, const MediaTime& at, QString* error)
{
    if (!asset) {
        if (error)
            *error = QStringLiteral("no source asset");
        return false;
    }
    const std::vector<Track> sourceTracks = asset->tracks();
    if (!asset->error().isEmpty()) {
        if (error)
            *error = asset->error();
        return false;
    }
    bool inserted = false;
    std::vector<int> usedVideo, usedAudio;
    for (const Track& source : sourceTracks) {
        if (source.mediaType != MediaType::Video && source.mediaType != MediaType::Audio)
            continue;
        auto& used = source.mediaType == MediaType::Video ? usedVideo : usedAudio;
        // Zero stands for "no track found", which relies on addMutableTrack() not giving out 0 as
        // an ID.
        int target = 0;
        {
            // The lock covers the search alone, because addMutableTrack() and insertTimeRange()
            // take the same mutex themselves.
            std::lock_guard lock(m_mutex);
            for (const CompositionTrack& t : m_tracks) {
                if (t.track.mediaType == source.mediaType && std::find(used.begin(), used.end(), t.track.trackID) == used.end()) {
                    target = t.track.trackID;
                    break;
                }
            }
        }
        if (!target)
            target = addMutableTrack(source.mediaType);
        // Keeps two source tracks of one kind apart: with two audio tracks and one in the
        // composition, the first goes to the existing track and the second to a new one.
        used.push_back(target);
        // A track may end before the asset does; insert what it has.
        TimeRange range = sourceRange;
        // For a range of 0 to 10 s and a track that ends at 8 s, 8 s are inserted.
        if (source.timeRange.duration.isNumeric() && source.timeRange.end() < range.end())
            range.duration = source.timeRange.end() - range.start;
        if (range.isEmpty())
            continue;
        if (!insertTimeRange(range, asset, source.trackID, target, at, error))
            return false;
        inserted = true;
    }
    if (!inserted && error)
        *error = QStringLiteral("the asset has no audio or video in that range");
    return inserted;
}

// Cuts the same range out of every track under one lock, so no reader sees some tracks shortened
// and others not. Whatever follows the range moves earlier by its length.
void Composition::removeTimeRange(const TimeRange& range)
{
    if (range.isEmpty() || !range.start.isNumeric())
        return;
    const TimeRange r = {range.start.convertScale(MediaTime::kDefaultTimescale), range.duration.convertScale(MediaTime::kDefaultTimescale)};
    std::lock_guard lock(m_mutex);
    for (CompositionTrack& t : m_tracks)
        removeRange(t.segments, r);
}

void Composition::setPreferredTransform(int trackID, const AffineTransform& transform)
{
    std::lock_guard lock(m_mutex);
    // An ID that matches no track changes nothing and is not reported.
    for (CompositionTrack& t : m_tracks) {
        if (t.track.trackID == trackID)
            t.track.preferredTransform = transform;
    }
}

// Gives a copy, which later edits do not touch. An unknown ID and a track without segments both
// give an empty list.
std::vector<Composition::Segment> Composition::segmentsForTrack(int trackID) const
{
    std::lock_guard lock(m_mutex);
    for (const CompositionTrack& t : m_tracks) {
        if (t.track.trackID == trackID)
            return t.segments;
    }
    return {};
}

// Maps composition time to source time: in a segment of 4 to 10 s with source start 9 s, the time
// 6 s gives 11 s. Either output may be null, and both stay untouched when no segment covers the
// time.
bool Composition::getSegmentForTime(int trackID, const MediaTime& t, Segment* segment, MediaTime* sourceTime) const
{
    std::lock_guard lock(m_mutex);
    for (const CompositionTrack& track : m_tracks) {
        if (track.track.trackID != trackID)
            continue;
        for (const Segment& s : track.segments) {
            if (s.target.containsTime(t)) {
                if (segment)
                    *segment = s;
                if (sourceTime)
                    *sourceTime = s.sourceStart + (t - s.target.start);
                return true;
            }
        }
    }
    return false;
}

MediaTime Composition::duration() const
{
    std::lock_guard lock(m_mutex);
    // The longest track decides; without segments the result is zero and not an invalid time.
    MediaTime end = MediaTime::zero();
    for (const CompositionTrack& t : m_tracks) {
        for (const Segment& s : t.segments)
            end = std::max(end, s.target.end());
    }
    return end;
}

std::vector<Track> Composition::tracks() const
{
    std::lock_guard lock(m_mutex);
    std::vector<Track> result;
    for (const CompositionTrack& t : m_tracks) {
        Track track = t.track;
        MediaTime end = MediaTime::zero();
        for (const Segment& s : t.segments)
            end = std::max(end, s.target.end());
        // The range is worked out from the segments on each call, since edits do not update the
        // one stored with the track.
        track.timeRange = {MediaTime::zero(), end};
        result.push_back(track);
    }
    return result;
}

bool Composition::isPlayable() const
{
    // Only the length counts; the source files are not opened or checked for this.
    return duration().value > 0;
}

LoadStatus Composition::statusOfValueForKey(const QString&, QString*) const
{
    // The segments are in memory from the start, so there is nothing to wait for, whatever the
    // key.
    return LoadStatus::Loaded;
}

} // namespace platform::media
