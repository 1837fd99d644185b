#pragma once

#include "line/PortSlot.h"
#include "worker/WorkerMessage.h"

#include <QFrame>
#include <QString>
#include <bitset>
#include <memory>
#include <optional>

class QBoxLayout;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;

namespace station {

class FaceRows;
class FittedWord;

// One port on the station as the operator sees it: its COM name and device, the unit on its
// fixture, the phase, the progress of the write with speed and time left, and the result as a
// large word on a tile coloured all over, which the operator reads from across the bench. It
// paints its port's slot (PortSlot) and hands the operator's clicks and scans on; the Station
// decides what they do.
class PortTile : public QFrame {
    Q_OBJECT
public:
    using State = line::PortSlot::State;

    // The slot outlives the tile: the window drops a port's tile before its slot goes.
    explicit PortTile(const line::PortSlot& slot, QWidget* parent = nullptr);
    ~PortTile() override;

    int Port() const { return slot_.Port(); }
    QString ComName() const { return slot_.ComName(); }
    State CurrentState() const { return slot_.CurrentState(); }
    const QString& Unit() const { return slot_.Unit(); }
    QString UnitProblemText() const;
    const std::optional<WorkerResult>& LastResult() const { return slot_.LastResult(); }

    // Paints the slot as it is now. A change of progress alone waits for the next tick of the
    // repaint clock (RepaintTicker), however fast the worker reports; only the latest shows.
    void Refresh();
    // The slot's progress or latest line moved on: shown at the next tick of the repaint clock,
    // with nothing else of the tile looked at before then.
    void RefreshProgress();
    // Shows the progress held back, if any (the repaint clock calls it).
    void FlushProgress();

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
    void CancelRequested(int port);
    // Text ended with Enter in the unit field (a barcode scanner types the serial number so).
    void UnitEntered(int port, const QString& text);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void OnUnitEntered();
    void ShowProgressNow();
    // The small line under the face: a running download's latest line, or the result's.
    void ShowLine();
    // The small line under a result: its unit, and a record that was not kept.
    QString ResultLine() const;
    // Folds the face's least needed rows to the tile's height when its rows or its size changed.
    void FitFace();
    void Colour(State state);

    const line::PortSlot& slot_;
    // The colours the tile was last painted in (a state's); none before the first paint.
    std::optional<State> painted_;
    // The line the small line was elided from, and at what width.
    QString shownLine_;
    int shownLineWidth_ = -1;
    QLabel* name_;
    QLabel* slotLabel_;
    QLabel* device_;
    QLineEdit* unitField_;
    QLabel* unitShown_;
    QLabel* unitProblem_;
    FittedWord* verdict_;
    FittedWord* cause_;
    QLabel* phase_;
    QProgressBar* bar_;
    QLabel* detail_;
    // The line the speed and time left sit in (see LineBox).
    QWidget* detailBox_;
    QLabel* result_;
    QPushButton* start_;
    QPushButton* cancel_;
    QBoxLayout* face_;
    QBoxLayout* buttons_;
    std::unique_ptr<FaceRows> faceRows_;
    // The unit field sits in the buttons' row.
    bool compact_ = false;
    static constexpr std::size_t FaceRowCount = 10;
    // Which of the face's rows were shown when it was last folded; none before.
    std::optional<std::bitset<FaceRowCount>> shownRows_;
};

} // namespace station
