/*
 * Finds a tool on the PATH, runs it to its end in the given folder and turns a missing tool, a
 * hang, a crash or a non-zero exit into a fatal test failure.
 */
#include "tests/support/RunTool.h"
#include "tests/support/PumpUntil.h"

#include <QProcess>
#include <QStandardPaths>
#include <gtest/gtest.h>

void RunTool(const QString& folder, const QString& program, const QStringList& arguments) {
    const QString path = QStandardPaths::findExecutable(program);
    ASSERT_FALSE(path.isEmpty()) << program.toStdString()
                                 << " is not installed: scripts/setup installs it (Debian "
                                    "packages srecord and binutils)";
    QProcess process;
    process.setWorkingDirectory(folder);
    process.start(path, arguments);
    ASSERT_TRUE(process.waitForFinished(HangCeilingMs)) << program.toStdString() << " did not end";
    // Checked before the exit code, which means something only after a normal exit.
    ASSERT_EQ(process.exitStatus(), QProcess::NormalExit) << program.toStdString() << " crashed";
    ASSERT_EQ(process.exitCode(), 0)
        << program.toStdString() << " " << arguments.join(' ').toStdString() << ": "
        << process.readAllStandardError().toStdString();
}
