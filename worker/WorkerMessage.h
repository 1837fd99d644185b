#pragma once

#include "download/DownloadOutcome.h"

#include <QByteArray>
#include <QMetaType>
#include <QString>
#include <cstdint>
#include <optional>
#include <variant>

// The parts of the worker's JSON lines (docs/worker.md) as typed values. Fields keep the
// spelling of the JSON fields they hold.

// The port and the image are fine; nothing was sent yet.
struct WorkerStart {
    QString record_id; // the download's record_id; empty from a worker older than record ids
    QString device;    // the device the worker opened, "/dev/ttyUSB0"
    QString device_id; // its /dev/serial/by-id name, empty when it has none
    QString slot;      // the /dev/serial/by-path name of the COM name's slot, empty when unpinned
    QString unit;      // the unit's serial number; empty when none was named
    qint64 image_size = 0;
    QString image_label;
    QString image_sha256; // 64 hex digits
};

// A step of the download began: "preparing", "erasing", "writing", "completing".
struct WorkerPhase {
    QString phase;
};

// A line exactly as the window would add it to its message list.
struct WorkerLine {
    QString text;
};

struct WorkerProgress {
    int percent = 0; // of the write phase, 0..100
    qint64 bytes = 0;
    // None until the worker has an estimate (it writes null then).
    std::optional<double> bytes_per_s;
    std::optional<double> seconds_left;
};

struct WorkerResult {
    bool ok = false;
    QString reason; // the failure line; empty on success
    QString unit;   // the unit's serial number; empty when none was named
    // None when the line names no outcome the reader knows (a worker from before outcome
    // tokens that did not complete, or a token added since).
    std::optional<OutcomeKind> outcome;
    // The controller's operation status, where it answered one.
    std::optional<int> status;
    int resends = 0;
    int timeouts = 0;
    // Why the download's record could not be written; empty when it was, or when none was due.
    // It leaves the download's own outcome as it was.
    QString record_error;
    // When the download began and ended, as its record has them, in milliseconds since the
    // epoch: the shift's figures count a download by its record. None when no record of it was
    // kept (it never began, or its record could not be written), and from older workers.
    std::optional<std::int64_t> started;
    std::optional<std::int64_t> ended;
};

// A JSON object with an event this reader does not know; passed on, never acted upon.
struct WorkerUnknownEvent {
    QString event;
};

// A line that is not one of the worker's events: no JSON object, or a field missing or of the
// wrong type.
struct WorkerBrokenLine {
    QString error;
};

// One line of a worker's standard output, decoded: what kind of event it is, its fields, the
// port it names and the line as the worker wrote it (without its line end).
class WorkerMessage {
public:
    using Body = std::variant<WorkerStart, WorkerPhase, WorkerLine, WorkerProgress, WorkerResult,
                              WorkerUnknownEvent, WorkerBrokenLine>;

    static WorkerMessage Decode(const QByteArray& line);
    // A result line the reader makes itself (for a worker that left none), in the worker's own
    // form, so it can be passed on as if the worker had written it.
    static WorkerMessage MakeResult(const QString& port, const WorkerResult& result);

    const QString& Port() const { return port_; }
    const QByteArray& Line() const { return line_; }
    const Body& Content() const { return body_; }
    // The event's fields when it is of type T, else null.
    template <typename T> const T* As() const { return std::get_if<T>(&body_); }
    // One of the worker's events, known or not (a JSON object with "event" and "port").
    bool IsEvent() const { return !std::holds_alternative<WorkerBrokenLine>(body_); }

private:
    QString port_;
    QByteArray line_;
    Body body_;
};

Q_DECLARE_METATYPE(WorkerStart)
Q_DECLARE_METATYPE(WorkerProgress)
Q_DECLARE_METATYPE(WorkerResult)
Q_DECLARE_METATYPE(WorkerMessage)
