#pragma once

#include "store/StoreBounds.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <string>

// What every subcommand of ulvo-line is given: the store's connection (--database, else
// station.conf's [line] database=), this station's name ([line] station=, else the host name),
// its records folder (--records, else the state folder) and the bounds of the connect and each
// statement (--timeout).
struct LineOptions {
    std::string database;
    std::string station;
    std::string records;
    store::StoreBounds bounds;

    // The common options, added to the program's parser.
    static void Add(QCommandLineParser& parser);
    // Reads them after parsing; throws std::invalid_argument with a usage error's text, or
    // std::runtime_error for a set-up error (no store set, a station.conf that does not read).
    static LineOptions Take(const QCommandLineParser& parser);
};
