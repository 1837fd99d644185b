#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <string>

// What a script of scripts/ printed and how it ended.
struct ScriptResult {
    int exit = -1;
    std::string out;
    std::string err;
};

// Runs one of the repository's scripts (scripts/NAME) with bash, in `environment`, and waits for
// it to end; a script that hangs past HangCeiling fails the test. Use inside
// ASSERT_NO_FATAL_FAILURE.
void RunScript(const QString& name, const QStringList& arguments,
               const QProcessEnvironment& environment, ScriptResult& result);
