#pragma once

#include "download/DownloadPhase.h"

#include <optional>
#include <string>
#include <string_view>

// How a download ended, as one short, stable word that records and worker events carry and
// that a line supervisor can count by (docs/worker.md lists them).
enum class OutcomeKind {
    Completed,
    Cancelled,
    // The controller did not answer within the response period, after the resends.
    Timeout,
    // The controller answered with an operation status other than 0; the status goes with it.
    ControllerStatus,
    // The controller answered something the link cannot use.
    BadAnswer,
    // The port went away or failed under the download.
    LineLost,
    // Nothing was sent: the port, the image or the request could not be used.
    SetUp,
    // The worker process ended without telling how its download ended.
    WorkerLost,
};

// "completed", "cancelled", "timeout", "controller-status", "bad-answer", "line-lost",
// "set-up", "worker-lost".
std::string_view OutcomeToken(OutcomeKind kind);
// The kind a token names; none for a word that is not one of the tokens.
std::optional<OutcomeKind> OutcomeFromToken(std::string_view token);

// How one download ended: its kind, the step it ended in, the controller's status where it
// answered one, and the one reason text every view, worker event and record shows for it.
struct DownloadOutcome {
    OutcomeKind kind = OutcomeKind::SetUp;
    DownloadPhase phase = DownloadPhase::Preparing;
    std::optional<int> status;
    // The line that ended the download as the message list shows it ("Firmware write operation
    // failed."); empty when it completed.
    std::string line;
    // The line with the link's cause where it adds one ("Firmware write operation failed.
    // (Ulvo Error: Invalid Address)"); empty when it completed.
    std::string reason;
    // Ended by an error thrown out of the download (the port could not be opened, the line
    // failed under a write); the caller receives the error as well, and line is its description.
    bool raised = false;

    bool Ok() const { return kind == OutcomeKind::Completed; }
};
