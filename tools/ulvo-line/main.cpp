// ulvo-line: the line's tool. The records of every station in one central store (PostgreSQL):
// its schema (init), this station's records sent to it (forward), how far each station has come
// (status), the line's yield from it (report) and the line's page (serve).
#include "platform/toolkit/ProgramCommandLine.h"
#include "platform/toolkit/ProgramInfo.h"
#include "tools/ulvo-line/LineExit.h"
#include "tools/ulvo-line/LineForward.h"
#include "tools/ulvo-line/LineInit.h"
#include "tools/ulvo-line/LineOptions.h"
#include "tools/ulvo-line/LineReport.h"
#include "tools/ulvo-line/LineServe.h"
#include "tools/ulvo-line/LineStatus.h"
#include "tools/ulvo-line/LineSubcommand.h"

#include <QCoreApplication>
#include <cstdio>
#include <stdexcept>
#include <vector>

namespace {

// Each subcommand in one line.
const std::vector<LineSubcommand>& Subcommands() {
    static const std::vector<LineSubcommand> subcommands = {
        LineInitCommand(),
        LineForwardCommand(),
        LineStatusCommand(),
        LineReportCommand(),
        LineServeCommand(),
    };
    return subcommands;
}

QString Description() {
    QString text = "The line's records in one central store (PostgreSQL 15).\n\n"
                   "Usage: ulvo-line COMMAND [options]\n\nCommands:\n";
    for (const LineSubcommand& command : Subcommands()) {
        text += QString("  %1  %2\n").arg(command.name, -8).arg(command.summary);
    }
    text += "\nThe store's password is never given here nor in station.conf: libpq reads it from "
            "~/.pgpass (or PGPASSFILE), or the connection names a service of "
            "~/.pg_service.conf.\n\nExit status: 0 done; 1 not done (records still waiting, or "
            "the store could not be reached); 2 a usage or set-up error; 3 this station's name "
            "is used on another PC too.";
    return text;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName("ulvo-line");
    QCoreApplication::setApplicationVersion(
        QString::fromStdString(platform::ProgramInfo::Version()));
    QStringList arguments = QCoreApplication::arguments();
    const LineSubcommand* chosen = nullptr;
    if (arguments.size() > 1 && !arguments.at(1).startsWith('-')) {
        for (const LineSubcommand& command : Subcommands()) {
            if (arguments.at(1) == command.name) {
                chosen = &command;
            }
        }
        if (chosen == nullptr) {
            return platform::ProgramCommandLine::UsageError("has no command \"" +
                                                            arguments.at(1).toStdString() + "\"");
        }
        arguments.removeAt(1);
    }
    QCommandLineParser parser;
    parser.setApplicationDescription(Description());
    platform::ProgramCommandLine commandLine(parser);
    LineOptions::Add(parser);
    for (const LineSubcommand& command : Subcommands()) {
        command.addOptions(parser);
    }
    if (const std::optional<int> status = commandLine.Parse(arguments)) {
        return *status;
    }
    if (chosen == nullptr) {
        return platform::ProgramCommandLine::UsageError("needs a command first, such as init");
    }
    try {
        return chosen->run(LineOptions::Take(parser), parser);
    } catch (const std::invalid_argument& error) {
        return platform::ProgramCommandLine::UsageError(error.what());
    } catch (const std::exception& error) {
        std::fprintf(stderr, "ulvo-line: %s\n", error.what());
        return line_exit::SetUpError;
    }
}
