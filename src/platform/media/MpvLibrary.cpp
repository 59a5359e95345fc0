#include "platform/media/MpvLibrary.h"

#include <QtCore/QByteArray>

#include <mutex>

#include <dlfcn.h>

#ifndef PELLIS_MPV_SONAME
#define PELLIS_MPV_SONAME "libmpv.so.2"
#endif

namespace platform::media {

namespace {

struct LoadState {
    std::mutex mutex;
    bool tried = false;
    bool loaded = false;
    QString error;
    QByteArray fileName = PELLIS_MPV_SONAME;
    MpvFunctions functions;
};

LoadState& state()
{
    static LoadState s;
    return s;
}

} // namespace

bool loadMpvLibrary()
{
    LoadState& s = state();
    std::lock_guard lock(s.mutex);
    if (s.tried)
        return s.loaded;
    s.tried = true;
    // Never closed: players, their threads and the engine's own threads use it to the end.
    void* handle = ::dlopen(s.fileName.constData(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* reason = ::dlerror();
        s.error = QStringLiteral("the player engine's library %1 could not be loaded (%2)")
                      .arg(QString::fromUtf8(s.fileName), reason ? QString::fromLocal8Bit(reason) : QStringLiteral("not found"));
        return false;
    }
    MpvFunctions found;
    QStringList missing;
#define PELLIS_MPV_RESOLVE(name) \
    found.name = reinterpret_cast<decltype(found.name)>(::dlsym(handle, "mpv_" #name)); \
    if (!found.name) \
        missing.append(QStringLiteral("mpv_" #name));
    PELLIS_MPV_FUNCTIONS(PELLIS_MPV_RESOLVE)
#undef PELLIS_MPV_RESOLVE
    if (!missing.isEmpty()) {
        // Another library of that name, or a version too old: nothing of it is called.
        s.error = QStringLiteral("the player engine's library %1 lacks %2")
                      .arg(QString::fromUtf8(s.fileName), missing.join(QStringLiteral(", ")));
        return false;
    }
    s.functions = found;
    s.loaded = true;
    return true;
}

QString mpvLibraryError()
{
    LoadState& s = state();
    std::lock_guard lock(s.mutex);
    return s.error;
}

const MpvFunctions& libmpv()
{
    return state().functions;
}

void setMpvLibraryForTesting(const QString& fileName)
{
    LoadState& s = state();
    std::lock_guard lock(s.mutex);
    s.fileName = fileName.isEmpty() ? QByteArray(PELLIS_MPV_SONAME) : fileName.toLocal8Bit();
    s.tried = s.loaded = false;
    s.error.clear();
    // The functions of a library loaded before stay: a player let go may still be ending
    // on another thread.
}

} // namespace platform::media
