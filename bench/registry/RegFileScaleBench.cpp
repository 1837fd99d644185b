// Prints how REGEDIT4 import and export grow with the size of a key: one key with 10,000 and
// with 40,000 subkeys (one text value each), and one with 10,000 subkeys of five values each.
// Each tree is imported from a file in the export's own format, exported again and compared
// byte for byte, each run in a fresh store. The cases run side by side in rounds (a warm-up,
// then each round in turn order, see bench::Rounds), and the 40k/10k ratios of their medians
// show whether the work grows linearly (4.0) or faster. Wall time and the process's processor
// time are both printed: on a shared, loaded machine the processor time is the steadier figure.
// Runs in private data folders; not a test.
//
// Usage: regfile_scale_bench [--rounds N]   (N >= 3, default 3)
#include "bench/support/Rounds.h"
#include "platform/registry/RegistryService.h"
#include "registry/clsRegistryAccess.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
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
constexpr const char* Small = "10000 subkeys x 1 value";
constexpr const char* Large = "40000 subkeys x 1 value";
constexpr const char* Wide = "10000 subkeys x 5 values";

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

// One import and export of the tree in a fresh store below `folder`, which is removed after.
// `identical` turns false when the round trip does not give the file back byte for byte.
bench::Sample RunOne(const std::string& folder, int subkeys, bool fiveValues, bool& identical) {
    std::filesystem::create_directories(folder);
    setenv("XDG_DATA_HOME", folder.c_str(), 1);
    platform::reg::CloseStore();
    const std::string in = folder + "/in.reg";
    const std::string out = folder + "/out.reg";
    const std::string text = MakeFile(subkeys, fiveValues);
    std::ofstream(in, std::ios::binary) << text;

    clsRegistryAccess reg;
    auto start = Clock::now();
    double cpu = ProcessorSeconds();
    const int imported = reg.ImportFromReg(in);
    const double importSeconds = SecondsSince(start);
    const double importCpu = ProcessorSeconds() - cpu;
    start = Clock::now();
    cpu = ProcessorSeconds();
    const int exported = reg.ExportToReg(ScaleKey, out);
    const double exportSeconds = SecondsSince(start);
    const double exportCpu = ProcessorSeconds() - cpu;
    const bool ok = imported == 1 && exported == 1 && ReadAll(out) == text;
    identical = identical && ok;
    platform::reg::CloseStore();
    std::filesystem::remove_all(folder);

    bench::Sample s;
    s.Add("import", importSeconds, 3, "s").Add("import cpu", importCpu, 3, "s");
    s.Add("export", exportSeconds, 3, "s").Add("export cpu", exportCpu, 3, "s");
    s.remark = ok ? "round trip identical" : "round trip DIFFERS";
    return s;
}

} // namespace

int main(int argc, char** argv) {
    int rounds = bench::Rounds::MinimumRounds;
    for (int i = 1; i < argc; ++i) {
        if (!bench::Rounds::TakeOption(argc, argv, i, rounds)) {
            std::fprintf(stderr, "usage: regfile_scale_bench [--rounds N]   (N >= %d)\n",
                         bench::Rounds::MinimumRounds);
            return 2;
        }
    }
    char pattern[] = "/tmp/ulvo-regscale-XXXXXX";
    const char* base = mkdtemp(pattern);
    if (base == nullptr) {
        std::perror("mkdtemp");
        return 2;
    }
    const std::string root = base;
    bool identical = true;
    int runs = 0;
    auto Case = [&](int subkeys, bool fiveValues) {
        return [&, subkeys, fiveValues] {
            return RunOne(root + "/run" + std::to_string(++runs), subkeys, fiveValues, identical);
        };
    };
    try {
        bench::Rounds cases(rounds);
        cases.Add(Small, Case(10000, false));
        cases.Add(Large, Case(40000, false));
        cases.Add(Wide, Case(10000, true));
        std::printf("regfile_scale_bench: REGEDIT4 import then export of one key's subkeys, "
                    "seconds wall and processor\n");
        cases.Run();
        auto Ratio = [&cases](const char* figure) {
            return cases.Median(Large, figure) / cases.Median(Small, figure);
        };
        std::printf("ratio 40k/10k of the medians: import %.2f (cpu %.2f), export %.2f (cpu %.2f) "
                    "(linear: 4.0)\n",
                    Ratio("import"), Ratio("import cpu"), Ratio("export"), Ratio("export cpu"));
    } catch (const std::exception& e) {
        std::printf("regfile_scale_bench: FAILED: %s\n", e.what());
        std::filesystem::remove_all(root);
        return 1;
    }
    std::filesystem::remove_all(root);
    return identical ? 0 : 1;
}
