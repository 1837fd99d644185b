#include "worker/Worker.h"

#include "image/ApprovedImages.h"
#include "image/ImageLayout.h"
#include "image/ImageLoader.h"
#include "link/TComm.h"
#include "platform/error/RunTimeError.h"
#include "records/DownloadRecordLog.h"
#include "records/PortDevice.h"
#include "records/RecordKeepingCheck.h"
#include "records/UnitSerial.h"
#include "worker/CancelSignals.h"
#include "worker/ExitStatus.h"
#include "worker/PortCheck.h"

#include <QCoreApplication>
#include <QDateTime>
#include <csignal>
#include <cstdio>
#include <unistd.h>

Worker::Worker(WorkerOptions options, std::FILE* out)
    : options_(std::move(options)), events_(options_.port, options_.unit, out) {}

Worker::~Worker() = default;

int Worker::Run() {
    CancelSignals cancelSignals;
    connect(&cancelSignals, &CancelSignals::Requested, this, [this] { OnCancelSignal(); });

    const std::optional<platform::PortName> port = platform::PortName::Parse(options_.port);
    if (!port) {
        return FailSetUp(platform::PortName::Refusal(options_.port));
    }
    options_.port = port->text;
    events_.setPort(options_.port);
    // A unit that is no serial number never reaches a record or a reader's screen.
    if (const std::optional<std::string> problem = UnitSerial::Problem(port->text, options_.unit)) {
        options_.unit.clear();
        events_.setUnit(options_.unit);
        return FailSetUp(*problem);
    }
    const int setUp = SetUp(*port);
    if (setUp != exit_status::Completed) {
        return setUp;
    }
    return Download();
}

int Worker::SetUp(const platform::PortName& port) {
    try {
        image_ = ImageLoader::Load(options_.imagePath);
    } catch (const platform::RunTimeError& error) {
        return FailSetUp(error.Description());
    }
    if (const std::optional<std::string> refusal = ImageRefusal()) {
        return FailSetUp(*refusal);
    }
    // A unit flashed without its record is a unit the line cannot account for: the port is
    // left untouched, not even opened to be looked at.
    if (const std::optional<std::string> problem = RecordKeepingCheck::Problem()) {
        return FailSetUp(RecordKeepingCheck::RefusalLine(*problem));
    }
    if (const std::optional<std::string> problem = CheckPort(port)) {
        return FailSetUp(*problem);
    }
    // The download begins here, as the window's does when its port is opened for it: a port
    // that then does not open (a serial server out of reach, a line it refuses) is recorded.
    recorder_.emplace(options_.program, options_.port, options_.unit, image_, options_.recordId);
    events_.Start(DescribePort(port.text), image_, recorder_->RecordId());
    try {
        comm_ = std::make_unique<TComm>();
        connect(comm_.get(), &TComm::Message, this,
                [this](const QString& text) { events_.Line(text.toStdString()); });
        comm_->setBaudRate(LineSpeed);
        if (port.com != 0) {
            comm_->setPort(static_cast<std::int16_t>(port.com));
        } else {
            comm_->setAddress(port.address);
        }
        comm_->OpenPort();
    } catch (const platform::RunTimeError& error) {
        return FailSetUp(error.Description());
    }
    return exit_status::Completed;
}

std::optional<std::string> Worker::ImageRefusal() const {
    // The worker reads the image file again itself. Its starter checked the file it loaded, but
    // the file may have been replaced since: only the hash that was checked may go out.
    if (!options_.expectSha256.empty() && image_.sha256 != options_.expectSha256) {
        return ApprovedImages::NameOf(image_.source, image_.label) + " (sha256 " + image_.sha256 +
               ") is not the image that was checked (sha256 " + options_.expectSha256 +
               "): the file changed after it was opened. Nothing was sent.";
    }
    // A worker is a command anyone may type, so it keeps the station's lock itself.
    try {
        return ApprovedImages::Load().Refusal(image_);
    } catch (const platform::RunTimeError& error) {
        return error.Description();
    }
}

int Worker::Download() {
    sequence_.emplace(*this, image_.bytes);
    if (cancelRequested_) {
        sequence_->RequestStop();
    }
    // A cancel that came while the worker started is waiting in the event queue; the sequence
    // then stops before it sends anything.
    QCoreApplication::processEvents();
    try {
        sequence_->Run(*comm_);
    } catch (const std::exception&) {
        // The sequence has ended on it; its outcome carries the description.
    }
    const DownloadOutcome& outcome = sequence_->LastOutcome();
    comm_->ClosePort();
    Record(outcome, sequence_->BytesSent());
    return Finish(outcome, outcome.Ok() ? exit_status::Completed : exit_status::Failed);
}

int Worker::FailSetUp(const std::string& line) {
    DownloadOutcome outcome;
    outcome.kind = OutcomeKind::SetUp;
    outcome.line = line;
    outcome.reason = line;
    Record(outcome, 0);
    return Finish(outcome, exit_status::SetUpError);
}

void Worker::Record(const DownloadOutcome& outcome, std::int32_t bytesSent) {
    if (!recorder_ || !comm_) {
        return;
    }
    try {
        kept_ = recorder_->FinishBeforeKeeping(outcome, *comm_, bytesSent);
        // The tests' way to end a worker between its record and its result, the moment its
        // starter must not record the download a second time.
        if (qEnvironmentVariableIsSet(KillAfterRecordVariable)) {
            ::kill(::getpid(), SIGKILL);
        }
    } catch (const platform::RunTimeError& error) {
        recordError_ = DownloadRecordLog::FailureLine(error.Description());
        events_.Line(recordError_);
        std::fprintf(stderr, "%s: %s\n", options_.port.c_str(), recordError_.c_str());
    }
}

int Worker::Finish(const DownloadOutcome& outcome, int status) {
    if (!outcome.Ok()) {
        std::fprintf(stderr, "%s: %s\n", options_.port.c_str(), outcome.reason.c_str());
    }
    events_.Result(outcome, comm_ ? comm_->ResendTotal() : 0, comm_ ? comm_->TimeoutTotal() : 0,
                   recordError_, kept_ ? &*kept_ : nullptr);
    if (recorder_) {
        recorder_->KeepMovedFiles();
    }
    // The result keeps how the download ended; the status tells a script the record is missing.
    return recordError_.empty() ? status : exit_status::RecordLost;
}

void Worker::OnCancelSignal() {
    cancelRequested_ = true;
    if (sequence_) {
        sequence_->RequestStop();
    }
}

void Worker::PhaseBegan(DownloadPhase phase) {
    if (phase == DownloadPhase::Writing) {
        estimate_.Start(ImageLayout::BytesToSend(static_cast<std::int32_t>(image_.bytes.size())));
    }
    events_.Phase(phase);
}

void Worker::BlockSent(std::int32_t bytesSent, std::int32_t /*bytesTotal*/, float percent) {
    estimate_.Update(bytesSent);
    const int wholePercent = static_cast<int>(percent);
    if (wholePercent < 100 && sinceProgress_.isValid() &&
        sinceProgress_.elapsed() < ProgressInterval.count()) {
        return;
    }
    sinceProgress_.start();
    events_.Progress(wholePercent, bytesSent, estimate_.BytesPerSecond(), estimate_.SecondsLeft());
}

void Worker::Line(const std::string& text) {
    events_.Line(text);
}

void Worker::Finished(const DownloadOutcome& outcome) {
    // The lines follow the window's message list: a failed last command is told there in a box
    // alone, and an error the download threw in the window's own error box, which the worker,
    // having none, gives as a line.
    const bool listed =
        outcome.raised || (!outcome.Ok() && outcome.phase != DownloadPhase::Completing);
    if (listed) {
        events_.Line(outcome.line);
    }
}
