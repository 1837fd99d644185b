/*
 * Puts a simulated controller at the far end of a serial link, so tests can run TComm against it.
 * A fault string becomes controller options, the options a running controller, and StartLink then
 * opens a link to it on COM2. The controller is started before the link opens, and both teardown
 * and a restart drop the link first.
 */
#include "tests/support/ControllerLink.h"

#include "platform/registry/RegistryService.h"
#include "platform/serial/ComPortMap.h"

#include <algorithm>

sim::ControllerOptions UnpacedController(const std::string& comName, const std::string& faults) {
    sim::ControllerOptions options;
    options.baud = 0;
    options.comName = comName;
    std::size_t start = 0;
    while (start < faults.size()) {
        // With no ';' left, find returns npos and min cuts it to the string's size, so the last
        // selector needs no separator. For "a;bc" the pieces are [0,1) and [2,4); start then
        // becomes 5 and the loop ends.
        const std::size_t end = std::min(faults.find(';', start), faults.size());
        for (const sim::Fault& f : sim::Fault::Parse(faults.substr(start, end - start))) {
            options.faults.push_back(f);
        }
        start = end + 1;
    }
    return options;
}

std::unique_ptr<sim::VirtualController> StartController(const std::string& comName,
                                                        const std::string& faults,
                                                        std::chrono::milliseconds eraseTime) {
    sim::ControllerOptions options = UnpacedController(comName, faults);
    options.eraseTime = eraseTime;
    return std::make_unique<sim::VirtualController>(options);
}

std::size_t CommandsReceived(const sim::VirtualController& controller, std::uint8_t code) {
    const std::vector<sim::Frame> frames = controller.ReceivedFrames();
    return static_cast<std::size_t>(
        std::count_if(frames.begin(), frames.end(), [code](const sim::Frame& f) {
            return f.type == sim::Frame::TypeData && !f.body.empty() && f.body[0] == code;
        }));
}

void ControllerLink::SetUp() {
    platform::reg::CloseStore();
    platform::ComPortMap::setAutoNumbering(false);
}

void ControllerLink::TearDown() {
    link.reset();
    controller.reset();
    platform::reg::CloseStore();
}

void ControllerLink::StartLink(const std::string& faults, std::chrono::milliseconds eraseTime,
                               std::chrono::milliseconds responsePeriod) {
    link.reset();
    controller.reset();
    controller = StartController("COM2", faults, eraseTime);
    link = std::make_unique<TComm>(responsePeriod);
    link->setBaudRate(19200);
    link->setPort(2);
    link->OpenPort();
}
