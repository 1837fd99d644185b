#include "worker/Worker.h"

#include "image/ApprovedImages.h"
#include "image/ImageLayout.h"
#include "image/ImageLoader.h"
#include "link/TComm.h"
#include "platform/error/RunTimeError.h"
#include "platform/serial/PortListing.h"
#include "platform/serial/ResolvedPort.h"
#include "records/RecordKeepingCheck.h"
#include "records/UnitSerial.h"
#include "worker/CancelSignals.h"
#include "worker/ExitStatus.h"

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
    // Looked up once: the check, the start line, the record and the link's opening all take
    // this, so they name one device even when the COM name is re-pointed meanwhile.
    const platform::ResolvedPort resolved = platform::ResolvedPort::Of(port);
    if (const std::optional<std::string> problem = platform::PortListing::Problem(resolved)) {
        return FailSetUp(*problem);
    }
    download_.emplace(
        *this, image_.bytes,
        RecordedDownload::Lines{[this](const QString& text) { events_.Line(text.toStdString()); },
                                [this](const std::string& line) { RecordLost(line); }});
    if (cancelRequested_) {
        download_->Sequence().RequestStop();
    }
    download_->Choose(resolved);
    // The download begins here, as the window's does when its port is opened for it: a port
    // that then does not open (a serial server out of reach, a line it refuses) is recorded.
    download_->BeginRecord(options_.program, options_.unit, image_,
                           RecordedDownload::Keeping::Later, options_.recordId);
    events_.Start(resolved.device, image_, download_->RecordId());
    try {
        download_->Open();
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
    // A cancel that came while the worker started is waiting in the event queue; the sequence
    // then stops before it sends anything.
    QCoreApplication::processEvents();
    try {
        download_->RunAndRecord();
    } catch (const std::exception&) {
        // The sequence has ended on it; its outcome carries the description.
    }
    const DownloadOutcome& outcome = download_->Sequence().LastOutcome();
    download_->Link()->ClosePort();
    KillIfAskedAfterRecord();
    return Finish(outcome, outcome.Ok() ? exit_status::Completed : exit_status::Failed);
}

int Worker::FailSetUp(const std::string& line) {
    DownloadOutcome outcome;
    outcome.kind = OutcomeKind::SetUp;
    outcome.line = line;
    outcome.reason = line;
    if (download_) {
        download_->Record(outcome, 0);
        KillIfAskedAfterRecord();
    }
    return Finish(outcome, exit_status::SetUpError);
}

void Worker::RecordLost(const std::string& line) {
    recordError_ = line;
    events_.Line(recordError_);
    std::fprintf(stderr, "%s: %s\n", options_.port.c_str(), recordError_.c_str());
}

void Worker::KillIfAskedAfterRecord() const {
    // The moment its starter must not record the download a second time.
    if (download_->Kept() && qEnvironmentVariableIsSet(KillAfterRecordVariable)) {
        ::kill(::getpid(), SIGKILL);
    }
}

int Worker::Finish(const DownloadOutcome& outcome, int status) {
    if (!outcome.Ok()) {
        std::fprintf(stderr, "%s: %s\n", options_.port.c_str(), outcome.reason.c_str());
    }
    const TComm* link = download_ ? download_->Link() : nullptr;
    events_.Result(outcome, link ? link->ResendTotal() : 0, link ? link->TimeoutTotal() : 0,
                   recordError_, download_ ? download_->Kept() : nullptr);
    if (download_) {
        download_->KeepMovedFiles();
    }
    // The result keeps how the download ended; the status tells a script the record is missing.
    return recordError_.empty() ? status : exit_status::RecordLost;
}

void Worker::OnCancelSignal() {
    cancelRequested_ = true;
    if (download_) {
        download_->Sequence().RequestStop();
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
