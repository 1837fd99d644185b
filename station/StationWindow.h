#pragma once

#include "image/StationConfigLine.h"
#include "line/LineBacklogWatch.h"
#include "line/Station.h"
#include "station/ResultSound.h"

#include <QMainWindow>
#include <QString>
#include <chrono>
#include <map>
#include <memory>

namespace station {

class PortTile;
class ShiftPicture;
class StationControls;

// The production station's window: a tile per port of its Station, the controls, the shift's
// picture and the message list, the dialogs and the sounds. What happens is the Station's to
// decide (line/Station); the window hands it the operator's commands and shows its events.
class StationWindow : public QMainWindow {
    Q_OBJECT
public:
    // `workerProgram` is the worker executable (ulvo-flash beside this program by default).
    explicit StationWindow(QString workerProgram = {}, QWidget* parent = nullptr);
    ~StationWindow() override;

    // The rules the window shows; another view may follow the same station.
    line::Station& Line() { return *station_; }
    const line::Station& Line() const { return *station_; }

    void Reload() { station_->Reload(); }
    void PinSlots() { station_->PinSlots(); }
    void StartAll() { station_->StartAll(); }
    void CancelAll() { station_->CancelAll(); }
    bool StartPort(int port) { return station_->StartPort(port); }
    void CancelPort(int port) { station_->CancelPort(port); }
    void setAutomatic(bool on) { station_->setAutomatic(on); }
    bool Automatic() const { return station_->Automatic(); }
    void setOptions(const line::StationOptions& options) { station_->setOptions(options); }
    const line::StationOptions& Options() const { return station_->Options(); }
    // The sound for each result; none (the default) is silence.
    void setSound(std::unique_ptr<ResultSound> sound);
    void setApproved(ApprovedImages approved) { station_->setApproved(std::move(approved)); }
    const ApprovedImages& Approved() const { return station_->Approved(); }
    // The Station's OpenFirmware, with a message box for what the operator must see (none in
    // kiosk mode).
    bool OpenFirmware(const QString& path);
    // The file dialog, then OpenFirmware.
    void ChooseFirmware();

    const line::FirmwareChoice& Firmware() const { return station_->Firmware(); }
    line::ShiftFigures Shift() const { return station_->Shift(); }
    PortTile* Tile(int port) const;
    std::vector<int> Ports() const { return station_->Ports(); }
    int RunningCount() const { return station_->RunningCount(); }
    // The message list as the window shows it.
    QStringList Messages() const;
    // Shows, under the totals, how many of this station's records in `folder` wait for the line
    // store and since when, as long as any wait. `station` is the station's name, which the
    // forwarder's state file must carry.
    void WatchLineBacklog(const QString& folder, const QString& station);
    // The same for the records folder of this user, where station.conf's [line] sets a line
    // store; nothing where it sets none, since then no record waits for one.
    void FollowLineStore(const StationConfigLine& line);
    // The backlog line as the window shows it; empty while it is hidden.
    QString LineBacklogShown() const;
    std::vector<qint64> WorkerProcessIds() const { return station_->WorkerProcessIds(); }

signals:
    // A port's download ended (after the tile and the totals show it).
    void PortFinished(int port, bool ok);
    // The last running worker has stopped.
    void AllStopped();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    // A tile for every port of the station and none for a port it no longer has.
    void SyncTiles();
    void OnFinished(int port, const WorkerResult& result);
    void ShowFirmware();
    void ShowShift(const line::ShiftFigures& figures);
    void UpdateControls();

    std::unique_ptr<line::Station> station_;
    std::unique_ptr<ResultSound> sound_;
    std::map<int, PortTile*> tiles_;
    StationControls* controls_;
    ShiftPicture* picture_;
    line::LineBacklogWatch* backlog_ = nullptr;
};

} // namespace station
