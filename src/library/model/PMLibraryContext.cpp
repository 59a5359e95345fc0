#include "library/model/PMLibraryContext.h"

#include <atomic>

namespace {

// Read by sorts and searches on workers too.
std::atomic<PMLibraryContext*> handedIn {nullptr};

} // namespace

PMLibraryContext& PMLibraryContext::library()
{
    static PMLibraryContext none;
    PMLibraryContext* library = handedIn.load(std::memory_order_acquire);
    return library ? *library : none;
}

void PMLibraryContext::handIn(PMLibraryContext* library)
{
    handedIn.store(library, std::memory_order_release);
}
