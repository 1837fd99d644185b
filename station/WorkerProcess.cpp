#include "station/WorkerProcess.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <csignal>

namespace station {

namespace {

// A worker that floods its error output must not grow the station's memory without bound.
constexpr qsizetype kMaxErrorBytes = 4096;
// A line longer than this is not a contract line; drop it rather than keep buffering.
constexpr qsizetype kMaxLineBytes = 64 * 1024;

} // namespace

WorkerProcess::WorkerProcess(QObject* parent, QString program)
    : QObject(parent), program_(std::move(program)) {
    killTimer_.setSingleShot(true);
    connect(&killTimer_, &QTimer::timeout, this, [this] {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
        }
    });
    connect(&process_, &QProcess::readyReadStandardOutput, this, &WorkerProcess::ReadOutput);
    connect(&process_, &QProcess::readyReadStandardError, this, [this] {
        lastError_ += process_.readAllStandardError();
        if (lastError_.size() > kMaxErrorBytes) {
            lastError_ = lastError_.right(kMaxErrorBytes);
        }
    });
    connect(&process_, &QProcess::finished, this, &WorkerProcess::OnProcessFinished);
    connect(&process_, &QProcess::errorOccurred, this, &WorkerProcess::OnProcessError);
}

WorkerProcess::~WorkerProcess() {
    // The worker also dies with its parent (it asks the kernel for that), but a station that
    // drops a port while it keeps running must not leave the process behind either.
    disconnect(&process_, nullptr, this, nullptr);
    if (process_.state() != QProcess::NotRunning) {
        process_.kill();
        process_.waitForFinished(1000);
    }
}

QString WorkerProcess::DefaultProgram() {
    return QCoreApplication::applicationDirPath() + "/ulvo-flash";
}

void WorkerProcess::Start(const QString& comName, const QString& imagePath) {
    if (running_) {
        return;
    }
    comName_ = comName;
    pending_.clear();
    lastError_.clear();
    spoke_ = false;
    cancelPending_ = false;
    resultSeen_ = false;
    result_ = {};
    running_ = true;
    QStringList args{"--worker", comName, "--program", "ulvo-station"};
    if (!imagePath.isEmpty()) {
        args << "--image" << imagePath;
    }
    process_.setProgram(program_);
    process_.setArguments(args);
    // The worker starts with its cancel signals held back and takes them once its handler is
    // in place, so a cancel right at the start is not lost (docs/worker.md).
    process_.setChildProcessModifier([] {
        sigset_t cancel;
        sigemptyset(&cancel);
        sigaddset(&cancel, SIGTERM);
        sigaddset(&cancel, SIGINT);
        ::sigprocmask(SIG_BLOCK, &cancel, nullptr);
    });
    process_.start(QIODevice::ReadOnly);
}

void WorkerProcess::Cancel() {
    if (process_.state() == QProcess::NotRunning) {
        return;
    }
    // SIGTERM: the worker cancels at its next block boundary, as the window's Cancel does.
    // Sent before the worker has set itself up, it would end the process without a result.
    if (spoke_) {
        process_.terminate();
    } else {
        cancelPending_ = true;
    }
    if (!killTimer_.isActive()) {
        killTimer_.start(grace_);
    }
}

void WorkerProcess::Kill() {
    if (process_.state() != QProcess::NotRunning) {
        process_.kill();
    }
}

bool WorkerProcess::IsRunning() const {
    return running_;
}

qint64 WorkerProcess::ProcessId() const {
    return process_.processId();
}

void WorkerProcess::ReadOutput() {
    pending_ += process_.readAllStandardOutput();
    qsizetype start = 0;
    for (qsizetype end; (end = pending_.indexOf('\n', start)) >= 0; start = end + 1) {
        HandleLine(pending_.mid(start, end - start));
    }
    pending_.remove(0, start);
    if (start > 0 && !spoke_) {
        spoke_ = true;
        if (cancelPending_) {
            cancelPending_ = false;
            process_.terminate();
        }
    }
    if (pending_.size() > kMaxLineBytes) {
        pending_.clear();
    }
}

void WorkerProcess::HandleLine(const QByteArray& line) {
    const QJsonObject o = QJsonDocument::fromJson(line).object();
    const QString event = o.value("event").toString();
    if (event == "start") {
        WorkerStart s;
        s.device = o.value("device").toString();
        s.deviceId = o.value("device_id").toString();
        s.imageSize = o.value("image_size").toInteger();
        s.imageLabel = o.value("image_label").toString();
        s.imageSha256 = o.value("image_sha256").toString();
        emit Started(s);
    } else if (event == "phase") {
        emit PhaseChanged(o.value("phase").toString());
    } else if (event == "line") {
        emit LineAdded(o.value("text").toString());
    } else if (event == "progress") {
        WorkerProgress p;
        p.percent = o.value("percent").toInt();
        p.bytes = o.value("bytes").toInteger();
        p.bytesPerSecond = o.value("bytes_per_s").toDouble();
        if (o.value("seconds_left").isDouble()) {
            p.secondsLeft = o.value("seconds_left").toDouble();
        }
        emit Progressed(p);
    } else if (event == "result") {
        resultSeen_ = true;
        result_.ok = o.value("ok").toBool();
        result_.reason = o.value("reason").toString();
        result_.resends = o.value("resends").toInt();
        result_.timeouts = o.value("timeouts").toInt();
    }
}

void WorkerProcess::OnProcessFinished(int exitCode, QProcess::ExitStatus status) {
    killTimer_.stop();
    ReadOutput();
    if (!pending_.isEmpty()) {
        HandleLine(pending_);
        pending_.clear();
    }
    if (resultSeen_) {
        Finish(result_);
        return;
    }
    WorkerResult r;
    const QString said = QString::fromUtf8(lastError_).trimmed().section('\n', -1);
    r.reason = status == QProcess::CrashExit
                   ? QString("The download worker for %1 stopped unexpectedly.").arg(comName_)
                   : QString("The download worker for %1 ended without a result (exit status %2).")
                         .arg(comName_)
                         .arg(exitCode);
    if (!said.isEmpty()) {
        r.reason += " " + said;
    }
    Finish(r);
}

void WorkerProcess::OnProcessError(QProcess::ProcessError error) {
    // Only a worker that never ran gets no finished() from QProcess; the rest end there.
    if (error != QProcess::FailedToStart) {
        return;
    }
    WorkerResult r;
    r.reason = QString("Cannot start the download worker %1 for %2: %3")
                   .arg(program_, comName_, process_.errorString());
    Finish(r);
}

void WorkerProcess::Finish(const WorkerResult& result) {
    if (!running_) {
        return;
    }
    running_ = false;
    emit Finished(result);
}

} // namespace station
