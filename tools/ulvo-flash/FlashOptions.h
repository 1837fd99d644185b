#pragma once

#include "records/YieldTally.h"
#include "tools/ulvo-flash/PortArgument.h"
#include "tools/ulvo-flash/ReportPeriod.h"

#include <QStringList>
#include <string>
#include <vector>

// What the command line asks for, in one of the program's three modes: the tool that starts
// one worker per port, the yield report over the download records, or (internal) the worker
// for one port.
struct FlashOptions {
    enum class Mode { Flash, Worker, Report, Help, Version };

    Mode mode = Mode::Flash;
    std::vector<PortArgument> ports; // as given: "COM3", with the unit on it where named
    bool all = false;
    bool json = false;
    std::string imagePath; // empty: the embedded image
    std::string program = "ulvo-flash";
    std::string helpText;
    // --report: the records folder (empty: the state folder), the period and the grouping.
    std::string recordsFolder;
    ReportPeriod period;
    YieldTally::Grouping by = YieldTally::Grouping::All;

    // Throws std::invalid_argument with one line for a usage error.
    static FlashOptions Parse(const QStringList& arguments);
};
