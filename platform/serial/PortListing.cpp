/*
 * Builds the rows that tell each COM port's state and problem. RowFor() has the factory's port
 * check the target, StateOf() folds the result into a listing state, and that state picks the
 * error text. One(), All() and Problem() all go through RowFor(), which is why their wording
 * agrees.
 */
#include "platform/serial/PortListing.h"

#include "platform/serial/ComNameRange.h"
#include "platform/serial/ComPortMap.h"
#include "platform/serial/PortErrors.h"
#include "platform/serial/PortFactory.h"

namespace platform {
namespace {

PortState StateOf(DeviceState state) {
    switch (state) {
    case DeviceState::Terminal:
        return PortState::Free;
    case DeviceState::Missing:
        return PortState::Missing;
    case DeviceState::AccessDenied:
        return PortState::Forbidden;
    case DeviceState::Busy:
        return PortState::Held;
    case DeviceState::NoHardware:
    case DeviceState::NotTerminal:
        return PortState::Phantom;
    case DeviceState::OpenFailed:
    case DeviceState::BadAddress:
        break;
    }
    // Also catches a DeviceState that has no case above, so a new one lists as Failed, not as
    // Free.
    return PortState::Failed;
}

// COM<n>'s row, for what its COM name leads to.
ListedPort RowFor(int n, const std::optional<std::string>& target) {
    const std::string source = "COM" + std::to_string(n);
    const std::string link = ComPortMap::LinkPath(n);
    ListedPort row;
    row.port = n;
    if (!target) {
        row.problem = port_errors::NoSuchPort(source, link).Description();
        return row;
    }
    row.target = *target;
    const std::unique_ptr<Port> port = PortFactory::For(*target);
    const DeviceCheck check = port->Check();
    row.state = StateOf(check.state);
    switch (row.state) {
    case PortState::Free:
        break;
    case PortState::Forbidden:
        // The window's own line, which says what the user can do about it.
        row.problem = port_errors::NotAccessibleText(source, port->Description());
        break;
    default:
        // FromCheck() must not be given a Terminal check; StateOf() turns Terminal into Free, so
        // none gets here.
        row.problem =
            port_errors::FromCheck(check, source, port->Description(), link).Description();
        break;
    }
    return row;
}

} // namespace

ListedPort PortListing::One(int n) {
    return RowFor(n, ComPortMap::TargetFor(n));
}

std::optional<std::string> PortListing::Problem(const ResolvedPort& port) {
    // No text here means the port was not looked at, not that it was found free.
    if (port.name.com == 0) {
        return std::nullopt;
    }
    // Uses the target already looked up, so the answer holds for the device the caller will open
    // even if the name has been re-pointed since.
    ListedPort row = RowFor(port.name.com, port.target);
    if (row.state == PortState::Free) {
        return std::nullopt;
    }
    return std::move(row.problem);
}

std::vector<ListedPort> PortListing::All() {
    // Must come before the loop: One() numbers nothing, so a new adapter's row would otherwise
    // show no such port.
    ComPortMap::AssignNewDevices();
    std::vector<ListedPort> rows;
    for (int n = 1; n <= ComNameRange::Highest(); ++n) {
        rows.push_back(One(n));
    }
    return rows;
}

} // namespace platform
