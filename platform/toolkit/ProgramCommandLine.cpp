#include "platform/toolkit/ProgramCommandLine.h"

#include <QCoreApplication>
#include <cstdio>

namespace platform {
namespace {

// The status of a usage error in every program: nothing was done.
constexpr int UsageStatus = 2;

} // namespace

ProgramCommandLine::ProgramCommandLine(QCommandLineParser& parser)
    : parser_(parser), help_({"h", "help"}, "Show this text."),
      version_("version", "Show the program's version.") {
    parser_.addOption(help_);
    parser_.addOption(version_);
}

std::optional<int> ProgramCommandLine::Parse(const QStringList& arguments) {
    if (!parser_.parse(arguments)) {
        return UsageError(parser_.errorText().toStdString());
    }
    if (parser_.isSet(help_)) {
        std::fputs(qPrintable(parser_.helpText()), stdout);
        return 0;
    }
    if (parser_.isSet(version_)) {
        std::printf("%s %s\n", qPrintable(QCoreApplication::applicationName()),
                    qPrintable(QCoreApplication::applicationVersion()));
        return 0;
    }
    if (!parser_.positionalArguments().isEmpty()) {
        return UsageError("takes no arguments, not \"" +
                          parser_.positionalArguments().first().toStdString() + "\"");
    }
    return std::nullopt;
}

int ProgramCommandLine::UsageError(const std::string& text) {
    const QByteArray program = QCoreApplication::applicationName().toLocal8Bit();
    std::fprintf(stderr, "%s: %s (see %s --help)\n", program.constData(), text.c_str(),
                 program.constData());
    return UsageStatus;
}

} // namespace platform
