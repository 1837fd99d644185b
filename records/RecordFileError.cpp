/*
 * Both public constructors join their parts into one cause; the private one builds the description
 * from it and also keeps it bare.
 */
#include "records/RecordFileError.h"

#include <cerrno>
#include <cstring>

namespace {

const char* const ErrorSource = "Download record";

} // namespace

// The base is built first and copies `cause` into its text; only then may the member move it.
RecordFileError::RecordFileError(std::int32_t number, std::string cause)
    : platform::RunTimeError(number, ErrorSource, cause + "; the download's record is lost."),
      cause_(std::move(cause)) {}

// EACCES alone gets PermissionDenied; for other errnos the text tells the cause.
RecordFileError::RecordFileError(const std::string& path, const std::string& step, int error)
    : RecordFileError(error == EACCES ? platform::errors::PermissionDenied
                                      : platform::errors::FileNotFound,
                      path + ": " + step + ": " + std::strerror(error)) {}

RecordFileError::RecordFileError(std::int32_t number, const std::string& path,
                                 const std::string& why)
    : RecordFileError(number, path + ": " + why) {}
