#pragma once

#include "download/DownloadSequence.h"
#include "download/DownloadView.h"
#include "image/FirmwareImage.h"
#include "download/TransferEstimate.h"
#include "worker/WorkerEvents.h"

#include <QElapsedTimer>
#include <QObject>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class TComm;

struct WorkerOptions {
    std::string port;      // "COM3"
    std::string imagePath; // empty: the embedded image
    std::string program = "ulvo-flash";
};

// One port's whole download without a display: loads the image, checks the port, runs the
// window's own download sequence through the link, reports every step as JSON lines
// (WorkerEvents), appends the download record and gives the exit status. SIGTERM and SIGINT
// cancel at the next block, through the sequence's own cancel.
class Worker : public QObject, public DownloadView {
    Q_OBJECT
public:
    // Progress lines at most this often; the last block's always goes out.
    static constexpr std::chrono::milliseconds ProgressInterval{200};
    // The line speed the window uses.
    static constexpr std::int16_t LineSpeed = 19200;

    explicit Worker(WorkerOptions options, std::FILE* out = stdout);
    ~Worker() override;

    // The exit status (see ExitStatus.h). Needs a QCoreApplication.
    int Run();

    void ShowMessage(const std::string& text) override;
    void SetProgressMax(int maximum) override;
    void SetProgressValue(float value) override;
    void SetCancelVisible(bool visible) override;
    void ShowMessageBox(const std::string& text, const std::string& title) override;
    void SetPhase(DownloadPhase phase) override;

private:
    int SetUp(int port);
    int Download();
    void OnCancelSignal();
    void OnLinkLine(const std::string& text);
    std::string Reason() const;
    int Finish(bool ok, const std::string& reason, int status);

    WorkerOptions options_;
    WorkerEvents events_;
    FirmwareImage image_;
    std::unique_ptr<TComm> comm_;
    std::optional<DownloadSequence> sequence_;
    TransferEstimate estimate_;
    QElapsedTimer sinceProgress_;
    DownloadPhase phase_ = DownloadPhase::Preparing;
    bool cancelRequested_ = false;
    // What the link said since the last step began: the cause behind a failure line.
    std::vector<std::string> linkLines_;
    std::string boxText_;
};
