#pragma once

#include "image/ApprovedImages.h"
#include "platform/serial/PortFolderWatch.h"
#include "station/FirmwareChoice.h"
#include "station/ResultSound.h"
#include "station/ShiftCount.h"
#include "station/StationOptions.h"
#include "station/StationTotals.h"
#include "worker/WorkerMessage.h"

#include <QMainWindow>
#include <QString>
#include <QTimer>
#include <chrono>
#include <deque>
#include <map>
#include <memory>

class WorkerProcess;

namespace station {

class PortTile;
class ShiftPicture;
class StationControls;

// The production station: a tile per port, each port's download in its own worker process for
// the unit scanned into its tile, Start all / Cancel all, automatic mode, the image in use, the
// running totals and the shift's picture. The window only reacts to events; it never waits on a
// port.
class StationWindow : public QMainWindow {
    Q_OBJECT
public:
    // How often automatic mode looks for adapters plugged in.
    static constexpr std::chrono::milliseconds WatchInterval{1000};

    // `workerProgram` is the worker executable (ulvo-flash beside this program by default).
    explicit StationWindow(QString workerProgram = {}, QWidget* parent = nullptr);
    ~StationWindow() override;

    // Lists the ports as the download window does and makes a tile for each.
    void Reload();
    // Pins every tile's COM name to the slot its adapter is in now (platform::SlotPinning),
    // one line a port in the message list, and shows each tile's slot.
    void PinSlots();
    // Starts every port that may start; where a unit is required, the ports without one are
    // left and the message list names them.
    void StartAll();
    void CancelAll();
    // False when the port did not start: unknown, busy, without its adapter, the station
    // closing, or without the unit it needs (the tile says so).
    bool StartPort(int port);
    void CancelPort(int port);
    // Automatic mode: every port starts now, a port whose adapter is plugged in again starts by
    // itself, and a unit scanned into a tile with its adapter present starts that port.
    void setAutomatic(bool on);
    bool Automatic() const;
    // The unit requirement and kiosk mode; automatic mode as setAutomatic. The sounds are given
    // apart (setSound), since what plays them depends on the machine.
    void setOptions(const StationOptions& options);
    const StationOptions& Options() const { return options_; }
    // The sound for each result; none (the default) is silence.
    void setSound(std::unique_ptr<ResultSound> sound);
    // Which images the station may send (station.conf, read by main before the window opens);
    // without it, any. An image it does not approve, the built-in one included, is never sent.
    void setApproved(ApprovedImages approved);
    const ApprovedImages& Approved() const { return approved_; }
    // Loads an image file through the loader; on success it becomes the image for the next
    // downloads. Refused (with the reason in the message list and a message box) while a
    // download runs, when the loader rejects the file, and when it is not an approved image.
    bool OpenFirmware(const QString& path);
    // The file dialog, then OpenFirmware.
    void ChooseFirmware();

    const FirmwareChoice& Firmware() const { return firmware_; }
    const StationTotals& Totals() const { return totals_; }
    ShiftFigures Shift() const { return shift_.Figures(); }
    PortTile* Tile(int port) const;
    std::vector<int> Ports() const;
    int RunningCount() const;
    QStringList Messages() const;
    // Process ids of the workers still running (for tests that check none survives).
    std::vector<qint64> WorkerProcessIds() const;

signals:
    // A port's download ended (after the tile and the totals show it).
    void PortFinished(int port, bool ok);
    // The last running worker has stopped.
    void AllStopped();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    struct Port {
        PortTile* tile = nullptr;
        WorkerProcess* worker = nullptr;
        QString overrideReason;
        // The unit the running download is for, taken when it started.
        QString unit;
    };

    Port& EnsurePort(int port);
    // The tile shows the slot and the adapter the COM name leads to now.
    void ShowDevice(int port);
    void RemovePort(int port);
    void Watch();
    void StartNextQueued();
    bool Busy(int port) const;
    void OnStarted(int port, const WorkerStart& start);
    void OnFinished(int port, const WorkerResult& result);
    void OnUnitScanned(int port);
    // Why the port may not start now as the options stand; empty when it may.
    QString StartRefusal(int port) const;
    void ShowMessage(const QString& text);
    void ShowFirmware();
    // The line refusing the image in use, or empty when it may be sent.
    QString FirmwareRefusal() const;
    void ShowTotals();
    void UpdateControls();
    void LayoutTiles();

    QString workerProgram_;
    FirmwareChoice firmware_;
    ApprovedImages approved_;
    StationTotals totals_;
    ShiftCount shift_;
    StationOptions options_;
    std::unique_ptr<ResultSound> sound_;
    std::map<int, Port> ports_;
    // What automatic mode last saw of each COM name (PortScan::Identity), by port number.
    std::map<int, QString> seen_;
    // Ports waiting for their worker to be started. Starting a process costs the window a fork
    // and an exec; one per event-loop turn keeps Start all with sixteen ports from freezing it.
    std::deque<int> startQueue_;
    QTimer startTimer_;
    bool closing_ = false;

    StationControls* controls_;
    ShiftPicture* picture_;
    platform::PortFolderWatch portWatch_;
    QTimer totalsTimer_;
};

} // namespace station
