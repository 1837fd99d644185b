// Prints how REGEDIT4 import and export grow with the size of a key: one key with 10,000 and
// with 40,000 subkeys (one text value each), and one with 10,000 subkeys of five values each.
// Each tree is imported from a file in the export's own format, exported again and compared
// byte for byte, each in a fresh store. The 40k/10k ratios show whether the work grows linearly
// (4.0) or faster. Wall time and the process's processor time are both printed: on a shared,
// loaded machine the processor time is the steadier figure. Runs in private data folders; not a
// test.
#include "platform/registry/RegistryService.h"
#include "registry/clsRegistryAccess.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double ProcessorSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

constexpr const char* ScaleKey = "HKEY_CURRENT_USER\\Software\\Scale";

// The file the export writes for this tree, so the round trip can be compared byte for byte:
// text values first, then bytes, then numbers, as the export orders them.
std::string MakeFile(int subkeys, bool fiveValues) {
    std::string text = "REGEDIT4\r\n\r\n[" + std::string(ScaleKey) + "]\r\n\r\n";
    char name[32];
    for (int i = 0; i < subkeys; ++i) {
        std::snprintf(name, sizeof name, "Unit%06d", i);
        text += "[" + std::string(ScaleKey) + "\\" + name + "]\r\n";
        text += "\"Name\"=\"Device " + std::to_string(i) + "\"\r\n";
        if (fiveValues) {
            text += "\"Description\"=\"Field unit " + std::to_string(i % 97) + "\"\r\n";
            text += "\"Serial\"=hex:01,23,45,67,89,AB,CD,EF\r\n";
            text += "\"Baud\"=dword:00004B00\r\n";
            char index[16];
            std::snprintf(index, sizeof index, "%08X", i);
            text += "\"Index\"=dword:" + std::string(index) + "\r\n";
        }
        text += "\r\n";
    }
    return text;
}

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct Figures {
    double importSeconds = 0;
    double exportSeconds = 0;
    double importCpu = 0;
    double exportCpu = 0;
    bool ok = false;
};

Figures RunOne(const std::string& folder, int subkeys, bool fiveValues) {
    std::filesystem::create_directories(folder);
    setenv("XDG_DATA_HOME", folder.c_str(), 1);
    platform::reg::CloseStore();
    const std::string in = folder + "/in.reg";
    const std::string out = folder + "/out.reg";
    const std::string text = MakeFile(subkeys, fiveValues);
    std::ofstream(in, std::ios::binary) << text;

    clsRegistryAccess reg;
    Figures f;
    auto start = Clock::now();
    double cpu = ProcessorSeconds();
    const int imported = reg.ImportFromReg(in);
    f.importSeconds = SecondsSince(start);
    f.importCpu = ProcessorSeconds() - cpu;
    start = Clock::now();
    cpu = ProcessorSeconds();
    const int exported = reg.ExportToReg(ScaleKey, out);
    f.exportSeconds = SecondsSince(start);
    f.exportCpu = ProcessorSeconds() - cpu;
    f.ok = imported == 1 && exported == 1 && ReadAll(out) == text;
    platform::reg::CloseStore();
    std::printf("%6d subkeys x %d value(s): import %7.3f s (cpu %7.3f), export %7.3f s (cpu "
                "%7.3f), round trip %s\n",
                subkeys, fiveValues ? 5 : 1, f.importSeconds, f.importCpu, f.exportSeconds,
                f.exportCpu, f.ok ? "identical" : "DIFFERS");
    std::fflush(stdout);
    return f;
}

} // namespace

int main() {
    char pattern[] = "/tmp/ulvo-regscale-XXXXXX";
    const char* base = mkdtemp(pattern);
    if (base == nullptr) {
        std::perror("mkdtemp");
        return 2;
    }
    const std::string root = base;
    const Figures small = RunOne(root + "/10k", 10000, false);
    const Figures large = RunOne(root + "/40k", 40000, false);
    const Figures wide = RunOne(root + "/10kx5", 10000, true);
    std::printf("ratio 40k/10k: import %.2f (cpu %.2f), export %.2f (cpu %.2f) (linear: 4.0)\n",
                large.importSeconds / small.importSeconds, large.importCpu / small.importCpu,
                large.exportSeconds / small.exportSeconds, large.exportCpu / small.exportCpu);
    std::filesystem::remove_all(root);
    return small.ok && large.ok && wide.ok ? 0 : 1;
}
