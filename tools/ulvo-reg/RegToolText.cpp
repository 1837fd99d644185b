/*
 * Builds the wording for names, keys and roots, and looks up roots in the same RootKeys table that
 * the messages list.
 */
#include "tools/ulvo-reg/RegToolText.h"

#include "registry/RegText.h"

namespace regtool {
namespace {

constexpr const char* DefaultName = "(Default)";

} // namespace

std::string Shown(const std::string& name) {
    return name.empty() ? DefaultName : name;
}

std::string Quoted(const std::string& s) {
    return "\"" + s + "\"";
}

std::string ValidRootsText() {
    std::string shortNames;
    std::string longNames;
    for (const platform::reg::RootKey& root : platform::reg::RootKeys) {
        // The separator goes before each name except the first, which finds the string still
        // empty.
        shortNames += std::string(shortNames.empty() ? "" : ", ") + root.shortName;
        longNames += std::string(longNames.empty() ? "" : ", ") + root.longName;
    }
    return shortNames + " (or " + longNames + ")";
}

// The pointer refers to an entry of RootKeys itself, so the caller must not free it.
const platform::reg::RootKey* FindRoot(const std::string& rootText) {
    for (const platform::reg::RootKey& root : platform::reg::RootKeys) {
        if (regtext::EqualNoCase(rootText, root.shortName) ||
            regtext::EqualNoCase(rootText, root.longName)) {
            return &root;
        }
    }
    return nullptr;
}

} // namespace regtool
