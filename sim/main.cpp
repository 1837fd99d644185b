// ulvo-sim: a virtual controller for UlvoBootLoader on a pseudo-terminal.
#include "sim/VirtualController.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <getopt.h>
#include <iostream>
#include <string>
#include <unistd.h>

namespace {

const char* const Usage = R"(Usage: ulvo-sim [options]
A virtual Ulvo controller: answers the bootloader protocol on a pseudo-terminal and maps it as
a COM name for UlvoBootLoader. Runs until Ctrl+C (or SIGTERM), or --exit-after-complete.

  --port COMn              map the line as COMn (1..16) in
                           ${XDG_DATA_HOME:-~/.local/share}/ulvo/ports
  --force                  take the COM name over even if it maps to a device that exists
  --baud N                 pace both directions at N baud, 10 bits a byte (default 19200;
                           0 = as fast as the line goes)
  --erase-ms N             time the erase takes before it is answered (default 1500)
  --write-ms N             time each block write takes before it is answered (default 0)
  --fault FAULT            inject a fault; may be given more than once (see below)
  --noise P                spoil each reply with probability P (0 to 1) as a noisy line
                           does: a flipped bit in the acknowledgement or the answer, a lost
                           byte, a stray byte, a wrong length byte, the answer repeated as a
                           repeat frame; the summary counts each
  --seed S                 seed for --noise (default 1): the same seed, the same spoils
  --flash-out FILE         write the 524288-byte flash image to FILE on exit
  --exit-after-complete    end once a download-complete has been answered with status 0
  --help                   show this text
  --version                show the program's version

FAULT: <command>[#n][@k|@*]:<action>[=value][,<action>[=value]...]
  command  prepare | erase | write | complete | any | a command code
  #n       only the n-th command of that code (1 = first); default: every one
  @k, @*   only the first k transmissions of it (first send and resends); @* = all;
           default: the first transmission only
  actions  silent[=k]  no acknowledgement, no answer (for the first k transmissions)
           status=s    answer with operation status s (1..17 errors, 18+ unknown)
           repeat      send the answer again as a repeat frame (same sequence)
           badsum      wrong checksum on the answer
           drop[=k]    the answer's last k bytes are lost (default 1)
           len=v       the answer's length byte reads v (try 0, 1, 66)
           noack       answer without acknowledgement
           noanswer    acknowledgement without answer
           code=c      answer with response code c (e.g. 7) instead of operation status
           short       answer with a one-byte body
           vanish      close the line when this command arrives
Examples:
  ulvo-sim --port COM3
  ulvo-sim --port COM3 --baud 0 --erase-ms 0 --exit-after-complete --flash-out flash.bin
  ulvo-sim --port COM3 --fault write#200:status=7 --fault prepare:silent=2
  ulvo-sim --port COM3 --fault write#500:vanish
)";

bool ParseNumber(const char* text, long max, long& out) {
    errno = 0;
    char* end = nullptr;
    const long v = std::strtol(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || v < 0 || v > max) {
        return false;
    }
    out = v;
    return true;
}

bool ParseProbability(const char* text, double& out) {
    errno = 0;
    char* end = nullptr;
    const double v = std::strtod(text, &end);
    if (errno != 0 || end == text || *end != '\0' || !(v >= 0.0 && v <= 1.0)) {
        return false;
    }
    out = v;
    return true;
}

bool ParseSeed(const char* text, std::uint64_t& out) {
    errno = 0;
    char* end = nullptr;
    if (*text < '0' || *text > '9') {
        return false;
    }
    const unsigned long long v = std::strtoull(text, &end, 10);
    if (errno != 0 || *end != '\0') {
        return false;
    }
    out = v;
    return true;
}

int Fail(const std::string& message) {
    std::cerr << "ulvo-sim: " << message << "\n(ulvo-sim --help shows the options)\n";
    return 2;
}

bool WriteFlash(const std::string& path, const std::vector<std::uint8_t>& flash) {
    // Write beside the target and rename, so an interrupted run never leaves half an image.
    const std::string temp = path + ".part";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(flash.data()),
                  static_cast<std::streamsize>(flash.size()));
        if (!out.flush()) {
            std::remove(temp.c_str());
            return false;
        }
    }
    return std::rename(temp.c_str(), path.c_str()) == 0;
}

} // namespace

int main(int argc, char** argv) {
    sim::ControllerOptions options;
    options.recordTraffic = false;
    std::string flashOut;
    enum {
        PortOption = 1,
        ForceOption,
        BaudOption,
        EraseOption,
        WriteOption,
        FaultOption,
        NoiseOption,
        SeedOption,
        FlashOutOption,
        ExitOption,
        HelpOption,
        VersionOption
    };
    const option longOptions[] = {
        {"port", required_argument, nullptr, PortOption},
        {"force", no_argument, nullptr, ForceOption},
        {"baud", required_argument, nullptr, BaudOption},
        {"erase-ms", required_argument, nullptr, EraseOption},
        {"write-ms", required_argument, nullptr, WriteOption},
        {"fault", required_argument, nullptr, FaultOption},
        {"noise", required_argument, nullptr, NoiseOption},
        {"seed", required_argument, nullptr, SeedOption},
        {"flash-out", required_argument, nullptr, FlashOutOption},
        {"exit-after-complete", no_argument, nullptr, ExitOption},
        {"help", no_argument, nullptr, HelpOption},
        {"version", no_argument, nullptr, VersionOption},
        {nullptr, 0, nullptr, 0},
    };
    opterr = 0;
    int c;
    long n = 0;
    while ((c = getopt_long(argc, argv, "", longOptions, nullptr)) != -1) {
        switch (c) {
        case PortOption:
            options.comName = optarg;
            break;
        case ForceOption:
            options.force = true;
            break;
        case BaudOption:
            if (!ParseNumber(optarg, 4'000'000, n)) {
                return Fail(std::string("--baud wants a rate from 0 to 4000000, not \"") + optarg +
                            "\"");
            }
            options.baud = static_cast<unsigned>(n);
            break;
        case EraseOption:
        case WriteOption:
            if (!ParseNumber(optarg, 600'000, n)) {
                return Fail(std::string(c == EraseOption ? "--erase-ms" : "--write-ms") +
                            " wants milliseconds from 0 to 600000, not \"" + optarg + "\"");
            }
            (c == EraseOption ? options.eraseTime : options.blockWriteTime) =
                std::chrono::milliseconds(n);
            break;
        case FaultOption:
            try {
                for (const auto& f : sim::Fault::Parse(optarg)) {
                    options.faults.push_back(f);
                }
            } catch (const std::invalid_argument& e) {
                return Fail(e.what());
            }
            break;
        case NoiseOption:
            if (!ParseProbability(optarg, options.noise)) {
                return Fail(std::string("--noise wants a probability from 0 to 1, not \"") +
                            optarg + "\"");
            }
            break;
        case SeedOption:
            if (!ParseSeed(optarg, options.noiseSeed)) {
                return Fail(std::string("--seed wants a whole number from 0 to ") +
                            std::to_string(ULLONG_MAX) + ", not \"" + optarg + "\"");
            }
            break;
        case FlashOutOption:
            flashOut = optarg;
            break;
        case ExitOption:
            options.stopAfterComplete = true;
            break;
        case HelpOption:
            std::cout << Usage;
            return 0;
        case VersionOption:
            std::cout << "ulvo-sim " ULVO_VERSION "\n";
            return 0;
        default:
            return Fail(std::string("unknown or incomplete option \"") + argv[optind - 1] + "\"");
        }
    }
    if (optind < argc) {
        return Fail(std::string("unexpected argument \"") + argv[optind] + "\"");
    }

    // Signals are taken synchronously below; block them before the controller thread starts
    // so that it inherits the mask and never gets interrupted by them.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    std::unique_ptr<sim::VirtualController> controller;
    try {
        controller = std::make_unique<sim::VirtualController>(options);
    } catch (const std::exception& e) {
        std::cerr << "ulvo-sim: " << e.what() << "\n";
        return 1;
    }
    std::cout << "ulvo-sim: controller on " << controller->DevicePath();
    if (!controller->ComPath().empty()) {
        std::cout << ", mapped as " << options.comName << " (" << controller->ComPath() << ")";
    }
    std::cout << "; "
              << (options.baud == 0 ? std::string("unpaced")
                                    : std::to_string(options.baud) + " baud")
              << ", erase " << options.eraseTime.count() << " ms, block write "
              << options.blockWriteTime.count() << " ms";
    for (const auto& f : options.faults) {
        std::cout << "; fault " << f.ToString();
    }
    if (options.noise > 0) {
        std::cout << "; noise " << options.noise << " (seed " << options.noiseSeed << ")";
    }
    std::cout << std::endl;

    const timespec tick{0, 100'000'000};
    while (!controller->Finished()) {
        if (sigtimedwait(&signals, nullptr, &tick) > 0) {
            break;
        }
    }
    controller->Stop();

    int rc = 0;
    if (!flashOut.empty()) {
        if (WriteFlash(flashOut, controller->Flash())) {
            std::cout << "ulvo-sim: flash image written to " << flashOut << "\n";
        } else {
            std::cerr << "ulvo-sim: cannot write the flash image to " << flashOut << ": "
                      << std::strerror(errno) << "\n";
            rc = 1;
        }
    }
    std::cout << "ulvo-sim: " << controller->Counters().Summary() << std::endl;
    return rc;
}
