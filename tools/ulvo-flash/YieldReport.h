#pragma once

#include "records/RecordFolderReader.h"
#include "records/YieldFigures.h"
#include "records/YieldReportPrinter.h"
#include "records/YieldTally.h"

#include <cstdint>
#include <string>
#include <vector>

struct FlashOptions;

// ulvo-flash --report: reads every record file in the records folder, counts the downloads in
// the period by the grouping asked for, and prints a table (or one JSON object with --json).
// Lines that are not records are skipped and told on standard error, the first few each with
// its file and line, then how many in all.
class YieldReport {
public:
    // How many unreadable lines are told one by one before only their count.
    static constexpr int ProblemsShown = 20;

    explicit YieldReport(const FlashOptions& options);

    // The exit status: 0 when every file was read whole, 1 when one could not be, 2 when the
    // folder named with --records is not there (nothing is printed on standard output then).
    int Run();

private:
    void Problem(const RecordFolderReader::Problem& problem);
    void PrintTable(const std::vector<YieldFigures>& groups, const YieldFigures& total) const;
    void PrintJson(const std::vector<YieldFigures>& groups, const YieldFigures& total) const;

    std::string folder_;
    // The folder was named with --records rather than taken from the state folder.
    bool named_;
    YieldTally::Grouping by_;
    YieldTally::Period period_;
    bool json_;
    RecordFolderReader reader_;
    YieldReportPrinter printer_;
    int problemsShown_ = 0;
};
