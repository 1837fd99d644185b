/*
 * Translates outcome kinds to their words and back by scanning one table, so both directions
 * agree.
 */
#include "download/DownloadOutcome.h"

#include <array>
#include <utility>

namespace {

constexpr std::array<std::pair<OutcomeKind, std::string_view>, 8> Tokens{{
    {OutcomeKind::Completed, "completed"},
    {OutcomeKind::Cancelled, "cancelled"},
    {OutcomeKind::Timeout, "timeout"},
    {OutcomeKind::ControllerStatus, "controller-status"},
    {OutcomeKind::BadAnswer, "bad-answer"},
    {OutcomeKind::LineLost, "line-lost"},
    {OutcomeKind::SetUp, "set-up"},
    {OutcomeKind::WorkerLost, "worker-lost"},
}};

} // namespace

std::string_view OutcomeToken(OutcomeKind kind) {
    for (const auto& [k, token] : Tokens) {
        if (k == kind) {
            return token;
        }
    }
    // Reached only by a value outside the table; reading the word back then gives SetUp.
    return "set-up";
}

std::optional<OutcomeKind> OutcomeFromToken(std::string_view token) {
    for (const auto& [kind, t] : Tokens) {
        if (t == token) {
            return kind;
        }
    }
    // The match is exact, so "Timeout" with a capital gives none.
    return std::nullopt;
}
