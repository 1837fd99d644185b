// Round trips per second through the serial control on a pseudo-terminal: one byte out, the
// peer echoes it, the receive notification takes it, the next byte goes out. The download needs
// several thousand of these per second when the controller answers at once.
#include "platform/serial/ComPortMap.h"
#include "platform/serial/CommControl.h"
#include "platform/toolkit/EventPump.h"
#include "tests/support/PtyPair.h"
#include "tests/support/TempDataHome.h"

#include <QCoreApplication>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    TempDataHome home;
    platform::ComPortMap::setAutoNumbering(false);
    PtyPair pty;
    pty.MapAs(1);

    std::atomic<bool> stop{false};
    std::thread echo([&] {
        while (!stop) {
            const auto bytes = pty.Read(50, 1);
            if (!bytes.empty()) {
                pty.Write(bytes);
            }
        }
    });

    platform::CommControl c;
    c.setCommPort(1);
    c.setSettings("19200,N,8,1");
    c.setRThreshold(1);
    c.setSThreshold(1);
    c.setPortOpen(true);
    long answers = 0;
    QObject::connect(&c, &platform::CommControl::OnComm, [&] {
        platform::DoEvents();
        if (c.CommEvent() == platform::CommControl::EventReceive) {
            answers += static_cast<long>(c.Input().size());
        }
    });

    constexpr long RoundTrips = 20000;
    const auto start = std::chrono::steady_clock::now();
    for (long i = 0; i < RoundTrips; ++i) {
        c.setOutput({static_cast<std::uint8_t>(i)});
        while (answers <= i) {
            platform::WaitForEvents();
        }
    }
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    stop = true;
    echo.join();
    std::printf("serial round trips: %ld in %.3f s = %.0f per second\n", RoundTrips, took.count(),
                RoundTrips / took.count());
    return 0;
}
