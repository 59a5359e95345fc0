// An allocator for vectors of plain numbers that are written in parts, on several threads:
// growing such a vector leaves its new elements unwritten, so that the first thread to
// write a page of it is the one that fills it, not the thread that sized it. (A page
// written first costs that thread its fault; a large table sized on the main thread and
// filled on the workers would otherwise be faulted in on the main thread alone.)
#pragma once

#include <memory>
#include <new>
#include <type_traits>
#include <utility>

namespace platform {

template <class T>
class UninitializedAllocator : public std::allocator<T> {
public:
    static_assert(std::is_trivially_default_constructible_v<T>, "elements left unwritten must need no construction");
    using value_type = T;

    UninitializedAllocator() noexcept = default;
    template <class U>
    UninitializedAllocator(const UninitializedAllocator<U>&) noexcept
    {
    }
    template <class U>
    struct rebind {
        using other = UninitializedAllocator<U>;
    };

    // Value-initialization (a vector grown by resize) leaves the element as it is.
    template <class U>
    void construct(U* p) noexcept(std::is_nothrow_default_constructible_v<U>)
    {
        ::new (static_cast<void*>(p)) U;
    }
    template <class U, class... Args>
    void construct(U* p, Args&&... args)
    {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
};

template <class T, class U>
bool operator==(const UninitializedAllocator<T>&, const UninitializedAllocator<U>&) noexcept
{
    return true;
}

} // namespace platform
