/*
 * Opens a terminal by path, puts it in raw mode and passes reads and writes to the shared
 * descriptor helpers.
 */
#include "tests/support/RawTerminal.h"

#include "tests/support/DescriptorIo.h"

#include <fcntl.h>
#include <stdexcept>
#include <termios.h>
#include <unistd.h>

RawTerminal::RawTerminal(const std::string& device) {
    Open(device);
}

RawTerminal::~RawTerminal() {
    Close();
}

void RawTerminal::Open(const std::string& device) {
    // Without O_NOCTTY the device could become the test's controlling terminal, and a hang-up
    // would then signal the test.
    fd_ = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd_ < 0) {
        throw std::runtime_error("cannot open " + device);
    }
    termios tio{};
    ::tcgetattr(fd_, &tio);
    ::cfmakeraw(&tio);
    ::tcsetattr(fd_, TCSANOW, &tio);
}

void RawTerminal::Close() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
    // Makes a second Close() harmless, such as the destructor's after an explicit one.
    fd_ = -1;
}

void RawTerminal::Write(const std::vector<std::uint8_t>& bytes) const {
    WriteAll(fd_, bytes, "terminal");
}

std::vector<std::uint8_t> RawTerminal::Read(std::chrono::milliseconds timeout, std::size_t atLeast,
                                            bool* hungUp) const {
    return ReadFor(fd_, timeout, atLeast, hungUp);
}
