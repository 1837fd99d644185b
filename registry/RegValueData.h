#pragma once

#include "platform/registry/RegistryService.h"

#include <cstdint>
#include <string>

// How clsRegistryAccess takes a value's data from the registry service and reads it back as
// text or number, shared by its reads, its listings and its export.
namespace regdata {

// Key names enumerate through a buffer that holds the longest name the registry allows and its
// null, so no real name is ever cut.
inline constexpr std::uint32_t KeyNameBufferSize = platform::reg::MaxKeyNameLength + 1;
inline constexpr std::uint32_t FirstBufferSize = 256;
// A REG_DWORD's bytes, least significant first.
inline constexpr std::size_t DwordSize = 4;

inline const std::uint8_t* Bytes(const std::string& s) {
    return reinterpret_cast<const std::uint8_t*>(s.data());
}

inline platform::reg::KeyHandle Handle(std::int32_t value) {
    return static_cast<platform::reg::KeyHandle>(value);
}

// Reads a value's data whatever its size: first into a buffer that fits most values, then into
// one of the size the registry reports.
std::int32_t QueryWhole(platform::reg::KeyHandle key, const std::string& name, std::string& data);

// A value's data as ReadString gives it: the stored text ends in its null, which goes; a value
// stored with no bytes at all reads as "".
std::string TextOf(std::string data);

// A value's data as ReadDWORD gives it: up to four bytes, least significant first; a longer
// value does not fit the four-byte buffer and gives the default.
std::int32_t NumberOf(const std::string& data, std::int32_t fallback);

} // namespace regdata
