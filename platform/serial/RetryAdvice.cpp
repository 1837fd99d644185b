/*
 * Picks the retry phrases from one process-wide choice, which stays on the Reload wording until
 * Use() changes it.
 */
#include "platform/serial/RetryAdvice.h"

#include <atomic>

namespace platform {
namespace {

std::atomic<RetryAdvice::Program> chosen{RetryAdvice::Program::ReloadButton};

} // namespace

void RetryAdvice::Use(Program program) {
    chosen = program;
}

RetryAdvice::Program RetryAdvice::For(const std::string& programName) {
    return programName == "ulvo-flash" ? Program::RunAgain : Program::ReloadButton;
}

std::string RetryAdvice::LookAgain() {
    return chosen == Program::RunAgain ? "try again" : "press Reload";
}

std::string RetryAdvice::OpenAgain() {
    // Both texts bring their own leading space or comma, so they attach directly to the sentence
    // before.
    return chosen == Program::RunAgain ? " and try again"
                                       : ", press Reload and open the port again";
}

} // namespace platform
