/*
 * Wraps the dynamic loader for LazyLibrary: one function opens a library and words the failure,
 * the other finds its symbols.
 */
#include "platform/media/LibraryLoading.h"

#include <dlfcn.h>

namespace platform::media {

void* openLibraryFile(const QByteArray& fileName, QString* error)
{
    // RTLD_NOW makes unresolved symbols fail here, where the failure can be reported, not at a
    // later call.
    void* handle = ::dlopen(fileName.constData(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* reason = ::dlerror();
        *error = QStringLiteral("the library %1 could not be loaded (%2)")
                     .arg(QString::fromUtf8(fileName), reason ? QString::fromLocal8Bit(reason) : QStringLiteral("not found"));
    }
    return handle;
}

void* lookUpLibraryFunction(void* handle, const char* name)
{
    return ::dlsym(handle, name);
}

} // namespace platform::media
