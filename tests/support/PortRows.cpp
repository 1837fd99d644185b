/*
 * Sets up the kinds of port in the table and shows each one through the listing. PortRowMaker
 * creates what a row needs and links COM<n> to it; ListedRow then lowers privileges where the row
 * asks and lists that one number. The maker owns the terminals and the holding process, so a port
 * keeps its state only while the maker lives.
 */
#include "tests/support/PortRows.h"

#include "platform/serial/PortListing.h"
#include "tests/support/PtyPair.h"
#include "tests/support/SerialTestHelpers.h"
#include "tests/support/Unprivileged.h"

#include <fcntl.h>
#include <stdexcept>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

using platform::PortState;

const std::vector<PortRow>& PortRows() {
    static const std::vector<PortRow> rows{
        {"Free", PortRowKind::Free, PortState::Free, false},
        {"NoName", PortRowKind::NoName, PortState::Missing, false},
        {"Unplugged", PortRowKind::Unplugged, PortState::Missing, false},
        {"Forbidden", PortRowKind::Forbidden, PortState::Forbidden, true},
        {"Held", PortRowKind::Held, PortState::Held, true},
        {"NoHardware", PortRowKind::NoHardware, PortState::Phantom, false},
        {"NotTerminal", PortRowKind::NotTerminal, PortState::Phantom, false},
    };
    return rows;
}

void PrintTo(const PortRow& row, std::ostream* out) {
    *out << row.name;
}

PortRowMaker::PortRowMaker() = default;
// The holder goes before the master end, whose closing would hang up the terminal the holder still
// has open.
PortRowMaker::~PortRowMaker() {
    holder_.reset();
    if (heldMaster_ >= 0) {
        ::close(heldMaster_);
    }
}

std::string PortRowMaker::Make(const PortRow& row, int n, const std::string& folder) {
    std::string target;
    switch (row.kind) {
    case PortRowKind::NoName:
        // Returns before MapComName(), so no link is made for COM<n>.
        return {};
    case PortRowKind::Unplugged:
        target = folder + "/unplugged-ttyUSB";
        break;
    case PortRowKind::Free:
    case PortRowKind::Forbidden:
        pty_ = std::make_unique<PtyPair>();
        target = pty_->DevicePath();
        // The pair opened its own descriptor before the mode changes, so it keeps working; only
        // later opens are refused.
        if (row.kind == PortRowKind::Forbidden && ::chmod(target.c_str(), 0) != 0) {
            throw std::runtime_error("cannot take every permission from " + target);
        }
        break;
    case PortRowKind::Held:
        // Not a PtyPair, which would keep the device end open in this process too.
        heldMaster_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (heldMaster_ < 0 || ::grantpt(heldMaster_) != 0 || ::unlockpt(heldMaster_) != 0) {
            throw std::runtime_error("cannot create a pseudo-terminal");
        }
        target = ::ptsname(heldMaster_);
        holder_ = std::make_unique<ChildHolder>(target, true);
        break;
    case PortRowKind::NoHardware:
        locked_ = std::make_unique<LockedPty>();
        target = locked_->DevicePath();
        break;
    case PortRowKind::NotTerminal:
        target = MakeFile(folder, "not-a-terminal", 0600);
        break;
    }
    MapComName(n, target);
    return target;
}

int PortRowMaker::HolderPid() const {
    return holder_ ? holder_->Pid() : -1;
}

std::unique_ptr<Unprivileged> UserFor(const PortRow& row, std::string& failure) {
    failure.clear();
    if (!row.asUser) {
        return nullptr;
    }
    auto user = std::make_unique<Unprivileged>();
    if (!user->Lowered()) {
        failure = user->Failure();
    }
    return user;
}

// Members are initialised in the order the struct declares them: the port is made with the
// privileges still in place, and `failure` exists before UserFor() writes to it. Destruction runs
// in reverse, so `user` is gone before the maker cleans up.
ListedRow::ListedRow(const PortRow& row, int n, const std::string& folder)
    : target(maker.Make(row, n, folder)), user(UserFor(row, failure)) {
    if (failure.empty()) {
        listed = platform::PortListing::One(n);
    }
}

ListedRow::~ListedRow() = default;
