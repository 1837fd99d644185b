#pragma once

#include <cstddef>
#include <optional>
#include <string>

// The serial number of the unit a download is for, as printed on its label: what a command line,
// the worker and the records accept as one. It goes into records, events and output lines
// people read on a terminal, so it is printable text of bounded length.
struct UnitSerial {
    static constexpr std::size_t MaxCharacters = 64;

    // Why `unit` cannot name a unit, as one line that names `port` and does not repeat the
    // text (it may hold control characters); none when it can. Empty text is no unit: callers
    // decide whether they allow that.
    static std::optional<std::string> Problem(const std::string& port, const std::string& unit);
};
