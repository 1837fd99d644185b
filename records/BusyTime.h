#pragma once

#include <cstddef>
#include <cstdint>
#include <map>

// The time a station was busy: the union of its downloads' [started, ended] intervals, overlaps
// merged, in milliseconds. Downloads come in about the order they ended (records are appended
// as downloads end), so only the most recent busy stretches are kept open to merge with what
// comes; past MaxOpenStretches the oldest is closed and its length counted. A download that then
// starts before the last closed stretch ended counts only from that end on, so the total is
// exact unless records arrive more than MaxOpenStretches idle gaps out of order, and memory
// stays bounded however many downloads there are.
class BusyTime {
public:
    static constexpr std::size_t MaxOpenStretches = 1024;

    void Add(std::int64_t started, std::int64_t ended);
    std::int64_t Milliseconds() const;

private:
    std::map<std::int64_t, std::int64_t> open_; // start -> end, disjoint, not touching
    std::int64_t closed_ = 0;
    std::int64_t horizon_ = INT64_MIN; // where the closed stretches ended
};
