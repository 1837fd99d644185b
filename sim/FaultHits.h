#pragma once

#include "sim/Fault.h"

#include <array>
#include <cstddef>
#include <optional>

namespace sim {

// The injected faults that hit one transmission of a command, by action. Where two faults of
// the same action hit, the later one's value counts.
class FaultHits {
public:
    void Add(const Fault& fault) { values_[Index(fault.action)] = fault.value; }

    bool Has(Fault::Action action) const { return values_[Index(action)].has_value(); }
    // The fault's value (status, dropped bytes, length byte, response code, milliseconds);
    // empty: not hit.
    std::optional<int> Value(Fault::Action action) const { return values_[Index(action)]; }

private:
    // Hold is the last action of the enumeration.
    static constexpr std::size_t ActionCount = static_cast<std::size_t>(Fault::Action::Hold) + 1;

    static std::size_t Index(Fault::Action action) { return static_cast<std::size_t>(action); }

    std::array<std::optional<int>, ActionCount> values_{};
};

} // namespace sim
