#pragma once

// Reading a REGEDIT4 registry text file: the text in, the operations it asks for out, each with
// its line number, in file order. Nothing here touches the registry or a file, so the import and
// ulvo-reg's check before an import read a file the same way.
//
// The format: a first line "REGEDIT4" (any letter case); lines end in CR LF; a key line
// "[ROOT\KEY]" opens a block of value lines, "[-ROOT\KEY]" deletes the key; a value line is
// "NAME"="text", "NAME"=hex:0A,FF, "NAME"=dword:0000000A or "NAME"=- (delete), @ naming the
// unnamed value. Double quotes are dropped everywhere, nothing is escaped, and only blanks are
// trimmed.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct RegFileOperation {
    enum class Kind {
        // A key line opens a block; applying it changes nothing (a block without values
        // creates no key).
        Key,
        DeleteKey,
        // A key line too short to name a path: the file is broken here and nothing after it
        // is read.
        BrokenKey,
        SetText,
        SetBytes,
        SetNumber,
        DeleteValue,
    };

    Kind kind = Kind::Key;
    // 1 is the header line.
    std::size_t line = 0;
    // The path between the brackets, without the "-" of a deletion.
    std::string keyPath;
    // Key and DeleteKey: the line ends in "]" (the path then drops its last character anyway).
    bool keyClosed = true;
    // As written; "@" is left for the writes to interpret.
    std::string name;
    // SetText: the text. SetBytes: the hex digits, pairs separated by blanks.
    std::string data;
    // SetNumber: the value, and whether it fits in 32 bits (a number that does not is refused,
    // never cut down).
    std::uint32_t number = 0;
    bool fits = true;
};

struct RegFileContent {
    // False when the first line is not REGEDIT4; there are then no operations.
    bool header = false;
    std::vector<RegFileOperation> operations;
};

RegFileContent ParseRegFile(const std::string& text);
