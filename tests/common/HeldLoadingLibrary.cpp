// A library whose loading lasts until a test lets it go, to stand for a large library being
// loaded on another thread. The system loader holds its locks while it relocates a library
// (no thread can be made meanwhile), and the resolver of an indirect function is called
// during relocation: this one says that loading has begun (a byte to descriptor 201) and
// waits for a byte on descriptor 200. Only system calls of its own: none of the library's
// references are relocated yet.
#include <sys/syscall.h>

namespace {

long rawSystemCall(long number, long first, long second, long third)
{
#if defined(__x86_64__)
    long result;
    __asm__ volatile("syscall" : "=a"(result) : "a"(number), "D"(first), "S"(second), "d"(third) : "rcx", "r11", "memory");
    return result;
#else
    (void)number, (void)first, (void)second, (void)third;
    return -1;
#endif
}

int held()
{
    return 1;
}

} // namespace

extern "C" {

using HeldFunction = int (*)();

__attribute__((used)) HeldFunction resolveHeldLoading()
{
    char byte = 1;
    rawSystemCall(SYS_write, 201, reinterpret_cast<long>(&byte), 1);
    rawSystemCall(SYS_read, 200, reinterpret_cast<long>(&byte), 1);
    return held;
}

__attribute__((visibility("hidden"), ifunc("resolveHeldLoading"))) int pellisHeldLoading();

// A reference made at load time, so that the resolver runs then.
__attribute__((used, visibility("default"))) HeldFunction pellisHeldLoadingReference = pellisHeldLoading;
}
