#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace platform {

// The one error type of the system: a failure of the platform or of the program's own
// arithmetic, carrying a number, the source that raised it and a description meant for the
// technician in front of the screen (what failed, where, and what to do about it).
// Procedures let it pass unchanged; only event-handler edges catch it and show it.
class RunTimeError : public std::runtime_error {
public:
    RunTimeError(std::int32_t number, std::string source, const std::string& description)
        : std::runtime_error(description), number_(number), source_(std::move(source)) {}

    std::int32_t Number() const noexcept { return number_; }
    const std::string& Source() const noexcept { return source_; }
    std::string Description() const { return what(); }

private:
    std::int32_t number_;
    std::string source_;
};

// Error numbers raised by the system's own code. Platform layers keep their own ranges.
namespace errors {
inline constexpr std::int32_t Overflow = 6;        // a value does not fit its field
inline constexpr std::int32_t InvalidArgument = 5; // a procedure was called with a bad argument
inline constexpr std::int32_t FileNotFound = 53;
inline constexpr std::int32_t PermissionDenied = 70;
inline constexpr std::int32_t InvalidFileFormat = 321; // a file is not in a format we can read
inline constexpr std::int32_t ComponentCreation = 429; // a component cannot be created
} // namespace errors

} // namespace platform
