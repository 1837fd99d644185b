#pragma once

#include <optional>
#include <string>

// Why the link's last command failed, kept as a value beside the lines the link reports, so
// that nothing above the link has to read its reasons back out of those lines.
enum class LinkCause {
    // The last command succeeded, or none has run yet.
    None,
    // No accepted answer within the response period, after the resends.
    Timeout,
    // The controller answered with an operation status other than 0 ("No Errors").
    ControllerStatus,
    // An answer the link cannot use: too short, or of a kind it does not know.
    BadAnswer,
    // The port went away or failed while the command ran.
    LineLost,
    // The command could not be sent: the port is not open.
    PortNotOpen,
};

struct LinkFailure {
    LinkCause cause = LinkCause::None;
    // The controller's operation status, for ControllerStatus.
    std::optional<int> status;
    // The link's own line that says what went wrong ("Ulvo Error: Invalid Address",
    // "Timeout waiting for response"), as it was reported.
    std::string line;
};
