#include "store/StoreYield.h"

#include "download/DownloadOutcome.h"
#include "store/StoreConnection.h"
#include "store/StoreSnapshotReads.h"

#include <QDateTime>
#include <algorithm>
#include <cmath>
#include <limits>
#include <map>

namespace store {

namespace {

struct GroupingColumn {
    const char* name;
    // The group of a row of ulvo.records, as YieldTally::GroupOf names it; each '@' stands for
    // the table's alias, if any.
    const char* expression;
};

// The image's group is its label and the first 12 hex digits of its SHA-256, as the local
// report writes it.
const GroupingColumn Groupings[] = {
    {"all", "'all'::text"},
    {"program", "@program"},
    {"image", "CASE WHEN @image_sha256 = '' THEN @image_label "
              "ELSE @image_label || ' (' || left(@image_sha256, 12) || ')' END"},
    {"port", "@port"},
    {"slot", "@slot"},
    {"station", "@station"},
};

const GroupingColumn* GroupingNamed(std::string_view by) {
    for (const GroupingColumn& grouping : Groupings) {
        if (by == grouping.name) {
            return &grouping;
        }
    }
    return nullptr;
}

std::string Group(const GroupingColumn& grouping, const char* alias = "") {
    std::string expression;
    for (const char* c = grouping.expression; *c != '\0'; ++c) {
        if (*c == '@') {
            expression += alias;
        } else {
            expression += *c;
        }
    }
    return expression;
}

// What a units statement may hash in before the planner prefers the unit index's order.
constexpr const char* UnitWalkMemory = "16MB";

// A download counts when it is no set-up refusal: nothing was sent to the unit then.
constexpr const char* Sent = "(ok OR outcome <> 'set-up')";

// The rows a report counts. The period's bounds are always given ('-infinity' and 'infinity'
// when open), so the condition on `started` is one index range whatever was asked.
std::string Where(const StoreYield::Request& request, const char* alias = "") {
    const std::string a(alias);
    std::string where = a + "started >= $1::timestamptz AND " + a + "started < $2::timestamptz";
    if (request.station) {
        where += " AND " + a + "station = $3";
    }
    return where;
}

std::string Bound(const std::optional<std::int64_t>& moment, const char* open) {
    if (!moment) {
        return open;
    }
    return QDateTime::fromMSecsSinceEpoch(*moment, Qt::UTC)
        .toString(Qt::ISODateWithMs)
        .toStdString();
}

StoreConnection::Params Parameters(const StoreYield::Request& request) {
    StoreConnection::Params params{Bound(request.period.since, "-infinity"),
                                   Bound(request.period.until, "infinity")};
    if (request.station) {
        params.emplace_back(*request.station);
    }
    return params;
}

std::uint64_t Number(const std::optional<std::string>& value) {
    return value ? std::stoull(*value) : 0;
}

// Downloads, set-up refusals and the records without a unit for each group and the whole, and
// the failures by outcome token: one pass over the period's rows.
std::string CountsSql(const GroupingColumn& grouping, const StoreYield::Request& request) {
    const bool grouped = std::string_view(grouping.name) != "all";
    return std::string("SELECT GROUPING(g) AS whole, GROUPING(token) AS all_tokens, g, token, "
                       "count(*) FILTER (WHERE NOT set_up), count(*) FILTER (WHERE set_up), "
                       "count(*) FILTER (WHERE NOT set_up AND unit = ''), "
                       "count(*) FILTER (WHERE NOT set_up AND unit = '' AND ok) "
                       "FROM (SELECT ") +
           Group(grouping) +
           " AS g, unit, ok, NOT ok AND outcome = 'set-up' AS set_up, "
           "CASE WHEN ok OR outcome = 'set-up' THEN NULL WHEN outcome = '' THEN '" +
           YieldTally::NoOutcome + "' ELSE outcome END AS token FROM ulvo.records WHERE " +
           Where(request) + ") r GROUP BY GROUPING SETS (" +
           (grouped ? "(g), (), (g, token), (token)" : "(g), (g, token)") + ")";
}

// Each group's units: passed when any download passed, and whether its first passed. A unit of
// one station has its first in that station's order (the lowest seq; a record without one by
// its end, before the numbered ones), folded into one number with the download's result in its
// lowest bit, so one hash aggregate finds it. A unit of two stations or more looks its first up
// by (started, station, seq) through the unit's index; such units are few.
std::string UnitsSql(const GroupingColumn& grouping, const StoreYield::Request& request) {
    std::string firstOfUnit =
        std::string(
            "(SELECT f.ok FROM ulvo.records f WHERE f.unit = u.unit AND f.unit <> '' AND ") +
        Where(request, "f.") + " AND (f.ok OR f.outcome <> 'set-up')";
    if (std::string_view(grouping.name) != "all") {
        firstOfUnit += " AND " + Group(grouping, "f.") + " = u.g";
    }
    firstOfUnit += " ORDER BY f.started, f.station COLLATE \"C\", f.seq LIMIT 1)";
    // Milliseconds of 2^42 reach beyond the year 2100: every end time minus them is below 0,
    // and so before seq 1.
    return std::string("SELECT g, count(*) FILTER (WHERE passed), "
                       "count(*) FILTER (WHERE NOT passed), "
                       "count(*) FILTER (WHERE CASE WHEN lo = hi THEN first_key % 2 = 0 ELSE ") +
           firstOfUnit +
           " END) FROM (SELECT g, unit, bool_or(ok) AS passed, "
           "min(station) AS lo, max(station) AS hi, "
           "min(coalesce(seq, (extract(epoch FROM ended) * 1000)::bigint - 4398046511104) * 2 "
           "+ (NOT ok)::int) AS first_key FROM (SELECT " +
           Group(grouping) + " AS g, unit, station, seq, ok, ended FROM ulvo.records WHERE " +
           Where(request) + " AND unit <> '' AND " + Sent + ") r GROUP BY g, unit) u GROUP BY g";
}

// Busy time: the union of the downloads' [started, ended], in order of start. Each download adds
// what it reaches past the furthest end before it, so one ordered pass (the index's order on
// `started`, or on `station, started`) sums the union.
std::string BusySql(const GroupingColumn& grouping, const StoreYield::Request& request) {
    const bool grouped = std::string_view(grouping.name) != "all";
    return std::string(
               "SELECT " + std::string(grouped ? "g" : "'all'::text") +
               ", round(extract(epoch FROM sum(greatest(ended, reach) - reach)) "
               "* 1000)::bigint FROM (SELECT g, ended, greatest(started, max(ended) OVER (") +
           (grouped ? "PARTITION BY g " : "") +
           "ORDER BY started ROWS BETWEEN UNBOUNDED PRECEDING AND 1 PRECEDING)) AS reach "
           "FROM (SELECT " +
           Group(grouping) + " AS g, started, ended FROM ulvo.records WHERE " + Where(request) +
           " AND " + Sent + " AND ended > started) r) s" +
           // The whole is one group: a hash of one group would still visit every row.
           (grouped ? " GROUP BY g" : "");
}

struct Tally {
    YieldFigures figures;
    std::map<std::string, std::uint64_t> failures;
};

YieldFigures Finished(Tally& tally) {
    YieldFigures figures = std::move(tally.figures);
    figures.failures.assign(tally.failures.begin(), tally.failures.end());
    std::stable_sort(figures.failures.begin(), figures.failures.end(),
                     [](const auto& a, const auto& b) { return a.second > b.second; });
    return figures;
}

} // namespace

bool StoreYield::Knows(std::string_view by) {
    return GroupingNamed(by) != nullptr;
}

const char* StoreYield::Names() {
    return "program, image, port, slot or station";
}

StoreYield::Answer StoreYield::Count(const std::string& conninfo, StoreBounds bounds,
                                     const Request& request) {
    const GroupingColumn* grouping = GroupingNamed(request.by);
    if (grouping == nullptr) {
        throw std::invalid_argument("no grouping '" + request.by + "'");
    }
    const GroupingColumn& whole = Groupings[0];
    const bool grouped = grouping != &whole;
    const StoreConnection::Params params = Parameters(request);
    // The units of the whole and of each station come in the order of the unit index
    // (records_unit): with little memory for a hash of every unit the planner walks it, where a
    // hash of a million units takes twice as long; a short period's few units still hash.
    const auto unitsMemory = [](const GroupingColumn& by) {
        const std::string_view name = by.name;
        return name == "all" || name == "station" ? std::string(UnitWalkMemory) : std::string();
    };
    std::vector<StoreSnapshotReads::Statement> statements{
        request.station
            ? StoreSnapshotReads::Statement{"SELECT count(*) FROM ulvo.records WHERE station = $1",
                                            {*request.station}}
            : StoreSnapshotReads::Statement{"SELECT count(*) FROM ulvo.records", {}},
        {CountsSql(*grouping, request), params},
        {UnitsSql(*grouping, request), params, unitsMemory(*grouping)},
        {BusySql(*grouping, request), params},
    };
    if (grouped) {
        statements.push_back({UnitsSql(whole, request), params, unitsMemory(whole)});
        statements.push_back({BusySql(whole, request), params});
    }
    // A million units of a grouping with no index in its order fit in a hash aggregate's memory,
    // where 4 MB would spill to disk; each statement on a connection of its own.
    StoreSnapshotReads reads(conninfo, bounds, statements.size(), "256MB");
    const std::vector<StoreRows> results = reads.Run(statements);

    std::map<std::string, Tally> groups;
    Tally total;
    total.figures.group = "all";
    const auto tallyOf = [&](bool ofWhole, const std::optional<std::string>& g) -> Tally& {
        if (!grouped || ofWhole) {
            return grouped ? total : groups["all"];
        }
        Tally& tally = groups[g.value_or("")];
        tally.figures.group = g.value_or("");
        return tally;
    };
    const auto addUnits = [&](const StoreRows& rows, bool ofWhole) {
        for (const auto& row : rows.rows) {
            Tally& tally = tallyOf(ofWhole, row[0]);
            tally.figures.units_passed += Number(row[1]);
            tally.figures.units_failed += Number(row[2]);
            tally.figures.first_pass_units += Number(row[3]);
        }
    };
    const auto addBusy = [&](const StoreRows& rows, bool ofWhole) {
        for (const auto& row : rows.rows) {
            tallyOf(ofWhole, row[0]).figures.busy_milliseconds = row[1] ? std::stoll(*row[1]) : 0;
        }
    };

    Answer answer;
    answer.records = Number(results[0].At(0, 0));
    for (const auto& row : results[1].rows) {
        Tally& tally = tallyOf(row[0] && *row[0] == "1", row[2]);
        if (row[1] && *row[1] == "1") {
            tally.figures.downloads = Number(row[4]);
            tally.figures.set_up = Number(row[5]);
            tally.figures.units_passed += Number(row[7]);
            tally.figures.units_failed += Number(row[6]) - Number(row[7]);
            tally.figures.first_pass_units += Number(row[7]);
        } else if (row[3]) {
            tally.failures[*row[3]] = Number(row[4]);
        }
    }
    addUnits(results[2], false);
    addBusy(results[3], false);
    if (grouped) {
        addUnits(results[4], true);
        addBusy(results[5], true);
    }

    if (!grouped) {
        Tally& all = groups["all"];
        all.figures.group = "all";
        answer.total = Finished(all);
        answer.groups = {answer.total};
        return answer;
    }
    for (auto& [name, tally] : groups) {
        answer.groups.push_back(Finished(tally));
    }
    answer.total = Finished(total);
    return answer;
}

} // namespace store
