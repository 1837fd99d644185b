/*
 * Turns commands, worker events and adapter changes into downloads, one per port at a time, with
 * ports_ holding each port's slot and the fleet its worker. Every start, whether from Start all, a
 * scan or a plugged-in adapter, goes through StartPort, which checks closing, the port, the image
 * and the unit before handing the job to the fleet. From there the fleet's signals move the slot
 * on until OnFinished fills in the result and the shift's figures. The closing_ flag, set by
 * ConfirmClose and never cleared, blocks starts, pinning and the automatic watch.
 */
#include "line/Station.h"

#include "platform/serial/ComNameRange.h"
#include "platform/serial/ComPortMap.h"
#include "platform/serial/PortIdentity.h"
#include "platform/serial/PortListing.h"
#include "platform/serial/ResolvedPort.h"
#include "platform/serial/SlotPinning.h"
#include "worker/WorkerProcess.h"

#include <set>

namespace line {

Station::Station(QString workerProgram, QObject* parent)
    : QObject(parent),
      fleet_("ulvo-station",
             workerProgram.isEmpty() ? WorkerProcess::DefaultProgram() : std::move(workerProgram)) {
    // These handlers look the port up with at(), which throws for a number missing from ports_, so
    // a port has to stay in the map while its worker can still report; Reload keeps the busy ones.
    connect(&fleet_, &WorkerFleet::Started, this, &Station::OnStarted);
    connect(&fleet_, &WorkerFleet::PhaseChanged, this, [this](int n, const QString& phase) {
        Port& port = ports_.at(n);
        port.slot.setPhase(phase);
        Changed(port);
    });
    connect(&fleet_, &WorkerFleet::LineAdded, this, [this](int n, const QString& text) {
        Port& port = ports_.at(n);
        port.slot.setLine(text);
        emit PortProgressed(port.slot);
    });
    connect(&fleet_, &WorkerFleet::Progressed, this, [this](int n, const WorkerProgress& p) {
        Port& port = ports_.at(n);
        port.slot.setProgress(p);
        emit PortProgressed(port.slot);
    });
    connect(&fleet_, &WorkerFleet::Finished, this, &Station::OnFinished);
    connect(&fleet_, &WorkerFleet::AllStopped, this, &Station::OnAllStopped);
    connect(&portWatch_, &platform::PortFolderWatch::Changed, this, &Station::Watch);
    if (!image_.BuiltInProblem().isEmpty()) {
        Say(image_.BuiltInProblem());
    }
}

Station::~Station() = default;

// Marks the ports offered now as present, then drops the rest unless they are busy; a dropped port
// takes its scanned unit and any result on show with it.
void Station::Reload() {
    std::set<int> present;
    for (const platform::ListedPort& listed : platform::PortListing::All()) {
        if (listed.Offered()) {
            present.insert(listed.port);
            Port& port = EnsurePort(listed.port);
            port.slot.setPresent(true);
            Changed(port);
        } else if (listed.state == platform::PortState::Forbidden) {
            Say(QString::fromStdString(listed.problem));
        }
    }
    // Collected first and removed afterwards, because erasing from ports_ inside the loop over it
    // would invalidate the loop's iterator.
    std::vector<int> gone;
    for (auto& [n, port] : ports_) {
        if (present.count(n) == 0) {
            gone.push_back(n);
        }
    }
    for (int n : gone) {
        // A port whose download still runs stays until the worker ends; it fails there.
        if (Busy(n)) {
            Port& port = ports_.at(n);
            port.slot.setPresent(false);
            Changed(port);
        } else {
            fleet_.Remove(n);
            ports_.erase(n);
        }
    }
    if (ports_.empty()) {
        Say("No serial ports found.");
    }
    emit PortsChanged();
    emit ActivityChanged();
}

void Station::PinSlots() {
    if (closing_) {
        return;
    }
    if (ports_.empty()) {
        Say("No serial ports to pin: connect the adapters and press Reload.");
        return;
    }
    for (auto& [n, port] : ports_) {
        Say(QString::fromStdString(platform::SlotPinning::Pin(n).Line()));
        // A running download keeps showing the device it opened.
        if (!Busy(n)) {
            ShowDevice(n);
        }
    }
}

void Station::ShowDevice(int n) {
    const platform::PortDevice device = platform::ResolvedPort::Of(n).device;
    Port& port = ports_.at(n);
    port.slot.setDevice(QString::fromStdString(device.device),
                        QString::fromStdString(device.device_id));
    port.slot.setSlot(QString::fromStdString(device.slot));
    Changed(port);
}

// Finds or creates the port, adding a new one to the fleet as well, so that map and fleet hold the
// same numbers. A busy port keeps the device OnStarted gave it.
Station::Port& Station::EnsurePort(int n) {
    auto it = ports_.find(n);
    if (it == ports_.end()) {
        it = ports_.emplace(n, Port(n)).first;
        fleet_.Add(n);
    }
    if (!Busy(n)) {
        ShowDevice(n);
    }
    it->second.slot.setStartAllowed(!closing_);
    return it->second;
}

void Station::Changed(const Port& port) {
    emit PortChanged(port.slot);
}

void Station::StartAll() {
    // One line for the whole station, not one per port.
    if (const QString refusal = image_.Refusal(); !refusal.isEmpty()) {
        Say(refusal);
        return;
    }
    QStringList withoutUnit;
    for (auto& [n, port] : ports_) {
        // StartPort also returns false for busy and absent ports, so those are filtered out before
        // a missing unit is blamed: with units required, COM1 running, COM2 unscanned and COM3
        // absent, the message names only COM2.
        if (!StartPort(n) && !Busy(n) && port.slot.CurrentState() != PortSlot::State::Absent &&
            !StartRefusal(n).isEmpty()) {
            withoutUnit << port.slot.ComName();
        }
    }
    if (!withoutUnit.isEmpty()) {
        Say(QString("Start all: not started, no unit scanned: %1.").arg(withoutUnit.join(", ")));
    }
}

void Station::CancelAll() {
    for (auto& [n, port] : ports_) {
        CancelPort(n);
    }
}

bool Station::StartPort(int n) {
    auto it = ports_.find(n);
    if (closing_ || it == ports_.end() || Busy(n) ||
        it->second.slot.CurrentState() == PortSlot::State::Absent) {
        return false;
    }
    // Checked here as well as in StartAll, since scans and plugged-in adapters come straight to
    // this method.
    if (const QString refusal = image_.Refusal(); !refusal.isEmpty()) {
        Say(refusal);
        return false;
    }
    Port& port = it->second;
    if (const QString refusal = StartRefusal(n); !refusal.isEmpty()) {
        port.slot.setUnitProblem(refusal);
        Changed(port);
        return false;
    }
    // A reason left from the last download would turn this one's result into a failure in
    // OnFinished. The slot is reset before the fleet starts, so the reset wipes nothing the fleet
    // reports, and the slot refuses scans until the download has ended.
    port.overrideReason.clear();
    port.unit = port.slot.Unit();
    port.slot.Start();
    const FirmwareChoice& firmware = image_.Firmware();
    // The worker loads the file again and sends it only if it is still the image checked here.
    fleet_.Start(n, {port.slot.ComName(), firmware.path, port.unit, firmware.sha256});
    Changed(port);
    emit ActivityChanged();
    return true;
}

QString Station::StartRefusal(int n) const {
    const PortSlot& slot = ports_.at(n).slot;
    if (options_.unitRequired && slot.Unit().isEmpty()) {
        return QString("A unit is required: scan the unit's serial number into %1 first.")
            .arg(slot.ComName());
    }
    return {};
}

bool Station::ScanUnit(int n, const QString& text) {
    const auto it = ports_.find(n);
    if (it == ports_.end()) {
        return false;
    }
    const bool taken = it->second.slot.ScanUnit(text);
    Changed(it->second);
    // A scan is the operator's sign that the next board is on the fixture.
    if (taken && automatic_ && it->second.slot.CurrentState() != PortSlot::State::Absent) {
        StartPort(n);
    }
    return taken;
}

void Station::CancelPort(int n) {
    if (ports_.count(n) != 0) {
        fleet_.Cancel(n);
    }
}

void Station::OnStarted(int n, const WorkerStart& start) {
    Port& port = ports_.at(n);
    port.slot.setDevice(start.device, start.device_id);
    port.slot.setSlot(start.slot);
    Changed(port);
    const FirmwareChoice& firmware = image_.Firmware();
    // The worker reads the file again; if it changed since the operator opened it, the unit
    // would get an image nobody checked.
    if (!firmware.sha256.isEmpty() &&
        start.image_sha256.compare(firmware.sha256, Qt::CaseInsensitive) != 0) {
        port.overrideReason =
            QString("%1: the image the worker loaded (SHA-256 %2) is not the one shown (%3); "
                    "the file changed after it was opened: open it again.")
                .arg(port.slot.ComName(), start.image_sha256.left(12), firmware.ShortDigest());
        fleet_.Cancel(n);
    }
}

void Station::OnFinished(int n, const WorkerResult& result) {
    Port& port = ports_.at(n);
    // The copy carries the override, so slot, message and views see a failure while the tally gets
    // the worker's result untouched. With ok false the slot also keeps its unit, ready for another
    // try.
    WorkerResult shown = result;
    if (!port.overrideReason.isEmpty()) {
        shown.ok = false;
        shown.reason = port.overrideReason;
    }
    port.slot.Finish(shown);
    Changed(port);
    // Counted as its record says: the record is the worker's, whatever the slot was told.
    shift_.Add(port.slot.ComName(), result);
    emit FiguresChanged(Shift());
    if (!shown.ok) {
        const QString who = shown.unit.isEmpty()
                                ? port.slot.ComName()
                                : QString("%1 (%2)").arg(port.slot.ComName(), shown.unit);
        Say(QString("%1: %2").arg(who, shown.reason));
    }
    emit ActivityChanged();
    emit PortFinished(n, shown);
}

void Station::OnAllStopped() {
    emit AllStopped();
    if (closing_) {
        // Closing was put off until every worker had stopped; now it goes through.
        emit CloseReady();
    }
}

// Switching on looks at the ports and tries to start them even when the mode was on already; only
// the signal needs a real change.
void Station::setAutomatic(bool on) {
    if (automatic_ != on) {
        automatic_ = on;
        emit AutomaticChanged(on);
    }
    if (!on) {
        portWatch_.Stop();
        return;
    }
    // What is plugged in now starts now; from here on, what is plugged in again starts then. The
    // watch starts before the look, so a change in between is not missed.
    portWatch_.Start();
    // Records what is there now, so Watch acts only on later differences and does not take these
    // ports for newly plugged in.
    for (int n = 1; n <= platform::ComNameRange::Highest(); ++n) {
        seen_[n] = platform::PortIdentity::Of(n);
    }
    StartAll();
}

void Station::setOptions(const StationOptions& options) {
    // Stored first, because setAutomatic may start ports at once and StartRefusal must read the
    // new unit requirement.
    options_ = options;
    setAutomatic(options.automatic);
}

void Station::Watch() {
    if (closing_) {
        return;
    }
    // Runs before the identities are read, so whatever it changes in the COM names is seen in this
    // same pass.
    platform::ComPortMap::AssignNewDevices();
    for (int n = 1; n <= platform::ComNameRange::Highest(); ++n) {
        const QString identity = platform::PortIdentity::Of(n);
        if (identity == seen_[n]) {
            continue;
        }
        // Stored before the port is judged, so a forbidden one is reported once per change and not
        // at every later event.
        seen_[n] = identity;
        const auto it = ports_.find(n);
        if (identity.isEmpty()) {
            if (it != ports_.end()) {
                it->second.slot.setPresent(false);
                Changed(it->second);
            }
            continue;
        }
        const platform::ListedPort listed = platform::PortListing::One(n);
        if (listed.state == platform::PortState::Forbidden) {
            Say(QString::fromStdString(listed.problem));
            continue;
        }
        if (!listed.Offered()) {
            continue;
        }
        const bool added = it == ports_.end();
        Port& port = EnsurePort(n);
        port.slot.setPresent(true);
        Changed(port);
        if (added) {
            emit PortsChanged();
        }
        // Does nothing for a port still downloading. Where a required unit is missing, the slot
        // gets the reason and the port waits for a scan.
        StartPort(n);
    }
}

ImageOpening Station::OpenFirmware(const QString& path) {
    // Changing the image during a run would also make OnStarted compare a worker's digest with an
    // image that worker was never given.
    if (RunningCount() > 0) {
        ImageOpening refused;
        refused.lines << "The image cannot change while a download runs.";
        Say(refused.lines.first());
        return refused;
    }
    ImageOpening opening = image_.Open(path);
    for (const QString& line : opening.lines) {
        Say(line);
    }
    if (opening.used) {
        emit FirmwareChanged();
    }
    return opening;
}

void Station::setApproved(ApprovedImages approved) {
    image_.setApproved(std::move(approved));
    if (const QString refusal = image_.Refusal(); !refusal.isEmpty()) {
        Say(refusal);
    }
    emit FirmwareChanged();
}

// Cancels nothing itself. The order of the checks matters: an idle station closes even in kiosk
// mode, and one that is already closing does not ask a second time.
Station::CloseAnswer Station::RequestClose() {
    const int running = RunningCount();
    if (running == 0) {
        portWatch_.Stop();
        return CloseAnswer::Close;
    }
    if (closing_) {
        return CloseAnswer::Stay;
    }
    if (options_.kiosk) {
        // Nobody at the line answers a question: a close never cancels downloads unasked.
        Say(QString("Downloads are running on %1 port(s): the station stays open. Cancel all, "
                    "then close it.")
                .arg(running));
        return CloseAnswer::Stay;
    }
    return CloseAnswer::Ask;
}

void Station::ConfirmClose() {
    closing_ = true;
    // The downloads may have ended while the question was open.
    if (RunningCount() == 0) {
        emit CloseReady();
        return;
    }
    portWatch_.Stop();
    for (auto& [n, port] : ports_) {
        port.slot.setStartAllowed(false);
        Changed(port);
    }
    Say("Closing: every download is cancelled at its next block.");
    emit ActivityChanged();
    CancelAll();
}

// The pointer leads into ports_, whose nodes stay in place while other ports come and go; it ends
// when Reload erases this port, so a view should ask again after PortsChanged.
const PortSlot* Station::Slot(int n) const {
    const auto it = ports_.find(n);
    return it == ports_.end() ? nullptr : &it->second.slot;
}

std::vector<int> Station::Ports() const {
    std::vector<int> out;
    for (const auto& [n, port] : ports_) {
        out.push_back(n);
    }
    return out;
}

int Station::RunningCount() const {
    return fleet_.BusyCount();
}

// Trimmed before the signal, so a view that reads Messages() in its handler finds the new text in
// a list within its limit; the 501st message pushes out the first.
void Station::Say(const QString& text) {
    messages_ << text;
    while (messages_.size() > KeptMessages) {
        messages_.removeFirst();
    }
    emit Message(text);
}

} // namespace line
