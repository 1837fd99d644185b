#pragma once

#include <cstdint>
#include <string>
#include <variant>

// One slot of a value listing: nothing (a type without content), a text, or a 32-bit integer.
using RegValueSlot = std::variant<std::monostate, std::string, std::int32_t>;
