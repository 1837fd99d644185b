/*
 * Creates a pseudo-terminal and carries the test's bytes through its master end. A descriptor of
 * the device end stays open too, so the master does not see a hang-up each time the program closes
 * the port; HangUp() ends the line by closing both.
 */
#include "tests/support/PtyPair.h"

#include "tests/support/DescriptorIo.h"

#include <QDir>
#include <QFile>
#include <chrono>
#include <fcntl.h>
#include <stdexcept>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

PtyPair::PtyPair() {
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) {
        throw std::runtime_error("cannot create a pseudo-terminal");
    }
    devicePath_ = ptsname(master_);
    // Raw mode on the slave side from the start, so no byte is translated before the program
    // sets its own line settings.
    keepSlave_ = ::open(devicePath_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    termios tio{};
    tcgetattr(keepSlave_, &tio);
    cfmakeraw(&tio);
    tcsetattr(keepSlave_, TCSANOW, &tio);
}

PtyPair::~PtyPair() {
    if (keepSlave_ >= 0)
        ::close(keepSlave_);
    if (master_ >= 0)
        ::close(master_);
}

void MapComName(int port, const std::string& target) {
    const QString dir = qEnvironmentVariable("XDG_DATA_HOME") + "/ulvo/ports";
    QDir().mkpath(dir);
    const QString link = dir + "/COM" + QString::number(port);
    // QFile::link() does not replace an existing name, so an earlier mapping of the same number is
    // removed first. The target is not checked and may be missing.
    QFile::remove(link);
    QFile::link(QString::fromStdString(target), link);
}

void PtyPair::MapAs(int port) const {
    MapComName(port, devicePath_);
}

termios PtyPair::DeviceSettings() const {
    termios tio{};
    if (tcgetattr(keepSlave_, &tio) != 0) {
        throw std::runtime_error("cannot read the settings of " + devicePath_);
    }
    return tio;
}

void PtyPair::Write(const std::vector<std::uint8_t>& bytes) const {
    WriteAll(master_, bytes, "pseudo-terminal");
}

std::vector<std::uint8_t> PtyPair::Read(int timeoutMs, std::size_t atLeast) const {
    return ReadFor(master_, std::chrono::milliseconds(timeoutMs), atLeast);
}

// Both fields return to -1 so that the destructor does not close the same numbers again, which
// could belong to other files by then. DeviceSettings() throws from here on.
void PtyPair::HangUp() {
    if (keepSlave_ >= 0)
        ::close(keepSlave_);
    keepSlave_ = -1;
    if (master_ >= 0)
        ::close(master_);
    master_ = -1;
}
