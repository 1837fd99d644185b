#include "download/ShortCause.h"

#include <array>
#include <utility>

namespace {

// The controller's operation statuses (docs/protocol.md) by what went wrong on the board, in the
// words an operator acts on: a board that will not erase or take its image is a bad board; an
// address, block or command the controller refuses points at the image or the controller.
constexpr std::array<std::pair<int, const char*>, 17> StatusWords{{
    {1, "Command refused"},      // Invalid Command
    {2, "Bad block"},            // Invalid Block Number
    {3, "Bad address"},          // Invalid Address
    {4, "Erase failed"},         // Onboard Flash Erase Failed
    {5, "Erase failed"},         // Onboard Reset Erase Failed
    {6, "Erase failed"},         // External Flash Erase Failed
    {7, "Flash write failed"},   // Onboard Flash Programming Failed
    {8, "Flash write failed"},   // External Flash Programming Failed
    {9, "EEPROM write failed"},  // EEPROM Application Programming Failed
    {10, "Bad block"},           // Invalid Byte Count
    {11, "Checksum failed"},     // Flash Checksum Failed
    {12, "EEPROM write failed"}, // EEPROM Data Programming Failed
    {13, "Command refused"},     // Error in Command
    {14, "Command refused"},     // Unknown Command
    {15, "Bad block"},           // Invalid Checksum
    {16, "Bad address"},         // Invalid Address Range
    {17, "Verify failed"},       // Firmware Verify Failed
}};

// The step as an operator names it: the first command wakes the board, the last one ends it.
const char* StepWord(DownloadPhase phase) {
    switch (phase) {
    case DownloadPhase::Preparing:
        return "Start";
    case DownloadPhase::Erasing:
        return "Erase";
    case DownloadPhase::Writing:
        return "Write";
    case DownloadPhase::Completing:
        return "Finish";
    }
    return "Start";
}

std::string StatusCause(std::optional<int> status) {
    if (status) {
        for (const auto& [code, words] : StatusWords) {
            if (code == *status) {
                return words;
            }
        }
        return "Board error " + std::to_string(*status);
    }
    return "Board error";
}

} // namespace

std::string ShortCause(OutcomeKind kind, DownloadPhase phase, std::optional<int> status) {
    switch (kind) {
    case OutcomeKind::Completed:
        return {};
    case OutcomeKind::Cancelled:
        return "Cancelled";
    case OutcomeKind::Timeout:
        return std::string(StepWord(phase)) + ": no answer";
    case OutcomeKind::ControllerStatus:
        return StatusCause(status);
    case OutcomeKind::BadAnswer:
        return std::string(StepWord(phase)) + ": bad answer";
    case OutcomeKind::LineLost:
        return "Connection lost";
    case OutcomeKind::SetUp:
        return "Not started";
    case OutcomeKind::WorkerLost:
        return "Station fault";
    }
    return "Failed";
}

std::string ShortCause(const DownloadOutcome& outcome) {
    return ShortCause(outcome.kind, outcome.phase, outcome.status);
}
