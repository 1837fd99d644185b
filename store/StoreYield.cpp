#include "store/StoreYield.h"

#include "download/DownloadOutcome.h"
#include "store/StoreConnection.h"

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
    const bool grouped = std::string_view(grouping.name) != "all";
    std::string firstOfUnit =
        std::string("(SELECT f.ok FROM ulvo.records f WHERE f.unit = u.unit AND ") +
        Where(request, "f.") + " AND (f.ok OR f.outcome <> 'set-up')";
    if (grouped) {
        firstOfUnit += " AND (u.whole = 1 OR " + Group(grouping, "f.") + " = u.g)";
    }
    firstOfUnit += " ORDER BY f.started, f.station COLLATE \"C\", f.seq LIMIT 1)";
    // Milliseconds of 2^42 reach beyond the year 2100: every end time minus them is below 0,
    // and so before seq 1.
    return std::string("SELECT whole, g, count(*) FILTER (WHERE passed), "
                       "count(*) FILTER (WHERE NOT passed), "
                       "count(*) FILTER (WHERE CASE WHEN lo = hi THEN first_key % 2 = 0 ELSE ") +
           firstOfUnit +
           " END) FROM (SELECT GROUPING(g) AS whole, g, unit, bool_or(ok) AS passed, "
           "min(station) AS lo, max(station) AS hi, "
           "min(coalesce(seq, (extract(epoch FROM ended) * 1000)::bigint - 4398046511104) * 2 "
           "+ (NOT ok)::int) AS first_key FROM (SELECT " +
           Group(grouping) + " AS g, unit, station, seq, ok, ended FROM ulvo.records WHERE " +
           Where(request) + " AND unit <> '' AND " + Sent + ") r GROUP BY GROUPING SETS (" +
           (grouped ? "(g, unit), (unit)" : "(g, unit)") + ")) u GROUP BY whole, g";
}

// Busy time: the union of the downloads' [started, ended], in order of start. Each download adds
// what it reaches past the furthest end before it, so one ordered pass (the index's order on
// `started`, or on `station, started`) sums the union.
std::string BusySql(const GroupingColumn& grouping, const StoreYield::Request& request) {
    const auto part = [&](const char* whole, const char* g, const char* partition) {
        return std::string("SELECT ") + whole + " AS whole, " + g +
               " AS g, round(extract(epoch FROM sum(greatest(ended, reach) - reach)) * 1000)"
               "::bigint FROM (SELECT g, ended, greatest(started, max(ended) OVER (" +
               partition +
               "ORDER BY started ROWS BETWEEN UNBOUNDED PRECEDING AND 1 PRECEDING)) AS reach "
               "FROM (SELECT " +
               Group(grouping) + " AS g, started, ended FROM ulvo.records WHERE " + Where(request) +
               " AND " + Sent + " AND ended > started) r) s" +
               (std::string_view(g) == "g" ? " GROUP BY g" : "");
    };
    if (std::string_view(grouping.name) == "all") {
        return part("0", "g", "PARTITION BY g ");
    }
    return part("0", "g", "PARTITION BY g ") + " UNION ALL " + part("1", "NULL", "");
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

StoreYield::Answer StoreYield::Count(StoreConnection& connection, const Request& request) {
    const GroupingColumn* grouping = GroupingNamed(request.by);
    if (grouping == nullptr) {
        throw std::invalid_argument("no grouping '" + request.by + "'");
    }
    const bool grouped = std::string_view(grouping->name) != "all";
    const StoreConnection::Params params = Parameters(request);
    std::map<std::string, Tally> groups;
    Tally total;
    total.figures.group = "all";
    const auto tallyOf = [&](const std::optional<std::string>& whole,
                             const std::optional<std::string>& g) -> Tally& {
        if (!grouped || (whole && *whole == "1")) {
            return grouped ? total : groups["all"];
        }
        Tally& tally = groups[g.value_or("")];
        tally.figures.group = g.value_or("");
        return tally;
    };

    Answer answer;
    connection.Execute("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY");
    try {
        // A million units fit in the hash aggregate's memory, where 4 MB would spill to disk.
        connection.Execute("SET LOCAL work_mem = '256MB'");
        const StoreRows records =
            request.station
                ? connection.Execute("SELECT count(*) FROM ulvo.records WHERE station = $1",
                                     {*request.station})
                : connection.Execute("SELECT count(*) FROM ulvo.records");
        answer.records = Number(records.At(0, 0));

        for (const auto& row : connection.Execute(CountsSql(*grouping, request), params).rows) {
            Tally& tally = tallyOf(row[0], row[2]);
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
        for (const auto& row : connection.Execute(UnitsSql(*grouping, request), params).rows) {
            Tally& tally = tallyOf(row[0], row[1]);
            tally.figures.units_passed += Number(row[2]);
            tally.figures.units_failed += Number(row[3]);
            tally.figures.first_pass_units += Number(row[4]);
        }
        for (const auto& row : connection.Execute(BusySql(*grouping, request), params).rows) {
            tallyOf(row[0], row[1]).figures.busy_milliseconds = row[2] ? std::stoll(*row[2]) : 0;
        }
        connection.Execute("COMMIT");
    } catch (...) {
        try {
            connection.Execute("ROLLBACK");
        } catch (...) {
            // The connection is gone with its transaction; the first failure is the one told.
        }
        throw;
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
