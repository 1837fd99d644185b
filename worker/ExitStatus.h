#pragma once

// The exit status of ulvo-flash and of its worker processes.
namespace exit_status {
inline constexpr int Completed = 0;
// A download failed or was cancelled.
inline constexpr int Failed = 1;
// A usage or set-up error, found before anything was sent.
inline constexpr int SetUpError = 2;
// A download's record could not be written after it ran, whatever the download's own result.
inline constexpr int RecordLost = 3;
} // namespace exit_status
