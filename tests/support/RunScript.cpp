/*
 * Runs a script from the source tree to its end and hands back exit status and separate output
 * streams through `result`.
 */
#include "tests/support/RunScript.h"
#include "tests/support/PumpUntil.h"

#include <QProcess>
#include <gtest/gtest.h>

void RunScript(const QString& name, const QStringList& arguments,
               const QProcessEnvironment& environment, ScriptResult& result) {
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start("bash",
                  QStringList{QStringLiteral(ULVO_SOURCE_DIR "/scripts/") + name} + arguments);
    // A failed assertion returns at once, leaving `result` as the caller passed it.
    ASSERT_TRUE(process.waitForStarted()) << "bash did not start";
    ASSERT_TRUE(process.waitForFinished(HangCeilingMs))
        << "scripts/" << name.toStdString() << " did not end";
    // exitCode() is valid only after a normal exit; a crashed bash gives -1.
    result.exit = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.out = process.readAllStandardOutput().toStdString();
    result.err = process.readAllStandardError().toStdString();
}
