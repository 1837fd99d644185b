/*
 * Declares the options shared by the subcommands and turns the parsed command line and
 * station.conf into one LineOptions. Add must run before the parser parses, Take after it. What
 * the command line gives wins over station.conf or a default, and bad input leaves Take as an
 * exception, so a caller never gets half-filled options.
 */
#include "tools/ulvo-line/LineOptions.h"

#include "image/StationConfigLine.h"
#include "records/DownloadRecordLog.h"

#include <chrono>
#include <cmath>
#include <stdexcept>

namespace {

const QCommandLineOption DatabaseOption(
    "database",
    "The line store's connection: a libpq connection string (\"host=db.line dbname=line "
    "user=st01\") or a postgresql:// URI; overrides [line] database= of station.conf. Keep the "
    "password in ~/.pgpass or the service file (~/.pg_service.conf), never here.",
    "CONNINFO");
const QCommandLineOption
    RecordsOption("records",
                  "This station's records folder (default: the state folder, ~/.local/state/ulvo).",
                  "DIR");
const QCommandLineOption TimeoutOption(
    "timeout",
    "Bounds the connect to the store and each statement (default: 10 s to connect, 30 s a "
    "statement).",
    "SECONDS");

// One day. It also keeps the conversion to milliseconds small: 86400 s is 86,400,000 ms.
constexpr double MaxTimeoutSeconds = 24.0 * 3600.0;

} // namespace

void LineOptions::Add(QCommandLineParser& parser) {
    parser.addOption(DatabaseOption);
    parser.addOption(RecordsOption);
    parser.addOption(TimeoutOption);
}

LineOptions LineOptions::Take(const QCommandLineParser& parser) {
    LineOptions options;
    if (parser.isSet(TimeoutOption)) {
        bool number = false;
        const double seconds = parser.value(TimeoutOption).toDouble(&number);
        // The isfinite test is needed for "nan": both comparisons are false for it, so it would
        // pass as a number in range.
        if (!number || !std::isfinite(seconds) || seconds <= 0 || seconds > MaxTimeoutSeconds) {
            throw std::invalid_argument("--timeout takes a number of seconds above 0, not \"" +
                                        parser.value(TimeoutOption).toStdString() + "\"");
        }
        const auto bound = std::chrono::milliseconds(std::llround(seconds * 1000.0));
        // Rounding can give 0, which is raised to 1 ms: 0.0004 s becomes 1 ms, 2.5 s becomes 2500
        // ms.
        options.bounds.connect = std::max(bound, std::chrono::milliseconds(1));
        options.bounds.statement = options.bounds.connect;
    }
    options.records = parser.isSet(RecordsOption) ? parser.value(RecordsOption).toStdString()
                                                  : DownloadRecordLog().Folder();
    // A station.conf that does not read right stops the program, as every program of the line.
    const StationConfigLine line = StationConfigLine::Read();
    options.station = line.Station();
    // A --database that is given but empty does not fall back to station.conf; it ends in the
    // error below.
    if (parser.isSet(DatabaseOption)) {
        options.database = parser.value(DatabaseOption).toStdString();
    } else if (line.Database()) {
        options.database = *line.Database();
    }
    if (options.database.empty()) {
        throw std::runtime_error("no line store is set: give --database CONNINFO, or database= "
                                 "in the [line] section of station.conf");
    }
    return options;
}
