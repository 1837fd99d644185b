#pragma once

#include <QObject>
#include <QSocketNotifier>
#include <memory>

// SIGTERM and SIGINT as a Qt signal. The handler only writes one byte into a pipe (all a signal
// handler may safely do); the event loop reads it and emits Requested, so the cancel reaches the
// download inside the link's own waits, which pump events. One instance per process.
class CancelSignals : public QObject {
    Q_OBJECT
public:
    explicit CancelSignals(QObject* parent = nullptr);
    ~CancelSignals() override;

    // How many signals arrived so far.
    int Count() const { return count_; }

signals:
    void Requested(int signalNumber);

private:
    void OnReadable();

    std::unique_ptr<QSocketNotifier> notifier_;
    int count_ = 0;
};
