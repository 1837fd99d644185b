/*
 * Compares this station's records folder with what the store holds, then prints a table of the
 * stations in the store. When the store cannot be reached for the moment, the backlog is counted
 * from the forwarder's saved state instead, or from zero if there is none for this station. Done
 * is returned only when the store answered and no record waits, so a script can use the status as
 * a check.
 */
#include "tools/ulvo-line/LineStatus.h"

#include "image/StationConfigLine.h"
#include "records/LineBacklog.h"
#include "records/LineForwardState.h"
#include "records/RecordScanner.h"
#include "store/StoreConnection.h"
#include "store/StoreError.h"
#include "tools/ulvo-line/LineExit.h"
#include "tools/ulvo-line/RecordSender.h"
#include "tools/ulvo-line/StoreStations.h"

#include <QDateTime>
#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace {

// status has no options of its own, but the subcommand's function pointer still needs something to
// call.
void AddOptions(QCommandLineParser&) {}

// Takes milliseconds since the epoch and gives the time in this PC's time zone.
std::string Local(std::int64_t milliseconds) {
    return QDateTime::fromMSecsSinceEpoch(milliseconds)
        .toString("yyyy-MM-dd HH:mm:ss")
        .toStdString();
}

// Text from the store is shown as text: a control character in it cannot move the terminal.
std::string Shown(const std::string& text) {
    std::string out = text;
    for (char& c : out) {
        // The cast matters where char is signed: the bytes of a UTF-8 letter would be negative
        // there, count as below 0x20 and be replaced. ESC (0x1b) becomes '?'.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
            c = '?';
        }
    }
    return out;
}

std::string Waiting(const LineBacklog& backlog) {
    // Returns before oldestEnded is used, which has no record to speak of when the count is 0.
    if (backlog.records == 0) {
        return "no record waits for the line store";
    }
    return std::to_string(backlog.records) +
           (backlog.records == 1 ? " record waits" : " records wait") +
           " for the line store, the oldest ended " + Local(backlog.oldestEnded);
}

std::string Gaps(const StoreStations::Station& station) {
    if (station.gaps.empty()) {
        return "none";
    }
    std::string text;
    // A gap of one number is written alone, a longer one as a range: (4,4) and (7,9) with 2 more
    // give "4, 7-9 (and 2 more)".
    for (const auto& [first, last] : station.gaps) {
        text += (text.empty() ? "" : ", ") + std::to_string(first) +
                (last > first ? "-" + std::to_string(last) : std::string());
    }
    if (station.moreGaps > 0) {
        text += " (and " + std::to_string(station.moreGaps) + " more)";
    }
    return text;
}

void PrintTable(const std::vector<std::vector<std::string>>& rows) {
    std::vector<std::size_t> widths;
    for (const auto& row : rows) {
        // Widths grow to the longest row seen, so rows need not have the same number of cells.
        widths.resize(std::max(widths.size(), row.size()));
        for (std::size_t c = 0; c < row.size(); ++c) {
            widths[c] = std::max(widths[c], row[c].size());
        }
    }
    for (const auto& row : rows) {
        std::string line = " ";
        for (std::size_t c = 0; c < row.size(); ++c) {
            line += " " + row[c];
            if (c + 1 < row.size()) {
                // One blank here and the one before the next cell keep columns at least two apart:
                // "st01" in a column 7 wide gets 7 - 4 + 1 = 4 blanks. The last cell is not
                // padded, so lines have no trailing blanks.
                line += std::string(widths[c] - row[c].size() + 1, ' ');
            }
        }
        std::printf("%s\n", line.c_str());
    }
}

void PrintStore(const StoreStations& store, const std::string& shown) {
    std::printf("The line store at %s:\n", shown.c_str());
    if (store.stations.empty()) {
        std::printf("  no records yet\n");
        return;
    }
    std::vector<std::vector<std::string>> rows = {
        {"station", "records", "last seq", "last ended", "from", "gaps in seq"}};
    for (const StoreStations::Station& station : store.stations) {
        std::string records = std::to_string(station.records);
        if (station.unnumbered > 0) {
            records += " (" + std::to_string(station.unnumbered) + " without seq)";
        }
        // A station whose lastSeq is 0 has no numbered record to describe, so its last three
        // values are shown as "-" and not as a time at the epoch.
        const bool numbered = station.lastSeq > 0;
        rows.push_back({Shown(station.name), records,
                        numbered ? std::to_string(station.lastSeq) : "-",
                        numbered ? Local(station.lastEnded) : "-",
                        numbered ? Shown(station.lastHost) : "-", Gaps(station)});
    }
    PrintTable(rows);
}

int Run(const LineOptions& options, const QCommandLineParser&) {
    const std::string station = StationConfigLine::Read().Station();
    const std::string& folder = options.records;
    // Printed outside the try, so the station and folder are shown even when the store cannot be
    // reached.
    std::printf("This station: %s, records in %s\n", Shown(station).c_str(), folder.c_str());
    try {
        store::StoreConnection connection(options.database, options.bounds);
        // The sender only answers how far the store has this station's records; nothing is sent
        // here.
        RecordSender sender(connection, station);
        const std::int64_t storedSeq = sender.StoredSeq(station);
        const LineBacklog backlog = LineBacklog::Count(folder, storedSeq);
        std::printf("  %s", Waiting(backlog).c_str());
        if (storedSeq > 0) {
            std::printf(" (the store holds its records up to seq %lld)",
                        static_cast<long long>(storedSeq));
        }
        std::printf("\n");
        // If this second read fails, the waiting line is already out, and the catch block below
        // adds its own account after it.
        PrintStore(StoreStations::Read(connection), connection.Shown());
        // Records still waiting give NotDone although every query succeeded.
        return backlog.records == 0 ? line_exit::Done : line_exit::NotDone;
    } catch (const store::StoreError& error) {
        if (!error.Transient()) {
            // The lines already printed are pushed out first, so they come before the error when
            // both streams go to the same place.
            std::fflush(stdout);
            std::fprintf(stderr, "ulvo-line: %s\n", error.what());
            return line_exit::SetUpError;
        }
        std::printf("  the line store cannot be reached: %s\n", error.what());
        const std::optional<LineForwardState> state = LineForwardState::Read(folder);
        // A state saved under another station name is passed over, because its seq says nothing
        // about this station's numbering.
        if (state && state->station == station) {
            const LineBacklog backlog = LineBacklog::Count(folder, state->stored_seq);
            std::int64_t heard = 0;
            // A time that does not parse is shown as it stands in the state, with its control
            // characters replaced.
            const std::string when =
                RecordScanner::ParseTime(state->at, heard) ? Local(heard) : Shown(state->at);
            std::printf("  by what the forwarder last heard from it (%s, up to seq %lld): %s\n",
                        when.c_str(), static_cast<long long>(state->stored_seq),
                        Waiting(backlog).c_str());
        } else {
            // Nothing is known of what the store holds, so the count starts from 0 and is an upper
            // limit, hence "at most" below.
            const LineBacklog backlog = LineBacklog::Count(folder, 0);
            if (backlog.records == 0) {
                std::printf("  no forwarder has said what it holds, and no record is here to wait "
                            "for it\n");
            } else {
                std::printf("  no forwarder has said what it holds; at most %s\n",
                            Waiting(backlog).c_str());
            }
        }
        // Even an empty backlog gives NotDone here, since the store itself could not confirm it.
        return line_exit::NotDone;
    }
}

} // namespace

LineSubcommand LineStatusCommand() {
    return {"status",
            "this station's records not yet in the store, and each station's last record and "
            "gaps",
            AddOptions, Run};
}
