#pragma once

#include "download/DownloadOutcome.h"
#include "download/DownloadPhase.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

struct DownloadRecord;
struct FirmwareImage;
namespace platform {
struct PortDevice;
}
struct WorkerResult;

// The worker's standard output: one compact JSON object per line, each with "port" and
// "event", flushed as it is written so the parent reads it at once (docs/worker.md). The start
// and the result name the unit, "" when none was named, so a reader of either knows it.
class WorkerEvents {
public:
    WorkerEvents(std::string port, std::string unit, std::FILE* out = stdout);

    void setPort(std::string port) { port_ = std::move(port); }
    void setUnit(const std::string& unit) { unit_ = QString::fromStdString(unit); }
    void Start(const platform::PortDevice& device, const FirmwareImage& image,
               const std::string& recordId);
    void Phase(DownloadPhase phase);
    void Line(const std::string& text);
    void Progress(int percent, std::int64_t bytes, std::optional<double> bytesPerSecond,
                  std::optional<double> secondsLeft);
    // "ok", "outcome" (its token), "status" where the controller answered one, "reason" when
    // not ok, the unit, the link's counts, "record_error" when the download's record could
    // not be written, and "started" and "ended" as the record `kept` has them (none: no record
    // was kept).
    void Result(const DownloadOutcome& outcome, std::uint32_t resends, std::uint32_t timeouts,
                const std::string& recordError, const DownloadRecord* kept);

    static const char* PhaseName(DownloadPhase phase);

    // One event line as the worker writes it, ending in a line feed; a parent that makes a
    // result for a worker that left none writes it the same way.
    static QByteArray EventLine(const std::string& port, const char* event,
                                const QJsonObject& fields);
    // The fields of a "result" line; `outcome` left out when there is none to tell.
    static QJsonObject ResultFields(const WorkerResult& result);

private:
    void Emit(const char* event, const QJsonObject& fields);

    std::string port_;
    QString unit_;
    std::FILE* out_;
};
