// ulvo-flash: headless firmware downloads, one or many ports in parallel, for scripts and
// production lines. The same program is its own worker (--worker COMn), one process per port.
// --pin-slots pins COM names to the USB sockets their adapters are in.
#include "image/StationConfigLine.h"
#include "image/StationConfigPorts.h"
#include "platform/error/RunTimeError.h"
#include "platform/serial/ComNameRange.h"
#include "platform/serial/RetryAdvice.h"
#include "platform/toolkit/DescriptorRoom.h"
#include "platform/toolkit/ProgramInfo.h"
#include "records/RecordStation.h"
#include "tools/ulvo-flash/FlashOptions.h"
#include "tools/ulvo-flash/FlashRun.h"
#include "tools/ulvo-flash/FlashSetUp.h"
#include "tools/ulvo-flash/ImageHashes.h"
#include "tools/ulvo-flash/JsonOutput.h"
#include "tools/ulvo-flash/LiveOutput.h"
#include "tools/ulvo-flash/PinSlots.h"
#include "tools/ulvo-flash/PlainOutput.h"
#include "tools/ulvo-flash/YieldReport.h"
#include "worker/CancelSignals.h"
#include "worker/ExitStatus.h"
#include "worker/Worker.h"

#include <QCoreApplication>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <sys/prctl.h>
#include <unistd.h>

namespace {

int SetUpError(const std::string& text) {
    std::fprintf(stderr, "ulvo-flash: %s\n", text.c_str());
    return exit_status::SetUpError;
}

int RunWorker(const FlashOptions& options, pid_t parent) {
    // A worker never outlives the tool or station that started it: the parent's death cancels
    // the download at its next block, as Ctrl+C would.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (::getppid() != parent) {
        return SetUpError("the program that started this worker has ended.");
    }
    // The parent may stop reading; a write then fails instead of ending the worker.
    std::signal(SIGPIPE, SIG_IGN);
    WorkerOptions worker;
    worker.port = options.ports.front().port;
    worker.unit = options.ports.front().unit;
    worker.imagePath = options.imagePath;
    worker.expectSha256 = options.expectSha256;
    worker.program = options.program;
    worker.recordId = options.recordId;
    // Its starter names the station, so the worker's record and the one the starter writes for
    // a lost worker name the same. Run alone, the worker reads station.conf as its starter
    // would; a file that does not read right is told in its result, by the image check.
    try {
        RecordStation::SetName(options.station.empty() ? StationConfigLine::Read().Station()
                                                       : options.station);
    } catch (const platform::RunTimeError&) {
    }
    return Worker(worker).Run();
}

// The COM names --pin-slots pins run to station.conf's highest; a file that does not read right
// stops it. Empty to go on, else the exit status.
std::optional<int> TakeHighestPort() {
    try {
        platform::ComNameRange::setHighest(StationConfigPorts::Highest());
    } catch (const std::exception& error) {
        return SetUpError(error.what());
    }
    return std::nullopt;
}

// Why --all left out ports the technician may expect it to use, before anything else it says.
void ShowPassedOver(const std::vector<std::string>& lines) {
    for (const std::string& line : lines) {
        std::fprintf(stderr, "ulvo-flash: %s\n", line.c_str());
    }
}

int RunFlash(const FlashOptions& options) {
    std::vector<PortArgument> ports;
    std::vector<std::string> passedOver;
    FirmwareImage image;
    try {
        // The image first: one that may not be sent stops the run before any port is looked at.
        image = CheckImage(options);
        // --all lists the COM names up to station.conf's highest.
        platform::ComNameRange::setHighest(StationConfigPorts::Highest());
        RecordStation::SetName(StationConfigLine::Read().Station());
        ports = CheckPorts(options, passedOver);
        CheckDescriptorRoom(ports.size());
    } catch (const std::exception& error) {
        ShowPassedOver(passedOver);
        return SetUpError(error.what());
    }
    ShowPassedOver(passedOver);
    for (const std::string& warning : image.warnings) {
        std::fprintf(stderr, "ulvo-flash: %s\n", warning.c_str());
    }
    std::unique_ptr<RunOutput> output;
    if (options.json) {
        output = std::make_unique<JsonOutput>();
    } else if (::isatty(STDOUT_FILENO)) {
        output = std::make_unique<LiveOutput>();
    } else {
        output = std::make_unique<PlainOutput>();
    }
    std::signal(SIGPIPE, SIG_IGN);
    FlashRun run(std::move(ports), std::move(image), options.imagePath, std::move(output));
    return run.Exec();
}

} // namespace

int main(int argc, char* argv[]) {
    const pid_t parent = ::getppid();
    // A worker takes its cancel signals before anything else, so one sent while the program
    // is still starting cancels the download instead of ending the process without a result.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--worker") == 0) {
            CancelSignals::Install();
        }
    }
    // One worker per port: the parent holds a few descriptors for each.
    platform::DescriptorRoom::RaiseToHard();
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName("ulvo-flash");
    QCoreApplication::setApplicationVersion(
        QString::fromStdString(platform::ProgramInfo::Version()));
    FlashOptions options;
    try {
        options = FlashOptions::Parse(QCoreApplication::arguments());
    } catch (const std::invalid_argument& error) {
        return SetUpError(std::string(error.what()) + " (see ulvo-flash --help)");
    }
    // A worker speaks for the program that started it: the station has a Reload button.
    platform::RetryAdvice::Use(platform::RetryAdvice::For(options.program));
    switch (options.mode) {
    case FlashOptions::Mode::Help:
        std::fputs(options.helpText.c_str(), stdout);
        return exit_status::Completed;
    case FlashOptions::Mode::Version:
        std::printf("ulvo-flash %s\n", qPrintable(QCoreApplication::applicationVersion()));
        return exit_status::Completed;
    case FlashOptions::Mode::Worker:
        return RunWorker(options, parent);
    case FlashOptions::Mode::PinSlots:
        if (const std::optional<int> status = TakeHighestPort()) {
            return *status;
        }
        return PinSlots(options.pinPorts);
    case FlashOptions::Mode::Report:
        return YieldReport(options).Run();
    case FlashOptions::Mode::ImageSha256:
        return PrintImageHashes(options.hashFiles);
    case FlashOptions::Mode::Flash:
        break;
    }
    return RunFlash(options);
}
