/*
 * Runs one download worker at a time through driver_ and turns its JSON events into typed signals.
 * A result event is only stored; Finished goes out from OnEnded once the process has ended, with
 * the stored result or, when none came, a failure built from how the process ended.
 */
#include "station/WorkerProcess.h"

#include "platform/error/RunTimeError.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QJsonValue>

namespace station {

WorkerProcess::WorkerProcess(QObject* parent, QString program)
    : QObject(parent), program_(std::move(program)) {
    connect(&driver_, &WorkerDriver::EventRead, this,
            [this](const QJsonObject& event, const QByteArray&) { HandleEvent(event); });
    connect(&driver_, &WorkerDriver::Ended, this, &WorkerProcess::OnEnded);
}

WorkerProcess::~WorkerProcess() = default;

QString WorkerProcess::DefaultProgram() {
    return QCoreApplication::applicationDirPath() + "/ulvo-flash";
}

void WorkerProcess::Start(const QString& comName, const QString& imagePath) {
    if (driver_.Running()) {
        return;
    }
    // One object can serve several runs, so what the last run left is cleared before the driver
    // starts; a stale resultSeen_ would pass off the old result as the new one.
    comName_ = comName;
    resultSeen_ = false;
    result_ = {};
    // Fed from the events as they arrive, so OnEnded can write a record for a worker that ended
    // without a result.
    lostRecord_ = LostWorkerRecord("ulvo-station", comName.toStdString(),
                                   imagePath.isEmpty() ? "embedded" : imagePath.toStdString());
    lostRecord_.Started(QDateTime::currentDateTime());
    QStringList args{"--worker", comName, "--program", "ulvo-station"};
    if (!imagePath.isEmpty()) {
        args << "--image" << imagePath;
    }
    driver_.Start(program_, args);
}

void WorkerProcess::Cancel() {
    driver_.Cancel(grace_);
}

void WorkerProcess::Kill() {
    driver_.Kill();
}

bool WorkerProcess::IsRunning() const {
    return driver_.Running();
}

qint64 WorkerProcess::ProcessId() const {
    return driver_.ProcessId();
}

void WorkerProcess::HandleEvent(const QJsonObject& o) {
    // The result event itself still reaches the record, because the flag is set further down.
    if (!resultSeen_) {
        lostRecord_.Take(o);
    }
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

void WorkerProcess::OnEnded(const WorkerEnd& end) {
    if (resultSeen_) {
        emit Finished(result_);
        return;
    }
    // ok keeps its default of false from here on, so each way of ending without a result is a
    // failure.
    WorkerResult r;
    if (end.failedToStart) {
        r.reason = QString("Cannot start the download worker %1 for %2: %3")
                       .arg(program_, comName_, end.processError);
        emit Finished(r);
        return;
    }
    r.reason = end.crashed
                   ? QString("The download worker for %1 stopped unexpectedly (signal %2).")
                         .arg(comName_)
                         .arg(end.exitCode)
                   : QString("The download worker for %1 ended without a result (exit status %2).")
                         .arg(comName_)
                         .arg(end.exitCode);
    if (!end.lastErrorLine.isEmpty()) {
        r.reason += " " + end.lastErrorLine;
    }
    // A record is written only if the download had begun. A failed write is added to the reason
    // and goes no further, since Finished must still be emitted for the run to end.
    if (lostRecord_.DownloadBegan()) {
        try {
            lostRecord_.Write(r.reason.toStdString());
        } catch (const platform::RunTimeError& error) {
            r.reason += QString(" The download record could not be written: %1").arg(error.what());
        }
    }
    emit Finished(r);
}

} // namespace station
