/*
 * Holds the program's single mpv library object, whose table is filled by looking up each listed
 * function by name.
 */
#include "platform/media/MpvLibrary.h"

#ifndef PELLIS_MPV_SONAME
#define PELLIS_MPV_SONAME "libmpv.so.2"
#endif

namespace platform::media {

LazyLibrary<MpvFunctions>& mpvLibrary()
{
    // Constructing it opens nothing; load() does that.
    static LazyLibrary<MpvFunctions> library(PELLIS_MPV_SONAME, [](LazyLibrary<MpvFunctions>::Lookup lookup, void* handle, MpvFunctions& table, QStringList& missing) {
        PELLIS_MPV_FUNCTIONS(PELLIS_LIBRARY_RESOLVE)
    });
    return library;
}

} // namespace platform::media
