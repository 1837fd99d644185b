#pragma once

#include "records/YieldTally.h"
#include "tools/ulvo-flash/PortArgument.h"
#include "tools/ulvo-flash/ReportPeriod.h"

#include <QStringList>
#include <string>
#include <vector>

// What the command line asks for, in one of the program's modes: the tool that starts one
// worker per port, pinning COM names to their slots, the yield report over the download
// records, the image hashes of files, or (internal) the worker for one port.
struct FlashOptions {
    enum class Mode { Flash, Worker, PinSlots, Report, ImageSha256, Help, Version };

    Mode mode = Mode::Flash;
    std::vector<PortArgument> ports; // as given: "COM3", with the unit on it where named
    // The COM numbers --pin-slots names; empty: every listed COM name.
    std::vector<int> pinPorts;
    bool all = false;
    bool json = false;
    std::string imagePath; // empty: the embedded image
    // The only image that may be sent (64 lower-case hex digits); empty: any approved one.
    std::string expectSha256;
    // --image-sha256: the image files whose hashes to print.
    std::vector<std::string> hashFiles;
    std::string program = "ulvo-flash";
    // --worker: the record_id its starter gave the download; empty: the worker makes one.
    std::string recordId;
    // --worker: the station its starter's records carry; empty: the worker reads station.conf.
    std::string station;
    std::string helpText;
    // --report: the records folder (empty: the state folder), the period and the grouping.
    std::string recordsFolder;
    ReportPeriod period;
    YieldTally::Grouping by = YieldTally::Grouping::All;

    // Throws std::invalid_argument with one line for a usage error.
    static FlashOptions Parse(const QStringList& arguments);
};
