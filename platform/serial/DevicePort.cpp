#include "platform/serial/DevicePort.h"

#include "platform/error/RunTimeError.h"
#include "platform/serial/PortErrors.h"
#include "platform/serial/RetryAdvice.h"
#include "platform/serial/SerialErrors.h"
#include "platform/serial/SerialLog.h"

#include <algorithm>
#include <chrono>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace platform {
namespace {

using Clock = std::chrono::steady_clock;

// Closing waits this long beyond the time the queued bytes need on the line, so a peer that
// stopped reading cannot hold the program.
constexpr std::chrono::milliseconds CloseDrainMargin{500};
// Start bit, 8 data bits, stop bit, rounded up.
constexpr int BitsPerCharacter = 10;

std::size_t OsBytesWaiting(int fd) {
    int waiting = 0;
    if (fd < 0 || ::ioctl(fd, FIONREAD, &waiting) != 0 || waiting < 0) {
        return 0;
    }
    return static_cast<std::size_t>(waiting);
}

QSerialPort::Parity QtParity(LineSettings::Parity parity) {
    switch (parity) {
    case LineSettings::Parity::Even:
        return QSerialPort::EvenParity;
    case LineSettings::Parity::Odd:
        return QSerialPort::OddParity;
    case LineSettings::Parity::Mark:
        return QSerialPort::MarkParity;
    case LineSettings::Parity::Space:
        return QSerialPort::SpaceParity;
    case LineSettings::Parity::None:
        break;
    }
    return QSerialPort::NoParity;
}

QSerialPort::StopBits QtStopBits(LineSettings::StopBits stopBits) {
    switch (stopBits) {
    case LineSettings::StopBits::OneAndHalf:
        return QSerialPort::OneAndHalfStop;
    case LineSettings::StopBits::Two:
        return QSerialPort::TwoStop;
    case LineSettings::StopBits::One:
        break;
    }
    return QSerialPort::OneStop;
}

} // namespace

DevicePort::DevicePort(std::string device) : device_(std::move(device)) {
    connect(&port_, &QSerialPort::readyRead, this, &DevicePort::Arrived);
    connect(&port_, &QSerialPort::bytesWritten, this, &DevicePort::Written);
    connect(&port_, &QSerialPort::errorOccurred, this, &DevicePort::OnError);
}

DevicePort::~DevicePort() {
    Close(false);
    // The port member outlives this body; nothing it signals may reach a half-destroyed object.
    QObject::disconnect(&port_, nullptr, this, nullptr);
}

DeviceCheck DevicePort::Check() const {
    return DeviceCheck::Of(device_);
}

void DevicePort::Apply(const LineSettings& settings) {
    settings_ = settings;
    const bool ok = port_.setBaudRate(settings.bitsPerSecond) &&
                    port_.setDataBits(static_cast<QSerialPort::DataBits>(settings.dataBits)) &&
                    port_.setParity(QtParity(settings.parity)) &&
                    port_.setStopBits(QtStopBits(settings.stopBits)) &&
                    port_.setFlowControl(QSerialPort::NoFlowControl);
    if (!ok) {
        const std::string why = port_.errorString().toStdString();
        port_.clearError();
        throw port_errors::SettingsRejected(source_, device_, settings.text, why);
    }
}

void DevicePort::Open(const std::string& source, const std::string& link,
                      const LineSettings& settings) {
    source_ = source;
    // Qt reports a missing device, a refused permission, a device held with TIOCEXCL and a
    // taken lock file all as one or two codes; opening it once ourselves tells them apart.
    const DeviceCheck check = Check();
    if (check.state != DeviceState::Terminal) {
        throw port_errors::FromCheck(check, source, device_, link);
    }

    // Qt takes a name starting with "/" as the device path itself.
    port_.setPortName(QString::fromStdString(device_));
    // Stored now, applied by open().
    Apply(settings);
    lost_ = false;
    if (!port_.open(QIODevice::ReadWrite)) {
        const QSerialPort::SerialPortError error = port_.error();
        const std::string why = port_.errorString().toStdString();
        port_.clearError();
        switch (error) {
        case QSerialPort::PermissionError:
            // The device itself opened above, so this is the lock file of another program.
            throw port_errors::InUse(source, device_);
        case QSerialPort::DeviceNotFoundError:
            throw port_errors::DeviceMissing(source, device_);
        case QSerialPort::UnsupportedOperationError:
            throw port_errors::SettingsRejected(source, device_, settings.text, why);
        default:
            throw port_errors::OpenFailed(source, device_, why);
        }
    }
    port_.clearError();
    lowLatency_.Enter(port_.handle());
}

void DevicePort::Close(bool sendQueued) {
    if (!port_.isOpen()) {
        return;
    }
    // QSerialPort::close() throws away whatever is still queued; the last acknowledgement of a
    // download is often among it, so it goes out first.
    if (sendQueued && !lost_ && port_.bytesToWrite() > 0) {
        const auto lineTime =
            std::chrono::milliseconds(port_.bytesToWrite() * BitsPerCharacter * 1000 /
                                      std::max<std::int32_t>(settings_.bitsPerSecond, 1));
        const auto deadline = Clock::now() + lineTime + CloseDrainMargin;
        while (port_.bytesToWrite() > 0 && Clock::now() < deadline) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            pollfd p{port_.handle(), POLLOUT, 0};
            if (::poll(&p, 1, static_cast<int>(std::max<long long>(left.count(), 0))) <= 0) {
                break;
            }
            if (p.revents & (POLLERR | POLLHUP | POLLNVAL)) {
                break;
            }
            port_.flush();
        }
        if (port_.bytesToWrite() > 0) {
            qCWarning(lcSerial, "%s: %lld queued bytes could not be sent before closing",
                      source_.c_str(), static_cast<long long>(port_.bytesToWrite()));
        }
    }
    lowLatency_.Leave(port_.handle());
    port_.close();
    port_.clearError();
    lost_ = false;
}

void DevicePort::Write(const std::vector<std::uint8_t>& bytes) {
    const qint64 queued =
        port_.write(reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(bytes.size()));
    if (queued != static_cast<qint64>(bytes.size())) {
        const std::string why = port_.errorString().toStdString();
        port_.clearError();
        throw RunTimeError(serial_errors::WriteFailed, source_,
                           source_ + " (" + device_ + ") refused the bytes to send: " + why +
                               ". Check the adapter and open the port again.");
    }
    // Qt would only hand the bytes to the device on the next turn of the event loop; a
    // controller answers within a millisecond, so they go now. Only when the device has room,
    // because Qt reports a full device buffer as a write error.
    pollfd p{port_.handle(), POLLOUT, 0};
    if (::poll(&p, 1, 0) == 1 && (p.revents & POLLOUT)) {
        port_.flush();
    }
}

std::vector<std::uint8_t> DevicePort::Read(std::size_t limit) {
    std::vector<std::uint8_t> out;
    if (!port_.isOpen()) {
        return out;
    }
    const QByteArray buffered = port_.read(static_cast<qint64>(
        std::min<std::size_t>(limit, static_cast<std::size_t>(port_.bytesAvailable()))));
    out.assign(buffered.begin(), buffered.end());
    // readyRead is not emitted while its handler runs, so bytes that arrived during a nested
    // pump may still sit in the device; they come after the buffered ones, in order.
    const int fd = port_.handle();
    std::uint8_t chunk[4096];
    while (fd >= 0 && out.size() < limit && OsBytesWaiting(fd) > 0) {
        const std::size_t want = std::min(sizeof chunk, limit - out.size());
        const ssize_t n = ::read(fd, chunk, want);
        if (n <= 0) {
            break; // a failing device is reported through Qt's own read notification
        }
        out.insert(out.end(), chunk, chunk + n);
    }
    return out;
}

std::size_t DevicePort::BytesWaiting() const {
    if (!port_.isOpen()) {
        return 0;
    }
    return static_cast<std::size_t>(port_.bytesAvailable()) + OsBytesWaiting(port_.handle());
}

bool DevicePort::AnyWaiting() const {
    if (!port_.isOpen()) {
        return false;
    }
    // Bytes Qt has already read answer the question without asking the device: at 19200 baud
    // replies come a byte at a time, and each question is a system call.
    return port_.bytesAvailable() > 0 || OsBytesWaiting(port_.handle()) > 0;
}

std::size_t DevicePort::BytesToWrite() const {
    return port_.isOpen() ? static_cast<std::size_t>(port_.bytesToWrite()) : 0;
}

void DevicePort::OnError(QSerialPort::SerialPortError error) {
    if (error == QSerialPort::NoError) {
        return;
    }
    if (error != QSerialPort::ReadError && error != QSerialPort::ResourceError) {
        if (port_.isOpen()) {
            qCWarning(lcSerial, "%s (%s): %s", source_.c_str(), device_.c_str(),
                      qPrintable(port_.errorString()));
        }
        return;
    }
    if (lost_ || !port_.isOpen()) {
        return;
    }
    if (error == QSerialPort::ReadError) {
        // Read() takes from the device directly, so Qt may find the bytes it was told of already
        // taken (EAGAIN). A device with no data, no hang-up and no error is still there.
        pollfd p{port_.handle(), POLLIN, 0};
        if (::poll(&p, 1, 0) == 0) {
            port_.clearError();
            return;
        }
    }
    // Qt 6.4 keeps reporting ReadError for as long as a hung-up device stays open: give up on
    // the first one and tell once.
    lost_ = true;
    // Qt's own text for this carries a stale errno, so it goes to the log only.
    const QString description =
        QString::fromStdString(source_) + " (" + QString::fromStdString(device_) +
        ") was lost: the device hung up or was unplugged. Plug the adapter in" +
        QString::fromStdString(RetryAdvice::OpenAgain()) + ".";
    qCInfo(lcSerial, "%s: Qt reported %s", source_.c_str(), qPrintable(port_.errorString()));
    qCWarning(lcSerial, "%s", qPrintable(description));
    emit Lost(description);
}

} // namespace platform
