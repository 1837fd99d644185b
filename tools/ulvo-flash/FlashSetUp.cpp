#include "tools/ulvo-flash/FlashSetUp.h"

#include "worker/PortCheck.h"
#include "records/PortDevice.h"
#include "platform/serial/ComPortMap.h"

#include <algorithm>
#include <stdexcept>

namespace {

// The ports the window lists.
constexpr int HighestPort = 16;

} // namespace

std::vector<std::string> CheckPorts(const FlashOptions& options) {
    std::vector<int> numbers;
    if (options.all) {
        // As the window does: adapters seen for the first time get their COM name now.
        platform::ComPortMap::AssignNewDevices();
        for (int n = 1; n <= HighestPort; ++n) {
            if (!CheckPort(n)) {
                numbers.push_back(n);
            }
        }
        if (numbers.empty()) {
            throw std::runtime_error("no serial port found for --all: connect an adapter, or map "
                                     "one in " +
                                     platform::ComPortMap::PortsDir() + ".");
        }
    } else {
        for (const std::string& name : options.ports) {
            const int n = ParseComName(name);
            if (n == 0) {
                throw std::runtime_error("\"" + name +
                                         "\" is not a port name: give COM1, COM2 and so on.");
            }
            if (std::find(numbers.begin(), numbers.end(), n) != numbers.end()) {
                throw std::runtime_error("COM" + std::to_string(n) +
                                         " is given twice: one download per port.");
            }
            numbers.push_back(n);
        }
        for (const int n : numbers) {
            if (const std::optional<std::string> problem = CheckPort(n)) {
                throw std::runtime_error(*problem + " Nothing was sent to any port.");
            }
        }
    }
    std::vector<std::string> ports;
    for (const int n : numbers) {
        ports.push_back("COM" + std::to_string(n));
    }
    return ports;
}
