/*
 * Counts records one at a time into running tallies and turns a tally into figures on request. A
 * record inside the period goes into the total and, when a grouping is set, into its group's tally
 * as well. The total is thus counted on its own and not summed from the groups, which would count
 * a unit seen in two groups twice. Making figures leaves the tallies unchanged, so they can be
 * read between additions, but records must be added in download order for first passes to be
 * right.
 */
#include "records/YieldTally.h"

#include "download/DownloadOutcome.h"

#include <algorithm>

YieldTally::YieldTally(Grouping by, Period period) : by_(by), period_(period) {}

std::optional<YieldTally::Grouping> YieldTally::GroupingNamed(std::string_view name) {
    // "all" is left out, so asking for it by name gives none.
    for (const Grouping g : {Grouping::Program, Grouping::Image, Grouping::Port, Grouping::Slot}) {
        if (name == NameOf(g)) {
            return g;
        }
    }
    return std::nullopt;
}

const char* YieldTally::NameOf(Grouping grouping) {
    switch (grouping) {
    case Grouping::All: return "all";
    case Grouping::Program: return "program";
    case Grouping::Image: return "image";
    case Grouping::Port: return "port";
    case Grouping::Slot: return "slot";
    }
    return "all";
}

std::string YieldTally::GroupOf(Grouping grouping, const ScannedRecord& record) {
    std::string group;
    NameGroup(grouping, record, group);
    return group;
}

void YieldTally::NameGroup(Grouping grouping, const ScannedRecord& record, std::string& group) {
    switch (grouping) {
    case Grouping::All: group.assign("all"); return;
    case Grouping::Program: group.assign(record.program); return;
    case Grouping::Port: group.assign(record.port); return;
    case Grouping::Slot: group.assign(record.slot); return;
    case Grouping::Image:
        group.assign(record.image_label);
        if (!record.image_sha256.empty()) {
            // Takes at most 12 characters; a shorter hash goes in whole, and a record without one
            // keeps the bare label.
            group.append(" (").append(record.image_sha256, 0, 12).append(")");
        }
        return;
    }
}

bool YieldTally::Add(const ScannedRecord& record) {
    if (!period_.Contains(record.started)) {
        return false;
    }
    // Hashed once for both tallies. The 0 is never used, since Count tests the unit itself for
    // being empty.
    const std::uint64_t unitHash = record.unit.empty() ? 0 : UnitSet::Hash(record.unit);
    Count(total_, record, unitHash);
    if (by_ != Grouping::All) {
        NameGroup(by_, record, group_);
        auto it = groups_.find(group_);
        if (it == groups_.end()) {
            // The name is copied into a key only for a group not met before.
            it = groups_.emplace(group_, Tally{}).first;
        }
        Count(it->second, record, unitHash);
    }
    return true;
}

void YieldTally::Count(Tally& tally, const ScannedRecord& record, std::uint64_t unitHash) {
    // Tested before anything is counted. A record that ended ok counts as a download whatever its
    // outcome says.
    if (!record.ok && record.outcome == OutcomeToken(OutcomeKind::SetUp)) {
        ++tally.setUp;
        return;
    }
    ++tally.downloads;
    if (record.unit.empty()) {
        ++tally.loneUnits;
        tally.lonePassed += record.ok ? 1 : 0;
    } else {
        tally.units.AddHashed(unitHash, record.ok);
    }
    tally.busy.Add(record.started, record.ended);
    if (!record.ok) {
        const std::string_view token =
            record.outcome.empty() ? std::string_view(NoOutcome) : record.outcome;
        // The map compares without converting, so a string is built only for a new token.
        auto it = tally.failures.find(token);
        if (it == tally.failures.end()) {
            it = tally.failures.emplace(std::string(token), 0).first;
        }
        ++it->second;
    }
}

YieldFigures YieldTally::Figures(std::string group, const Tally& tally) {
    YieldFigures figures;
    figures.group = std::move(group);
    figures.downloads = tally.downloads;
    figures.set_up = tally.setUp;
    // A unit with a single download passes at its first or not at all: 3 such records with 2 ok
    // give 2 passed, 1 failed, 2 first-pass.
    figures.units_passed = tally.lonePassed;
    figures.units_failed = tally.loneUnits - tally.lonePassed;
    figures.first_pass_units = tally.lonePassed;
    tally.units.ForEach([&figures](UnitSet::State unit) {
        ++(unit.passed ? figures.units_passed : figures.units_failed);
        figures.first_pass_units += unit.firstPassed ? 1 : 0;
    });
    figures.busy_milliseconds = tally.busy.Milliseconds();
    figures.failures.assign(tally.failures.begin(), tally.failures.end());
    // The map hands tokens over in order and a stable sort keeps ties that way: a 1, b 3, c 1
    // becomes b, a, c.
    std::stable_sort(figures.failures.begin(), figures.failures.end(),
                     [](const auto& a, const auto& b) { return a.second > b.second; });
    return figures;
}

std::vector<YieldFigures> YieldTally::Groups() const {
    // Add fills no groups in this case, so the total stands in.
    if (by_ == Grouping::All) {
        return {Total()};
    }
    std::vector<YieldFigures> groups;
    for (const auto& [name, tally] : groups_) {
        groups.push_back(Figures(name, tally));
    }
    return groups;
}

YieldFigures YieldTally::Total() const {
    return Figures("all", total_);
}
