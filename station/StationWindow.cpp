/*
 * Joins the widgets to a line::Station, which this window owns. Commands go from the buttons and
 * tiles to the station, mostly by direct connections; its signals come back and repaint the tile,
 * totals or controls they concern. The window keeps no download state of its own, only a tile per
 * port, and each tile refers to a slot of the station, so it must be gone before that slot.
 * Closing takes two steps while downloads run: closeEvent asks first, and the real close comes
 * later through CloseReady.
 */
#include "station/StationWindow.h"

#include "records/DownloadRecordLog.h"
#include "station/PortTile.h"
#include "station/ShiftPicture.h"
#include "station/StationControls.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalBlocker>

namespace station {

namespace {

const char* const Title = "Ulvo Station";
const char* const OpenTitle = "Open Bootloader File";

} // namespace

StationWindow::StationWindow(QString workerProgram, QWidget* parent)
    : QMainWindow(parent), station_(std::make_unique<line::Station>(std::move(workerProgram))) {
    setWindowTitle(Title);
    auto* central = new QWidget(this);
    controls_ = new StationControls(central);
    picture_ = new ShiftPicture(central);
    auto* columns = new QHBoxLayout(central);
    columns->setContentsMargins(0, 0, 0, 0);
    columns->addWidget(controls_, 1);
    columns->addWidget(picture_, 0, Qt::AlignTop);
    setCentralWidget(central);
    line::Station* rules = station_.get();
    // This button goes through the window because it needs a file dialog; the other controls reach
    // the station directly.
    connect(controls_->OpenFirmwareButton(), &QPushButton::clicked, this,
            &StationWindow::ChooseFirmware);
    connect(controls_->StartAllButton(), &QPushButton::clicked, rules, &line::Station::StartAll);
    connect(controls_->CancelAllButton(), &QPushButton::clicked, rules, &line::Station::CancelAll);
    connect(controls_->ReloadButton(), &QPushButton::clicked, rules, &line::Station::Reload);
    connect(controls_->PinSlotsButton(), &QPushButton::clicked, rules, &line::Station::PinSlots);
    connect(controls_->AutomaticBox(), &QCheckBox::toggled, rules, &line::Station::setAutomatic);

    connect(rules, &line::Station::PortsChanged, this, &StationWindow::SyncTiles);
    connect(rules, &line::Station::PortChanged, this, [this](const line::PortSlot& slot) {
        if (const auto it = tiles_.find(slot.Port()); it != tiles_.end()) {
            it->second->Refresh();
        }
    });
    connect(rules, &line::Station::PortProgressed, this, [this](const line::PortSlot& slot) {
        if (const auto it = tiles_.find(slot.Port()); it != tiles_.end()) {
            it->second->RefreshProgress();
        }
    });
    connect(rules, &line::Station::PortFinished, this, &StationWindow::OnFinished);
    connect(rules, &line::Station::Message, controls_, &StationControls::ShowMessage);
    connect(rules, &line::Station::FiguresChanged, this, &StationWindow::ShowShift);
    connect(rules, &line::Station::FirmwareChanged, this, &StationWindow::ShowFirmware);
    connect(rules, &line::Station::ActivityChanged, this, &StationWindow::UpdateControls);
    connect(rules, &line::Station::AutomaticChanged, this, [this](bool on) {
        // The box shows the station's mode; its toggle is the operator's command, not this.
        const QSignalBlocker quiet(controls_->AutomaticBox());
        controls_->AutomaticBox()->setChecked(on);
    });
    connect(rules, &line::Station::AllStopped, this, &StationWindow::AllStopped);
    // Queued, so the close starts from the event loop and not inside the station's own call, which
    // may itself have come from closeEvent. It then passes through closeEvent again, which asks
    // RequestClose anew.
    connect(rules, &line::Station::CloseReady, this,
            [this] { QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection); });
    // What the station said before the window listened.
    for (const QString& text : rules->Messages()) {
        controls_->ShowMessage(text);
    }
    ShowFirmware();
    ShowShift(station_->Shift());
    resize(1060, 720);
}

StationWindow::~StationWindow() {
    // The tiles paint the station's slots: they go first, and the station says nothing more.
    station_->disconnect(this);
    delete backlog_;
    backlog_ = nullptr;
    // Left to Qt, the tiles would go with the widget tree in the base destructor, after station_
    // and its slots, since members are destroyed before the base class.
    for (auto& [n, tile] : tiles_) {
        delete tile;
    }
    tiles_.clear();
}

// Tiles of remaining ports are kept: with tiles for 1 and 2 and a station that now has 2 and 3,
// tile 1 is deleted, 2 stays and 3 is made.
void StationWindow::SyncTiles() {
    const std::vector<int> ports = station_->Ports();
    for (auto it = tiles_.begin(); it != tiles_.end();) {
        if (station_->Slot(it->first) == nullptr) {
            delete it->second;
            it = tiles_.erase(it);
        } else {
            ++it;
        }
    }
    for (int n : ports) {
        if (tiles_.count(n) != 0) {
            continue;
        }
        auto* tile = new PortTile(*station_->Slot(n), controls_->TileArea());
        line::Station* rules = station_.get();
        connect(tile, &PortTile::StartRequested, rules, &line::Station::StartPort);
        connect(tile, &PortTile::CancelRequested, rules, &line::Station::CancelPort);
        connect(tile, &PortTile::UnitEntered, rules, &line::Station::ScanUnit);
        tiles_.emplace(n, tile);
    }
    std::vector<PortTile*> inOrder;
    // The map is sorted by port number, which gives the grid its order whatever order Ports
    // returned.
    for (auto& [n, tile] : tiles_) {
        inOrder.push_back(tile);
    }
    controls_->LayoutTiles(inOrder);
}

void StationWindow::OnFinished(int port, const WorkerResult& result) {
    if (sound_) {
        sound_->Play(result.ok ? ResultSound::Sound::Pass : ResultSound::Sound::Fail);
    }
    emit PortFinished(port, result.ok);
}

void StationWindow::setSound(std::unique_ptr<ResultSound> sound) {
    sound_ = std::move(sound);
}

// The notice does not decide the return value, which says whether the station took the image. In
// kiosk mode no box opens, so nothing waits for a click and the caller has only the return value
// to go by.
bool StationWindow::OpenFirmware(const QString& path) {
    const line::ImageOpening opening = station_->OpenFirmware(path);
    if (!opening.notice.isEmpty() && !station_->Options().kiosk) {
        QMessageBox::warning(this, OpenTitle, opening.notice);
    }
    return opening.used;
}

void StationWindow::ChooseFirmware() {
    // Checked here as well as by the disabled button, because this method is public and can be
    // called without it.
    if (station_->RunningCount() > 0) {
        return;
    }
    const QString path = QFileDialog::getOpenFileName(this, OpenTitle, QString(),
                                                      "Hex Files (*.hex);;All Files (*.*)");
    if (!path.isEmpty()) {
        OpenFirmware(path);
    }
}

void StationWindow::closeEvent(QCloseEvent* event) {
    switch (station_->RequestClose()) {
    case line::Station::CloseAnswer::Close:
        event->accept();
        return;
    case line::Station::CloseAnswer::Stay:
        event->ignore();
        return;
    case line::Station::CloseAnswer::Ask:
        break;
    }
    // Refused before asking: even a Yes only lets the station begin its closing, and the window
    // goes when CloseReady arrives. No is the default button, so a stray Enter keeps the downloads
    // running.
    event->ignore();
    const auto answer = QMessageBox::question(
        this, Title,
        QString("Downloads are running on %1 port(s). Cancel them and close the station?")
            .arg(station_->RunningCount()),
        QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    if (answer == QMessageBox::Yes) {
        station_->ConfirmClose();
    }
}

PortTile* StationWindow::Tile(int n) const {
    const auto it = tiles_.find(n);
    return it == tiles_.end() ? nullptr : it->second;
}

QStringList StationWindow::Messages() const {
    return controls_->Messages();
}

// May be called again: the old watch is deleted first, and its connection goes with it. The line
// is also set directly after Start, so the first state shows without waiting for Changed.
void StationWindow::WatchLineBacklog(const QString& folder, const QString& station) {
    delete backlog_;
    backlog_ = new line::LineBacklogWatch(folder, station, this);
    connect(backlog_, &line::LineBacklogWatch::Changed, this,
            [this] { controls_->ShowLineBacklog(backlog_->Line()); });
    backlog_->Start();
    controls_->ShowLineBacklog(backlog_->Line());
}

void StationWindow::FollowLineStore(const StationConfigLine& line) {
    if (!line.Database()) {
        // A watch from an earlier call has to go too, or its next change would bring the cleared
        // line back.
        delete backlog_;
        backlog_ = nullptr;
        controls_->ShowLineBacklog({});
        return;
    }
    WatchLineBacklog(QString::fromStdString(DownloadRecordLog().Folder()),
                     QString::fromStdString(line.Station()));
}

QString StationWindow::LineBacklogShown() const {
    return controls_->LineBacklogShown();
}

void StationWindow::ShowFirmware() {
    controls_->ShowFirmware(station_->Firmware(), station_->Approved());
}

// Picture and totals are fed from the same figures in one call, so they cannot disagree.
void StationWindow::ShowShift(const line::ShiftFigures& figures) {
    picture_->Show(figures);
    controls_->ShowTotals(figures);
}

void StationWindow::UpdateControls() {
    controls_->UpdateControls(station_->RunningCount() > 0, station_->Closing());
}

} // namespace station
