#include "tests/link/LinkFixture.h"

#include "platform/registry/RegistryService.h"
#include "platform/serial/ComPortMap.h"

#include <QCoreApplication>
#include <QElapsedTimer>

Bytes ControllerFrame(std::uint8_t typeAndSequence, const Bytes& body) {
    Bytes frame{static_cast<std::uint8_t>(body.size() + 3), typeAndSequence};
    frame.insert(frame.end(), body.begin(), body.end());
    unsigned sum = 0;
    for (std::uint8_t b : frame)
        sum += b;
    frame.push_back(static_cast<std::uint8_t>(sum & 0xFF));
    return frame;
}

bool PumpUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.elapsed() > timeout.count())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

void PumpFor(std::chrono::milliseconds time) {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < time.count()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
}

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
    link.reset();
    platform::reg::CloseStore();
}

void LinkOnPty::Feed(const Bytes& bytes) {
    const std::uint64_t before = link->BytesReceived();
    pty.Write(bytes);
    EXPECT_TRUE(PumpUntil([&] { return link->BytesReceived() >= before + bytes.size(); }))
        << "the link did not take the bytes in";
}

Bytes LinkOnPty::Sent() {
    return pty.Read(100);
}
