#include "worker/Worker.h"

#include "worker/CancelSignals.h"
#include "records/DownloadRecorder.h"
#include "worker/ExitStatus.h"
#include "image/ImageLoader.h"
#include "worker/PortCheck.h"
#include "records/PortDevice.h"
#include "link/TComm.h"
#include "platform/error/RunTimeError.h"

#include <QCoreApplication>
#include <QDateTime>
#include <cstdio>

namespace {

const char* const CancelLine = "Firmware download operation canceled- unit state unknown.";

// Lines the link gives when a step went well; they never explain a failure.
bool IsSuccessLine(const std::string& text) {
    return text == "Prepare to Download Complete" || text == "Firmware Erase Complete" ||
           text == "Firmware Download Complete" ||
           (text.rfind("Comm Port ", 0) == 0 && text.size() > 7 &&
            text.compare(text.size() - 7, 7, " opened") == 0);
}

} // namespace

Worker::Worker(WorkerOptions options, std::FILE* out)
    : options_(std::move(options)), events_(options_.port, out) {}

Worker::~Worker() = default;

int Worker::Run() {
    CancelSignals cancelSignals;
    connect(&cancelSignals, &CancelSignals::Requested, this, [this] { OnCancelSignal(); });

    const int port = ParseComName(options_.port);
    if (port == 0) {
        return Finish(false, "\"" + options_.port + "\" is not a port name: give COM1 to COM255.",
                      exit_status::SetUpError);
    }
    options_.port = "COM" + std::to_string(port);
    events_.setPort(options_.port);
    const int setUp = SetUp(port);
    if (setUp != exit_status::Completed) {
        return setUp;
    }
    return Download();
}

int Worker::SetUp(int port) {
    try {
        image_ = ImageLoader::Load(options_.imagePath);
    } catch (const platform::RunTimeError& error) {
        return Finish(false, error.Description(), exit_status::SetUpError);
    }
    if (const std::optional<std::string> problem = CheckPort(port)) {
        return Finish(false, *problem, exit_status::SetUpError);
    }
    events_.Start(DescribePort(port), image_);
    try {
        comm_ = std::make_unique<TComm>();
        connect(comm_.get(), &TComm::Message, this,
                [this](const QString& text) { OnLinkLine(text.toStdString()); });
        comm_->setBaudRate(LineSpeed);
        comm_->setPort(static_cast<std::int16_t>(port));
        comm_->OpenPort();
    } catch (const platform::RunTimeError& error) {
        return Finish(false, error.Description(), exit_status::SetUpError);
    }
    return exit_status::Completed;
}

int Worker::Download() {
    DownloadRecorder recorder(options_.program, options_.port, image_);
    sequence_.emplace(*this, image_.bytes);
    // A cancel that came while the worker started is waiting in the event queue.
    QCoreApplication::processEvents();
    bool ok = false;
    std::string reason;
    if (cancelRequested_) {
        // Cancelled before the first frame: nothing was sent, but the port was asked for.
        ShowMessage(CancelLine);
        reason = CancelLine;
    } else {
        try {
            sequence_->Run(*comm_);
        } catch (const std::exception& error) {
            events_.Line(error.what());
        }
        ok = sequence_->LastOutcome() == DownloadSequence::Outcome::Completed;
        reason = ok ? std::string() : Reason();
    }
    comm_->ClosePort();
    try {
        recorder.Finish(ok, reason, *comm_, sequence_->BytesSent());
    } catch (const platform::RunTimeError& error) {
        std::fprintf(stderr, "%s: %s\n", options_.port.c_str(), error.what());
    }
    return Finish(ok, reason, ok ? exit_status::Completed : exit_status::Failed);
}

int Worker::Finish(bool ok, const std::string& reason, int status) {
    if (!ok) {
        std::fprintf(stderr, "%s: %s\n", options_.port.c_str(), reason.c_str());
    }
    events_.Result(ok, reason, comm_ ? comm_->ResendTotal() : 0, comm_ ? comm_->TimeoutTotal() : 0);
    return status;
}

std::string Worker::Reason() const {
    std::string line = sequence_->OutcomeLine();
    if (line.empty()) {
        line = sequence_->LastOutcome() == DownloadSequence::Outcome::None
                   ? "the download did not run"
                   : "the download failed";
    }
    if (sequence_->LastOutcome() == DownloadSequence::Outcome::Cancelled) {
        return line;
    }
    for (const std::string& cause : linkLines_) {
        if (!IsSuccessLine(cause) && cause != line) {
            return line + " (" + cause + ")";
        }
    }
    return line;
}

void Worker::OnCancelSignal() {
    cancelRequested_ = true;
    if (sequence_) {
        sequence_->Cancel();
    }
}

void Worker::OnLinkLine(const std::string& text) {
    linkLines_.push_back(text);
    events_.Line(text);
}

void Worker::ShowMessage(const std::string& text) {
    events_.Line(text);
}

void Worker::SetProgressMax(int) {}

void Worker::SetProgressValue(float value) {
    if (phase_ != DownloadPhase::Writing || value <= 0) {
        return;
    }
    linkLines_.clear();
    estimate_.Update(sequence_->BytesSent());
    const int percent = static_cast<int>(value);
    if (percent < 100 && sinceProgress_.isValid() &&
        sinceProgress_.elapsed() < ProgressInterval.count()) {
        return;
    }
    sinceProgress_.start();
    events_.Progress(percent, sequence_->BytesSent(), estimate_.BytesPerSecond(),
                     estimate_.SecondsLeft());
}

void Worker::SetCancelVisible(bool visible) {
    // The sequence clears a cancel request once the controller is prepared; a signal that came
    // earlier still counts.
    if (visible && cancelRequested_) {
        sequence_->Cancel();
    }
}

void Worker::ShowMessageBox(const std::string& text, const std::string&) {
    boxText_ = text;
}

void Worker::SetPhase(DownloadPhase phase) {
    phase_ = phase;
    linkLines_.clear();
    if (phase == DownloadPhase::Writing) {
        estimate_.Start(
            DownloadSequence::BytesToSend(static_cast<std::int32_t>(image_.bytes.size())));
    }
    events_.Phase(phase);
}
