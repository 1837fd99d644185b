#pragma once

#include "download/DownloadView.h"
#include "download/TransferEstimate.h"
#include "image/FirmwareImage.h"
#include "platform/serial/PortName.h"
#include "records/RecordedDownload.h"
#include "worker/WorkerEvents.h"

#include <QElapsedTimer>
#include <QObject>
#include <optional>
#include <string>
#include <vector>

struct WorkerOptions {
    std::string port;      // "COM3", or a network port's address
    std::string unit;      // the serial number of the unit on the port; empty when none named
    std::string imagePath; // empty: the embedded image
    // The SHA-256 of the image the starting program checked; empty when it named none.
    std::string expectSha256;
    std::string program = "ulvo-flash";
    // The record_id its starter gave this download; empty: a new one.
    std::string recordId;
};

// One port's whole download without a display: loads the image and checks it (the approved
// images of the station configuration, the hash its starter checked), makes sure the download's
// record can be kept (RecordKeepingCheck), looks the port up once and checks it, runs the
// window's own download sequence through the link on the port as it was looked up, reports
// every step as JSON lines (WorkerEvents), appends the download record and gives the exit
// status. SIGTERM and SIGINT stop the download at its next chance, through the sequence's stop
// request. What becomes of a records file the append moved aside (compression) waits until the
// result is written: the starter waits for the result, and a worker ended while compressing has
// already given it.
class Worker : public QObject, public DownloadView {
    Q_OBJECT
public:
    // Progress lines at most this often; the last block's always goes out.
    static constexpr std::chrono::milliseconds ProgressInterval{200};
    // Set (to anything) in a worker's environment, it kills the worker with SIGKILL right after
    // its record is written, before its result: the tests' way to reach that moment.
    static constexpr const char* KillAfterRecordVariable = "ULVO_WORKER_KILL_AFTER_RECORD";

    explicit Worker(WorkerOptions options, std::FILE* out = stdout);
    ~Worker() override;

    // The exit status (see ExitStatus.h). Needs a QCoreApplication.
    int Run();

    void PhaseBegan(DownloadPhase phase) override;
    void BlockSent(std::int32_t bytesSent, std::int32_t bytesTotal, float percent) override;
    void Line(const std::string& text) override;
    void Finished(const DownloadOutcome& outcome) override;

private:
    int SetUp(const platform::PortName& port);
    // The line that refuses the loaded image, or nullopt when it may be sent.
    std::optional<std::string> ImageRefusal() const;
    int Download();
    void OnCancelSignal();
    // The worker's own set-up could not be done: nothing was sent.
    int FailSetUp(const std::string& line);
    // A record that could not be written: the result and the status say so.
    void RecordLost(const std::string& line);
    // The tests' way to end a worker between its record and its result.
    void KillIfAskedAfterRecord() const;
    int Finish(const DownloadOutcome& outcome, int status);

    WorkerOptions options_;
    WorkerEvents events_;
    FirmwareImage image_;
    // Made once the port has been looked up and found usable.
    std::optional<RecordedDownload> download_;
    TransferEstimate estimate_;
    QElapsedTimer sinceProgress_;
    bool cancelRequested_ = false;
    // Why the download's record could not be written, for the result; empty when it was.
    std::string recordError_;
};
