#pragma once

#include "platform/error/RunTimeError.h"

#include <string>

// A records file that could not be opened, locked, moved or written: the file, the step that
// failed and its errno, kept apart so a program can tell the cause in its own words (before a
// download, nothing is lost yet) while the description says what a failed record write means.
class RecordFileError : public platform::RunTimeError {
public:
    RecordFileError(std::string path, std::string step, int error);

    // "<file>: <step>: <errno text>"
    std::string Cause() const;

private:
    std::string path_;
    std::string step_;
    int error_;
};
