#pragma once

#include "worker/WorkerMessage.h"

#include <QObject>
#include <QString>
#include <QTimer>
#include <chrono>
#include <deque>
#include <map>
#include <memory>
#include <vector>

class WorkerProcess;

// The worker processes of one program, one a port, for ulvo-flash and the station alike: it
// starts them one per event-loop turn, cancels them with one grace, kills them, and hands on
// what each says, typed and named by the port's key (the caller's own number for the port).
// Every Start() that is taken ends with exactly one Finished() for its key, also for a port
// cancelled while it still waited for its turn.
class WorkerFleet : public QObject {
    Q_OBJECT
public:
    // After a cancel, a worker gets this long to reach its next block and say so before it is
    // killed. A block that goes unanswered takes three response periods of 5 s before the link
    // gives up; a grace shorter than those 15 s would kill a worker that was about to end on
    // its own with its result and its record, so the unit's state would be unknown for nothing.
    static constexpr std::chrono::milliseconds CancelGrace{20'000};

    // What one worker is started with (see WorkerProcess::Start).
    struct Job {
        QString port;
        QString imagePath;
        QString unit;
        QString expectSha256;
    };

    // `recordProgram` names the program in the download records; `program` is the worker
    // executable.
    WorkerFleet(QString recordProgram, QString program, QObject* parent = nullptr);
    // Workers end with their fleet: a worker still running is killed, and says nothing more.
    ~WorkerFleet() override;

    // Both programs keep CancelGrace; a test that must see a grace run out sets a short one
    // before it adds its ports.
    void setCancelGrace(std::chrono::milliseconds grace) { grace_ = grace; }

    // A port the fleet may start a worker for.
    void Add(int key);
    // Forgets the port; a worker still running for it is killed without a word.
    void Remove(int key);
    bool Has(int key) const;

    // Queues the port's worker; the next event-loop turn with nothing before it in the queue
    // starts it. Starting a process costs a fork and an exec; one a turn keeps a start of many
    // ports from holding up the event loop. False when the port is unknown or busy.
    bool Start(int key, Job job);
    // A worker that runs stops at its next block (killed after the grace); one still waiting
    // for its turn is never started and ends at once as cancelled, nothing sent.
    void Cancel(int key);
    void CancelAll();
    // Stops every worker now; the waiting ones end as by Cancel.
    void KillAll();

    // Waiting for its turn or running.
    bool Busy(int key) const;
    int BusyCount() const;
    // Process ids of the workers still running.
    std::vector<qint64> ProcessIds() const;

signals:
    // Every message of the port's worker, the result made for one that left none included.
    void MessageRead(int key, const WorkerMessage& message);
    void Started(int key, const WorkerStart& start);
    void PhaseChanged(int key, const QString& phase);
    void LineAdded(int key, const QString& text);
    void Progressed(int key, const WorkerProgress& progress);
    void Finished(int key, const WorkerResult& result);
    // A cancelled worker had not ended when its grace was over: it is killed now.
    void GraceEnded(int key);
    // The last busy worker has ended (after its Finished).
    void AllStopped();

private:
    struct Member {
        std::unique_ptr<WorkerProcess> worker;
        std::unique_ptr<QTimer> grace;
        Job job;
    };

    void StartNext();
    void OnFinished(int key, const WorkerResult& result);
    bool Queued(int key) const;
    // Takes the port out of the queue and ends it as cancelled; false when it was not there.
    bool Unqueue(int key);

    QString recordProgram_;
    QString program_;
    std::map<int, Member> members_;
    std::deque<int> queue_;
    QTimer startTimer_;
    std::chrono::milliseconds grace_ = CancelGrace;
};
