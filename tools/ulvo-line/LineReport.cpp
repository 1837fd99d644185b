/*
 * Turns the report's options into a StoreYield request, has the store do the counting and prints
 * the answer as a table or as JSON. Options are checked before the store is contacted, and a wrong
 * one leaves Run as std::invalid_argument. Store failures are handled here and become an exit
 * status. Nothing goes to stdout until the count has succeeded, so a failed report leaves no
 * partial output there.
 */
#include "tools/ulvo-line/LineReport.h"

#include "records/ReportPeriod.h"
#include "records/YieldReportPrinter.h"
#include "store/StoreAddressShown.h"
#include "store/StoreError.h"
#include "store/StoreYield.h"
#include "tools/ulvo-line/LineExit.h"
#include "tools/ulvo-line/LineYieldJson.h"

#include <QJsonDocument>
#include <cinttypes>
#include <cstdio>
#include <stdexcept>

namespace {

const QCommandLineOption
    SinceOption("since",
                "report: downloads started at or after WHEN: a date (2026-12-01) or date and time "
                "(2026-12-01T06:00), local time.",
                "WHEN");
const QCommandLineOption
    UntilOption("until",
                "report: downloads started before WHEN; a date alone means the end of that day.",
                "WHEN");
const QCommandLineOption ByOption("by", "report: group by program, image, port, slot or station.",
                                  "WHAT");
const QCommandLineOption StationOption("station", "report: only the records of station NAME.",
                                       "NAME");
const QCommandLineOption JsonOption("json", "report: as one JSON object.");

void AddOptions(QCommandLineParser& parser) {
    parser.addOptions({SinceOption, UntilOption, ByOption, StationOption, JsonOption});
}

int Run(const LineOptions& options, const QCommandLineParser& parser) {
    store::StoreYield::Request request;
    // An option that was not given reads as an empty string, so the period is built the same way
    // with or without --since and --until.
    ReportPeriod period{parser.value(SinceOption).toStdString(),
                        parser.value(UntilOption).toStdString()};
    request.period = period.Bounds();
    if (parser.isSet(ByOption)) {
        request.by = parser.value(ByOption).toStdString();
        // "all" is refused by name, whatever Knows() says of it; leaving --by out keeps the
        // request's default grouping.
        if (request.by == "all" || !store::StoreYield::Knows(request.by)) {
            throw std::invalid_argument(std::string("--by takes ") + store::StoreYield::Names() +
                                        ", not '" + request.by + "'.");
        }
    }
    if (parser.isSet(StationOption)) {
        request.station = parser.value(StationOption).toStdString();
        // An unset station asks for the whole line, so an empty name is refused rather than passed
        // on as a filter.
        if (request.station->empty()) {
            throw std::invalid_argument("--station needs a station's name.");
        }
    }
    store::StoreYield::Answer answer;
    // Messages and output use this form, not options.database, which may carry a password. It is
    // made before the try because the catch block needs it too.
    const std::string shown = store::StoreAddressShown(options.database);
    try {
        answer = store::StoreYield::Count(options.database, options.bounds, request);
    } catch (const store::StoreError& error) {
        // 42P01, undefined_table: a store no one has run init on yet.
        if (error.sqlstate() == "42P01") {
            std::fprintf(stderr,
                         "ulvo-line: the store at %s holds no line records: run ulvo-line init "
                         "there first.\n",
                         shown.c_str());
            return line_exit::SetUpError;
        }
        std::fprintf(stderr, "ulvo-line: %s\n", error.what());
        // A transient failure may pass by itself and gives NotDone; others need someone to change
        // the set-up.
        return error.Transient() ? line_exit::NotDone : line_exit::SetUpError;
    }
    const YieldReportPrinter printer(request.by, request.period);
    if (parser.isSet(JsonOption)) {
        // The compact bytes are a temporary that lives until the end of this statement, long
        // enough for fputs. Compact JSON has no newline of its own, so one is added after it.
        std::fputs(QJsonDocument(LineYieldJson(shown, request, answer))
                       .toJson(QJsonDocument::Compact)
                       .constData(),
                   stdout);
        std::fputc('\n', stdout);
    } else {
        // With a station the heading starts "station st01: 120 record(s) in ..."; without one it
        // starts at the number.
        const std::string source =
            (request.station ? "station " + *request.station + ": " : std::string()) +
            std::to_string(answer.records) + " record(s) in the line store at " + shown;
        printer.PrintTable(source, answer.groups, answer.total);
    }
    return line_exit::Done;
}

} // namespace

LineSubcommand LineReportCommand() {
    return {"report", "the line's yield report, counted by the store", AddOptions, Run};
}
