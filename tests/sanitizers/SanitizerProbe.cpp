// A program that gives the sanitizers something to report, one finding per mode:
//   leak               loses a heap block
//   past-the-end       reads one byte past a heap block
//   thread-local LIB   ends holding LIB's thread-local block 16 bytes into a page (exit 3 when the
//                      block could not be put there)
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>

namespace {

constexpr std::uintptr_t PageBytes = 4096;
// Where glibc 2.19 kept a dynamic thread-local block: just past a header at a page's start.
constexpr std::uintptr_t HeaderBytes = 16;
// What the block library holds, and so what glibc asks malloc for.
constexpr std::size_t BlockBytes = 4 * sizeof(std::uintptr_t);

int Leak() {
    void* volatile lost = std::malloc(64);
    lost = nullptr;
    return lost == nullptr ? 0 : 1;
}

int PastTheEnd() {
    char* const block = new char[16]();
    // Through a volatile pointer, so neither the compiler nor the object-size check sees the
    // block's end: the read is AddressSanitizer's to find.
    const char* volatile past = block + 16;
    const char byte = *past;
    delete[] block;
    return byte;
}

int ThreadLocal(const char* library) {
    void* handle = dlopen(library, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        std::fprintf(stderr, "sanitizer_probe: %s\n", dlerror());
        return 2;
    }
    using BlockFn = std::uintptr_t* (*)();
    const auto block = reinterpret_cast<BlockFn>(dlsym(handle, "ThreadLocalBlock"));
    if (block == nullptr) {
        std::fprintf(stderr, "sanitizer_probe: %s has no ThreadLocalBlock\n", library);
        return 2;
    }
    // AddressSanitizer hands out blocks of one size one after the other, each a fixed step past
    // the last; the step is learnt from the last blocks, and blocks are taken until the next one
    // falls just past a page's header. A freed block waits in quarantine, so none comes back.
    std::uintptr_t last = 0;
    std::uintptr_t lastStep = 0;
    for (int n = 0; n < 100000; ++n) {
        const auto next = reinterpret_cast<std::uintptr_t>(std::malloc(BlockBytes));
        std::free(reinterpret_cast<void*>(next));
        const std::uintptr_t step = next - last;
        if (step == lastStep && (next + step) % PageBytes == HeaderBytes) {
            break;
        }
        last = next;
        lastStep = step;
    }
    // The thread's first use: glibc takes the block from malloc now.
    const auto at = reinterpret_cast<std::uintptr_t>(block());
    if (at % PageBytes != HeaderBytes) {
        std::fprintf(stderr, "sanitizer_probe: the block landed %ju bytes into its page\n",
                     static_cast<std::uintmax_t>(at % PageBytes));
        return 3;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], "leak") == 0) {
        return Leak();
    }
    if (argc == 2 && std::strcmp(argv[1], "past-the-end") == 0) {
        return PastTheEnd();
    }
    if (argc == 3 && std::strcmp(argv[1], "thread-local") == 0) {
        return ThreadLocal(argv[2]);
    }
    std::fprintf(stderr, "usage: sanitizer_probe leak | past-the-end | thread-local LIBRARY\n");
    return 2;
}
