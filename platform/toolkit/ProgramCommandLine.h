#pragma once

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QStringList>
#include <optional>
#include <string>

namespace platform {

// A Qt program's command line read the way every program of the system reads its own: -h and
// --help print the usage on standard output, --version prints "<program> <version>", both
// exit 0; a usage error is one line on standard error led by the program's name, exit 2. It
// needs a QCoreApplication (for the program's name and version, and the usage line) but no
// display, so a window program reads its command line before it opens its window.
class ProgramCommandLine {
public:
    // Adds -h/--help and --version to `parser`. -v is left free: it is no program's version.
    explicit ProgramCommandLine(QCommandLineParser& parser);

    // Parses the arguments (the program's name first). Empty to go on; else the exit status the
    // program ends with, after its help, its version or a usage error was printed. The window
    // programs take options only: an argument is a usage error.
    std::optional<int> Parse(const QStringList& arguments);

    // A usage error found after parsing: "<program>: <text> (see <program> --help)" on
    // standard error; gives the exit status 2.
    static int UsageError(const std::string& text);

private:
    QCommandLineParser& parser_;
    QCommandLineOption help_;
    QCommandLineOption version_;
};

} // namespace platform
