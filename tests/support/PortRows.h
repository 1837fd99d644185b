#pragma once

#include "platform/serial/ListedPort.h"
#include "tests/support/NoCopy.h"

#include <memory>
#include <ostream>
#include <string>
#include <vector>

class ChildHolder;
class Unprivileged;
class LockedPty;
class PtyPair;

// The kinds of port every program that lists ports is tested with, one table shared by the
// listing's own test, the download window, the station and ulvo-flash.
enum class PortRowKind {
    // A pseudo-terminal.
    Free,
    // No COM name at all.
    NoName,
    // A COM name whose device is gone.
    Unplugged,
    // A pseudo-terminal nobody may open (mode 000).
    Forbidden,
    // A pseudo-terminal another process holds exclusively (TIOCEXCL).
    Held,
    // A pseudo-terminal whose device end is still locked: EIO, as a ttyS without a UART.
    NoHardware,
    // A plain file, no terminal.
    NotTerminal,
};

struct PortRow {
    const char* name;
    PortRowKind kind;
    platform::PortState state;
    // Root opens a node whatever its mode and a terminal held exclusively: these rows hold for
    // an ordinary user only, and run with root's privileges lowered.
    bool asUser;
};

// A failing row is named by its name in the test's output.
void PrintTo(const PortRow& row, std::ostream* out);

// Every row, for INSTANTIATE_TEST_SUITE_P with ValuesIn.
const std::vector<PortRow>& PortRows();

// For a row that holds for an ordinary user only: root's privileges lowered for as long as the
// returned guard lives (null for any other row). When they cannot be lowered, `failure` says why
// and the row skips with it.
std::unique_ptr<Unprivileged> UserFor(const PortRow& row, std::string& failure);

// Makes what a row's COM name leads to in the current data home, and keeps it for as long as
// it lives.
class PortRowMaker {
public:
    PortRowMaker();
    ~PortRowMaker();
    PortRowMaker(const PortRowMaker&) = delete;
    PortRowMaker& operator=(const PortRowMaker&) = delete;

    // Maps COM<n> as the row says; `folder` takes files the row needs. Returns what the name
    // leads to, empty for a row without a name.
    std::string Make(const PortRow& row, int n, const std::string& folder);
    // The process holding a Held row's terminal.
    int HolderPid() const;

private:
    std::unique_ptr<PtyPair> pty_;
    std::unique_ptr<LockedPty> locked_;
    std::unique_ptr<ChildHolder> holder_;
    // The far end of a held row's pseudo-terminal; this process keeps no descriptor of the
    // device itself, so the holder is the only process any program finds holding it.
    int heldMaster_ = -1;
};

// A row made on COM<n> and seen as the listing sees it, with root's privileges lowered where the
// row asks (UserFor), for as long as it lives. When they cannot be lowered, `failure` says why,
// nothing was listed, and the row skips with it.
struct ListedRow : NoCopy {
    ListedRow(const PortRow& row, int n, const std::string& folder);
    ~ListedRow();

    PortRowMaker maker;
    // What the COM name leads to; empty for a row without a name.
    std::string target;
    std::string failure;
    std::unique_ptr<Unprivileged> user;
    platform::ListedPort listed;
};
