#include "platform/media/MpvLibrary.h"

#ifndef PELLIS_MPV_SONAME
#define PELLIS_MPV_SONAME "libmpv.so.2"
#endif

namespace platform::media {

namespace {

void resolveMpv(MpvFunctions& table, void* (*lookup)(void*, const char*), void* handle, QStringList& missing)
{
    PELLIS_MPV_FUNCTIONS(PELLIS_LIBRARY_RESOLVE)
}

} // namespace

LazyLibrary<MpvFunctions>& mpvLibrary()
{
    static LazyLibrary<MpvFunctions> library(PELLIS_MPV_SONAME, &resolveMpv);
    return library;
}

} // namespace platform::media
