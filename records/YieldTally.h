#pragma once

#include "records/BusyTime.h"
#include "records/RecordScanner.h"
#include "records/UnitSet.h"
#include "records/YieldFigures.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Counts downloads into yield figures, one record at a time, so a report can stream millions of
// records from files and a station can feed it results as they come in. The rules:
// - a unit is a record's non-empty `unit`; a record without one is a unit of its own;
// - a unit passed when any of its downloads (in the period and group) ended ok, and failed when
//   none did: a unit that failed and then passed is a pass;
// - first-pass yield is the share of units whose first download passed; a unit's first download
//   is the first one counted, since records are appended as downloads end, a unit's downloads
//   follow one another and the record files are read oldest first;
// - busy time is the union of the downloads' [started, ended] intervals, and units per hour
//   the units over the busy hours;
// - failures count the outcome token of every download that did not end ok ("unknown" for a
//   record that names none);
// - a set-up refusal (outcome "set-up": nothing was sent to the unit) is counted apart, in
//   `set_up`, and nowhere else: it is no download, no unit, no failure and no busy time, so a
//   unit refused before its first download still has that download as its first.
// A download is in the period when it started at or after `since` and before `until`.
class YieldTally {
public:
    enum class Grouping { All, Program, Image, Port, Slot };

    struct Period {
        std::optional<std::int64_t> since; // milliseconds since the epoch
        std::optional<std::int64_t> until;
        bool Contains(std::int64_t started) const {
            return (!since || started >= *since) && (!until || started < *until);
        }
    };

    explicit YieldTally(Grouping by = Grouping::All, Period period = {});

    // Counts the record when it is in the period; false when it is not.
    bool Add(const ScannedRecord& record);

    // Each group's figures, ordered by the group's name; for Grouping::All, one group "all".
    std::vector<YieldFigures> Groups() const;
    // Every download counted, whatever its group ("all"); a unit seen in two groups is one unit.
    YieldFigures Total() const;
    std::uint64_t Downloads() const { return total_.downloads; }

    // "program", "image", "port", "slot"; none for another word.
    static std::optional<Grouping> GroupingNamed(std::string_view name);
    static const char* NameOf(Grouping grouping);
    // The group a record belongs to: its program, port or slot as written, and its image as its
    // label and the first 12 hex digits of its SHA-256 ("Ulvo 5.01.002 (3f2a9c1b7d4e)"), so two
    // builds under one label stay apart.
    static std::string GroupOf(Grouping grouping, const ScannedRecord& record);

    static constexpr const char* NoOutcome = "unknown";

private:
    struct Tally {
        std::uint64_t downloads = 0;
        std::uint64_t setUp = 0;
        // Records without a unit: each one a unit of its own.
        std::uint64_t loneUnits = 0;
        std::uint64_t lonePassed = 0;
        UnitSet units;
        BusyTime busy;
        std::map<std::string, std::uint64_t, std::less<>> failures;
    };

    // GroupOf into `group`, reusing its storage.
    static void NameGroup(Grouping grouping, const ScannedRecord& record, std::string& group);
    static void Count(Tally& tally, const ScannedRecord& record, std::uint64_t unitHash);
    static YieldFigures Figures(std::string group, const Tally& tally);

    Grouping by_;
    Period period_;
    std::map<std::string, Tally, std::less<>> groups_;
    Tally total_;
    std::string group_; // kept between records, so naming a group seldom allocates
};
