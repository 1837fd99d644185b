#pragma once

#include "download/DownloadPhase.h"
#include "worker/WorkerMessage.h"

#include <QString>
#include <optional>

namespace line {

// One port of the station as the rules see it: its COM name and the device behind it, the unit
// on its fixture, where its download is, and how the last one ended. The Station changes it;
// views (the tile) paint it and never decide anything of it.
class PortSlot {
public:
    enum class State { Idle, Running, Passed, Failed, Absent };

    explicit PortSlot(int port);

    int Port() const { return port_; }
    QString ComName() const;
    State CurrentState() const { return state_; }

    // The device behind the COM name: a path, and the stable by-id name when known.
    void setDevice(const QString& devicePath, const QString& deviceId = {});
    const QString& DevicePath() const { return devicePath_; }
    const QString& DeviceId() const { return deviceId_; }
    // The /dev/serial/by-path name of the slot the COM name is pinned to; empty: not pinned.
    void setSlot(const QString& slot) { slot_ = slot; }
    const QString& Slot() const { return slot_; }
    // A port whose adapter is gone stays in view until the next Reload; a running or finished
    // one keeps its state, so a failure stays in view with its reason.
    void setPresent(bool present);
    bool Present() const { return present_; }
    // The station forbids starting while it closes.
    void setStartAllowed(bool allowed) { startAllowed_ = allowed; }
    bool MayStart() const { return state_ != State::Running && present_ && startAllowed_; }
    bool MayCancel() const { return state_ == State::Running; }

    // The unit on the fixture: the serial number last scanned and accepted; empty when there is
    // none. A pass ends it (that unit is done, the next board needs its own scan); a failure
    // keeps it, so Start tries the same unit again.
    const QString& Unit() const { return unit_; }
    // A scan of `text` (a barcode scanner types it and ends with Enter); false, with the reason
    // as the unit problem, when it is refused. An accepted scan is the next board: a result on
    // show was the last one's and goes.
    bool ScanUnit(const QString& text);
    // Why this port did not start or its scan was refused; cleared by the next accepted scan
    // or start.
    void setUnitProblem(const QString& problem) { unitProblem_ = problem; }
    const QString& UnitProblem() const { return unitProblem_; }

    void Start();
    void setPhase(const QString& phase) { phase_ = phase; }
    // "idle", "no adapter", "preparing", the worker's phase, "passed" or "failed".
    const QString& Phase() const { return phase_; }
    // The latest line of the running download, as the window would list it.
    void setLine(const QString& text) { line_ = text; }
    const QString& Line() const { return line_; }
    void setProgress(const WorkerProgress& progress);
    // Of the write, 0..100: 0 at a start, 100 after a pass, where the write stopped after a
    // failure.
    int Percent() const { return percent_; }
    // The latest progress of the running download, for its speed and time left; none
    // before the first report and once it has ended.
    const std::optional<WorkerProgress>& Progress() const { return progress_; }
    void Finish(const WorkerResult& result);
    // The result shown last (as the station gave it); none before the first and while a
    // download runs.
    const std::optional<WorkerResult>& LastResult() const { return lastResult_; }
    // The result in words: "Passed" or the reason, after the unit; a missing record is named
    // beside the download's own result. Empty without a result on show.
    const QString& ResultText() const { return resultText_; }
    // The step the last download ended in, as its phase events named it; none before a result.
    const std::optional<DownloadPhase>& EndedIn() const { return endedIn_; }

private:
    int port_;
    State state_ = State::Idle;
    bool present_ = true;
    bool startAllowed_ = true;
    QString devicePath_;
    QString deviceId_;
    QString slot_;
    QString unit_;
    QString unitProblem_;
    QString phase_ = "idle";
    QString line_;
    int percent_ = 0;
    std::optional<WorkerProgress> progress_;
    std::optional<WorkerResult> lastResult_;
    QString resultText_;
    std::optional<DownloadPhase> endedIn_;
};

} // namespace line
