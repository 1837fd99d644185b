// The command-line convention every program keeps, each program run as a process the way a
// user starts it from a terminal with no display: -h/--help and --version answer on standard
// output with status 0; an unknown option, -v (no program's version) and a bad value are one
// line on standard error led by the program's name, status 2; the two window programs without
// a display say so in one line and exit 2.
#include "platform/serial/ComPortMap.h"
#include "tests/support/PumpUntil.h"
#include "tests/support/TempConfigHome.h"
#include "tests/support/TempDataHome.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

enum class Answer {
    // Status 0, the usage on standard output (it names --version), nothing on standard error.
    Usage,
    // Status 0, "<program> <version>" on standard output, as help2man reads it.
    Version,
    // Status 2, nothing on standard output, one line on standard error led by the program.
    UsageError,
    // Status 2, the one line that names no display and what to set.
    NoDisplay,
    // Status 2, the one line that names the display that does not answer.
    UnreachableDisplay,
};

struct Row {
    std::string name;
    QString program;
    QStringList arguments;
    Answer answer;
};

std::ostream& operator<<(std::ostream& out, const Row& row) {
    return out << row.name;
}

struct Program {
    const char* row;
    const char* name;
    // A value the program refuses, with the option that takes it.
    QStringList badValue;
    bool window;
};

const Program Programs[] = {
    {"Flash", "ulvo-flash", {"--image", ""}, false},
    {"Line", "ulvo-line", {"init", "--timeout", "soon"}, false},
    {"Sim", "ulvo-sim", {"--baud", "abc"}, false},
    {"Reg",
     "ulvo-reg",
     {"add", "HKCU\\Software\\T", "-v", "N", "-t", "REG_DWORD", "-d", "x"},
     false},
    {"Station", "ulvo-station", {"--kiosk=yes"}, true},
    {"Window", "UlvoBootLoader", {"COM1"}, true},
};

std::vector<Row> Rows() {
    std::vector<Row> rows;
    for (const Program& p : Programs) {
        const std::string name = p.row;
        rows.push_back({name + "Help", p.name, {"--help"}, Answer::Usage});
        rows.push_back({name + "ShortHelp", p.name, {"-h"}, Answer::Usage});
        rows.push_back({name + "Version", p.name, {"--version"}, Answer::Version});
        rows.push_back({name + "VIsNoOption", p.name, {"-v"}, Answer::UsageError});
        rows.push_back({name + "UnknownOption", p.name, {"--bogus"}, Answer::UsageError});
        rows.push_back({name + "BadValue", p.name, p.badValue, Answer::UsageError});
        if (p.window) {
            rows.push_back({name + "NoDisplay", p.name, {}, Answer::NoDisplay});
            rows.push_back({name + "UnreachableDisplay", p.name, {}, Answer::UnreachableDisplay});
        }
    }
    rows.push_back({"SimPortOutOfRange", "ulvo-sim", {"--port", "COM17"}, Answer::UsageError});
    return rows;
}

// A local X display number nobody serves: no socket, no lock file.
QString UnservedDisplay() {
    for (int n = 4000 + static_cast<int>(QCoreApplication::applicationPid() % 1000);; ++n) {
        if (!QFile::exists(QString("/tmp/.X11-unix/X%1").arg(n)) &&
            !QFile::exists(QString("/tmp/.X%1-lock").arg(n))) {
            return QString(":%1").arg(n);
        }
    }
}

class ProgramConvention : public ::testing::TestWithParam<Row> {
protected:
    TempDataHome data_;
    TempConfigHome config_;
};

TEST_P(ProgramConvention, AnswersByTheConvention) {
    const Row& row = GetParam();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(platform::ComPortMap::AutoNumberingVariable, "0");
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
        environment.remove(name);
    }
    const QString display = UnservedDisplay();
    if (row.answer == Answer::UnreachableDisplay) {
        environment.insert("DISPLAY", display);
    }
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(QCoreApplication::applicationDirPath() + "/" + row.program, row.arguments);
    ASSERT_TRUE(process.waitForFinished(HangCeilingMs)) << "did not end";
    const std::string out = process.readAllStandardOutput().toStdString();
    const std::string err = process.readAllStandardError().toStdString();
    const int status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    const std::string program = row.program.toStdString();

    switch (row.answer) {
    case Answer::Usage:
        EXPECT_EQ(status, 0) << err;
        EXPECT_NE(out.find("--version"), std::string::npos) << out;
        EXPECT_EQ(err, "");
        return;
    case Answer::Version:
        EXPECT_EQ(status, 0) << err;
        EXPECT_EQ(out, program + " " ULVO_VERSION "\n");
        EXPECT_EQ(err, "");
        return;
    case Answer::UsageError:
    case Answer::NoDisplay:
    case Answer::UnreachableDisplay:
        break;
    }
    EXPECT_EQ(status, 2) << err;
    EXPECT_EQ(out, "");
    EXPECT_EQ(err.rfind(program + ": ", 0), 0u) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_EQ(err.back(), '\n') << err;
    if (row.answer == Answer::NoDisplay) {
        EXPECT_EQ(err, program +
                           ": no display to open the window on; set DISPLAY (or "
                           "WAYLAND_DISPLAY), or QT_QPA_PLATFORM=offscreen for a window nobody "
                           "sees\n");
    } else if (row.answer == Answer::UnreachableDisplay) {
        EXPECT_EQ(err.rfind(program + ": no display to open the window on at DISPLAY=" +
                                display.toStdString() + " ",
                            0),
                  0u)
            << err;
        EXPECT_NE(err.find("QT_QPA_PLATFORM=offscreen"), std::string::npos) << err;
    }
}

INSTANTIATE_TEST_SUITE_P(EveryProgram, ProgramConvention, ::testing::ValuesIn(Rows()),
                         [](const ::testing::TestParamInfo<Row>& info) { return info.param.name; });

} // namespace
