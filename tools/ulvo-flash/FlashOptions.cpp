#include "tools/ulvo-flash/FlashOptions.h"

#include "image/StationConfigLine.h"
#include "platform/serial/PortName.h"
#include "tools/ulvo-flash/ExpectedSha256.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QUuid>
#include <algorithm>
#include <stdexcept>

namespace {

const char* const Description =
    "Downloads the firmware image to Ulvo controllers on one or many serial ports at once,\n"
    "one worker process per port. Ports are COM names (COM1 to COM16) mapped in\n"
    "${XDG_DATA_HOME:-~/.local/share}/ulvo/ports, or serial server ports on the\n"
    "network: tcp://HOST:PORT (raw) and rfc2217://HOST:PORT (telnet, RFC 2217).\n"
    "Every download is recorded in ${XDG_STATE_HOME:-~/.local/state}/ulvo/downloads.jsonl.\n"
    "--report counts those records instead of downloading: downloads, units passed and\n"
    "failed, first-pass yield, units per busy hour and failures by outcome.\n"
    "\n"
    "Approved firmware: when the station configuration lists approved images by SHA-256\n"
    "([approved] in /etc/ulvo/station.conf, or while that is not there in\n"
    "$ULVO_SYSTEM_CONFIG_DIR/station.conf, and in ${XDG_CONFIG_HOME:-~/.config}/ulvo/\n"
    "station.conf), any other image is refused. A file that does not read right stops\n"
    "the run (exit 2). An image's SHA-256 is that of the whole flash it fills, as\n"
    "--image-sha256 FILE prints it: for a raw image sha256sum of the file, for Intel HEX\n"
    "and S-records not.\n"
    "\n"
    "Exit status: 0 every port completed; 1 a download failed or was cancelled;\n"
    "2 a usage or set-up error (nothing was sent to any port), a port whose record\n"
    "cannot be kept included; 3 a download's record could not be written after it\n"
    "ran (each port's result says how its download ended).\n"
    "Ctrl+C cancels every port at its next block; a second Ctrl+C stops at once.\n"
    "\n"
    "--pin-slots [COMn ...] points each COM name (every listed one when none is given)\n"
    "at the /dev/serial/by-path link of the USB socket its adapter is in now, so the\n"
    "name stays with the socket whatever adapter is plugged in there later. One line\n"
    "per port; exit status 0 every port pinned (or pinned before), 1 any port not\n"
    "pinned (no by-path link, a network port, the adapter not plugged in), 2 a usage\n"
    "error.\n"
    "\n"
    "Environment: ULVO_AUTO_COM=0 turns off the automatic COM numbering of serial\n"
    "devices that have no COM name yet (done for --all), here and in every process\n"
    "this one starts; only the COM names already in the ports folder are used.";

} // namespace

FlashOptions FlashOptions::Parse(const QStringList& arguments) {
    QCommandLineParser parser;
    parser.setApplicationDescription(Description);
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption help({"h", "help"}, "Show this text.");
    const QCommandLineOption version("version", "Show the program's version.");
    const QCommandLineOption image("image",
                                   "Send FILE instead of the embedded image: a raw image of "
                                   "exactly 524288 bytes, Intel HEX or Motorola S-records.",
                                   "FILE");
    const QCommandLineOption expect(
        "expect-sha256",
        "Send only the image whose SHA-256 is HEX (64 hex digits, or the line ulvo-flash "
        "--image-sha256 FILE prints); any other is refused before anything is sent. For a raw "
        "image that is sha256sum of the file; for Intel HEX and S-records it is not.",
        "HEX");
    const QCommandLineOption imageSha256(
        "image-sha256",
        "Print the SHA-256 of FILE's image as it is sent, recorded and approved in "
        "station.conf, as sha256sum prints a hash (HASH  FILE); download nothing. May be given "
        "more than once.",
        "FILE");
    const QCommandLineOption json("json",
                                  "Write only JSON lines to standard output: the workers' events "
                                  "per port, then one summary.");
    const QCommandLineOption all("all", "Download to every port the program lists.");
    const QCommandLineOption pinSlots(
        "pin-slots", "Pin the COM names given (every listed one without ports) to the USB "
                     "sockets their adapters are in now; download nothing.");
    QCommandLineOption worker("worker", "Run one port's download (internal).", "COMn");
    worker.setFlags(QCommandLineOption::HiddenFromHelp);
    QCommandLineOption unit("unit", "The serial number of the unit on the port (internal).",
                            "SERIAL");
    unit.setFlags(QCommandLineOption::HiddenFromHelp);
    QCommandLineOption program("program", "Name the record's program (internal).", "NAME");
    program.setFlags(QCommandLineOption::HiddenFromHelp);
    QCommandLineOption recordId("record-id", "The record_id of the worker's download (internal).",
                                "UUID");
    recordId.setFlags(QCommandLineOption::HiddenFromHelp);
    QCommandLineOption station("station", "The station the worker's record names (internal).",
                               "NAME");
    station.setFlags(QCommandLineOption::HiddenFromHelp);
    const QCommandLineOption report(
        "report", "Print the yield report of the download records instead of downloading; "
                  "with --json, as one JSON object.");
    const QCommandLineOption records(
        "records", "Report on the records in DIR instead of the state folder.", "DIR");
    const QCommandLineOption since("since",
                                   "Report on downloads started at or after WHEN: a date "
                                   "(2026-12-01) or date and time (2026-12-01T06:00), local time.",
                                   "WHEN");
    const QCommandLineOption until("until",
                                   "Report on downloads started before WHEN; a date alone "
                                   "means the end of that day.",
                                   "WHEN");
    const QCommandLineOption by("by", "Group the report by program, image, port or slot.", "WHAT");
    parser.addOptions({help, version, image, expect, imageSha256, json, all, pinSlots, worker, unit,
                       program, recordId, station, report, records, since, until, by});
    parser.addPositionalArgument(
        "PORT[=UNIT]",
        "The ports to download to, e.g. COM1 COM2 rfc2217://bench7:3001; PORT=UNIT also names "
        "the unit on the port by the serial number on its label (at most 64 printable "
        "characters), for its record and result: COM3=SN-0042.",
        "[PORT[=UNIT] ...]");

    if (!parser.parse(arguments)) {
        throw std::invalid_argument(parser.errorText().toStdString());
    }
    FlashOptions options;
    options.helpText = parser.helpText().toStdString();
    if (parser.isSet(help)) {
        options.mode = Mode::Help;
        return options;
    }
    if (parser.isSet(version)) {
        options.mode = Mode::Version;
        return options;
    }
    options.imagePath = parser.value(image).toStdString();
    if (parser.isSet(image) && options.imagePath.empty()) {
        throw std::invalid_argument("--image needs a file name.");
    }
    if (parser.isSet(imageSha256)) {
        if (parser.optionNames() !=
                QStringList(parser.values(imageSha256).size(), "image-sha256") ||
            !parser.positionalArguments().empty()) {
            throw std::invalid_argument("--image-sha256 takes image files only: no ports or "
                                        "other options.");
        }
        options.mode = Mode::ImageSha256;
        for (const QString& file : parser.values(imageSha256)) {
            if (file.isEmpty()) {
                throw std::invalid_argument("--image-sha256 needs a file name.");
            }
            options.hashFiles.push_back(file.toStdString());
        }
        return options;
    }
    if (parser.isSet(expect)) {
        options.expectSha256 = ExpectedSha256(parser.value(expect).toStdString());
    }
    options.json = parser.isSet(json);
    options.all = parser.isSet(all);
    if (parser.isSet(program)) {
        options.program = parser.value(program).toStdString();
    }
    const QStringList positional = parser.positionalArguments();
    if (parser.isSet(pinSlots)) {
        if (options.all || options.json || parser.isSet(image) || parser.isSet(worker) ||
            parser.isSet(unit) || parser.isSet(report)) {
            throw std::invalid_argument("--pin-slots takes COM names only: no --all, --json, "
                                        "--image, --report or --worker.");
        }
        options.mode = Mode::PinSlots;
        for (const QString& argument : positional) {
            const std::string text = argument.toStdString();
            const std::optional<platform::PortName> name = platform::PortName::Parse(text);
            if (!name) {
                throw std::invalid_argument(argument.contains('=')
                                                ? "--pin-slots pins ports, not units: give COM "
                                                  "names without =UNIT."
                                                : platform::PortName::Refusal(text));
            }
            if (name->com == 0) {
                throw std::invalid_argument(text + " is a network port, which has no slot: "
                                                   "--pin-slots takes COM names.");
            }
            if (std::count(options.pinPorts.begin(), options.pinPorts.end(), name->com) > 0) {
                throw std::invalid_argument(name->text + " is given twice.");
            }
            options.pinPorts.push_back(name->com);
        }
        return options;
    }
    const bool reportOption =
        parser.isSet(records) || parser.isSet(since) || parser.isSet(until) || parser.isSet(by);
    if (parser.isSet(report)) {
        if (!positional.empty() || options.all || parser.isSet(image) || parser.isSet(worker) ||
            parser.isSet(unit)) {
            throw std::invalid_argument("--report takes no ports, --all, --image or --worker: it "
                                        "reads the records and downloads nothing.");
        }
        options.mode = Mode::Report;
        options.recordsFolder = parser.value(records).toStdString();
        if (parser.isSet(records) && options.recordsFolder.empty()) {
            throw std::invalid_argument("--records needs a folder.");
        }
        options.period.since = parser.value(since).toStdString();
        options.period.until = parser.value(until).toStdString();
        options.period.Bounds(); // a bad date is a usage error here, before anything is read
        if (parser.isSet(by)) {
            const auto grouping = YieldTally::GroupingNamed(parser.value(by).toStdString());
            if (!grouping) {
                throw std::invalid_argument("--by takes program, image, port or slot, not '" +
                                            parser.value(by).toStdString() + "'.");
            }
            options.by = *grouping;
        }
        return options;
    }
    if (reportOption) {
        throw std::invalid_argument("--records, --since, --until and --by go with --report.");
    }
    if (parser.isSet(worker)) {
        options.mode = Mode::Worker;
        if (!positional.empty() || options.all || options.json) {
            throw std::invalid_argument("--worker takes one port and no other ports, --all or "
                                        "--json.");
        }
        // The worker checks the unit itself, so that a bad one still ends in a result line.
        options.ports = {
            PortArgument{parser.value(worker).toStdString(), parser.value(unit).toStdString()}};
        if (parser.isSet(recordId)) {
            const QString id = parser.value(recordId);
            // Only the form the starters write: the id is looked for as it stands in a record.
            if (QUuid(id).isNull() || QUuid(id).toString(QUuid::WithoutBraces) != id) {
                throw std::invalid_argument("--record-id needs a UUID in lower case without "
                                            "braces, not \"" +
                                            id.toStdString() + "\".");
            }
            options.recordId = id.toStdString();
        }
        if (parser.isSet(station)) {
            options.station = parser.value(station).toStdString();
            if (const auto fault = StationConfigLine::StationNameFault(options.station)) {
                throw std::invalid_argument("--station: " + *fault + ".");
            }
        }
        return options;
    }
    if (parser.isSet(recordId)) {
        throw std::invalid_argument("--record-id is for a worker.");
    }
    if (parser.isSet(station)) {
        throw std::invalid_argument("--station is for a worker: station.conf's [line] station= "
                                    "names the station.");
    }
    if (parser.isSet(unit)) {
        throw std::invalid_argument("--unit is for a worker: name a port's unit as PORT=UNIT, "
                                    "e.g. COM3=SN-0042.");
    }
    if (options.all && !positional.empty()) {
        // --all chooses the ports itself, so there is no port to put a unit on either.
        throw std::invalid_argument(positional.join(' ').contains('=')
                                        ? "--all takes no ports and so no units: give either "
                                          "--all or PORT=UNIT arguments, not both."
                                        : "give either --all or ports, not both.");
    }
    for (const QString& argument : positional) {
        options.ports.push_back(PortArgument::Parse(argument.toStdString()));
    }
    if (!options.all && options.ports.empty()) {
        throw std::invalid_argument("no port given: name ports (COM1 COM2 ...) or give --all.");
    }
    return options;
}
