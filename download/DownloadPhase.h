#pragma once

// The steps of a download, in order.
enum class DownloadPhase { Preparing, Erasing, Writing, Completing };
