// Libraries of the media engines opened on first use rather than by the program's loader,
// each with a table of the functions called: a launch maps none of them before it needs
// them, and a missing or unusable one is an error of the feature that needs it.
#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <mutex>
#include <utility>

namespace platform::media {

// One library opened once by its file name (usually its soname), on whichever thread asks
// first. `Functions` is the table of pointers the program calls.
template <typename Functions>
class LazyLibrary {
public:
    using Lookup = void* (*)(void* handle, const char* name);
    // Fills the table by name through the lookup; names what it did not find.
    using Resolver = void (*)(Lookup lookup, void* handle, Functions& table, QStringList& missing);

    LazyLibrary(QByteArray fileName, Resolver resolve)
        : m_defaultFileName(fileName)
        , m_fileName(std::move(fileName))
        , m_resolve(resolve)
    {
    }

    // Whether the library and every function of the table were found; the first failure
    // is answered again without retrying, with its reason in error().
    bool load()
    {
        std::lock_guard lock(m_mutex);
        if (!m_tried) {
            m_tried = true;
            m_loaded = open();
        }
        return m_loaded;
    }
    QString error() const
    {
        std::lock_guard lock(m_mutex);
        return m_error;
    }
    // Only after load() answered true.
    const Functions& functions() const { return m_functions; }

    // Tests: the file opened from now on instead of the library's own (and whether it
    // loads is asked again); an empty name restores the library's own. The functions of
    // a library loaded before stay: work already running may still call them.
    void setFileNameForTesting(const QString& fileName)
    {
        std::lock_guard lock(m_mutex);
        m_fileName = fileName.isEmpty() ? m_defaultFileName : fileName.toLocal8Bit();
        m_tried = m_loaded = false;
        m_error.clear();
    }

private:
    bool open();

    const QByteArray m_defaultFileName;
    QByteArray m_fileName;
    Resolver m_resolve;
    mutable std::mutex m_mutex;
    bool m_tried = false;
    bool m_loaded = false;
    QString m_error;
    bool m_haveFunctions = false;
    Functions m_functions;
};

// Opens the file (never closed: threads of the engine use it to the end); null and the
// reason when it cannot be.
void* openLibraryFile(const QByteArray& fileName, QString* error);
void* lookUpLibraryFunction(void* handle, const char* name);

template <typename Functions>
bool LazyLibrary<Functions>::open()
{
    void* handle = openLibraryFile(m_fileName, &m_error);
    if (!handle)
        return false;
    Functions found;
    QStringList missing;
    m_resolve(&lookUpLibraryFunction, handle, found, missing);
    if (!missing.isEmpty()) {
        // Another library of that name, or a version without what is called: nothing of it
        // is used.
        // Named by the first function missing: a library of another kind lacks them all.
        m_error = missing.size() == 1
            ? QStringLiteral("the library %1 lacks %2").arg(QString::fromUtf8(m_fileName), missing.front())
            : QStringLiteral("the library %1 lacks %2 and %3 other functions").arg(QString::fromUtf8(m_fileName), missing.front()).arg(missing.size() - 1);
        return false;
    }
    // Written once: threads already calling the functions read the table without the lock
    // (a later load of the same library after a test's finds the same functions).
    if (!m_haveFunctions) {
        m_functions = found;
        m_haveFunctions = true;
    }
    return true;
}

} // namespace platform::media

// A member per function of a table, and the step of a resolver that fills it by name.
#define PELLIS_LIBRARY_MEMBER(name) decltype(&::name) name = nullptr;
#define PELLIS_LIBRARY_RESOLVE(name) \
    table.name = reinterpret_cast<decltype(table.name)>(lookup(handle, #name)); \
    if (!table.name) \
        missing.append(QStringLiteral(#name));
