/*
 * Gathers the state of the stations in three queries. The first creates an entry for each station
 * in order of name, and `index` remembers where it sits; the second adds the last numbered record
 * and the third the gaps, both finding their entry through `index`. The query for the counts must
 * therefore run first.
 */
#include "tools/ulvo-line/StoreStations.h"

#include <map>

namespace {

// NULL counts as 0; a text that does not start with a number makes stoll throw.
std::int64_t Number(const std::optional<std::string>& value) {
    return value ? std::stoll(*value) : 0;
}

} // namespace

StoreStations StoreStations::Read(store::StoreConnection& connection) {
    StoreStations result;
    std::map<std::string, std::size_t> index;
    const store::StoreRows counts = connection.Execute(
        "SELECT station, count(*), count(*) FILTER (WHERE seq IS NULL) FROM ulvo.records "
        "GROUP BY station ORDER BY station");
    for (std::size_t r = 0; r < counts.rows.size(); ++r) {
        Station station;
        station.name = counts.At(r, 0).value_or("");
        station.records = Number(counts.At(r, 1));
        station.unnumbered = Number(counts.At(r, 2));
        // Taken before the push_back, so it is the position the station is about to get. Positions
        // stay valid when the vector grows, where pointers would not.
        index[station.name] = result.stations.size();
        result.stations.push_back(std::move(station));
    }
    // DISTINCT ON keeps the first row of each station, which the descending seq makes the highest
    // one.
    const store::StoreRows last =
        connection.Execute("SELECT DISTINCT ON (station) station, seq, "
                           "(extract(epoch FROM ended) * 1000)::bigint, host FROM ulvo.records "
                           "WHERE seq IS NOT NULL ORDER BY station, seq DESC");
    for (std::size_t r = 0; r < last.rows.size(); ++r) {
        const auto found = index.find(last.At(r, 0).value_or(""));
        // A station the first query did not list has no entry to fill and is passed over.
        if (found == index.end()) {
            continue;
        }
        Station& station = result.stations[found->second];
        station.lastSeq = Number(last.At(r, 1));
        station.lastEnded = Number(last.At(r, 2));
        station.lastHost = last.At(r, 3).value_or("");
    }
    // A gap before a station's first seq too: its records start at 1. Only the first gaps of a
    // station travel; the rest are counted there.
    const store::StoreRows gaps = connection.Execute(
        "SELECT station, first, last, total FROM ("
        " SELECT station, first, last,"
        "  row_number() OVER (PARTITION BY station ORDER BY first) AS n,"
        "  count(*) OVER (PARTITION BY station) AS total FROM ("
        "   SELECT station, seq + 1 AS first, lead(seq) OVER w - 1 AS last FROM ulvo.records"
        "   WHERE seq IS NOT NULL WINDOW w AS (PARTITION BY station ORDER BY seq)"
        "   UNION ALL"
        "   SELECT station, 1, min(seq) - 1 FROM ulvo.records WHERE seq IS NOT NULL"
        "   GROUP BY station) g"
        " WHERE last >= first) h "
        "WHERE n <= $1 ORDER BY station, first",
        {std::to_string(MostGapsShown)});
    // With seqs 3, 4 and 8 stored, the query gives 1 to 2 from the lowest seq and 5 to 7 from the
    // step after 4. The step from 3 to 4 gives 4 to 3 and is dropped, as is the last seq, which
    // has no next one.
    for (std::size_t r = 0; r < gaps.rows.size(); ++r) {
        const auto found = index.find(gaps.At(r, 0).value_or(""));
        if (found == index.end()) {
            continue;
        }
        Station& station = result.stations[found->second];
        station.gaps.emplace_back(Number(gaps.At(r, 1)), Number(gaps.At(r, 2)));
        // Worked out again on each row, so the last row's value stands: of 14 gaps, 13 remain
        // after the first row and 4 after the tenth.
        station.moreGaps = Number(gaps.At(r, 3)) - static_cast<std::int64_t>(station.gaps.size());
    }
    return result;
}
