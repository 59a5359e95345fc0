// A library load that the test holds: while it lasts the system loader holds its locks, as
// while a large library loads on another thread (the movie engine's at launch). The library
// (tests/common/HeldLoadingLibrary.cpp) says on descriptor 201 that its load has begun and
// waits for a byte on descriptor 200.
#pragma once

#include <thread>

#include <dlfcn.h>
#include <unistd.h>

class HeldLoading {
public:
    HeldLoading()
    {
        m_ready = ::pipe(m_go) == 0 && ::pipe(m_begun) == 0 && ::dup2(m_go[0], 200) == 200 && ::dup2(m_begun[1], 201) == 201;
    }
    HeldLoading(const HeldLoading&) = delete;
    HeldLoading& operator=(const HeldLoading&) = delete;
    ~HeldLoading()
    {
        letGo();
        if (m_library)
            ::dlclose(m_library);
        for (int fd : {m_go[0], m_go[1], m_begun[0], m_begun[1], 200, 201})
            if (fd >= 0)
                ::close(fd);
    }

    // The pipes are in place.
    bool ready() const { return m_ready; }

    // Starts loading the library on a thread of its own (no thread can be made while the
    // load is held: make the test's threads first) and returns once the loader holds its
    // locks.
    bool begin(const char* library)
    {
        m_loading = std::thread([this, library] { m_library = ::dlopen(library, RTLD_NOW | RTLD_LOCAL); });
        char byte = 0;
        return ::read(m_begun[0], &byte, 1) == 1;
    }

    // Lets the load end and waits for it; false when the byte could not be sent.
    bool letGo()
    {
        if (!m_loading.joinable())
            return true;
        const char byte = 1;
        const bool sent = ::write(m_go[1], &byte, 1) == 1;
        if (sent)
            m_loading.join();
        else
            m_loading.detach(); // it waits for good: the test fails, and ends
        return sent;
    }

    // The library loaded, null when it failed (`dlerror` says why).
    void* library() const { return m_library; }

private:
    int m_go[2] = {-1, -1};
    int m_begun[2] = {-1, -1};
    bool m_ready = false;
    std::thread m_loading;
    void* m_library = nullptr;
};
