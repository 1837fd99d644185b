#pragma once

#include <QString>
#include <QStringList>

// Runs an installed tool (srec_cat, objcopy) in a folder, as a test writes its input files with
// the tools people use. scripts/setup installs them, so a missing tool is a failure, never a
// reason to skip. Use inside ASSERT_NO_FATAL_FAILURE.
void RunTool(const QString& folder, const QString& program, const QStringList& arguments);
