// An allocator for large tables that one thread sizes and fills an entry after another:
// the pages of a new table are first written by the workers, together, before the table
// is handed out. (A page written for the first time costs the thread that writes it its
// fault; a table of a hundred thousand entries made on the main thread would otherwise
// cost that thread thousands of faults in a row.) A table under a megabyte is handed out
// as the standard allocator gives it.
#pragma once

#include <cstddef>
#include <memory>
#include <type_traits>

namespace platform {

// Writes a byte of every page of a new block, nothing in it constructed yet, on the workers
// and the calling thread; a block under a megabyte is left as it is.
void touchNewPagesOnWorkers(void* block, std::size_t bytes);

// Makes room for count entries in a vector of any allocator: when that takes a new block,
// its pages past the entries already there are first written by the workers.
template <class Vector>
void reserveTouchedOnWorkers(Vector& values, std::size_t count)
{
    if (count <= values.capacity())
        return;
    values.reserve(count);
    touchNewPagesOnWorkers(values.data() + values.size(), (count - values.size()) * sizeof(typename Vector::value_type));
}

template <class T>
class WorkerTouchedAllocator : public std::allocator<T> {
public:
    using value_type = T;

    WorkerTouchedAllocator() noexcept = default;
    template <class U>
    WorkerTouchedAllocator(const WorkerTouchedAllocator<U>&) noexcept
    {
    }

    T* allocate(std::size_t count)
    {
        T* block = std::allocator<T>::allocate(count);
        touchNewPagesOnWorkers(block, count * sizeof(T));
        return block;
    }
};

static_assert(std::is_same_v<std::allocator_traits<WorkerTouchedAllocator<int>>::rebind_alloc<char>, WorkerTouchedAllocator<char>>,
              "a rebound allocator still touches its blocks' pages on the workers");

template <class T, class U>
bool operator==(const WorkerTouchedAllocator<T>&, const WorkerTouchedAllocator<U>&) noexcept
{
    return true;
}

} // namespace platform
