#include "platform/serial/CommControl.h"

#include "platform/error/RunTimeError.h"
#include "platform/serial/ComPortMap.h"
#include "platform/serial/DeviceCheck.h"
#include "platform/serial/PortErrors.h"
#include "platform/serial/SerialErrors.h"
#include "platform/serial/SerialLog.h"

#include <algorithm>
#include <chrono>
#include <limits>
#include <optional>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

Q_LOGGING_CATEGORY(lcSerial, "ulvo.serial")

namespace platform {
namespace {

using Clock = std::chrono::steady_clock;

// Closing waits this long beyond the time the queued bytes need on the line, so a peer that
// stopped reading cannot hold the program.
constexpr std::chrono::milliseconds CloseDrainMargin{500};
// Start bit, 8 data bits, stop bit, rounded up.
constexpr int BitsPerCharacter = 10;

std::string Trim(const std::string& s) {
    const auto first = s.find_first_not_of(" \t");
    if (first == std::string::npos) {
        return {};
    }
    return s.substr(first, s.find_last_not_of(" \t") - first + 1);
}

std::vector<std::string> SplitCommas(const std::string& s) {
    std::vector<std::string> items;
    std::string::size_type start = 0;
    while (true) {
        const auto comma = s.find(',', start);
        items.push_back(Trim(s.substr(start, comma - start)));
        if (comma == std::string::npos) {
            return items;
        }
        start = comma + 1;
    }
}

// How the settings text spells each choice.
template <typename T> struct Spelling {
    const char* text;
    T value;
};

// Parity letters in either case.
constexpr Spelling<QSerialPort::Parity> Parities[] = {
    {"N", QSerialPort::NoParity},    {"n", QSerialPort::NoParity},
    {"E", QSerialPort::EvenParity},  {"e", QSerialPort::EvenParity},
    {"O", QSerialPort::OddParity},   {"o", QSerialPort::OddParity},
    {"M", QSerialPort::MarkParity},  {"m", QSerialPort::MarkParity},
    {"S", QSerialPort::SpaceParity}, {"s", QSerialPort::SpaceParity},
};

constexpr Spelling<QSerialPort::DataBits> DataBitCounts[] = {
    {"5", QSerialPort::Data5},
    {"6", QSerialPort::Data6},
    {"7", QSerialPort::Data7},
    {"8", QSerialPort::Data8},
};

constexpr Spelling<QSerialPort::StopBits> StopBitCounts[] = {
    {"1", QSerialPort::OneStop},
    {"1.5", QSerialPort::OneAndHalfStop},
    {"2", QSerialPort::TwoStop},
};

template <typename T, std::size_t N>
std::optional<T> Spelled(const Spelling<T> (&table)[N], const std::string& text) {
    for (const Spelling<T>& spelling : table) {
        if (text == spelling.text) {
            return spelling.value;
        }
    }
    return std::nullopt;
}

bool AllDigits(const std::string& s) {
    return !s.empty() &&
           std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::size_t OsBytesWaiting(int fd) {
    int waiting = 0;
    if (fd < 0 || ::ioctl(fd, FIONREAD, &waiting) != 0 || waiting < 0) {
        return 0;
    }
    return static_cast<std::size_t>(waiting);
}

} // namespace

CommControl::CommControl(QObject* parent) : QObject(parent) {
    connect(&port_, &QSerialPort::readyRead, this, &CommControl::OnReadyRead);
    connect(&port_, &QSerialPort::bytesWritten, this, &CommControl::OnBytesWritten);
    connect(&port_, &QSerialPort::errorOccurred, this, &CommControl::OnError);
}

CommControl::~CommControl() {
    try {
        Close(true);
    } catch (...) {
    }
    // The port member outlives this body; nothing it signals may reach a half-destroyed object.
    QObject::disconnect(&port_, nullptr, this, nullptr);
}

std::string CommControl::Source() const {
    return "COM" + std::to_string(commPort_);
}

void CommControl::setCommPort(std::int16_t n) {
    if (n == commPort_) {
        return;
    }
    if (PortOpen()) {
        throw RunTimeError(serial_errors::PortAlreadyOpen, Source(),
                           Source() + " is open: close it before choosing COM" + std::to_string(n) +
                               ".");
    }
    commPort_ = n;
}

void CommControl::setSettings(const std::string& s) {
    const auto bad = [&](const std::string& why) {
        return RunTimeError(serial_errors::InvalidSettings, Source(),
                            "Invalid port settings \"" + s + "\": " + why +
                                ". Write speed, parity, data bits and stop bits, for example "
                                "\"19200,N,8,1\".");
    };
    const std::vector<std::string> items = SplitCommas(s);
    if (items.size() != 4) {
        throw bad("four comma-separated items expected");
    }
    if (!AllDigits(items[0]) || items[0].size() > 9 || std::stol(items[0]) == 0) {
        throw bad("the speed \"" + items[0] + "\" is not a whole number of bits per second");
    }
    const qint32 baud = static_cast<qint32>(std::stol(items[0]));

    const std::optional<QSerialPort::Parity> parity = Spelled(Parities, items[1]);
    if (!parity) {
        throw bad("the parity \"" + items[1] + "\" is not one of N, E, O, M, S");
    }
    const std::optional<QSerialPort::DataBits> dataBits = Spelled(DataBitCounts, items[2]);
    if (!dataBits) {
        throw bad("the data bits \"" + items[2] + "\" are not 5, 6, 7 or 8");
    }
    const std::optional<QSerialPort::StopBits> stopBits = Spelled(StopBitCounts, items[3]);
    if (!stopBits) {
        throw bad("the stop bits \"" + items[3] + "\" are not 1, 1.5 or 2");
    }

    settings_ = s;
    baud_ = baud;
    parity_ = *parity;
    dataBits_ = *dataBits;
    stopBits_ = *stopBits;
    if (PortOpen()) {
        ApplySettings();
    }
}

void CommControl::setInputMode(int mode) {
    if (mode != 0 && mode != 1) {
        throw RunTimeError(serial_errors::InvalidPropertyValue, Source(),
                           "Input mode " + std::to_string(mode) +
                               " is not valid: use 0 for text or 1 for binary.");
    }
    inputMode_ = mode;
}

void CommControl::setRThreshold(int n) {
    if (n < 0) {
        throw RunTimeError(serial_errors::InvalidPropertyValue, Source(),
                           "Receive threshold " + std::to_string(n) +
                               " is not valid: use 0 or more.");
    }
    rThreshold_ = n;
    QueueReceiveIfWaiting();
}

void CommControl::setSThreshold(int n) {
    if (n < 0) {
        throw RunTimeError(serial_errors::InvalidPropertyValue, Source(),
                           "Send threshold " + std::to_string(n) + " is not valid: use 0 or more.");
    }
    sThreshold_ = n;
}

void CommControl::setInputLen(int n) {
    if (n < 0) {
        throw RunTimeError(serial_errors::InvalidPropertyValue, Source(),
                           "Input length " + std::to_string(n) + " is not valid: use 0 or more.");
    }
    inputLen_ = n;
}

bool CommControl::PortOpen() const {
    return port_.isOpen() && !lost_;
}

void CommControl::setPortOpen(bool open) {
    if (open) {
        if (PortOpen()) {
            return;
        }
        if (port_.isOpen()) {
            // A lost device whose closing was still queued.
            Close(false);
        }
        Open();
    } else {
        Close(true);
    }
}

std::string CommControl::DevicePath() const {
    return PortOpen() ? device_ : std::string();
}

void CommControl::ApplySettings() {
    const bool ok = port_.setBaudRate(baud_) && port_.setDataBits(dataBits_) &&
                    port_.setParity(parity_) && port_.setStopBits(stopBits_) &&
                    port_.setFlowControl(QSerialPort::NoFlowControl);
    if (!ok) {
        const std::string why = port_.errorString().toStdString();
        port_.clearError();
        throw port_errors::SettingsRejected(Source(), device_, settings_, why);
    }
}

void CommControl::Open() {
    const std::string source = Source();
    const std::string link = ComPortMap::LinkPath(commPort_);
    const std::optional<std::string> device = ComPortMap::DeviceFor(commPort_);
    if (!device) {
        throw port_errors::NoSuchPort(source, link);
    }

    // Qt reports a missing device, a refused permission, a device held with TIOCEXCL and a
    // taken lock file all as one or two codes; opening it once ourselves tells them apart.
    const DeviceCheck check = DeviceCheck::Of(*device);
    if (check.state != DeviceState::Terminal) {
        throw port_errors::FromCheck(check, source, *device, link);
    }

    // Qt takes a name starting with "/" as the device path itself.
    port_.setPortName(QString::fromStdString(*device));
    device_ = *device;
    // Stored now, applied by open().
    ApplySettings();
    lost_ = false;
    receiveQueued_ = false;
    sendQueued_ = false;
    if (!port_.open(QIODevice::ReadWrite)) {
        const QSerialPort::SerialPortError error = port_.error();
        const std::string why = port_.errorString().toStdString();
        port_.clearError();
        device_.clear();
        switch (error) {
        case QSerialPort::PermissionError:
            // The device itself opened above, so this is the lock file of another program.
            throw port_errors::InUse(source, *device);
        case QSerialPort::DeviceNotFoundError:
            throw port_errors::DeviceMissing(source, *device);
        case QSerialPort::UnsupportedOperationError:
            throw port_errors::SettingsRejected(source, *device, settings_, why);
        default:
            throw port_errors::OpenFailed(source, *device, why);
        }
    }
    port_.clearError();
    lowLatency_.Enter(port_.handle());
    qCInfo(lcSerial, "%s opened on %s%s", source.c_str(), device_.c_str(),
           lowLatency_.Set() ? " in low-latency mode" : "");
    // Bytes that came in before the port was opened are announced like any others.
    QueueReceiveIfWaiting();
}

void CommControl::Close(bool sendQueued) {
    if (!port_.isOpen()) {
        return;
    }
    // QSerialPort::close() throws away whatever is still queued; the last acknowledgement of a
    // download is often among it, so it goes out first.
    if (sendQueued && !lost_ && port_.bytesToWrite() > 0) {
        const auto lineTime = std::chrono::milliseconds(port_.bytesToWrite() * BitsPerCharacter *
                                                        1000 / std::max<qint32>(baud_, 1));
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
                      Source().c_str(), static_cast<long long>(port_.bytesToWrite()));
        }
    }
    lowLatency_.Leave(port_.handle());
    port_.close();
    port_.clearError();
    device_.clear();
    lost_ = false;
}

void CommControl::setOutput(const std::vector<std::uint8_t>& bytes) {
    if (!PortOpen()) {
        throw RunTimeError(serial_errors::PortNotOpen, Source(),
                           Source() + " is not open: open the port and try again.");
    }
    if (bytes.empty()) {
        return;
    }
    const qint64 queued =
        port_.write(reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(bytes.size()));
    if (queued != static_cast<qint64>(bytes.size())) {
        const std::string why = port_.errorString().toStdString();
        port_.clearError();
        throw RunTimeError(serial_errors::WriteFailed, Source(),
                           Source() + " (" + device_ + ") refused the bytes to send: " + why +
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

std::vector<std::uint8_t> CommControl::Input() {
    std::vector<std::uint8_t> out;
    if (!port_.isOpen()) {
        return out;
    }
    const std::size_t limit = inputLen_ > 0 ? static_cast<std::size_t>(inputLen_)
                                            : std::numeric_limits<std::size_t>::max();
    const QByteArray buffered = inputLen_ > 0 ? port_.read(inputLen_) : port_.readAll();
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
    bytesTaken_ += out.size();
    return out;
}

std::size_t CommControl::BytesWaiting() const {
    if (!port_.isOpen()) {
        return 0;
    }
    return static_cast<std::size_t>(port_.bytesAvailable()) + OsBytesWaiting(port_.handle());
}

void CommControl::Deliver(int event) {
    const int outer = commEvent_;
    commEvent_ = event;
    try {
        emit OnComm();
    } catch (const std::exception& e) {
        // Nothing can carry an error back through the event loop that delivered this.
        qCWarning(lcSerial, "%s: notification handler failed: %s", Source().c_str(), e.what());
    } catch (...) {
        qCWarning(lcSerial, "%s: notification handler failed", Source().c_str());
    }
    // A nested notification must not change what the outer handler reads afterwards.
    commEvent_ = outer;
}

bool CommControl::ReceiveDue() const {
    if (!PortOpen() || rThreshold_ < 1) {
        return false;
    }
    // Bytes Qt has already read answer the question without asking the device: at 19200 baud
    // replies come a byte at a time, and each question is a system call.
    return port_.bytesAvailable() > 0 || OsBytesWaiting(port_.handle()) > 0;
}

void CommControl::OnReadyRead() {
    if (ReceiveDue()) {
        RaiseReceiveNow();
    }
}

void CommControl::RaiseReceive() {
    receiveQueued_ = false;
    if (ReceiveDue()) {
        RaiseReceiveNow();
    }
}

void CommControl::RaiseReceiveNow() {
    const std::size_t waitingBefore = BytesWaiting();
    const std::uint64_t takenBefore = bytesTaken_;
    Deliver(EventReceive);
    // Qt does not announce bytes that arrive while the handler pumps events, so they would sit
    // until more come. Announce them again, unless the handler neither read anything nor saw
    // anything new: a listener that leaves bytes alone must not be called in an endless loop.
    const bool progress = bytesTaken_ != takenBefore || BytesWaiting() > waitingBefore;
    if (progress) {
        QueueReceiveIfWaiting();
    }
}

void CommControl::QueueReceiveIfWaiting() {
    if (receiveQueued_ || !ReceiveDue()) {
        return;
    }
    receiveQueued_ = true;
    QMetaObject::invokeMethod(this, &CommControl::RaiseReceive, Qt::QueuedConnection);
}

void CommControl::OnBytesWritten() {
    if (sThreshold_ < 1 || sendQueued_ || port_.bytesToWrite() > 0) {
        return;
    }
    // Qt emits this inside flush(), that is inside setOutput; the listener hears of it from the
    // event loop instead, as of every other notification.
    sendQueued_ = true;
    QMetaObject::invokeMethod(this, &CommControl::RaiseSend, Qt::QueuedConnection);
}

void CommControl::RaiseSend() {
    sendQueued_ = false;
    if (PortOpen() && sThreshold_ >= 1) {
        Deliver(EventSend);
    }
}

void CommControl::OnError(QSerialPort::SerialPortError error) {
    if (error == QSerialPort::NoError) {
        return;
    }
    if (error != QSerialPort::ReadError && error != QSerialPort::ResourceError) {
        if (port_.isOpen()) {
            qCWarning(lcSerial, "%s (%s): %s", Source().c_str(), device_.c_str(),
                      qPrintable(port_.errorString()));
        }
        return;
    }
    if (lost_ || !port_.isOpen()) {
        return;
    }
    if (error == QSerialPort::ReadError) {
        // Input() reads the device directly, so Qt may find the bytes it was told of already
        // taken (EAGAIN). A device with no data, no hang-up and no error is still there.
        pollfd p{port_.handle(), POLLIN, 0};
        if (::poll(&p, 1, 0) == 0) {
            port_.clearError();
            return;
        }
    }
    // Qt 6.4 keeps reporting ReadError for as long as a hung-up device stays open: give up on
    // the first one, tell once, and close from the event loop (not inside Qt's notification,
    // which still uses its buffers after signalling).
    lost_ = true;
    // Qt's own text for this carries a stale errno, so it goes to the log only.
    const QString description =
        QString::fromStdString(Source()) + " (" + QString::fromStdString(device_) +
        ") was lost: the device hung up or was unplugged. Plug the adapter in, press Reload and "
        "open the port again.";
    qCInfo(lcSerial, "%s: Qt reported %s", Source().c_str(), qPrintable(port_.errorString()));
    qCWarning(lcSerial, "%s", qPrintable(description));
    QMetaObject::invokeMethod(
        this,
        [this, description] {
            if (lost_) {
                Close(false);
            }
            emit PortLost(description);
        },
        Qt::QueuedConnection);
}

} // namespace platform
