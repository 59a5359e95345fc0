#pragma once

#include <atomic>
#include <new>
#include <type_traits>

#include <pthread.h>

namespace platform {

// An object of each thread's own, made on the thread's first use and deleted when the
// thread ends: what a `thread_local` with a destructor is, without its registration. That
// registration takes the system loader's lock on each thread's first use, and so waits for
// any library another thread is loading (the movie engine's take a tenth of a second at
// launch). A thread-specific key needs no such lock.
// Constant-initialized: usable from any static initializer, and never destroyed (the
// objects of threads still running at exit stay, as the process ends).
template <typename T>
class ThreadCache {
public:
    constexpr ThreadCache() = default;
    ThreadCache(const ThreadCache&) = delete;
    ThreadCache& operator=(const ThreadCache&) = delete;

    T& get()
    {
        const pthread_key_t k = key();
        if (void* existing = pthread_getspecific(k))
            return *static_cast<T*>(existing);
        T* made = new T();
        pthread_setspecific(k, made);
        return *made;
    }

private:
    static_assert(std::is_same_v<pthread_key_t, unsigned>);
    static constexpr unsigned kNoKey = ~0u;

    static void destroy(void* object) { delete static_cast<T*>(object); }

    pthread_key_t key()
    {
        unsigned known = m_key.load(std::memory_order_acquire);
        if (known != kNoKey)
            return known;
        pthread_key_t made;
        if (pthread_key_create(&made, &destroy) != 0)
            throw std::bad_alloc(); // the keys a process may have are used up
        if (m_key.compare_exchange_strong(known, made, std::memory_order_acq_rel))
            return made;
        pthread_key_delete(made); // another thread made the key first
        return known;
    }

    std::atomic<unsigned> m_key{kNoKey};
};

} // namespace platform
