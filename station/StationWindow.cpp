#include "station/StationWindow.h"

#include "platform/serial/ComNameRange.h"
#include "platform/serial/ComPortMap.h"
#include "platform/serial/PortListing.h"
#include "platform/serial/SlotPinning.h"
#include "records/PortDevice.h"
#include "station/PortScan.h"
#include "station/PortTile.h"
#include "station/ShiftPicture.h"
#include "station/StationControls.h"
#include "worker/WorkerProcess.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QMessageBox>
#include <QPushButton>
#include <algorithm>
#include <set>
#include <stdexcept>

namespace station {

namespace {

constexpr std::chrono::milliseconds TotalsInterval{5000};
// How long a cancelled worker may take to reach its next block boundary before it is killed.
constexpr std::chrono::milliseconds CancelGrace{10'000};
const char* const Title = "Ulvo Station";

// How a download ended, by the word records use; a result whose outcome this station does not
// know still counts, under a word of its own.
QString TokenOf(const WorkerResult& result) {
    if (!result.outcome) {
        return "unknown";
    }
    const std::string_view token = OutcomeToken(*result.outcome);
    return QString::fromUtf8(token.data(), static_cast<qsizetype>(token.size()));
}

} // namespace

StationWindow::StationWindow(QString workerProgram, QWidget* parent)
    : QMainWindow(parent), workerProgram_(workerProgram.isEmpty() ? WorkerProcess::DefaultProgram()
                                                                  : std::move(workerProgram)) {
    setWindowTitle(Title);
    auto* central = new QWidget(this);
    controls_ = new StationControls(central);
    picture_ = new ShiftPicture(central);
    auto* columns = new QHBoxLayout(central);
    columns->setContentsMargins(0, 0, 0, 0);
    columns->addWidget(controls_, 1);
    columns->addWidget(picture_, 0, Qt::AlignTop);
    setCentralWidget(central);
    connect(controls_->OpenFirmwareButton(), &QPushButton::clicked, this,
            &StationWindow::ChooseFirmware);
    connect(controls_->StartAllButton(), &QPushButton::clicked, this, &StationWindow::StartAll);
    connect(controls_->CancelAllButton(), &QPushButton::clicked, this, &StationWindow::CancelAll);
    connect(controls_->ReloadButton(), &QPushButton::clicked, this, &StationWindow::Reload);
    connect(controls_->PinSlotsButton(), &QPushButton::clicked, this, &StationWindow::PinSlots);
    connect(controls_->AutomaticBox(), &QCheckBox::toggled, this, &StationWindow::setAutomatic);
    startTimer_.setSingleShot(true);
    startTimer_.setInterval(0);
    connect(&startTimer_, &QTimer::timeout, this, &StationWindow::StartNextQueued);
    connect(&portWatch_, &platform::PortFolderWatch::Changed, this, &StationWindow::Watch);
    // Units per hour move with the clock, not only with results.
    totalsTimer_.setInterval(TotalsInterval);
    connect(&totalsTimer_, &QTimer::timeout, this, &StationWindow::ShowTotals);
    totalsTimer_.start();

    try {
        firmware_ = EmbeddedFirmware();
    } catch (const std::exception& e) {
        ShowMessage(QString("The built-in firmware image cannot be read: %1").arg(e.what()));
    }
    ShowFirmware();
    ShowTotals();
    resize(1060, 720);
}

StationWindow::~StationWindow() {
    // Workers end with the station: each one's destructor kills a process still running.
    for (auto& [n, port] : ports_) {
        if (port.worker) {
            port.worker->disconnect(this);
        }
    }
}

void StationWindow::Reload() {
    std::set<int> present;
    for (const platform::ListedPort& listed : platform::PortListing::All()) {
        if (listed.Offered()) {
            present.insert(listed.port);
            EnsurePort(listed.port).tile->setPresent(true);
        } else if (listed.state == platform::PortState::Forbidden) {
            ShowMessage(QString::fromStdString(listed.problem));
        }
    }
    std::vector<int> gone;
    for (auto& [n, port] : ports_) {
        if (present.count(n) == 0) {
            gone.push_back(n);
        }
    }
    for (int n : gone) {
        // A tile whose download still runs stays until the worker ends; it fails there.
        if (Busy(n)) {
            ports_[n].tile->setPresent(false);
        } else {
            RemovePort(n);
        }
    }
    if (ports_.empty()) {
        ShowMessage("No serial ports found.");
    }
    LayoutTiles();
    UpdateControls();
}

void StationWindow::PinSlots() {
    if (closing_) {
        return;
    }
    if (ports_.empty()) {
        ShowMessage("No serial ports to pin: connect the adapters and press Reload.");
        return;
    }
    for (auto& [n, port] : ports_) {
        ShowMessage(QString::fromStdString(platform::SlotPinning::Pin(n).Line()));
        // A running download keeps showing the device it opened.
        if (!Busy(n)) {
            ShowDevice(n);
        }
    }
}

void StationWindow::ShowDevice(int n) {
    const PortDevice device = DescribePort(n);
    PortTile* tile = ports_.at(n).tile;
    tile->setDevice(QString::fromStdString(device.device),
                    QString::fromStdString(device.device_id));
    tile->setSlot(QString::fromStdString(device.slot));
}

StationWindow::Port& StationWindow::EnsurePort(int n) {
    auto it = ports_.find(n);
    if (it == ports_.end()) {
        Port port;
        port.tile = new PortTile(n, controls_->TileArea());
        port.worker = new WorkerProcess("ulvo-station", workerProgram_, this);
        port.worker->setCancelGrace(CancelGrace);
        connect(port.tile, &PortTile::StartRequested, this, &StationWindow::StartPort);
        connect(port.tile, &PortTile::CancelRequested, this, &StationWindow::CancelPort);
        connect(port.tile, &PortTile::UnitScanned, this, &StationWindow::OnUnitScanned);
        PortTile* tile = port.tile;
        connect(port.worker, &WorkerProcess::Started, this,
                [this, n](const WorkerStart& s) { OnStarted(n, s); });
        connect(port.worker, &WorkerProcess::PhaseChanged, tile, &PortTile::ShowPhase);
        connect(port.worker, &WorkerProcess::LineAdded, tile, &PortTile::ShowLine);
        connect(port.worker, &WorkerProcess::Progressed, tile, &PortTile::ShowProgress);
        connect(port.worker, &WorkerProcess::Finished, this,
                [this, n](const WorkerResult& r) { OnFinished(n, r); });
        it = ports_.emplace(n, port).first;
        LayoutTiles();
    }
    if (!Busy(n)) {
        ShowDevice(n);
    }
    it->second.tile->setStartAllowed(!closing_);
    return it->second;
}

void StationWindow::RemovePort(int n) {
    auto it = ports_.find(n);
    if (it == ports_.end()) {
        return;
    }
    delete it->second.tile;
    delete it->second.worker;
    ports_.erase(it);
}

void StationWindow::LayoutTiles() {
    std::vector<PortTile*> tiles;
    for (auto& [n, port] : ports_) {
        tiles.push_back(port.tile);
    }
    controls_->LayoutTiles(tiles);
}

void StationWindow::StartAll() {
    // One line for the whole station, not one per port.
    if (const QString refusal = FirmwareRefusal(); !refusal.isEmpty()) {
        ShowMessage(refusal);
        return;
    }
    QStringList withoutUnit;
    for (auto& [n, port] : ports_) {
        if (!StartPort(n) && !Busy(n) && port.tile->CurrentState() != PortTile::State::Absent &&
            !StartRefusal(n).isEmpty()) {
            withoutUnit << port.tile->ComName();
        }
    }
    if (!withoutUnit.isEmpty()) {
        ShowMessage(
            QString("Start all: not started, no unit scanned: %1.").arg(withoutUnit.join(", ")));
    }
}

void StationWindow::CancelAll() {
    for (auto& [n, port] : ports_) {
        CancelPort(n);
    }
}

bool StationWindow::StartPort(int n) {
    auto it = ports_.find(n);
    if (closing_ || it == ports_.end() || Busy(n) ||
        it->second.tile->CurrentState() == PortTile::State::Absent) {
        return false;
    }
    if (const QString refusal = FirmwareRefusal(); !refusal.isEmpty()) {
        ShowMessage(refusal);
        return false;
    }
    Port& port = it->second;
    const QString refusal = StartRefusal(n);
    if (!refusal.isEmpty()) {
        port.tile->ShowUnitProblem(refusal);
        return false;
    }
    port.overrideReason.clear();
    port.unit = port.tile->Unit();
    port.tile->ShowStarting();
    totals_.NoteStart();
    startQueue_.push_back(n);
    if (!startTimer_.isActive()) {
        startTimer_.start();
    }
    UpdateControls();
    return true;
}

QString StationWindow::StartRefusal(int n) const {
    const PortTile* tile = ports_.at(n).tile;
    if (options_.unitRequired && tile->Unit().isEmpty()) {
        return QString("A unit is required: scan the unit's serial number into %1 first.")
            .arg(tile->ComName());
    }
    return {};
}

void StationWindow::OnUnitScanned(int n) {
    const auto it = ports_.find(n);
    // A scan is the operator's sign that the next board is on the fixture.
    if (Automatic() && it != ports_.end() &&
        it->second.tile->CurrentState() != PortTile::State::Absent) {
        StartPort(n);
    }
}

void StationWindow::StartNextQueued() {
    if (startQueue_.empty()) {
        return;
    }
    const int n = startQueue_.front();
    startQueue_.pop_front();
    Port& port = ports_.at(n);
    // The worker loads the file again and sends it only if it is still the image checked here.
    port.worker->Start(port.tile->ComName(), firmware_.path, port.unit, firmware_.sha256);
    if (!startQueue_.empty()) {
        startTimer_.start();
    }
}

bool StationWindow::Busy(int n) const {
    const auto it = ports_.find(n);
    return it != ports_.end() &&
           (it->second.worker->IsRunning() ||
            std::find(startQueue_.begin(), startQueue_.end(), n) != startQueue_.end());
}

void StationWindow::CancelPort(int n) {
    auto it = ports_.find(n);
    if (it == ports_.end()) {
        return;
    }
    const auto queued = std::find(startQueue_.begin(), startQueue_.end(), n);
    if (queued == startQueue_.end()) {
        it->second.worker->Cancel();
        return;
    }
    // Its worker never started: nothing was sent, the unit is as it was.
    startQueue_.erase(queued);
    WorkerResult notStarted;
    notStarted.outcome = OutcomeKind::Cancelled;
    notStarted.reason = "Cancelled before the download began; nothing was sent.";
    notStarted.unit = it->second.unit;
    OnFinished(n, notStarted);
}

void StationWindow::OnStarted(int n, const WorkerStart& start) {
    Port& port = ports_.at(n);
    port.tile->setDevice(start.device, start.device_id);
    port.tile->setSlot(start.slot);
    // The worker reads the file again; if it changed since the operator opened it, the unit
    // would get an image nobody checked.
    if (!firmware_.sha256.isEmpty() &&
        start.image_sha256.compare(firmware_.sha256, Qt::CaseInsensitive) != 0) {
        port.overrideReason =
            QString("%1: the image the worker loaded (SHA-256 %2) is not the one shown (%3); "
                    "the file changed after it was opened: open it again.")
                .arg(port.tile->ComName(), start.image_sha256.left(12), firmware_.ShortDigest());
        port.worker->Cancel();
    }
}

void StationWindow::OnFinished(int n, const WorkerResult& result) {
    Port& port = ports_.at(n);
    WorkerResult shown = result;
    if (!port.overrideReason.isEmpty()) {
        shown.ok = false;
        shown.reason = port.overrideReason;
    }
    port.tile->ShowResult(shown);
    totals_.NoteResult(shown.ok);
    shift_.Note(shown.unit, shown.ok, TokenOf(shown));
    picture_->Show(shift_.Figures());
    if (sound_) {
        sound_->Play(shown.ok ? ResultSound::Sound::Pass : ResultSound::Sound::Fail);
    }
    if (!shown.ok) {
        const QString who = shown.unit.isEmpty()
                                ? port.tile->ComName()
                                : QString("%1 (%2)").arg(port.tile->ComName(), shown.unit);
        ShowMessage(QString("%1: %2").arg(who, shown.reason));
    }
    ShowTotals();
    UpdateControls();
    emit PortFinished(n, shown.ok);
    if (RunningCount() == 0) {
        emit AllStopped();
        if (closing_) {
            // Closing was put off until every worker had stopped; now it goes through.
            QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
        }
    }
}

void StationWindow::setAutomatic(bool on) {
    if (controls_->AutomaticBox()->isChecked() != on) {
        // The box's toggled signal comes back here.
        controls_->AutomaticBox()->setChecked(on);
        return;
    }
    if (!on) {
        portWatch_.Stop();
        return;
    }
    portWatch_.Start();
    // What is plugged in now starts now; from here on, what is plugged in again starts then.
    for (int n = 1; n <= platform::ComNameRange::Highest(); ++n) {
        seen_[n] = PortScan::Identity(n);
    }
    StartAll();
}

bool StationWindow::Automatic() const {
    return controls_->AutomaticBox()->isChecked();
}

void StationWindow::setOptions(const StationOptions& options) {
    options_ = options;
    setAutomatic(options.automatic);
}

void StationWindow::setSound(std::unique_ptr<ResultSound> sound) {
    sound_ = std::move(sound);
}

void StationWindow::Watch() {
    if (closing_) {
        return;
    }
    bool changed = false;
    platform::ComPortMap::AssignNewDevices();
    for (int n = 1; n <= platform::ComNameRange::Highest(); ++n) {
        const QString identity = PortScan::Identity(n);
        if (identity == seen_[n]) {
            continue;
        }
        seen_[n] = identity;
        const auto it = ports_.find(n);
        if (identity.isEmpty()) {
            if (it != ports_.end()) {
                it->second.tile->setPresent(false);
            }
            continue;
        }
        const platform::ListedPort listed = platform::PortListing::One(n);
        if (listed.state == platform::PortState::Forbidden) {
            ShowMessage(QString::fromStdString(listed.problem));
            continue;
        }
        if (!listed.Offered()) {
            continue;
        }
        changed = changed || it == ports_.end();
        Port& port = EnsurePort(n);
        port.tile->setPresent(true);
        StartPort(n);
    }
    if (changed) {
        LayoutTiles();
    }
}

bool StationWindow::OpenFirmware(const QString& path) {
    if (RunningCount() > 0) {
        ShowMessage("The image cannot change while a download runs.");
        return false;
    }
    try {
        FirmwareChoice chosen = LoadFirmwareFile(path);
        if (const std::optional<std::string> refusal =
                approved_.Refusal(chosen.path.toStdString(), chosen.sha256.toStdString())) {
            const QString line = QString::fromStdString(*refusal);
            ShowMessage(line);
            if (!options_.kiosk) {
                QMessageBox::warning(this, "Open Bootloader File", line);
            }
            return false;
        }
        firmware_ = std::move(chosen);
    } catch (const std::exception& e) {
        const QString reason = QString::fromUtf8(e.what());
        ShowMessage("Image refused: " + reason);
        if (!options_.kiosk) {
            QMessageBox::warning(this, "Open Bootloader File", "The image is refused:\n" + reason);
        }
        return false;
    }
    for (const QString& w : firmware_.warnings) {
        ShowMessage("Image warning: " + w);
    }
    if (!firmware_.warnings.isEmpty() && !options_.kiosk) {
        // The operator sees what the loader found before the first unit gets the image.
        QMessageBox::warning(this, "Open Bootloader File",
                             "The image is used, with these warnings:\n" +
                                 firmware_.warnings.join("\n"));
    }
    ShowMessage(QString("Image %1 (%2 bytes, SHA-256 %3) is used for the next downloads.")
                    .arg(firmware_.label)
                    .arg(firmware_.size)
                    .arg(firmware_.ShortDigest()));
    ShowFirmware();
    return true;
}

void StationWindow::ChooseFirmware() {
    if (RunningCount() > 0) {
        return;
    }
    const QString path = QFileDialog::getOpenFileName(this, "Open Bootloader File", QString(),
                                                      "Hex Files (*.hex);;All Files (*.*)");
    if (!path.isEmpty()) {
        OpenFirmware(path);
    }
}

void StationWindow::closeEvent(QCloseEvent* event) {
    const int running = RunningCount();
    if (running == 0) {
        portWatch_.Stop();
        event->accept();
        return;
    }
    event->ignore();
    if (closing_) {
        return;
    }
    if (options_.kiosk) {
        // Nobody at the line answers a question: a close never cancels downloads unasked.
        ShowMessage(QString("Downloads are running on %1 port(s): the station stays open. Cancel "
                            "all, then close it.")
                        .arg(running));
        return;
    }
    const auto answer = QMessageBox::question(
        this, Title,
        QString("Downloads are running on %1 port(s). Cancel them and close the station?")
            .arg(running),
        QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    if (answer != QMessageBox::Yes) {
        return;
    }
    closing_ = true;
    // The downloads may have ended while the question was open.
    if (RunningCount() == 0) {
        QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
        return;
    }
    portWatch_.Stop();
    for (auto& [n, port] : ports_) {
        port.tile->setStartAllowed(false);
    }
    ShowMessage("Closing: every download is cancelled at its next block.");
    UpdateControls();
    CancelAll();
}

PortTile* StationWindow::Tile(int n) const {
    const auto it = ports_.find(n);
    return it == ports_.end() ? nullptr : it->second.tile;
}

std::vector<int> StationWindow::Ports() const {
    std::vector<int> out;
    for (const auto& [n, port] : ports_) {
        out.push_back(n);
    }
    return out;
}

int StationWindow::RunningCount() const {
    int running = 0;
    for (const auto& [n, port] : ports_) {
        running += Busy(n) ? 1 : 0;
    }
    return running;
}

std::vector<qint64> StationWindow::WorkerProcessIds() const {
    std::vector<qint64> ids;
    for (const auto& [n, port] : ports_) {
        if (port.worker->ProcessId() > 0) {
            ids.push_back(port.worker->ProcessId());
        }
    }
    return ids;
}

QStringList StationWindow::Messages() const {
    return controls_->Messages();
}

void StationWindow::ShowMessage(const QString& text) {
    controls_->ShowMessage(text);
}

void StationWindow::setApproved(ApprovedImages approved) {
    approved_ = std::move(approved);
    if (const QString refusal = FirmwareRefusal(); !refusal.isEmpty()) {
        ShowMessage(refusal);
    }
    ShowFirmware();
}

QString StationWindow::FirmwareRefusal() const {
    const std::optional<std::string> refusal = approved_.Refusal(
        ApprovedImages::NameOf(firmware_.path.toStdString(), firmware_.label.toStdString()),
        firmware_.sha256.toStdString());
    return refusal ? QString::fromStdString(*refusal) : QString();
}

void StationWindow::ShowFirmware() {
    controls_->ShowFirmware(firmware_, approved_);
}

void StationWindow::ShowTotals() {
    controls_->ShowTotals(totals_);
}

void StationWindow::UpdateControls() {
    controls_->UpdateControls(RunningCount() > 0, closing_);
}

} // namespace station
