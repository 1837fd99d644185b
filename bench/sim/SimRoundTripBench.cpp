// Write round trips against the virtual controller from a bare client on the device end:
// unpaced throughput, and paced elapsed time over the line-time bound.
#include "sim/VirtualController.h"
#include "tests/support/RawTerminal.h"
#include "tests/support/WireFrame.h"

#include <cstdio>

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

namespace {

// One full block: 4 address bytes and 247 image bytes, a 255-byte frame.
double RunWrites(sim::VirtualController& controller, int count) {
    RawTerminal program(controller.DevicePath());
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < count; ++i) {
        const auto seq = static_cast<std::uint8_t>(i & 0x0F);
        const std::uint32_t address = 8 + static_cast<std::uint32_t>(i % 190) * 247;
        Bytes body{3, static_cast<std::uint8_t>(address), static_cast<std::uint8_t>(address >> 8),
                   static_cast<std::uint8_t>(address >> 16), 0};
        body.resize(252, static_cast<std::uint8_t>(i)); // code, address, 247 bytes
        program.Write(WireFrame(0xA0 | seq, body));
        const Bytes reply = program.Read(10s, 8);
        if (reply.size() != 8 || reply[6] != 0) {
            std::fprintf(stderr, "round trip %d failed\n", i);
            return -1;
        }
        program.Write(WireFrame(0x60 | (reply[4] & 0x0F), {}));
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

int main() {
    sim::ControllerOptions options;
    options.eraseTime = 0ms;

    options.baud = 0;
    {
        sim::VirtualController controller(options);
        const int n = 20000;
        const double s = RunWrites(controller, n);
        std::printf("unpaced: %d write round trips (255-byte frame, ack+answer, ack) in %.3f s: "
                    "%.0f per second\n",
                    n, s, n / s);
    }

    for (const unsigned baud : {19200u, 115200u}) {
        options.baud = baud;
        sim::VirtualController controller(options);
        const int n = baud == 19200 ? 100 : 400;
        const double s = RunWrites(controller, n);
        // Per round trip the line carries, one after the other: the 255-byte frame, the 3-byte
        // acknowledgement and 5-byte answer, and the client's 3-byte acknowledgement.
        const double bound = n * 266.0 * 10.0 / baud;
        std::printf("paced %u baud: %d round trips in %.4f s, line-time bound %.4f s, "
                    "ratio %.4f\n",
                    baud, n, s, bound, s / bound);
    }
    return 0;
}
