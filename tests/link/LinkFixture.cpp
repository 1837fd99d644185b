/*
 * Gives a test a live link whose far end it plays by hand over a pseudo-terminal. SetUp maps the
 * terminal to port 1 before opening it, so the link finds it there. Feed and Sent then carry bytes
 * each way, while the recorder collects the lines raised.
 */
#include "tests/link/LinkFixture.h"

#include "platform/registry/RegistryService.h"
#include "platform/serial/ComPortMap.h"

LineRecorder::LineRecorder(TComm& link) {
    QObject::connect(&link, &TComm::Message, [this](const QString& text) { lines << text; });
}

void LinkOnPty::SetUp() {
    platform::reg::CloseStore();
    platform::ComPortMap::setAutoNumbering(false);
    pty.MapAs(1);
    // Long enough that no time-out interferes with what a test feeds by hand.
    link = std::make_unique<TComm>(std::chrono::milliseconds(60000));
    recorder = std::make_unique<LineRecorder>(*link);
    link->setBaudRate(19200);
    link->setPort(1);
    link->OpenPort();
}

void LinkOnPty::TearDown() {
    // The link goes first because its Message connection holds the recorder's address.
    link.reset();
    platform::reg::CloseStore();
}

void LinkOnPty::Feed(const Bytes& bytes) {
    const std::uint64_t before = link->BytesReceived();
    pty.Write(bytes);
    // Waiting on the byte count relative to before lets a test feed several pieces in turn, each
    // taken in before the next.
    EXPECT_TRUE(PumpUntil([&] { return link->BytesReceived() >= before + bytes.size(); }))
        << "the link did not take the bytes in";
}

Bytes LinkOnPty::Sent() {
    return pty.Read(100);
}
