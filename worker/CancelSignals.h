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

    // Puts the handlers in place and unblocks both signals, without an event loop yet: a worker
    // calls it first thing, so a cancel that comes while the program starts is kept in the pipe
    // and seen once the event loop runs. A parent that starts workers blocks both signals in
    // the child before exec, so not even the program's loading can lose one. Idempotent.
    static void Install();

    // How many signals arrived so far.
    int Count() const { return count_; }

signals:
    void Requested(int signalNumber);

private:
    void OnReadable();

    std::unique_ptr<QSocketNotifier> notifier_;
    int count_ = 0;
};
