/*
 * Recognizes an animated PNG by walking its chunk headers, and turns an animated image into a list
 * of pictures with delays through FFmpeg. The decoding loop asks the decoder for a frame first and
 * reads another packet only when the decoder wants input; each frame is converted to a QImage and
 * paired with the duration that its packet carried. One flag, ok, carries failure from any stage
 * to a common release of the FFmpeg objects at the end. The timeout object is shared with the
 * format context, so it has to live until that context is closed.
 */
#include "platform/media/AnimationFrames.h"
#include "platform/media/FFmpegLibrary.h"
#include "platform/FileStatus.h"
#include "platform/ImageReading.h"
#include "platform/media/AssetFile.h"

#include <QtCore/QFile>
#include <QtCore/QHash>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

namespace platform::media {

bool isAnimatedPNGFile(const QString& path)
{
    QFile file;
    if (!openForReading(file, path))
        return false;
    static const char signature[8] = {char(0x89), 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    // A file shorter than eight bytes fails here too, because the shorter array does not compare
    // equal.
    if (file.read(8) != QByteArray(signature, 8))
        return false;
    // Walk the chunks up to the first image data; a bounded number of them.
    for (int i = 0; i < 64; ++i) {
        const QByteArray header = file.read(8);
        if (header.size() != 8)
            return false;
        // The length is big-endian and counts the chunk's data alone: the bytes 00 00 00 0D give
        // 13.
        const quint32 length = (quint32(uchar(header[0])) << 24) | (quint32(uchar(header[1])) << 16) | (quint32(uchar(header[2])) << 8) | quint32(uchar(header[3]));
        const QByteArray type = header.mid(4, 4);
        if (type == "acTL")
            return true;
        if (type == "IDAT" || length > 0x7fffffffu)
            return false;
        // The extra 4 passes over the checksum after the data, so a 13-byte chunk is left by
        // moving on 17 bytes. Should the position land past the end, the next header comes back
        // short and ends the walk.
        if (!file.seek(file.pos() + qint64(length) + 4))
            return false;
    }
    return false;
}

// The error pointer is written without a test and must not be null. A false result can leave
// frames in the vector that were decoded before the failure.
bool decodeAnimationFrames(const QString& path, int maximumFrameCount, qint64 maximumDecodedBytes, std::vector<AnimationFrameRecord>* frames, QString* error)
{
    InterruptState interrupt;
    interrupt.arm(Asset::kOpenTimeoutMs);
    AVFormatContext* format = openFormatContext(path, &interrupt, error);
    if (!format)
        return false;
    const int streamIndex = ffmpeg().av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    const AVCodec* decoder = streamIndex >= 0 ? ffmpeg().avcodec_find_decoder(format->streams[streamIndex]->codecpar->codec_id) : nullptr;
    AVCodecContext* codec = decoder ? ffmpeg().avcodec_alloc_context3(decoder) : nullptr;
    AVPacket* packet = ffmpeg().av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    SwsContext* sws = nullptr;
    // The order of the tests matters: codec is null when there is no video stream or no decoder,
    // and then the stream index, possibly negative, is not used.
    bool ok = codec && packet && frame && ffmpeg().avcodec_parameters_to_context(codec, format->streams[streamIndex]->codecpar) >= 0 && ffmpeg().avcodec_open2(codec, decoder, nullptr) >= 0;
    if (!ok)
        *error = QStringLiteral("cannot decode the frames of <%1>").arg(path);
    // What the stream announces is checked before its first frame is decoded.
    if (ok && qint64(codec->width) * codec->height * 4 > std::min(maximumDecodedBytes, kMaximumDecodedImagePixels * 4)) {
        *error = QStringLiteral("animated image too large: <%1>").arg(path);
        ok = false;
    }
    const AVRational timeBase = ok ? format->streams[streamIndex]->time_base : AVRational{1, 1};
    QHash<int64_t, int64_t> durations;
    qint64 bytes = 0;
    bool eof = false;
    while (ok && !interrupt.expired()) {
        const int received = ffmpeg().avcodec_receive_frame(codec, frame);
        if (received == 0) {
            // Tested before the frame is added, so a limit of 100 accepts 100 frames and fails on
            // the next one. Frames that the caller already had in the vector count as well.
            if (int(frames->size()) >= maximumFrameCount || frame->width <= 0 || frame->height <= 0) {
                *error = QStringLiteral("animated image too large: <%1>").arg(path);
                ok = false;
                break;
            }
            QImage image(frame->width, frame->height, QImage::Format_ARGB32);
            // The sum runs over all frames: pictures of 500 x 500 take 1,000,000 bytes each, so a
            // limit of 10,000,000 is passed by the eleventh.
            bytes += image.sizeInBytes();
            if (image.isNull() || bytes > maximumDecodedBytes) {
                *error = QStringLiteral("animated image too large: <%1>").arg(path);
                ok = false;
                break;
            }
            // Source and target sizes are equal, so only the pixel format changes. The context is
            // reused while size and format stay the same and replaced when a frame differs.
            sws = sws_getCachedContext(sws, frame->width, frame->height, AVPixelFormat(frame->format), frame->width, frame->height, AV_PIX_FMT_BGRA, SWS_POINT, nullptr,
                nullptr, nullptr);
            uint8_t* planes[4] = {image.bits(), nullptr, nullptr, nullptr};
            int strides[4] = {int(image.bytesPerLine()), 0, 0, 0};
            if (!sws || sws_scale(sws, frame->data, frame->linesize, 0, frame->height, planes, strides) <= 0) {
                *error = QStringLiteral("cannot convert the frames of <%1>").arg(path);
                ok = false;
                break;
            }
            const int64_t pts = frame->best_effort_timestamp;
            // The delay is looked up by timestamp, since the decoder may hand out a frame some
            // packets after the one it came from. A duration of 10 in a time base of 1/100 gives
            // 0.1 s; an unknown timestamp gives 0.
            const double delay = double(durations.value(pts, 0)) * av_q2d(timeBase);
            frames->push_back({std::move(image), delay});
            av_frame_unref(frame);
            continue;
        }
        // EAGAIN alone means that the decoder wants more input. Once the input has ended there is
        // none to give, so eof stops the loop then as well.
        if (received == AVERROR_EOF || (received != AVERROR(EAGAIN)) || eof)
            break;
        const int read = ffmpeg().av_read_frame(format, packet);
        if (read < 0) {
            eof = true;
            // The null packet tells the decoder that the input is over, and the following rounds
            // collect the frames it still holds.
            ffmpeg().avcodec_send_packet(codec, nullptr);
            continue;
        }
        if (packet->stream_index == streamIndex) {
            if (packet->pts != AV_NOPTS_VALUE)
                durations.insert(packet->pts, packet->duration);
            ffmpeg().avcodec_send_packet(codec, packet);
        }
        // Packets of other streams come through here too; each one read has to be released before
        // the next read.
        ffmpeg().av_packet_unref(packet);
    }
    if (ok && frames->empty()) {
        *error = QStringLiteral("no frames in <%1>").arg(path);
        ok = false;
    }
    // Reached on success and failure alike once the file was opened; the release functions accept
    // the pointers that are still null.
    sws_freeContext(sws);
    av_frame_free(&frame);
    ffmpeg().av_packet_free(&packet);
    ffmpeg().avcodec_free_context(&codec);
    ffmpeg().avformat_close_input(&format);
    return ok;
}

} // namespace platform::media
