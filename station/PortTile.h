#pragma once

#include "worker/WorkerMessage.h"

#include <QElapsedTimer>
#include <QFrame>
#include <QString>
#include <QTimer>
#include <chrono>
#include <memory>
#include <optional>

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;

namespace station {

class FaceRows;

// One port on the station: its COM name and device, the unit on its fixture, the phase, the
// progress of the write with speed and time left, and the result as a large word on a tile
// coloured all over, which the operator reads from across the bench. It keeps the unit scanned
// into it; the station window decides what a scan starts and runs the downloads.
class PortTile : public QFrame {
    Q_OBJECT
public:
    enum class State { Idle, Running, Passed, Failed, Absent };

    PortTile(int port, QWidget* parent = nullptr);
    ~PortTile() override;

    int Port() const { return port_; }
    QString ComName() const;
    State CurrentState() const { return state_; }

    // The device behind the COM name: a path, and the stable by-id name when known.
    void setDevice(const QString& devicePath, const QString& deviceId = {});
    // The slot the COM name is pinned to (its /dev/serial/by-path name), shown short with the
    // whole name on hover; empty: not pinned, nothing shown.
    void setSlot(const QString& slot);
    // A tile whose adapter is gone stays in view (greyed) until the next Reload.
    void setPresent(bool present);
    // The station forbids starting while it closes.
    void setStartAllowed(bool allowed);

    // The unit on the fixture: the serial number last scanned into the tile's unit field and
    // accepted; empty when there is none. A pass ends it (that unit is done, the next board
    // needs its own scan); a failure keeps it, so Start tries the same unit again.
    const QString& Unit() const { return unit_; }
    // Says on the tile why this port did not start or its scan was refused; cleared by the
    // next accepted scan or start.
    void ShowUnitProblem(const QString& problem);
    QString UnitProblemText() const;

    void ShowStarting();
    void ShowPhase(const QString& phase);
    void ShowLine(const QString& text);
    // Held until the next tick of the repaint clock (RepaintTicker), however fast the worker
    // reports; only the latest report is shown.
    void ShowProgress(const WorkerProgress& progress);
    // Shows the progress held back, if any (the repaint clock calls it).
    void FlushProgress();
    void ShowResult(const WorkerResult& result);
    // The result shown last (as the station gave it); none before the first.
    const std::optional<WorkerResult>& LastResult() const { return lastResult_; }

    // For people and tests: the shortened device name, the result text.
    QString DeviceText() const;
    QString SlotText() const;
    QString ResultText() const;
    QString PhaseText() const;
    int ProgressPercent() const;

    // The by-id name as the tile shows it: no bus prefix, no interface suffix.
    static QString ShortDeviceName(const QString& devicePath, const QString& deviceId);
    // A USB socket's by-path name without its controller and serial port:
    // "pci-0000:00:14.0-usb-0:1.2:1.0-port0" is "usb 0:1.2:1.0". Other names stay whole.
    static QString ShortSlotName(const QString& slot);

signals:
    void StartRequested(int port);
    // A unit was scanned (Enter in the unit field) and accepted as the unit on the fixture.
    void UnitScanned(int port);
    void CancelRequested(int port);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void OnUnitEntered();
    void ShowUnit();
    void UpdateButtons();
    void Colour(State state);

    int port_;
    State state_ = State::Idle;
    bool present_ = true;
    bool startAllowed_ = true;
    QLabel* name_;
    QLabel* slot_;
    QLabel* device_;
    QLineEdit* unitField_;
    QLabel* unitShown_;
    QLabel* unitProblem_;
    QLabel* verdict_;
    QLabel* phase_;
    QProgressBar* bar_;
    QLabel* detail_;
    QLabel* result_;
    QPushButton* start_;
    QPushButton* cancel_;
    std::optional<WorkerProgress> pendingProgress_;
    QString unit_;
    QString resultText_;
    std::optional<WorkerResult> lastResult_;
    std::unique_ptr<FaceRows> faceRows_;
};

} // namespace station
