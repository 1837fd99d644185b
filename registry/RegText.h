#pragma once

// Text helpers shared by the registry class, its file format and ulvo-reg. Letter case folds as
// the store folds names (ASCII only), so a comparison here never disagrees with the store and
// never depends on the process's locale.

#include <optional>
#include <string>
#include <string_view>

namespace regtext {

std::string ToUpper(std::string s);
bool EqualNoCase(std::string_view a, std::string_view b);
// `prefix` in any letter case.
bool StartsWithNoCase(std::string_view text, std::string_view prefix);
// Replaces every occurrence of `what` (in any letter case) by `with`, scanning on after each
// replacement so a replacement is never searched again.
void ReplaceNoCase(std::string& text, const std::string& what, const std::string& with);
// Blanks only: tabs and other white space stay.
std::string TrimBlanks(const std::string& s);
std::string RemoveChar(std::string s, char c);

bool IsRegularFile(const std::string& path);
// The whole file; on failure nothing, with the system's words for why in `problem`.
std::optional<std::string> ReadWholeFile(const std::string& path, std::string& problem);

} // namespace regtext
