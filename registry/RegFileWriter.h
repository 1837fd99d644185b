#pragma once

// Writing a REGEDIT4 registry text file: the header, one block per key, and the file itself
// (never overwriting one that exists). The format is as RegFileParser.h describes it, with no
// escapes: a name or text is written exactly as the registry class lists it.

#include "registry/RegValueSlot.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// One value of a key as the export lists it: the listed name, the registry type, the slot that
// clsRegistryAccess::EnumValues gives it.
struct RegFileValue {
    std::string name;
    std::uint32_t type = 0;
    RegValueSlot slot;
};

// A key's block: the key line with the long root name, the unnamed value's text when it has
// one, then the named texts, the byte values and the 32-bit values, each group in listing
// order, and an empty line. Values of other types are not written.
std::string RegFileKeyBlock(const std::string& longPath, const std::optional<std::string>& unnamed,
                            const std::vector<RegFileValue>& values);

// Creates the file holding only the header; false when something of that name exists (even a
// dangling link) or it cannot be written.
bool CreateRegFile(const std::string& path);
// Appends a block with one write; false when the file cannot be opened or written.
bool AppendToRegFile(const std::string& path, const std::string& block);
