#include "line/WorkerFleet.h"

#include "worker/WorkerProcess.h"

#include <algorithm>

WorkerFleet::WorkerFleet(QString recordProgram, QString program, QObject* parent)
    : QObject(parent), recordProgram_(std::move(recordProgram)), program_(std::move(program)) {
    startTimer_.setSingleShot(true);
    startTimer_.setInterval(0);
    connect(&startTimer_, &QTimer::timeout, this, &WorkerFleet::StartNext);
}

WorkerFleet::~WorkerFleet() {
    for (auto& [key, member] : members_) {
        member.worker->disconnect(this);
    }
}

void WorkerFleet::Add(int key) {
    if (Has(key)) {
        return;
    }
    Member member;
    member.worker = std::make_unique<WorkerProcess>(recordProgram_, program_);
    member.grace = std::make_unique<QTimer>();
    member.grace->setSingleShot(true);
    member.grace->setInterval(grace_);
    WorkerProcess* worker = member.worker.get();
    connect(member.grace.get(), &QTimer::timeout, this, [this, key, worker] {
        if (worker->IsRunning()) {
            emit GraceEnded(key);
            worker->Kill();
        }
    });
    connect(worker, &WorkerProcess::MessageRead, this,
            [this, key](const WorkerMessage& m) { emit MessageRead(key, m); });
    connect(worker, &WorkerProcess::Started, this,
            [this, key](const WorkerStart& s) { emit Started(key, s); });
    connect(worker, &WorkerProcess::PhaseChanged, this,
            [this, key](const QString& p) { emit PhaseChanged(key, p); });
    connect(worker, &WorkerProcess::LineAdded, this,
            [this, key](const QString& t) { emit LineAdded(key, t); });
    connect(worker, &WorkerProcess::Progressed, this,
            [this, key](const WorkerProgress& p) { emit Progressed(key, p); });
    connect(worker, &WorkerProcess::Finished, this,
            [this, key](const WorkerResult& r) { OnFinished(key, r); });
    members_.emplace(key, std::move(member));
}

void WorkerFleet::Remove(int key) {
    const auto it = members_.find(key);
    if (it == members_.end()) {
        return;
    }
    queue_.erase(std::remove(queue_.begin(), queue_.end(), key), queue_.end());
    it->second.worker->disconnect(this);
    members_.erase(it);
}

bool WorkerFleet::Has(int key) const {
    return members_.count(key) != 0;
}

bool WorkerFleet::Start(int key, Job job) {
    const auto it = members_.find(key);
    if (it == members_.end() || Busy(key)) {
        return false;
    }
    it->second.job = std::move(job);
    queue_.push_back(key);
    if (!startTimer_.isActive()) {
        startTimer_.start();
    }
    return true;
}

void WorkerFleet::StartNext() {
    if (queue_.empty()) {
        return;
    }
    const int key = queue_.front();
    queue_.pop_front();
    const Member& member = members_.at(key);
    const Job& job = member.job;
    member.worker->Start(job.port, job.imagePath, job.unit, job.expectSha256);
    if (!queue_.empty()) {
        startTimer_.start();
    }
}

void WorkerFleet::Cancel(int key) {
    const auto it = members_.find(key);
    if (it == members_.end() || Unqueue(key)) {
        return;
    }
    if (it->second.worker->IsRunning()) {
        it->second.worker->Cancel();
        if (!it->second.grace->isActive()) {
            it->second.grace->start();
        }
    }
}

void WorkerFleet::CancelAll() {
    std::vector<int> keys;
    for (const auto& [key, member] : members_) {
        keys.push_back(key);
    }
    // A port's Finished may make its receiver add or remove ports; the keys are taken first.
    for (int key : keys) {
        Cancel(key);
    }
}

void WorkerFleet::KillAll() {
    while (!queue_.empty()) {
        Unqueue(queue_.front());
    }
    for (const auto& [key, member] : members_) {
        member.worker->Kill();
    }
}

bool WorkerFleet::Queued(int key) const {
    return std::find(queue_.begin(), queue_.end(), key) != queue_.end();
}

bool WorkerFleet::Unqueue(int key) {
    const auto queued = std::find(queue_.begin(), queue_.end(), key);
    if (queued == queue_.end()) {
        return false;
    }
    queue_.erase(queued);
    // Its worker never started: nothing was sent, the unit is as it was.
    const Job& job = members_.at(key).job;
    WorkerResult notStarted;
    notStarted.outcome = OutcomeKind::Cancelled;
    notStarted.reason = "Cancelled before the download began; nothing was sent.";
    notStarted.unit = job.unit;
    emit MessageRead(key, WorkerMessage::MakeResult(job.port, notStarted));
    OnFinished(key, notStarted);
    return true;
}

void WorkerFleet::OnFinished(int key, const WorkerResult& result) {
    if (const auto it = members_.find(key); it != members_.end()) {
        it->second.grace->stop();
    }
    emit Finished(key, result);
    if (BusyCount() == 0) {
        emit AllStopped();
    }
}

bool WorkerFleet::Busy(int key) const {
    const auto it = members_.find(key);
    return it != members_.end() && (it->second.worker->IsRunning() || Queued(key));
}

int WorkerFleet::BusyCount() const {
    int busy = 0;
    for (const auto& [key, member] : members_) {
        busy += Busy(key) ? 1 : 0;
    }
    return busy;
}

std::vector<qint64> WorkerFleet::ProcessIds() const {
    std::vector<qint64> ids;
    for (const auto& [key, member] : members_) {
        if (member.worker->ProcessId() > 0) {
            ids.push_back(member.worker->ProcessId());
        }
    }
    return ids;
}
