// The controller's --fault syntax: any text is either refused with std::invalid_argument or
// gives at least one fault, and each fault's own text form reads back as exactly that fault.
#include "fuzz/Harnesses.h"
#include "sim/Fault.h"

#include <stdexcept>
#include <string_view>

namespace {

bool Same(const sim::Fault& a, const sim::Fault& b) {
    return a.code == b.code && a.occurrence == b.occurrence && a.transmissions == b.transmissions &&
           a.action == b.action && a.value == b.value;
}

} // namespace

std::string CheckSimFaultSyntax(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::vector<sim::Fault> faults;
    try {
        faults = sim::Fault::Parse(text);
    } catch (const std::invalid_argument&) {
        return {};
    }
    if (faults.empty()) {
        return "accepted without a fault";
    }
    for (const sim::Fault& fault : faults) {
        const std::string form = fault.ToString();
        std::vector<sim::Fault> again;
        try {
            again = sim::Fault::Parse(form);
        } catch (const std::invalid_argument& e) {
            return "its own form \"" + form + "\" is refused: " + e.what();
        }
        if (again.size() != 1 || !Same(again.front(), fault)) {
            return "its own form \"" + form + "\" reads back as another fault";
        }
    }
    return {};
}
