// libFuzzer entry: every input is written as a registry text file and imported into a private
// store. Import must never crash or hang, whatever the bytes.
#include "registry/clsRegistryAccess.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    static char folder[] = "/tmp/ulvo-fuzz-XXXXXX";
    if (mkdtemp(folder) == nullptr) {
        std::abort();
    }
    setenv("XDG_DATA_HOME", folder, 1);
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
