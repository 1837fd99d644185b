#include "platform/serial/CommControl.h"

#include "platform/error/RunTimeError.h"
#include "platform/serial/ComPortMap.h"
#include "platform/serial/PortErrors.h"
#include "platform/serial/PortFactory.h"
#include "platform/serial/SerialErrors.h"
#include "platform/serial/SerialLog.h"

#include <algorithm>
#include <limits>
#include <optional>

Q_LOGGING_CATEGORY(lcSerial, "ulvo.serial")

namespace platform {
namespace {

std::string Trim(const std::string& s) {
    const auto first = s.find_first_not_of(" \t");
    if (first == std::string::npos) {
        return {};
    }
    return s.substr(first, s.find_last_not_of(" \t") - first + 1);
}

// Empty items are kept, so the caller's count catches them: "9600,,8,1" gives four items, the
// second empty, and an empty text gives one empty item. After the last comma the length passed to
// substr runs past the end, and substr cuts it to what is there.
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
using Parity = LineSettings::Parity;
using StopBits = LineSettings::StopBits;

constexpr Spelling<Parity> Parities[] = {
    {"N", Parity::None},  {"n", Parity::None},  {"E", Parity::Even}, {"e", Parity::Even},
    {"O", Parity::Odd},   {"o", Parity::Odd},   {"M", Parity::Mark}, {"m", Parity::Mark},
    {"S", Parity::Space}, {"s", Parity::Space},
};

constexpr Spelling<int> DataBitCounts[] = {{"5", 5}, {"6", 6}, {"7", 7}, {"8", 8}};

constexpr Spelling<StopBits> StopBitCounts[] = {
    {"1", StopBits::One},
    {"1.5", StopBits::OneAndHalf},
    {"2", StopBits::Two},
};

// Compares the whole text exactly, so "8 bits" or "1.50" finds nothing and gives no value.
template <typename T, std::size_t N>
std::optional<T> Spelled(const Spelling<T> (&table)[N], const std::string& text) {
    for (const Spelling<T>& spelling : table) {
        if (text == spelling.text) {
            return spelling.value;
        }
    }
    return std::nullopt;
}

// Refuses an empty text and a sign, so std::stol on a text that passes always finds a number.
bool AllDigits(const std::string& s) {
    return !s.empty() &&
           std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

} // namespace

CommControl::CommControl(QObject* parent) : QObject(parent) {}

CommControl::~CommControl() {
    // An exception that leaves a destructor ends the program, so whatever closing throws is
    // dropped here.
    try {
        Close(true);
    } catch (...) {
    }
    // The port outlives this body; nothing it signals may reach a half-destroyed object.
    if (port_) {
        QObject::disconnect(port_.get(), nullptr, this, nullptr);
    }
}

std::string CommControl::Source() const {
    return address_.empty() ? "COM" + std::to_string(commPort_) : address_;
}

void CommControl::setAddress(const std::string& address) {
    if (address == address_ && !resolved_) {
        return;
    }
    if (PortOpen()) {
        throw RunTimeError(serial_errors::PortAlreadyOpen, Source(),
                           Source() + " is open: close it before choosing " + address + ".");
    }
    address_ = address;
    resolved_.reset();
}

void CommControl::setResolved(const ResolvedPort& port) {
    if (PortOpen()) {
        throw RunTimeError(serial_errors::PortAlreadyOpen, Source(),
                           Source() + " is open: close it before choosing " + port.name.text + ".");
    }
    if (port.name.com != 0) {
        commPort_ = static_cast<std::int16_t>(port.name.com);
    }
    address_ = port.name.address;
    resolved_ = port;
}

void CommControl::setCommPort(std::int16_t n) {
    if (n == commPort_ && address_.empty() && !resolved_) {
        return;
    }
    if (PortOpen()) {
        throw RunTimeError(serial_errors::PortAlreadyOpen, Source(),
                           Source() + " is open: close it before choosing COM" + std::to_string(n) +
                               ".");
    }
    commPort_ = n;
    address_.clear();
    resolved_.reset();
}

// The whole text is checked before a member changes, so a bad text leaves the previous settings in
// force.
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
    // Nine digits at most keep the speed within 32 bits: 999999999 is below 2147483647. The tests
    // run in this order so that stol sees digits alone and cannot overflow.
    if (!AllDigits(items[0]) || items[0].size() > 9 || std::stol(items[0]) == 0) {
        throw bad("the speed \"" + items[0] + "\" is not a whole number of bits per second");
    }
    const auto baud = static_cast<std::int32_t>(std::stol(items[0]));

    const std::optional<Parity> parity = Spelled(Parities, items[1]);
    if (!parity) {
        throw bad("the parity \"" + items[1] + "\" is not one of N, E, O, M, S");
    }
    const std::optional<int> dataBits = Spelled(DataBitCounts, items[2]);
    if (!dataBits) {
        throw bad("the data bits \"" + items[2] + "\" are not 5, 6, 7 or 8");
    }
    const std::optional<StopBits> stopBits = Spelled(StopBitCounts, items[3]);
    if (!stopBits) {
        throw bad("the stop bits \"" + items[3] + "\" are not 1, 1.5 or 2");
    }

    settings_ = s;
    line_ = LineSettings{baud, *parity, *dataBits, *stopBits, s};
    // An open port takes the new line settings at once; otherwise Open hands them over later.
    if (PortOpen()) {
        port_->Apply(line_);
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
    // Bytes may already be waiting when the listener turns notifications on, and without this they
    // would stay unannounced until more arrive.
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

// False also after the line is lost, although port_ still exists and may hold unread bytes.
bool CommControl::PortOpen() const {
    return port_ && port_->IsOpen();
}

void CommControl::setPortOpen(bool open) {
    if (open) {
        if (PortOpen()) {
            return;
        }
        // A lost line whose closing was still queued.
        Close(false);
        Open();
    } else {
        Close(true);
    }
}

std::string CommControl::DevicePath() const {
    return PortOpen() ? port_->Description() : std::string();
}

void CommControl::Open() {
    const std::string source = Source();
    // A port named by its address has no COM name, so no link to name in the errors.
    const std::string link = address_.empty() ? ComPortMap::LinkPath(commPort_) : std::string();
    const std::optional<std::string> target = resolved_ ? resolved_->target
                                              : address_.empty()
                                                  ? ComPortMap::TargetFor(commPort_)
                                                  : std::optional<std::string>(address_);
    if (!target) {
        throw port_errors::NoSuchPort(source, link);
    }
    if (!port_ || target_ != *target) {
        if (port_) {
            // A handler of the old line's notification may be what reopens: it goes once that
            // notification has returned.
            QObject::disconnect(port_.get(), nullptr, this, nullptr);
            port_.release()->deleteLater();
        }
        port_ = PortFactory::For(*target);
        target_ = *target;
        connect(port_.get(), &Port::Arrived, this, &CommControl::OnArrived);
        connect(port_.get(), &Port::Written, this, &CommControl::OnWritten);
        connect(port_.get(), &Port::Lost, this, &CommControl::OnLost);
    }
    receiveQueued_ = false;
    sendQueued_ = false;
    port_->Open(source, link, line_);
    qCInfo(lcSerial, "%s opened on %s%s", source.c_str(), port_->Description().c_str(),
           port_->LowLatency() ? " in low-latency mode" : "");
    // Bytes that came in before the port was opened are announced like any others.
    QueueReceiveIfWaiting();
}

// The Port object stays, so opening the same target again needs no new one.
void CommControl::Close(bool sendQueued) {
    if (port_) {
        port_->Close(sendQueued);
    }
}

void CommControl::setOutput(const std::vector<std::uint8_t>& bytes) {
    if (!PortOpen()) {
        throw RunTimeError(serial_errors::PortNotOpen, Source(),
                           Source() + " is not open: open the port and try again.");
    }
    if (bytes.empty()) {
        return;
    }
    port_->Write(bytes);
}

std::vector<std::uint8_t> CommControl::Input() {
    // Asks Holding rather than IsOpen, so bytes received before the line was lost can still be
    // read until the queued Close runs.
    if (!port_ || !port_->Holding()) {
        return {};
    }
    // An input length of 0 means no limit: take everything that waits.
    const std::size_t limit = inputLen_ > 0 ? static_cast<std::size_t>(inputLen_)
                                            : std::numeric_limits<std::size_t>::max();
    std::vector<std::uint8_t> out = port_->Read(limit);
    // A running total that RaiseReceiveNow compares to learn whether the handler read anything.
    bytesTaken_ += out.size();
    return out;
}

std::size_t CommControl::BytesWaiting() const {
    return port_ ? port_->BytesWaiting() : 0;
}

// Handlers run inside emit and may pump the event loop, so a second Deliver can start before the
// first returns.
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

// The threshold works as a switch: 0 turns receive events off, while 1 and 50 alike announce
// whatever is waiting.
bool CommControl::ReceiveDue() const {
    return PortOpen() && rThreshold_ >= 1 && port_->AnyWaiting();
}

void CommControl::OnArrived() {
    if (ReceiveDue()) {
        RaiseReceiveNow();
    }
}

void CommControl::RaiseReceive() {
    // Cleared before delivering, so that the round below can queue the next one. The state is
    // tested again because the port may have closed, or the bytes been read, since the call was
    // queued.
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
    // With 20 bytes waiting and a handler that takes 8, the count falls to 12 but bytesTaken_ has
    // grown by 8, so the rest is announced again. A handler that takes nothing while the count
    // stays at 20 ends the chain.
    if (progress) {
        QueueReceiveIfWaiting();
    }
}

void CommControl::QueueReceiveIfWaiting() {
    if (receiveQueued_ || !ReceiveDue()) {
        return;
    }
    // One pending call is enough, since it looks at whatever waits when it runs. Qt drops it if
    // this object is destroyed first.
    receiveQueued_ = true;
    QMetaObject::invokeMethod(this, &CommControl::RaiseReceive, Qt::QueuedConnection);
}

void CommControl::OnWritten() {
    // Waits for the output to drain: a partial write leaves BytesToWrite above 0 and raises
    // nothing.
    if (sThreshold_ < 1 || sendQueued_ || !port_ || port_->BytesToWrite() > 0) {
        return;
    }
    // Qt emits this inside flush(), that is inside setOutput; the listener hears of it from the
    // event loop instead, as of every other notification.
    sendQueued_ = true;
    QMetaObject::invokeMethod(this, &CommControl::RaiseSend, Qt::QueuedConnection);
}

void CommControl::RaiseSend() {
    sendQueued_ = false;
    // The port may have been closed or the threshold set to 0 since the call was queued.
    if (PortOpen() && sThreshold_ >= 1) {
        Deliver(EventSend);
    }
}

void CommControl::OnLost(const QString& description) {
    // Closed from the event loop, not inside the line's notification, which may still use its
    // buffers after signalling.
    QMetaObject::invokeMethod(
        this,
        [this, description] {
            // By now a handler may have closed the port or opened it again; a reopened line must
            // not be closed for the old one's loss.
            if (port_ && port_->Holding() && !port_->IsOpen()) {
                Close(false);
            }
            // Sent in either case, and after the closing, so a listener can open the port again
            // straight away.
            emit PortLost(description);
        },
        Qt::QueuedConnection);
}

} // namespace platform
