#pragma once

#include "platform/error/RunTimeError.h"

#include <cstdint>
#include <string>

// A records file that could not be opened, locked, moved or written: the file and why, kept
// apart so a program can tell the cause in its own words (before a download, nothing is lost
// yet) while the description says what a failed record write means.
class RecordFileError : public platform::RunTimeError {
public:
    // A step that failed with an errno: "<file>: <step>: <errno text>".
    RecordFileError(const std::string& path, const std::string& step, int error);
    // A refusal of the file's own: "<file>: <why>".
    RecordFileError(std::int32_t number, const std::string& path, const std::string& why);

    std::string Cause() const { return cause_; }

private:
    RecordFileError(std::int32_t number, std::string cause);

    std::string cause_;
};
