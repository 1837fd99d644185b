// libFuzzer entry: every input is written as a registry text file and imported into a private
// store. Import must never crash or hang, whatever the bytes.
#include "fuzz/ScratchFolder.h"
#include "registry/clsRegistryAccess.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    UseScratchFolder();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::string file = std::string(std::getenv("XDG_DATA_HOME")) + "/in.reg";
    if (FILE* f = std::fopen(file.c_str(), "wb")) {
        std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
    clsRegistryAccess reg;
    reg.ImportFromReg(file);
    return 0;
}
