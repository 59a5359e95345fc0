/*
 * Encodes a series of images as H.264 and muxes them into a partial file that is renamed once
 * complete. startWriting() opens the encoder and the file, appendImage() converts and sends one
 * picture at a time, and finishWriting() flushes, writes the trailer and renames. Encoded packets
 * pass through drain(), which holds back the newest one until the next start time, or the end
 * time, gives its duration. All of them share one State, whose status decides which calls are
 * accepted; a failure goes through fail(), which frees everything and deletes the partial file.
 */
#include "platform/media/MovieWriter.h"
#include "platform/media/FFmpegLibrary.h"
#include "platform/media/AssetFile.h"

#include <QtCore/QFile>
#include <QtGui/QPainter>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include <cstdio>

namespace platform::media {

struct MovieWriter::State {
    Status status = Status::Unknown;
    QString error;
    QString path;
    QString partialPath;
    QSize size;
    int timescale = 600;
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    AVStream* stream = nullptr;
    SwsContext* sws = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;
    AVPacket* pending = nullptr; // held until the next one tells its duration
    // Starts below zero so that a first picture at time 0 is accepted; a negative time is refused.
    std::int64_t lastTime = -1;
    int frames = 0;

    ~State() { release(); }

    // Can run again without harm, since each pointer is null afterwards: finishWriting() calls it
    // and the destructor does so again. Library functions are reached only for objects that exist,
    // so it also works when the library never loaded.
    void release()
    {
        if (sws)
            sws_freeContext(sws);
        sws = nullptr;
        if (codec)
            ffmpeg().avcodec_free_context(&codec);
        if (frame)
            av_frame_free(&frame);
        if (packet)
            ffmpeg().av_packet_free(&packet);
        if (pending)
            ffmpeg().av_packet_free(&pending);
        if (format) {
            // Freeing the format context does not close its output file, so that is done first.
            if (format->pb)
                ffmpeg().avio_closep(&format->pb);
            ffmpeg().avformat_free_context(format);
            format = nullptr;
        }
        // The stream belongs to the format context and went with it.
        stream = nullptr;
    }

    // Makes the failure final and returns false, so that callers can return its result directly.
    // The file is closed by release() before it is removed. An empty partial path, as before a
    // start or after completion, means there is nothing to delete.
    bool fail(const QString& text, QString* out)
    {
        error = text;
        status = Status::Failed;
        release();
        if (!partialPath.isEmpty())
            QFile::remove(partialPath);
        if (out)
            *out = text;
        return false;
    }

    // Writes the held packet with the given duration (in the encoder's time base).
    int writePending(std::int64_t nextPts)
    {
        // A packet without data means none is held yet, as when the first one arrives.
        if (!pending->data)
            return 0;
        // The argument is the start of the next picture, not a duration: a packet at 20 followed
        // by one at 50 lasts 30 units. This is worked out before the rescaling below, while both
        // times are still in the encoder's units.
        if (nextPts != AV_NOPTS_VALUE && pending->pts != AV_NOPTS_VALUE && nextPts > pending->pts)
            pending->duration = nextPts - pending->pts;
        // The muxer may have chosen another time base for the stream when the header was written.
        ffmpeg().av_packet_rescale_ts(pending, codec->time_base, stream->time_base);
        pending->stream_index = stream->index;
        const int result = ffmpeg().av_interleaved_write_frame(format, pending); // takes the reference
        ffmpeg().av_packet_unref(pending);
        return result;
    }

    // Takes whatever packets the encoder has ready, which may be none or several for one picture
    // sent. Each new packet completes and writes the held one, then takes its place. With pictures
    // at 0, 20 and 40 and an end at 60, the first two are written as their successors arrive and
    // the last by the flush, each lasting 20.
    int drain(bool flushing, std::int64_t endTime)
    {
        for (;;) {
            const int received = ffmpeg().avcodec_receive_packet(codec, packet);
            // EAGAIN means the encoder wants another picture first, EOF that it has been flushed
            // completely; neither is an error.
            if (received == AVERROR(EAGAIN) || received == AVERROR_EOF)
                break;
            if (received < 0)
                return received;
            if (const int w = writePending(packet->pts); w < 0)
                return w;
            ffmpeg().av_packet_move_ref(pending, packet);
        }
        if (flushing)
            return writePending(endTime);
        return 0;
    }
};

MovieWriter::MovieWriter()
    : m_state(std::make_unique<State>())
{
}

MovieWriter::~MovieWriter()
{
    if (m_state->status == Status::Writing)
        cancelWriting();
}

bool MovieWriter::startWriting(const QString& path, QSize size, int timescale, QString* error)
{
    setUpMediaLibraryLogging();
    State& s = *m_state;
    // A writer makes one movie. A second call while one is being written fails the writer and
    // drops that movie.
    if (s.status != Status::Unknown)
        return s.fail(QStringLiteral("the writer was already used"), error);
    if (path.isEmpty() || size.width() < 1 || size.height() < 1 || size.width() > 16384 || size.height() > 16384 || timescale < 1)
        return s.fail(QStringLiteral("cannot write a movie of %1 x %2 pixels to <%3>").arg(size.width()).arg(size.height()).arg(path), error);
    s.path = path;
    s.partialPath = path + QStringLiteral(".part");
    // Rounds each side up to even: 641 becomes 642, 640 stays.
    s.size = QSize((size.width() + 1) & ~1, (size.height() + 1) & ~1);
    s.timescale = timescale;
    const QByteArray partial = s.partialPath.toUtf8();
    // Must come before the first call through the function table, which is filled only by a
    // successful load.
    if (!ffmpegLibrary().load())
        return s.fail(QStringLiteral("cannot make a QuickTime movie: %1").arg(ffmpegLibrary().error()), error);
    if (ffmpeg().avformat_alloc_output_context2(&s.format, nullptr, "mov", partial.constData()) < 0 || !s.format)
        return s.fail(QStringLiteral("cannot make a QuickTime movie"), error);
    const AVCodec* encoder = ffmpeg().avcodec_find_encoder_by_name("libx264");
    if (!encoder)
        encoder = ffmpeg().avcodec_find_encoder(AV_CODEC_ID_H264);
    if (!encoder)
        return s.fail(QStringLiteral("no H.264 encoder"), error);
    s.stream = ffmpeg().avformat_new_stream(s.format, nullptr);
    s.codec = ffmpeg().avcodec_alloc_context3(encoder);
    s.frame = av_frame_alloc();
    s.packet = ffmpeg().av_packet_alloc();
    s.pending = ffmpeg().av_packet_alloc();
    if (!s.stream || !s.codec || !s.frame || !s.packet || !s.pending)
        return s.fail(QStringLiteral("out of memory"), error);
    s.codec->width = s.size.width();
    s.codec->height = s.size.height();
    s.codec->pix_fmt = AV_PIX_FMT_YUV420P;
    s.codec->time_base = AVRational{1, timescale};
    s.codec->max_b_frames = 0; // decode order is presentation order: durations are known
    s.codec->gop_size = 250;
    s.codec->thread_count = 0;
    // Containers that keep the codec's parameters in their header need the encoder to supply them
    // there; this has to be set before the encoder is opened.
    if (s.format->oformat->flags & AVFMT_GLOBALHEADER)
        s.codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    AVDictionary* options = nullptr;
    av_dict_set(&options, "preset", "veryfast", 0);
    av_dict_set(&options, "crf", "18", 0);
    const int opened = ffmpeg().avcodec_open2(s.codec, encoder, &options);
    // Options the encoder did not recognise are left in the dictionary, so it is freed whether or
    // not the opening succeeded.
    av_dict_free(&options);
    if (opened < 0)
        return s.fail(QStringLiteral("cannot open the H.264 encoder: %1").arg(errorText(opened)), error);
    // Copied only after the opening, which is when the encoder fills in its header data.
    if (ffmpeg().avcodec_parameters_from_context(s.stream->codecpar, s.codec) < 0)
        return s.fail(QStringLiteral("cannot set up the movie's track"), error);
    s.stream->time_base = s.codec->time_base;
    if (const int io = ffmpeg().avio_open(&s.format->pb, partial.constData(), AVIO_FLAG_WRITE); io < 0)
        return s.fail(QStringLiteral("cannot create <%1>: %2").arg(s.partialPath, errorText(io)), error);
    if (const int header = ffmpeg().avformat_write_header(s.format, nullptr); header < 0)
        return s.fail(QStringLiteral("cannot write <%1>: %2").arg(s.partialPath, errorText(header)), error);
    // The buffer allocation below takes its layout from these three fields. This one frame is
    // reused for every picture.
    s.frame->format = s.codec->pix_fmt;
    s.frame->width = s.codec->width;
    s.frame->height = s.codec->height;
    if (av_frame_get_buffer(s.frame, 0) < 0)
        return s.fail(QStringLiteral("out of memory"), error);
    s.status = Status::Writing;
    return true;
}

bool MovieWriter::appendImage(const QImage& image, std::int64_t presentationTime, QString* error)
{
    State& s = *m_state;
    // A writer that has already failed repeats its first error rather than replacing it.
    if (s.status != Status::Writing)
        return s.status == Status::Failed ? (error ? (*error = s.error, false) : false) : s.fail(QStringLiteral("the writer is not writing"), error);
    if (image.isNull())
        return s.fail(QStringLiteral("no picture to append"), error);
    // A refused picture is not skipped: the whole movie fails and its file is removed.
    if (presentationTime <= s.lastTime)
        return s.fail(QStringLiteral("the times of the pictures do not increase"), error);
    // The picture is drawn over the whole frame, scaled when its size differs.
    QImage rgb(s.size, QImage::Format_RGB32);
    // Shows through wherever the picture is transparent.
    rgb.fill(Qt::black);
    {
        // The inner block ends the painter before the pixels are read. The picture is stretched to
        // the frame without keeping its proportions.
        QPainter painter(&rgb);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(QRect(QPoint(0, 0), s.size), image);
    }
    // Both sizes are the same, so only the pixel format changes; the context is reused from one
    // picture to the next.
    s.sws = sws_getCachedContext(s.sws, s.size.width(), s.size.height(), AV_PIX_FMT_RGB32, s.size.width(), s.size.height(), AV_PIX_FMT_YUV420P, SWS_BICUBIC, nullptr,
        nullptr, nullptr);
    // The encoder may still hold the buffer of the previous picture; in that case the frame gets a
    // new one instead of overwriting it.
    if (!s.sws || av_frame_make_writable(s.frame) < 0)
        return s.fail(QStringLiteral("cannot convert the picture"), error);
    const uint8_t* planes[4] = {rgb.constBits(), nullptr, nullptr, nullptr};
    const int strides[4] = {int(rgb.bytesPerLine()), 0, 0, 0};
    sws_scale(s.sws, planes, strides, 0, s.size.height(), s.frame->data, s.frame->linesize);
    s.frame->pts = presentationTime;
    if (const int sent = ffmpeg().avcodec_send_frame(s.codec, s.frame); sent < 0)
        return s.fail(QStringLiteral("cannot encode a picture: %1").arg(errorText(sent)), error);
    if (const int drained = s.drain(false, 0); drained < 0)
        return s.fail(QStringLiteral("cannot write <%1>: %2").arg(s.partialPath, errorText(drained)), error);
    s.lastTime = presentationTime;
    ++s.frames;
    return true;
}

bool MovieWriter::finishWriting(std::int64_t endTime, QString* error)
{
    State& s = *m_state;
    if (s.status != Status::Writing)
        return s.fail(s.status == Status::Failed ? s.error : QStringLiteral("the writer is not writing"), error);
    if (s.frames == 0)
        return s.fail(QStringLiteral("no pictures were written"), error);
    // Gives the last picture at least one unit: with it at 40, an end of 40 becomes 41.
    if (endTime <= s.lastTime)
        endTime = s.lastTime + 1;
    // A null frame tells the encoder that no more pictures follow, so that it gives out those it
    // still holds.
    if (const int sent = ffmpeg().avcodec_send_frame(s.codec, nullptr); sent < 0)
        return s.fail(QStringLiteral("cannot finish encoding: %1").arg(errorText(sent)), error);
    if (const int drained = s.drain(true, endTime); drained < 0)
        return s.fail(QStringLiteral("cannot write <%1>: %2").arg(s.partialPath, errorText(drained)), error);
    if (const int trailer = ffmpeg().av_write_trailer(s.format); trailer < 0)
        return s.fail(QStringLiteral("cannot finish <%1>: %2").arg(s.partialPath, errorText(trailer)), error);
    // Closed here rather than by release(), which ignores the result: a failure while the last
    // data is written out must not pass for a complete movie.
    if (ffmpeg().avio_closep(&s.format->pb) < 0)
        return s.fail(QStringLiteral("cannot finish <%1>").arg(s.partialPath), error);
    s.release();
    // Into place without replacing anything that is there.
    if (QFile::exists(s.path) || !QFile::rename(s.partialPath, s.path))
        return s.fail(QStringLiteral("cannot move <%1> to <%2>").arg(s.partialPath, s.path), error);
    // Nothing is left under that name, so a later fail() has no file to remove.
    s.partialPath.clear();
    s.status = Status::Completed;
    return true;
}

void MovieWriter::cancelWriting()
{
    State& s = *m_state;
    if (s.status != Status::Writing)
        return;
    // Closes the file before it is deleted.
    s.release();
    QFile::remove(s.partialPath);
    s.status = Status::Cancelled;
}

MovieWriter::Status MovieWriter::status() const
{
    return m_state->status;
}

QString MovieWriter::error() const
{
    return m_state->error;
}

int MovieWriter::framesWritten() const
{
    return m_state->frames;
}

// The even size actually encoded, which may be one pixel larger per side than the one asked for.
QSize MovieWriter::size() const
{
    return m_state->size;
}

} // namespace platform::media
