#pragma once

#include "tools/ulvo-line/LineOptions.h"

#include <QCommandLineParser>

// One subcommand of ulvo-line: its name, a line of help, the options of its own it adds to the
// program's parser, and what it does with them (giving an exit status, line_exit).
struct LineSubcommand {
    const char* name;
    const char* summary;
    void (*addOptions)(QCommandLineParser& parser);
    int (*run)(const LineOptions& options, const QCommandLineParser& parser);
};
