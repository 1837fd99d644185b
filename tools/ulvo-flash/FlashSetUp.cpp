#include "tools/ulvo-flash/FlashSetUp.h"

#include "platform/serial/ComPortMap.h"
#include "platform/serial/PortListing.h"
#include "records/PortDevice.h"
#include "worker/PortCheck.h"

#include <algorithm>
#include <stdexcept>

std::vector<std::string> CheckPorts(const FlashOptions& options,
                                    std::vector<std::string>& passedOver) {
    std::vector<int> numbers;
    if (options.all) {
        // The window's listing, adapters seen for the first time numbered first.
        for (const platform::ListedPort& listed : platform::PortListing::All()) {
            if (listed.state == platform::PortState::Free) {
                numbers.push_back(listed.port);
            } else if (listed.state != platform::PortState::Missing) {
                passedOver.push_back(listed.problem);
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
