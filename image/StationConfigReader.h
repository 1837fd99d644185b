#pragma once

#include "image/StationConfig.h"

#include <optional>
#include <string>
#include <string_view>

// Reads station.conf strictly: a file that does not read right stops the program, so it must
// never read as less than it says. A pure function over the file's bytes, so it can be fed
// anything.
//
// Refused: anything that is not UTF-8 text (a NUL byte, invalid UTF-8, UTF-16, a control
// character), a section or key it does not know (names are matched exactly, case included), a
// key given twice with different values, and a line that is neither a comment (`#` or `;`
// first), blank, a `[section]` nor `key=value`. Accepted besides: CR LF line ends and a UTF-8
// byte order mark. An empty file says nothing.
class StationConfigReader {
public:
    struct Refusal {
        std::string file;
        int line = 0;       // from 1
        std::string reason; // what is wrong, without the file and line
        // The one line the programs show: "<file>: line <n>: <reason> Mend the file: ..."
        std::string Line() const;
    };
    struct Result {
        // Exactly one of the two.
        std::optional<StationConfig> config;
        std::optional<Refusal> refusal;
    };

    // `file` only names the file in a refusal.
    static Result Read(const std::string& file, std::string_view bytes);
};
