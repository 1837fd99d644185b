// Four words of thread-local storage: glibc gives a library loaded with dlopen a block of its own
// for them, taken from malloc at a thread's first use.
#include <cstdint>

namespace {
thread_local std::uintptr_t block[4];
} // namespace

extern "C" __attribute__((visibility("default"))) std::uintptr_t* ThreadLocalBlock() {
    return block;
}
