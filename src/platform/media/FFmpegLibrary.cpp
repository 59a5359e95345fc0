/*
 * Keeps one shared loader, whose function table is filled from the same list that declares its
 * members.
 */
#include "platform/media/FFmpegLibrary.h"

#ifndef PELLIS_AVFORMAT_SONAME
#define PELLIS_AVFORMAT_SONAME "libavformat.so.59"
#endif

namespace platform::media {

LazyLibrary<FFmpegFunctions>& ffmpegLibrary()
{
    // Constructed on the first call, and only once even if threads race here.
    static LazyLibrary<FFmpegFunctions> library(PELLIS_AVFORMAT_SONAME, [](LazyLibrary<FFmpegFunctions>::Lookup lookup, void* handle, FFmpegFunctions& table, QStringList& missing) {
        PELLIS_FFMPEG_FUNCTIONS(PELLIS_LIBRARY_RESOLVE)
    });
    return library;
}

} // namespace platform::media
