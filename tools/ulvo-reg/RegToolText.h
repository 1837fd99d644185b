#pragma once

#include "platform/registry/RootKeys.h"

#include <string>

// The words ulvo-reg uses for keys and values, shared by its argument checks, its commands and
// its import check.
namespace regtool {

inline constexpr const char* RegSz = "REG_SZ";
inline constexpr const char* RegDword = "REG_DWORD";
inline constexpr const char* RegBinary = "REG_BINARY";

// A value's name as the tool shows it: the unnamed value is "(Default)".
std::string Shown(const std::string& name);
std::string Quoted(const std::string& s);
// "HKLM, HKCU, ... (or HKEY_LOCAL_MACHINE, ...)", for the messages about an unknown root.
std::string ValidRootsText();
// The root of a path is the text before its first "\"; it must name a root exactly, short or
// long, in any letter case. The class would also take "HKLMX\..." as HKLM, which on a command
// line is far more likely a typing error than a wish. Nothing when no root matches.
const platform::reg::RootKey* FindRoot(const std::string& rootText);

} // namespace regtool
