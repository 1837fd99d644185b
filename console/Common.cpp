/*
 * Reduces a port probe to yes or no; only Present counts.
 */
#include "console/Common.h"

#include "platform/serial/PortProbe.h"

namespace Common {

bool ComPortExists(std::int16_t port) {
    return platform::ProbeComPort(port).state == platform::PortProbe::Present;
}

} // namespace Common
