/*
 * Shares one timer among the tiles. Want queues a tile and starts the timer, and Tick flushes the
 * queue and stops the timer once nothing waits.
 */
#include "station/RepaintTicker.h"

#include "station/PortTile.h"

#include <QCoreApplication>
#include <QPointer>
#include <algorithm>

namespace station {

RepaintTicker& RepaintTicker::Instance() {
    // QPointer turns null when the application deletes the ticker, so a later call makes a new
    // one.
    static QPointer<RepaintTicker> ticker;
    if (!ticker) {
        ticker = new RepaintTicker(QCoreApplication::instance());
    }
    return *ticker;
}

RepaintTicker::RepaintTicker(QObject* parent) : QObject(parent) {
    timer_.setInterval(Interval);
    connect(&timer_, &QTimer::timeout, this, &RepaintTicker::Tick);
}

void RepaintTicker::Want(PortTile* tile) {
    if (std::find(waiting_.begin(), waiting_.end(), tile) == waiting_.end()) {
        waiting_.push_back(tile);
    }
    // Restarting a running timer would put off its tick with each report.
    if (!timer_.isActive()) {
        timer_.start();
    }
}

void RepaintTicker::Drop(PortTile* tile) {
    waiting_.erase(std::remove(waiting_.begin(), waiting_.end(), tile), waiting_.end());
}

void RepaintTicker::Tick() {
    // The queue is emptied first, so a Want made during a flush waits for the next tick.
    const std::vector<PortTile*> due = std::move(waiting_);
    waiting_.clear();
    for (PortTile* tile : due) {
        tile->FlushProgress();
    }
    if (waiting_.empty()) {
        timer_.stop();
    }
}

} // namespace station
