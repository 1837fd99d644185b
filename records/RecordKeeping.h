#pragma once

#include <chrono>

// What becomes of a records file once it has been moved aside: whether it is compressed, and
// how long it is kept. Kept in the registry store beside the program's other settings, under
// HKLM\Software\UlvoBootloader\Records (ulvo-reg sets them):
// - CompressRotated (DWORD, default 1): compress each moved-aside file with gzip. On by
//   default: a moved-aside file is never written again, records are kept for good, and JSON
//   lines shrink about tenfold; zcat, zgrep and ulvo-flash --report read them as they are.
// - KeepRotatedDays (DWORD, default 0 = for ever): remove moved-aside files whose last record
//   is older than this many days. Off by default: records are production evidence, and only
//   someone who has archived them elsewhere should let the program delete them.
struct RecordKeeping {
    static constexpr const char* SettingsKey = "Software\\UlvoBootloader\\Records";
    static constexpr const char* CompressValue = "CompressRotated";
    static constexpr const char* KeepDaysValue = "KeepRotatedDays";

    bool compress = true;
    std::chrono::days keep{0}; // 0: for ever

    // The settings as they are now in the store; the defaults where a value is missing or the
    // store cannot be read.
    static RecordKeeping FromSettings();
};
