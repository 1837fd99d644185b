// ulvo-sim: a virtual controller for UlvoBootLoader on a pseudo-terminal.
#include "image/StationConfigPorts.h"
#include "platform/error/RunTimeError.h"
#include "sim/BackgroundStart.h"
#include "sim/ComNameLink.h"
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
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// The defaults named here are plain text. ParseCommandLine sets only the options it is given, so
// the real ones come from ControllerOptions and both places must change together.
const char* const Usage = R"(Usage: ulvo-sim [options]
A virtual Ulvo controller: answers the bootloader protocol on a pseudo-terminal and maps it as
a COM name for UlvoBootLoader. Runs until Ctrl+C (or SIGTERM), or --exit-after-complete.

  --port COMn              map the line as COMn (1..16, or to station.conf's [ports]
                           highest=) in ${XDG_DATA_HOME:-~/.local/share}/ulvo/ports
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
  --noise-late N           with --noise, an answer may also come late: N to 2N ms later
                           than it would (set N past the program's 5 s response period to
                           make it send the frame again); default 0, no answer late
  --flash-out FILE         write the 524288-byte flash image to FILE on exit
  --exit-after-complete    end once a download-complete has been answered with status 0
  --background             run the controller in a process of its own and return once its
                           COM name and pseudo-terminal are in place, printing only that
                           process's id on standard output (sim=$(ulvo-sim --port COM1
                           --background) ... kill $sim); the controller's own lines go to
                           standard error. A controller that cannot start gives its error
                           line and exit status, and no process is left behind
  -h, --help               show this text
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
           delay=ms    the answer comes ms late; the controller takes nothing else in
                       meanwhile
           hold=ms     the line holds the acknowledgement and the answer for ms; later
                       replies queue behind them
Examples:
  ulvo-sim --port COM3
  ulvo-sim --port COM3 --baud 0 --erase-ms 0 --exit-after-complete --flash-out flash.bin
  ulvo-sim --port COM3 --fault write#200:status=7 --fault prepare:silent=2
  ulvo-sim --port COM3 --fault write#500:vanish
  ulvo-sim --port COM3 --fault erase:delay=6000 --fault complete@*:status=17
)";

// Accepts a decimal number from 0 to max that fills the whole text, and leaves `out` alone
// otherwise. "12x" fails because parsing stops at the x, an empty text because nothing was parsed,
// and "-5" by the range check.
bool ParseNumber(const char* text, long max, long& out) {
    // strtol reports overflow through errno but does not clear it on success, so an old value
    // would look like a failure.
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
    // Written as a negated range so that "nan", which strtod accepts, is refused: each comparison
    // with NaN is false, and a test for v < 0 or v > 1 would let it through.
    if (errno != 0 || end == text || *end != '\0' || !(v >= 0.0 && v <= 1.0)) {
        return false;
    }
    out = v;
    return true;
}

bool ParseSeed(const char* text, std::uint64_t& out) {
    errno = 0;
    char* end = nullptr;
    // strtoull takes a minus sign and wraps, which would turn "-1" into 18446744073709551615.
    // Asking for a digit first rules that out, along with leading spaces and an empty text, so no
    // separate check for "nothing parsed" is needed.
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
    std::cerr << "ulvo-sim: " << message << " (see ulvo-sim --help)\n";
    // Exit code 2 stands for a command line that cannot be used; a controller that cannot start or
    // a flash image that cannot be written gives 1.
    return 2;
}

// What ulvo-sim is asked to do.
struct CommandLine {
    // Handed to the controller as a whole, while the other two fields concern main alone.
    sim::ControllerOptions options;
    std::string flashOut;
    bool background = false;
};

// After an option: empty to go on, or the exit code the program ends with.
using Verdict = std::optional<int>;

// A value the option cannot take: says what it wants instead.
Verdict Wants(const char* optionName, const std::string& wanted, const char* value) {
    return Fail(std::string(optionName) + " wants " + wanted + ", not \"" + value + "\"");
}

Verdict Milliseconds(const char* optionName, const char* value, std::chrono::milliseconds& out) {
    long n = 0;
    // The limit of 600000 is ten minutes. `out` changes only after the check, so a refused value
    // leaves the default in place.
    if (!ParseNumber(value, 600'000, n)) {
        return Wants(optionName, "milliseconds from 0 to 600000", value);
    }
    out = std::chrono::milliseconds(n);
    return std::nullopt;
}

// One command-line option: its long name, whether it takes a value, and what it does.
struct SimOption {
    const char* name;
    bool takesValue;
    // A plain function pointer, which the lambdas in the table convert to because they capture
    // nothing. `value` is null for an option that takes none, so such a lambda must not read it.
    Verdict (*apply)(const char* value, CommandLine& line);
};

// ParseCommandLine builds getopt's list from this table in the same order, so an index from
// getopt_long is also an index here. A new option needs one entry here and its lines in Usage.
const SimOption Options[] = {
    {"port", true,
     [](const char* value, CommandLine& line) -> Verdict {
         // An empty name has to be refused here, since further on an empty comName means that no
         // mapping was asked for.
         if (*value == '\0') {
             return Fail("bad port name \"\": use COM1, COM2 and so on");
         }
         // Checked once the command line is read, against station.conf's highest COM name.
         line.options.comName = value;
         return std::nullopt;
     }},
    {"force", false,
     [](const char*, CommandLine& line) -> Verdict {
         line.options.force = true;
         return std::nullopt;
     }},
    {"baud", true,
     [](const char* value, CommandLine& line) -> Verdict {
         long n = 0;
         if (!ParseNumber(value, 4'000'000, n)) {
             return Wants("--baud", "a rate from 0 to 4000000", value);
         }
         line.options.baud = static_cast<unsigned>(n);
         return std::nullopt;
     }},
    {"erase-ms", true,
     [](const char* value, CommandLine& line) {
         return Milliseconds("--erase-ms", value, line.options.eraseTime);
     }},
    {"write-ms", true,
     [](const char* value, CommandLine& line) {
         return Milliseconds("--write-ms", value, line.options.blockWriteTime);
     }},
    {"fault", true,
     [](const char* value, CommandLine& line) -> Verdict {
         try {
             // Faults from repeated options add up, where a repeated value of another option
             // replaces the earlier one. Parse returns the whole list before the first is
             // appended, so a bad text adds nothing.
             for (const auto& f : sim::Fault::Parse(value)) {
                 line.options.faults.push_back(f);
             }
         } catch (const std::invalid_argument& e) {
             return Fail(e.what());
         }
         return std::nullopt;
     }},
    {"noise", true,
     [](const char* value, CommandLine& line) -> Verdict {
         if (!ParseProbability(value, line.options.noise)) {
             return Wants("--noise", "a probability from 0 to 1", value);
         }
         return std::nullopt;
     }},
    {"seed", true,
     [](const char* value, CommandLine& line) -> Verdict {
         if (!ParseSeed(value, line.options.noiseSeed)) {
             // The limit shown is the one strtoull enforces: a larger number sets errno and is
             // refused by ParseSeed.
             return Wants("--seed", "a whole number from 0 to " + std::to_string(ULLONG_MAX),
                          value);
         }
         return std::nullopt;
     }},
    {"noise-late", true,
     [](const char* value, CommandLine& line) {
         return Milliseconds("--noise-late", value, line.options.noiseLate);
     }},
    {"flash-out", true,
     [](const char* value, CommandLine& line) -> Verdict {
         line.flashOut = value;
         return std::nullopt;
     }},
    {"exit-after-complete", false,
     [](const char*, CommandLine& line) -> Verdict {
         line.options.stopAfterComplete = true;
         return std::nullopt;
     }},
    {"background", false,
     [](const char*, CommandLine& line) -> Verdict {
         line.background = true;
         return std::nullopt;
     }},
    {"help", false,
     [](const char*, CommandLine&) -> Verdict {
         std::cout << Usage;
         return 0;
     }},
    {"version", false,
     [](const char*, CommandLine&) -> Verdict {
         // The version is joined to its neighbours at compile time, so the macro must be a string
         // literal.
         std::cout << "ulvo-sim " ULVO_VERSION "\n";
         return 0;
     }},
};

// Reads the options into `line`; empty to go on, or the exit code the program ends with.
Verdict ParseCommandLine(int argc, char** argv, CommandLine& line) {
    std::vector<option> longOptions;
    for (const SimOption& o : Options) {
        // With a null flag and a value of 0, getopt_long returns 0 for each long option and
        // reports which one through `index`.
        longOptions.push_back({o.name, o.takesValue ? required_argument : no_argument, nullptr, 0});
    }
    // getopt_long finds the end of the list by this all-zero entry.
    longOptions.push_back({nullptr, 0, nullptr, 0});
    // Silences getopt's own messages, leaving Fail's line as the one the user sees.
    opterr = 0;
    int index = 0;
    // A known option gives 0 and its place in the table; an unknown or incomplete one gives '?'.
    for (int c; (c = getopt_long(argc, argv, "h", longOptions.data(), &index)) != -1;) {
        if (c == 'h') {
            std::cout << Usage;
            return 0;
        }
        if (c != 0) {
            return Fail(std::string("unknown or incomplete option \"") + argv[optind - 1] + "\"");
        }
        // The test asks whether there is a code, not what it is: --help gives 0, which still ends
        // the program here, with success.
        if (const Verdict verdict = Options[index].apply(optarg, line)) {
            return verdict;
        }
    }
    // getopt_long moves arguments that are not options to the end, so a stray word is found here
    // even if it stood between two options.
    if (optind < argc) {
        return Fail(std::string("unexpected argument \"") + argv[optind] + "\"");
    }
    if (!line.options.comName.empty()) {
        try {
            // Looked up only when a COM name is wanted, so a run without --port does not depend on
            // the station's configuration.
            line.options.highestPort = StationConfigPorts::Highest();
        } catch (const platform::RunTimeError&) {
            // The programs refuse to start on such a file and say why; a controller sends
            // nothing to a unit, so it stands up all the same, for the run that shows them so.
            line.options.highestPort = sim::ComNameLink::MostHighest;
        }
        try {
            // Called for its check alone: the number is dropped, and a name that is malformed or
            // too high shows up as an exception. This comes before the controller is built, so the
            // user gets exit code 2 and the hint to --help.
            sim::ComNameLink::Number(line.options.comName, line.options.highestPort);
        } catch (const std::runtime_error& e) {
            return Fail(e.what());
        }
    }
    return std::nullopt;
}

void PrintBanner(const sim::VirtualController& controller, const sim::ControllerOptions& options) {
    std::cout << "ulvo-sim: controller on " << controller.DevicePath();
    // Asks the controller rather than the options, so the path shown is that of a link that exists
    // at this moment.
    if (!controller.ComPath().empty()) {
        std::cout << ", mapped as " << options.comName << " (" << controller.ComPath() << ")";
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
        if (options.noiseLate.count() > 0) {
            std::cout << ", answers late by " << options.noiseLate.count() << " ms or more";
        }
    }
    // Flushed at once, because a script reading this through a pipe may be waiting for the device
    // path.
    std::cout << std::endl;
}

bool WriteFlash(const std::string& path, const std::vector<std::uint8_t>& flash) {
    // Write beside the target and rename, so an interrupted run never leaves half an image.
    const std::string temp = path + ".part";
    {
        // The inner block closes the file before the rename below. A file that cannot be opened
        // needs no test of its own: the stream is then in a failed state, and the flush reports
        // it.
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(flash.data()),
                  static_cast<std::streamsize>(flash.size()));
        if (!out.flush()) {
            // A partly written image is removed, so a full disk does not leave the temporary file
            // behind.
            std::remove(temp.c_str());
            return false;
        }
    }
    // On POSIX the rename replaces an existing target in one step, so a reader sees either the old
    // image or the new one.
    return std::rename(temp.c_str(), path.c_str()) == 0;
}

// Writes the flash image when asked and the summary; the program's exit code.
int Finish(const sim::VirtualController& controller, const std::string& flashOut) {
    int rc = 0;
    if (!flashOut.empty()) {
        if (WriteFlash(flashOut, controller.Flash())) {
            std::cout << "ulvo-sim: flash image written to " << flashOut << "\n";
        } else {
            std::cerr << "ulvo-sim: cannot write the flash image to " << flashOut << ": "
                      << std::strerror(errno) << "\n";
            // Noted rather than returned, so the summary is still printed when the image could not
            // be written.
            rc = 1;
        }
    }
    std::cout << "ulvo-sim: " << controller.Counters().Summary() << std::endl;
    return rc;
}

} // namespace

// Runs in a fixed order: options, signal mask, optional fork, controller, wait, stop, results. The
// mask and the fork have to come before the controller, whose constructor starts a thread.
int main(int argc, char** argv) {
    CommandLine line;
    // Recording would keep each byte and frame in memory for the whole run, and nothing here reads
    // them; Finish needs just the flash and the counters.
    line.options.recordTraffic = false;
    if (const Verdict verdict = ParseCommandLine(argc, argv, line)) {
        return *verdict;
    }

    // Signals are taken synchronously below; block them before the controller thread starts
    // so that it inherits the mask and never gets interrupted by them.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGHUP);
    // Blocked signals stay pending until sigtimedwait collects them, so Ctrl+C leads to an orderly
    // stop with the image and summary instead of killing the process.
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    // Before the controller's thread: a child of a threaded process gets only the forking thread.
    sim::BackgroundStart background;
    if (line.background) {
        // The process that gets a status ends with it; the one that gets none carries on below as
        // the controller.
        if (const std::optional<int> status = background.Fork()) {
            return *status;
        }
    }

    std::unique_ptr<sim::VirtualController> controller;
    try {
        controller = std::make_unique<sim::VirtualController>(line.options);
    } catch (const std::exception& e) {
        std::cerr << "ulvo-sim: " << e.what() << "\n";
        return 1;
    }
    PrintBanner(*controller, line.options);
    // Reached only after the constructor has succeeded, so the COM name and the pseudo-terminal
    // already exist when readiness is signalled.
    background.Ready();

    // 100 ms, the longest wait for a signal before Finished is asked again. A controller that ends
    // by itself is thus noticed about a tenth of a second later at most.
    const timespec tick{0, 100'000'000};
    while (!controller->Finished()) {
        // A signal gives its number, which is above zero; a timeout gives -1 and the loop goes on.
        if (sigtimedwait(&signals, nullptr, &tick) > 0) {
            break;
        }
    }
    // Needed even if the controller has already finished: it joins the thread, so the flash and
    // counters that Finish reads no longer change, and it removes the COM name if that is still
    // there.
    controller->Stop();
    return Finish(*controller, line.flashOut);
}
