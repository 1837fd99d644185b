/*
 * Reads the settings for moved-aside record files from the registry store. FromSettings starts
 * from the struct's defaults and replaces each one only when Dword finds a proper value, so one
 * missing or malformed value does not affect the other.
 */
#include "records/RecordKeeping.h"

#include "platform/registry/RegistryService.h"

#include <cstdint>
#include <optional>

namespace {

std::optional<std::uint32_t> Dword(platform::reg::KeyHandle key, const char* name) {
    std::uint32_t type = 0;
    std::uint32_t value = 0;
    // Goes in as the room in value and comes back as the size of the stored data, which is why it
    // is checked again afterwards.
    std::uint32_t size = sizeof value;
    if (platform::reg::RegQueryValueExA(key, name, nullptr, &type,
                                        reinterpret_cast<std::uint8_t*>(&value),
                                        &size) != platform::reg::Success ||
        type != platform::reg::REG_DWORD || size != sizeof value) {
        return std::nullopt;
    }
    return value;
}

} // namespace

RecordKeeping RecordKeeping::FromSettings() {
    RecordKeeping keeping;
    platform::reg::KeyHandle key = 0;
    if (platform::reg::RegOpenKeyExA(platform::reg::HKEY_LOCAL_MACHINE, SettingsKey, 0,
                                     platform::reg::KEY_QUERY_VALUE,
                                     &key) != platform::reg::Success) {
        return keeping;
    }
    if (const auto compress = Dword(key, CompressValue)) {
        // Any number but 0 turns compression on.
        keeping.compress = *compress != 0;
    }
    if (const auto days = Dword(key, KeepDaysValue)) {
        // A stored 0 means the same as no value: keep for ever.
        keeping.keep = std::chrono::days(*days);
    }
    platform::reg::RegCloseKey(key);
    return keeping;
}
