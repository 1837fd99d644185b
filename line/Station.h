#pragma once

#include "line/ImageInUse.h"
#include "line/PortSlot.h"
#include "line/ShiftFigures.h"
#include "line/ShiftTally.h"
#include "line/StationOptions.h"
#include "line/WorkerFleet.h"
#include "platform/serial/PortFolderWatch.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <chrono>
#include <map>
#include <vector>

namespace line {

// The rules a production station follows, without a widget: which ports it has, when a port's
// download starts (a unit scanned, Start all, automatic mode), each download in a worker process
// of its fleet, the image it sends and whether it may, the unit on each fixture, the shift's
// figures, the messages and when it may close. Commands in, typed events out: any number of
// views follow the same station through its events and read its state, and none of them
// decides anything.
class Station : public QObject {
    Q_OBJECT
public:
    // The messages kept for a view that comes later.
    static constexpr int KeptMessages = 500;

    // What a request to close comes to.
    enum class CloseAnswer {
        // Nothing runs: close now.
        Close,
        // Downloads run: the operator is asked (ConfirmClose on yes).
        Ask,
        // The station stays open; the messages say why where there is something to say.
        Stay,
    };

    // `workerProgram` is the worker executable (ulvo-flash beside this program by default).
    explicit Station(QString workerProgram = {}, QObject* parent = nullptr);
    ~Station() override;

    // Lists the ports as the download window does and keeps a slot for each.
    void Reload();
    // Pins every port's COM name to the slot its adapter is in now (platform::SlotPinning),
    // one message a port.
    void PinSlots();
    // Starts every port that may start; where a unit is required, the ports without one are
    // left and a message names them.
    void StartAll();
    // False when the port did not start: unknown, busy, without its adapter, the station
    // closing, or without the unit it needs (its slot says so).
    bool StartPort(int port);
    void CancelAll();
    void CancelPort(int port);
    // A unit's serial number scanned into the port; false when refused (its slot says why). In
    // automatic mode an accepted scan with the adapter present starts the port.
    bool ScanUnit(int port, const QString& text);
    // Automatic mode: every port starts now, a port whose adapter is plugged in again starts by
    // itself, and a unit scanned into a port with its adapter present starts that port.
    void setAutomatic(bool on);
    bool Automatic() const { return automatic_; }
    // The unit requirement and kiosk mode; automatic mode as setAutomatic.
    void setOptions(const StationOptions& options);
    const StationOptions& Options() const { return options_; }
    // Which images the station may send (station.conf); without it, any. An image it does not
    // approve, the built-in one included, is never sent.
    void setApproved(ApprovedImages approved);
    const ApprovedImages& Approved() const { return image_.Approved(); }
    // Loads an image file; on success it becomes the image for the next downloads. Refused
    // while a download runs, when the loader rejects the file, and when it is not approved.
    ImageOpening OpenFirmware(const QString& path);
    // A close asked for (the window's close button, the session ending).
    CloseAnswer RequestClose();
    // The operator said yes: every download is cancelled, nothing starts, and CloseReady
    // follows once every worker has stopped.
    void ConfirmClose();

    const FirmwareChoice& Firmware() const { return image_.Firmware(); }
    // The shift's figures as the yield report counts the same downloads' records.
    ShiftFigures Shift() const { return ShiftFigures::From(shift_.Figures()); }
    // None for a port the station does not have.
    const PortSlot* Slot(int port) const;
    std::vector<int> Ports() const;
    int RunningCount() const;
    bool Closing() const { return closing_; }
    // What the station said so far, the latest KeptMessages.
    const QStringList& Messages() const { return messages_; }
    // Process ids of the workers still running (for tests that check none survives).
    std::vector<qint64> WorkerProcessIds() const { return fleet_.ProcessIds(); }

signals:
    // Ports came or went (Reload, automatic mode).
    void PortsChanged();
    void PortChanged(const line::PortSlot& slot);
    // A running port's write moved on or its worker said a line: many times a second on every
    // port, so a view shows these at its own pace; every other change comes as PortChanged.
    void PortProgressed(const line::PortSlot& slot);
    // A port's download ended, with the result as the station counts it (after its slot and
    // the figures show it).
    void PortFinished(int port, const WorkerResult& result);
    void Message(const QString& text);
    void FiguresChanged(const line::ShiftFigures& figures);
    // The image in use or the approved images changed.
    void FirmwareChanged();
    // Whether anything runs, or the station closes, may have changed.
    void ActivityChanged();
    void AutomaticChanged(bool on);
    // The last running worker has stopped.
    void AllStopped();
    // A close the operator confirmed may go through now.
    void CloseReady();

private:
    struct Port {
        explicit Port(int n) : slot(n) {}
        PortSlot slot;
        QString overrideReason;
        // The unit the running download is for, taken when it started.
        QString unit;
    };

    Port& EnsurePort(int port);
    // The slot shows the socket and the adapter the COM name leads to now.
    void ShowDevice(int port);
    void Changed(const Port& port);
    void Watch();
    bool Busy(int port) const { return fleet_.Busy(port); }
    void OnStarted(int port, const WorkerStart& start);
    void OnFinished(int port, const WorkerResult& result);
    void OnAllStopped();
    // Why the port may not start now as the options stand; empty when it may.
    QString StartRefusal(int port) const;
    void Say(const QString& text);

    StationOptions options_;
    ImageInUse image_;
    line::ShiftTally shift_;
    std::map<int, Port> ports_;
    WorkerFleet fleet_;
    // What automatic mode last saw of each COM name (platform::PortIdentity), by port number.
    std::map<int, QString> seen_;
    QStringList messages_;
    bool automatic_ = false;
    bool closing_ = false;
    // Automatic mode looks at the COM names when the kernel says one of them or a device's
    // folder changed, never on a clock.
    platform::PortFolderWatch portWatch_;
};

} // namespace line
