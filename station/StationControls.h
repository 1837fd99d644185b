#pragma once

#include "image/ApprovedImages.h"
#include "line/FirmwareChoice.h"
#include "line/ShiftFigures.h"

#include <QStringList>
#include <QWidget>
#include <vector>

class QCheckBox;
class QLabel;
class QListWidget;
class QPushButton;

namespace station {

class PortTile;
class TileGrid;

// What the station window shows around its downloads: the image in use (and whether it is
// approved) with its button, the run controls (Start all, Cancel all, Reload, Pin slots,
// automatic mode), the totals, the grid of port tiles and the message list. It draws what it is
// given; the window decides what happens.
class StationControls : public QWidget {
    Q_OBJECT
public:
    explicit StationControls(QWidget* parent = nullptr);

    QPushButton* OpenFirmwareButton() const { return openFirmware_; }
    QPushButton* StartAllButton() const { return startAll_; }
    QPushButton* CancelAllButton() const { return cancelAll_; }
    QPushButton* ReloadButton() const { return reload_; }
    QPushButton* PinSlotsButton() const { return pinSlots_; }
    QCheckBox* AutomaticBox() const { return automatic_; }
    // Where the port tiles live.
    QWidget* TileArea() const;

    // Puts the tiles in a grid that fits them all, in port order.
    void LayoutTiles(const std::vector<PortTile*>& tiles);
    void ShowMessage(const QString& text);
    QStringList Messages() const;
    // The image in use; where only approved images may be sent, whether it is one, under which
    // label, and whether the station is locked.
    void ShowFirmware(const line::FirmwareChoice& firmware, const ApprovedImages& approved);
    // The shift's units passed and failed, first-pass yield and units per hour, as the yield
    // report rounds them.
    void ShowTotals(const line::ShiftFigures& figures);
    // The records waiting for the line store, in the words of line::LineBacklogWatch; none
    // waiting (empty) hides the line.
    void ShowLineBacklog(const QString& text);
    QString LineBacklogShown() const;
    // The image cannot change while a download runs; nothing starts while the station closes.
    void UpdateControls(bool busy, bool closing);

private:
    QLabel* firmwareLabel_;
    QPushButton* openFirmware_;
    QPushButton* startAll_;
    QPushButton* cancelAll_;
    QPushButton* reload_;
    QPushButton* pinSlots_;
    QCheckBox* automatic_;
    TileGrid* tileArea_;
    QLabel* totalsLabel_;
    QLabel* backlogLabel_;
    QListWidget* messages_;
};

} // namespace station
