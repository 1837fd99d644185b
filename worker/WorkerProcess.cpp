#include "worker/WorkerProcess.h"

#include "platform/error/RunTimeError.h"
#include "platform/serial/PortDevice.h"
#include "platform/toolkit/DescriptorRoom.h"
#include "records/DownloadRecord.h"
#include "records/DownloadRecordLog.h"
#include "records/RecordStation.h"

#include <QCoreApplication>
#include <QDateTime>
#include <cerrno>

namespace {

// What the worker itself writes on its error output when something goes wrong starts with its
// port or the program's name; everything else there (the link's and the serial layer's log
// lines) is for people following a run, and would only mislead as the reason for a loss.
bool IsWorkerError(const QString& port, const QString& line) {
    // The colon and the space belong to the test: with "COM1" alone, a line starting "COM10: "
    // would match too.
    return line.startsWith(port + ": ") || line.startsWith("ulvo-flash: ");
}

} // namespace

// lostRecord_ is built from the member recordProgram_, since the parameter has been moved from by
// then; this needs recordProgram_ to be declared before it in the class. Its empty port and image
// hold only until Start replaces it.
WorkerProcess::WorkerProcess(QString recordProgram, QString program, QObject* parent)
    : QObject(parent), recordProgram_(std::move(recordProgram)), program_(std::move(program)),
      lostRecord_(recordProgram_.toStdString(), "", "") {
    // Registered so that these types can travel through queued connections.
    qRegisterMetaType<WorkerStart>();
    qRegisterMetaType<WorkerProgress>();
    qRegisterMetaType<WorkerResult>();
    qRegisterMetaType<WorkerMessage>();
    connect(&driver_, &WorkerDriver::LineRead, this, &WorkerProcess::OnLine);
    connect(&driver_, &WorkerDriver::Ended, this, &WorkerProcess::OnEnded);
}

// A worker that still runs is killed by the destructor of driver_, and no Finished follows for it.
WorkerProcess::~WorkerProcess() = default;

QString WorkerProcess::DefaultProgram() {
    return QCoreApplication::applicationDirPath() + "/ulvo-flash";
}

void WorkerProcess::Start(const QString& port, const QString& imagePath, const QString& unit,
                          const QString& expectSha256) {
    if (driver_.Running()) {
        return;
    }
    port_ = port;
    unit_ = unit;
    result_.reset();
    lostRecord_ = LostWorkerRecord(recordProgram_.toStdString(), port.toStdString(),
                                   imagePath.isEmpty() ? "embedded" : imagePath.toStdString());
    // The download's record_id is chosen here, so that a worker lost after its record is found
    // by it and gets no second one.
    const std::string recordId = NewRecordId();
    lostRecord_.Started(QDateTime::currentDateTime(), recordId);
    QStringList arguments{"--worker",    port,
                          "--program",   recordProgram_,
                          "--record-id", QString::fromStdString(recordId),
                          "--station",   QString::fromStdString(RecordStation::Name())};
    if (!imagePath.isEmpty()) {
        arguments << "--image" << imagePath;
    }
    if (!unit.isEmpty()) {
        arguments << "--unit" << unit;
    }
    if (!expectSha256.isEmpty()) {
        arguments << "--expect-sha256" << expectSha256;
    }
    driver_.Start(program_, arguments);
}

void WorkerProcess::Cancel() {
    // Without a grace the driver sets no kill timer. Repeated cancels do not put off a kill
    // already timed.
    driver_.Cancel(grace_);
}

void WorkerProcess::Kill() {
    driver_.Kill();
}

QString WorkerProcess::LostReason(const QString& port, const QString& program,
                                  const WorkerEnd& end) {
    if (end.failedToStart && end.startError == EMFILE) {
        return QString("The download worker %1 for %2 could not be started: too many open files "
                       "(this process may hold %3); raise the limit (ulimit -n) or run fewer "
                       "ports.")
            .arg(program, port)
            .arg(platform::DescriptorRoom::Limit());
    }
    if (end.failedToStart) {
        return QString("The download worker %1 for %2 could not be started: %3")
            .arg(program, port, end.processError);
    }
    QString reason = QString("The download worker for %1 ended without a result (%2 %3).")
                         .arg(port, end.crashed ? "signal" : "exit status")
                         .arg(end.exitCode);
    if (IsWorkerError(port, end.lastErrorLine)) {
        reason += " " + end.lastErrorLine;
    }
    return reason;
}

void WorkerProcess::OnLine(const QByteArray& line) {
    // The result is the worker's last word; anything after it is not part of the download.
    if (result_) {
        return;
    }
    Handle(WorkerMessage::Decode(line));
}

void WorkerProcess::Handle(const WorkerMessage& message) {
    if (const auto* result = message.As<WorkerResult>()) {
        result_ = *result;
        emit MessageRead(message);
        return;
    }
    emit MessageRead(message);
    if (const auto* start = message.As<WorkerStart>()) {
        lostRecord_.Began(
            platform::PortDevice{start->device.toStdString(), start->device_id.toStdString(),
                                 start->slot.toStdString()},
            start->unit.toStdString(), start->image_label.toStdString(),
            start->image_sha256.toStdString(), static_cast<std::uint32_t>(start->image_size));
        emit Started(*start);
    } else if (const auto* phase = message.As<WorkerPhase>()) {
        emit PhaseChanged(phase->phase);
    } else if (const auto* line = message.As<WorkerLine>()) {
        emit LineAdded(line->text);
    } else if (const auto* progress = message.As<WorkerProgress>()) {
        lostRecord_.Sent(static_cast<std::uint32_t>(progress->bytes));
        emit Progressed(*progress);
    }
}

void WorkerProcess::OnEnded(const WorkerEnd& end) {
    if (result_) {
        emit Finished(*result_);
        return;
    }
    WorkerResult lost;
    lost.outcome = OutcomeKind::WorkerLost;
    lost.reason = LostReason(port_, program_, end);
    lost.unit = unit_;
    if (lostRecord_.DownloadBegan()) {
        try {
            const std::string reason = lost.reason.toStdString();
            // None written: the worker's own record is there (it was killed between its record
            // and its result), and its times are about those the lost record would have.
            const DownloadRecord kept = lostRecord_.Write(reason).value_or(
                lostRecord_.Compose(QDateTime::currentDateTime(), reason));
            lost.started = kept.started.toMSecsSinceEpoch();
            lost.ended = kept.ended.toMSecsSinceEpoch();
        } catch (const platform::RunTimeError& error) {
            lost.record_error =
                QString::fromStdString(DownloadRecordLog::FailureLine(error.Description()));
            lost.reason += " " + lost.record_error;
        }
    }
    Handle(WorkerMessage::MakeResult(port_, lost));
    emit Finished(*result_);
}
