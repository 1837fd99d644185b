#pragma once

#include "platform/registry/RegistryService.h"

#include <cstdint>
#include <string>

// One value of a key as clsRegistryAccess lists it: its stored name, type and whole data.
struct ListedValue {
    std::string name;
    std::uint32_t type = platform::reg::REG_NONE;
    std::string data;
};
