#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

// The units a yield tally has seen, each kept in 8 bytes: 62 bits of a hash of its serial
// number and two bits saying how it went (its first download passed; any download passed).
// Millions of units fit in a few tens of MB. Two serial numbers whose hashes agree count as one
// unit: among n units the odds that any two collide are about n² / 2^63 (1e-7 for a million).
class UnitSet {
public:
    struct State {
        bool firstPassed = false;
        bool passed = false;
    };

    // Counts a download of `unit`: the first one seen for a unit sets whether its first download
    // passed. Returns true when the unit is new.
    bool Add(std::string_view unit, bool ok) { return AddHashed(Hash(unit), ok); }
    // The same for a unit whose Hash() the caller has taken already.
    bool AddHashed(std::uint64_t hash, bool ok);
    // The state of every unit, in no order.
    template <typename Visit>
    void ForEach(Visit visit) const {
        for (const std::uint64_t slot : slots_) {
            if (slot != Empty) {
                visit(State{(slot & FirstPassedBit) != 0, (slot & PassedBit) != 0});
            }
        }
    }
    std::size_t Size() const { return size_; }
    std::size_t Bytes() const { return slots_.capacity() * sizeof(std::uint64_t); }

    static std::uint64_t Hash(std::string_view text);

private:
    static constexpr std::uint64_t Empty = 0;
    static constexpr std::uint64_t FirstPassedBit = 1;
    static constexpr std::uint64_t PassedBit = 2;
    static constexpr std::uint64_t FlagBits = 3;
    // Grows past 7/8 full: the slots stay few (a million units in 8 MB), and the probes that
    // linear probing then takes run along one or two cache lines of 8-byte slots.
    static constexpr std::size_t LoadNumerator = 7;
    static constexpr std::size_t LoadDenominator = 8;

    void Grow();

    std::vector<std::uint64_t> slots_;
    std::size_t size_ = 0;
};
