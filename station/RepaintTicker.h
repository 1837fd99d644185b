#pragma once

#include <QObject>
#include <QTimer>
#include <chrono>
#include <vector>

namespace station {

class PortTile;

// One clock for the progress repaints of every tile: each tick shows the latest progress of
// every tile that has news, all in the same event-loop turn, so the window paints once per tick
// however many ports report, and no tile repaints more often than the tick.
class RepaintTicker : public QObject {
    Q_OBJECT
public:
    // A bar moves a percent every three seconds and the time left a second at a time: twice a
    // second shows both as they come.
    static constexpr std::chrono::milliseconds Interval{500};

    // The application's ticker (made on first use, owned by the application object).
    static RepaintTicker& Instance();

    void Want(PortTile* tile);
    void Drop(PortTile* tile);

private:
    explicit RepaintTicker(QObject* parent);
    void Tick();

    QTimer timer_;
    std::vector<PortTile*> waiting_;
};

} // namespace station
