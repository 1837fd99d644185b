#include "records/RecordFileError.h"

#include <cerrno>
#include <cstring>

namespace {

const char* const ErrorSource = "Download record";

std::string CauseOf(const std::string& path, const std::string& step, int error) {
    return path + ": " + step + ": " + std::strerror(error);
}

} // namespace

RecordFileError::RecordFileError(std::string path, std::string step, int error)
    : platform::RunTimeError(
          error == EACCES ? platform::errors::PermissionDenied : platform::errors::FileNotFound,
          ErrorSource, CauseOf(path, step, error) + "; the download's record is lost."),
      path_(std::move(path)), step_(std::move(step)), error_(error) {}

std::string RecordFileError::Cause() const {
    return CauseOf(path_, step_, error_);
}
