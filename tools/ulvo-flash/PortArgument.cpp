/*
 * Splits one command-line word into port and unit at the first "=" and checks the unit alone. The
 * port passes through unchecked, even when empty.
 */
#include "tools/ulvo-flash/PortArgument.h"

#include "records/UnitSerial.h"

#include <optional>
#include <stdexcept>

PortArgument PortArgument::Parse(const std::string& text) {
    const std::size_t equals = text.find('=');
    if (equals == std::string::npos) {
        // Without "=" there is no unit to check.
        return PortArgument{text, std::string()};
    }
    PortArgument argument{text.substr(0, equals), text.substr(equals + 1)};
    // "COM3=" is refused and not read as a port alone, since a unit was evidently meant.
    if (argument.unit.empty()) {
        throw std::invalid_argument("\"" + text + "\" names no unit: write " + argument.port +
                                    "=SERIAL with the serial number on the unit's label, or " +
                                    argument.port + " alone.");
    }
    if (const std::optional<std::string> problem =
            UnitSerial::Problem(argument.port, argument.unit)) {
        throw std::invalid_argument(*problem);
    }
    return argument;
}
