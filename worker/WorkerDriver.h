#pragma once

#include <QByteArray>
#include <QObject>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <chrono>
#include <optional>

// How a worker process ended, for a result made when the worker left none.
struct WorkerEnd {
    // The program could not be started at all; `processError` says why.
    bool failedToStart = false;
    // Ended by a signal (a crash, a kill) rather than with an exit status.
    bool crashed = false;
    // The exit status, or the signal's number when `crashed`.
    int exitCode = 0;
    QString processError;
    // Why it could not be started, as errno says it, when the driver knows; 0 otherwise.
    int startError = 0;
    // The last line the worker wrote on its error output, for people; may be empty.
    QString lastErrorLine;
};

// Drives one download worker process (`ulvo-flash --worker COMn`): starts it with its cancel
// signals held back, splits its standard output into lines as they come and hands each on, and
// stops it,
// by a cancel that the worker takes at its next block or by a kill. Every Start() ends with
// exactly one Ended(), also when the program cannot be started or dies without a word.
class WorkerDriver : public QObject {
    Q_OBJECT
public:
    explicit WorkerDriver(QObject* parent = nullptr);
    // Kills a worker that still runs and waits a bounded time for it to go.
    ~WorkerDriver() override;

    // Does nothing while a run is going on.
    void Start(const QString& program, const QStringList& arguments);
    // SIGTERM: the worker cancels at its next block boundary. Asked for before the worker has
    // set itself up (its first line tells), it waits for that. With `killAfter`, a worker that
    // has not ended by then is killed.
    void Cancel(std::optional<std::chrono::milliseconds> killAfter = std::nullopt);
    // SIGKILL at once.
    void Kill();
    // From Start() until Ended().
    bool Running() const { return running_; }
    qint64 ProcessId() const { return process_.processId(); }

signals:
    // Every line the worker wrote, without its line end; WorkerMessage decodes it.
    void LineRead(const QByteArray& line);
    void Ended(const WorkerEnd& end);

private:
    void ReadLines();
    void OnFinished(int exitCode, QProcess::ExitStatus status);
    void OnError(QProcess::ProcessError error);
    void End(WorkerEnd end);

    QProcess process_;
    QTimer killTimer_;
    QByteArray pending_;
    QByteArray lastError_;
    bool running_ = false;
    bool spoke_ = false;
    bool cancelPending_ = false;
};
