#pragma once

#include "download/DownloadOutcome.h"
#include "download/DownloadPhase.h"

#include <optional>
#include <string>

// Why a download failed in a few plain words, for a screen read from across a bench ("Erase
// failed", "Write: no answer", "Connection lost"); the outcome's reason keeps the whole story.
// Made from how the download ended (its kind, the step it ended in, the controller's status),
// never from the reason's text. Empty for a completed download.
std::string ShortCause(OutcomeKind kind, DownloadPhase phase, std::optional<int> status);
std::string ShortCause(const DownloadOutcome& outcome);
