// The demuxing and codec libraries, opened on first use (a movie's file read, a picture
// made, a movie written): at a launch that happens on workers after the window is up, not in
// the program's loader before it. libavutil and libswscale are linked as usual (small, and
// they bring nothing else).
#pragma once

#include "platform/media/LibraryLoading.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace platform::media {

// Every function of libavformat and libavcodec the program calls (found through
// libavformat, which links libavcodec).
#define PELLIS_FFMPEG_FUNCTIONS(X) \
    X(av_find_best_stream) \
    X(av_interleaved_write_frame) \
    X(av_packet_alloc) \
    X(av_packet_free) \
    X(av_packet_move_ref) \
    X(av_packet_rescale_ts) \
    X(av_packet_unref) \
    X(av_read_frame) \
    X(av_seek_frame) \
    X(av_stream_get_side_data) \
    X(av_write_trailer) \
    X(avcodec_alloc_context3) \
    X(avcodec_find_decoder) \
    X(avcodec_find_encoder) \
    X(avcodec_find_encoder_by_name) \
    X(avcodec_flush_buffers) \
    X(avcodec_free_context) \
    X(avcodec_get_name) \
    X(avcodec_open2) \
    X(avcodec_parameters_from_context) \
    X(avcodec_parameters_to_context) \
    X(avcodec_receive_frame) \
    X(avcodec_receive_packet) \
    X(avcodec_send_frame) \
    X(avcodec_send_packet) \
    X(avformat_alloc_context) \
    X(avformat_alloc_output_context2) \
    X(avformat_close_input) \
    X(avformat_find_stream_info) \
    X(avformat_free_context) \
    X(avformat_index_get_entry) \
    X(avformat_index_get_entry_from_timestamp) \
    X(avformat_new_stream) \
    X(avformat_open_input) \
    X(avformat_seek_file) \
    X(avformat_write_header) \
    X(avio_closep) \
    X(avio_open) \
    X(avio_open2)

struct FFmpegFunctions {
    PELLIS_FFMPEG_FUNCTIONS(PELLIS_LIBRARY_MEMBER)
};

// The libraries: every way into them (opening a file, starting a movie's writing) asks
// load() first, error() says why they are unusable.
LazyLibrary<FFmpegFunctions>& ffmpegLibrary();
// Their functions: only once ffmpegLibrary().load() answered true.
inline const FFmpegFunctions& ffmpeg() { return ffmpegLibrary().functions(); }

} // namespace platform::media
