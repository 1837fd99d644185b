// The libFuzzer program of one harness, chosen at build time by ULVO_FUZZ_TARGET. A broken
// invariant is printed and ends the run as a crash, so libFuzzer keeps the input.
#include "fuzz/Harnesses.h"
#include "fuzz/ScratchFolder.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

Harness chosen = nullptr;

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    for (const HarnessEntry& entry : Harnesses) {
        if (std::strcmp(entry.target, ULVO_FUZZ_TARGET) == 0) {
            chosen = entry.check;
        }
    }
    if (chosen == nullptr) {
        std::fprintf(stderr, "no harness for %s\n", ULVO_FUZZ_TARGET);
        std::abort();
    }
    // The link looks for its timer's class registration in the registry store.
    UseScratchFolder();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string broken = chosen(data, size);
    if (!broken.empty()) {
        std::fprintf(stderr, "%s: invariant broken: %s\n", ULVO_FUZZ_TARGET, broken.c_str());
        std::abort();
    }
    return 0;
}
