// Write round trips of the program's link against the virtual controller running as a process
// of its own, over a pseudo-terminal: how many full blocks a second the link turns round when the
// controller answers at once, what each costs the program in processor time, and how close the
// link comes to the line's own limit at the program's 19200 baud. Exits 1 when a goal is missed.
//
// Usage: link_bench [--blocks N] [--paced-blocks M] [--no-paced]
#include "bench/support/ProcessFigures.h"
#include "bench/support/SimProcess.h"
#include "link/TComm.h"
#include "platform/serial/ComPortMap.h"
#include "tests/support/TempDataHome.h"

#include <QCoreApplication>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>

namespace {

constexpr std::size_t BlockBytes = TComm::MaxFrameData; // 4 address bytes + 247 image bytes
// One write round trip on the line: the command frame (data + length, type, code, checksum),
// the controller's acknowledgement (3) and status answer (5), and the program's acknowledgement
// of that answer (3). The exchange is strictly one after the other, so these add up.
constexpr double BytesPerRoundTrip = (BlockBytes + 4) + 3 + 5 + 3;
constexpr double BitsPerByte = 10; // start bit, 8 data bits, stop bit

struct Options {
    int blocks = 20000;
    int pacedBlocks = 100;
    bool paced = true;
};

Options Parse(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--blocks" && i + 1 < argc) {
            o.blocks = std::atoi(argv[++i]);
        } else if (a == "--paced-blocks" && i + 1 < argc) {
            o.pacedBlocks = std::atoi(argv[++i]);
        } else if (a == "--no-paced") {
            o.paced = false;
        } else {
            std::fprintf(stderr,
                         "usage: link_bench [--blocks N] [--paced-blocks M] [--no-paced]\n");
            std::exit(2);
        }
    }
    return o;
}

std::vector<std::uint8_t> Block(int i) {
    // Addresses walk through the upper flash, clear of the gap below 0x10000.
    const std::uint32_t address = 0x10000 + static_cast<std::uint32_t>(i % 1000) * 247;
    std::vector<std::uint8_t> block(BlockBytes);
    for (int k = 0; k < 4; ++k) {
        block[static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(address >> (8 * k));
    }
    for (std::size_t k = 4; k < BlockBytes; ++k) {
        block[k] = static_cast<std::uint8_t>(k * 7 + static_cast<std::size_t>(i));
    }
    return block;
}

struct Run {
    double seconds = 0;
    bench::CpuTime cpu;
    std::string simOutput;
    double simCpu = 0;
};

// Prepare and erase (untimed), `warmUp` writes (untimed), then `blocks` timed writes.
Run WriteBlocks(const std::string& simExe, unsigned baud, int warmUp, int blocks) {
    bench::SimProcess sim(simExe,
                          {"--port", "COM1", "--baud", std::to_string(baud), "--erase-ms", "0"});
    std::printf("  %s\n", sim.Banner().c_str());
    Run run;
    {
        TComm link;
        link.setBaudRate(19200);
        link.setPort(1);
        link.OpenPort();
        if (!link.PrepareDownload() || !link.EraseFirmware()) {
            throw std::runtime_error("prepare or erase failed");
        }
        std::vector<std::vector<std::uint8_t>> data;
        for (int i = 0; i < 1000; ++i) {
            data.push_back(Block(i));
        }
        for (int i = 0; i < warmUp; ++i) {
            if (!link.WriteFirmware(BlockBytes, data[static_cast<std::size_t>(i % 1000)])) {
                throw std::runtime_error("warm-up write " + std::to_string(i) + " failed");
            }
        }
        const bench::CpuTime cpu0 = bench::ProcessCpu();
        const auto t0 = std::chrono::steady_clock::now();
        for (int i = 0; i < blocks; ++i) {
            if (!link.WriteFirmware(BlockBytes, data[static_cast<std::size_t>(i % 1000)])) {
                throw std::runtime_error("write " + std::to_string(i) + " failed");
            }
        }
        run.seconds = bench::Seconds(std::chrono::steady_clock::now() - t0);
        run.cpu = bench::ProcessCpu() - cpu0;
        link.ClosePort();
    }
    run.simOutput = sim.Finish(true, std::chrono::seconds(10));
    run.simCpu = sim.CpuSeconds();
    return run;
}

void PrintSim(const Run& r) {
    std::printf("  controller: %s", r.simOutput.c_str());
    std::printf("  controller process CPU over the whole run: %.3f s\n", r.simCpu);
}

const char* Verdict(bool ok) {
    return ok ? "MET" : "MISSED";
}

} // namespace

int main(int argc, char** argv) {
    const Options options = Parse(argc, argv);
    TempDataHome home;
    // The machine's own serial devices are never looked at, let alone numbered.
    platform::ComPortMap::setAutoNumbering(false);
    QCoreApplication app(argc, argv);
    const std::string simExe = QCoreApplication::applicationDirPath().toStdString() + "/ulvo-sim";
    bool allMet = true;

    try {
        std::printf(
            "link_bench: WriteFirmware round trips, %zu-byte blocks, ulvo-sim as a separate "
            "process on a pseudo-terminal\n\n",
            BlockBytes);
        std::printf("[unpaced] ulvo-sim --baud 0, %d timed blocks after 200 warm-up blocks\n",
                    options.blocks);
        const Run u = WriteBlocks(simExe, 0, 200, options.blocks);
        const double rate = options.blocks / u.seconds;
        const double cpuPer1000 = u.cpu.Total() / options.blocks * 1000;
        const bool rateOk = rate >= 5000;
        const bool cpuOk = cpuPer1000 < 0.2;
        allMet = allMet && rateOk && cpuOk;
        std::printf("  elapsed: %.3f s for %d round trips\n", u.seconds, options.blocks);
        std::printf("  round trips per second: %.0f /s        (goal >= 5000 /s: %s)\n", rate,
                    Verdict(rateOk));
        std::printf("  mean round trip: %.1f us\n", u.seconds / options.blocks * 1e6);
        std::printf("  program CPU per 1000 blocks: %.4f s (user %.4f s, system %.4f s)  "
                    "(goal < 0.2 s: %s)\n",
                    cpuPer1000, u.cpu.user / options.blocks * 1000,
                    u.cpu.system / options.blocks * 1000, Verdict(cpuOk));
        std::printf("  program CPU / elapsed: %.2f\n", u.cpu.Total() / u.seconds);
        PrintSim(u);

        if (options.paced) {
            std::printf("\n[paced] ulvo-sim --baud 19200, prepare + erase (0 ms) first, %d timed "
                        "blocks\n",
                        options.pacedBlocks);
            const Run p = WriteBlocks(simExe, 19200, 0, options.pacedBlocks);
            const double bound = options.pacedBlocks * BytesPerRoundTrip * BitsPerByte / 19200.0;
            const double ratio = p.seconds / bound;
            const bool ratioOk = ratio <= 1.01;
            allMet = allMet && ratioOk;
            std::printf("  elapsed: %.4f s for %d round trips (%.2f ms each)\n", p.seconds,
                        options.pacedBlocks, p.seconds / options.pacedBlocks * 1000);
            std::printf("  line-time bound: %.4f s (%d x %.0f bytes x %.0f bits / 19200 baud; "
                        "%.3f ms each)\n",
                        bound, options.pacedBlocks, BytesPerRoundTrip, BitsPerByte,
                        bound / options.pacedBlocks * 1000);
            std::printf("  elapsed / bound: %.4f                 (goal <= 1.01: %s)\n", ratio,
                        Verdict(ratioOk));
            std::printf("  program CPU: %.4f s = %.4f s per 1000 blocks, %.4f of elapsed\n",
                        p.cpu.Total(), p.cpu.Total() / options.pacedBlocks * 1000,
                        p.cpu.Total() / p.seconds);
            PrintSim(p);
        }
    } catch (const std::exception& e) {
        std::printf("link_bench: FAILED: %s\n", e.what());
        return 1;
    }
    std::printf("\nall goals %s\n", allMet ? "met" : "NOT met");
    return allMet ? 0 : 1;
}
