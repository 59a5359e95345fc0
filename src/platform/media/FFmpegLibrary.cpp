#include "platform/media/FFmpegLibrary.h"

#ifndef PELLIS_AVFORMAT_SONAME
#define PELLIS_AVFORMAT_SONAME "libavformat.so.59"
#endif

namespace platform::media {

namespace {

void resolveFFmpeg(FFmpegFunctions& table, void* (*lookup)(void*, const char*), void* handle, QStringList& missing)
{
    PELLIS_FFMPEG_FUNCTIONS(PELLIS_LIBRARY_RESOLVE)
}

} // namespace

LazyLibrary<FFmpegFunctions>& ffmpegLibrary()
{
    static LazyLibrary<FFmpegFunctions> library(PELLIS_AVFORMAT_SONAME, &resolveFFmpeg);
    return library;
}

} // namespace platform::media
