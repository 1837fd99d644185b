#include "link/TComm.h"

#include "link/WireFormat.h"
#include "platform/component/TimerObjectRef.h"
#include "platform/error/RunTimeError.h"
#include "platform/serial/CommControl.h"
#include "platform/toolkit/EventPump.h"

#include <stdexcept>

// The wire protocol (frames, sequence numbers, acknowledgements, commands, status codes and the
// receiver's recovery rules) is described in docs/protocol.md; the virtual controller in sim/
// is written from that description on its own. The receive path, from a byte to what an answer
// says, is in TCommReceive.cpp.
namespace {

// Transmissions of one frame: the first and two silent resends.
constexpr std::int16_t MaxTimeouts = 3;

const char* const ErrorSource = "UlvoBootLoader";

} // namespace

TComm::TComm(std::chrono::milliseconds responsePeriod)
    : TComm(responsePeriod, std::make_unique<platform::CommControl>()) {}

TComm::TComm(std::chrono::milliseconds responsePeriod, std::unique_ptr<platform::CommControl> port)
    : ComPort(std::move(port)) {
    ReceiveTimer = platform::TimerObjectRef::Create([this] { ReceiveTimer_Timer(); });
    ReceiveTimer->setInterval(static_cast<std::int32_t>(responsePeriod.count()));

    connect(ComPort.get(), &platform::CommControl::OnComm, this, &TComm::ComPort_OnComm);
    // An unplugged adapter closes the port under a running command; the command then fails on
    // its own, but the technician should read why and what to do.
    connect(ComPort.get(), &platform::CommControl::PortLost, this,
            [this](const QString& description) {
                emit Message(description);
                if (CommandRunning) {
                    NotePortFailure(LinkCause::LineLost, description.toStdString());
                }
            });

    // Nobody listens yet: the owner connects only after construction has returned.
    Raise("Communications initialized.");
}

TComm::~TComm() {
    // The port goes first (closing flushes what is still queued), then the timer, which stops
    // itself as it is released.
    ComPort.reset();
    ReceiveTimer.reset();
}

void TComm::Raise(const std::string& text) {
    emit Message(QString::fromStdString(text));
}

void TComm::NoteAnswer(LinkCause cause, std::optional<int> status, const std::string& line) {
    AnswerFailure = LinkFailure{cause, status, line};
}

void TComm::NotePortFailure(LinkCause cause, const std::string& line) {
    // Once the port is lost, the closed port a resend then finds is its consequence, not a
    // cause of its own.
    if (LastFailure_.cause == LinkCause::LineLost) {
        return;
    }
    LastFailure_ = LinkFailure{cause, std::nullopt, line};
}

void TComm::setBaudRate(std::int16_t iBaudRate) {
    BaudRate_ = iBaudRate;
}

void TComm::setPort(std::int16_t iPort) {
    Port_ = iPort;
    Address_.clear();
    PortResolved = false;
    ComPort->setCommPort(iPort);
}

void TComm::setAddress(const std::string& address) {
    Address_ = address;
    PortResolved = false;
    ChoosePort();
}

void TComm::setResolvedPort(const platform::ResolvedPort& port) {
    ComPort->setResolved(port);
    if (port.name.com != 0) {
        Port_ = static_cast<std::int16_t>(port.name.com);
    }
    Address_ = port.name.address;
    PortResolved = true;
}

void TComm::ChoosePort() {
    if (PortResolved) {
        return;
    }
    if (Address_.empty()) {
        ComPort->setCommPort(Port_);
    } else {
        ComPort->setAddress(Address_);
    }
}

bool TComm::PortOpen() const {
    return ComPort->PortOpen();
}

bool TComm::ResponseTimerRunning() const {
    return ReceiveTimer->Enabled();
}

void TComm::OpenPort() {
    if (ComPort->PortOpen()) {
        return;
    }
    ComPort->setSettings(std::to_string(BaudRate_) + ",N,8,1");
    ChoosePort();
    ComPort->setInputMode(1);
    ComPort->setRThreshold(1);
    ComPort->setSThreshold(1);
    // Input then hands over every byte that waits, which the receive handler relies on.
    ComPort->setInputLen(0);
    ComPort->setPortOpen(true);
    Raise("Comm Port " + (Address_.empty() ? std::to_string(Port_) : Address_) + " opened");
}

void TComm::ClosePort() {
    if (ComPort->PortOpen()) {
        ComPort->setPortOpen(false);
    }
}

void TComm::ComPort_OnComm() {
    // Other notifications, timer ticks and user actions may run here, this handler included;
    // bytes still arrive in order because every read takes all that waits.
    platform::DoEvents();
    if (ComPort->CommEvent() != platform::CommControl::EventReceive) {
        return;
    }
    const std::vector<std::uint8_t> bytes = ComPort->Input();
    BytesReceived_ += bytes.size();
    for (const std::uint8_t b : bytes) {
        ReceiveByte(b);
    }
    BytesArrived = true;
}

// ---- frames --------------------------------------------------------------------------------

std::vector<std::uint8_t> TComm::BuildFrame(std::uint8_t code,
                                            const std::vector<std::uint8_t>& data, bool noData) {
    const std::size_t n = noData ? 0 : data.size();
    const std::size_t length = n + 4;
    if (length > 255) {
        throw platform::RunTimeError(platform::errors::Overflow, ErrorSource,
                                     "Overflow: a command frame can carry at most " +
                                         std::to_string(MaxFrameData) + " data bytes, not " +
                                         std::to_string(n) + ".");
    }
    std::vector<std::uint8_t> frame(length);
    frame[0] = static_cast<std::uint8_t>(length);
    frame[1] = static_cast<std::uint8_t>(wire::DataFrame + TxSequence_);
    TxSequence_ = TxSequence_ == 15 ? 0 : TxSequence_ + 1;
    frame[2] = code;
    for (std::size_t i = 0; i < n; ++i) {
        frame[3 + i] = data[i];
    }
    unsigned sum = 0;
    for (std::size_t i = 0; i + 1 < length; ++i) {
        sum += frame[i];
    }
    frame[length - 1] = static_cast<std::uint8_t>(sum % 256);
    return frame;
}

bool TComm::SendFrame() {
    if (!ComPort->PortOpen()) {
        Raise("Comm Port is not open.");
        NotePortFailure(LinkCause::PortNotOpen, "Comm Port is not open.");
        return false;
    }
    ResetReceiver();
    ComPort->setOutput(CurrentFrame_);
    if (CurrentFrame_.size() >= 2) {
        Attribution.Sent(CurrentFrame_[1] & 0x0F, CommandNumber);
    }
    return true;
}

// ---- transactions --------------------------------------------------------------------------

void TComm::ReceiveTimer_Timer() {
    ReceiveTimer->setEnabled(false);
    TimedOut = true;
    ++TimeoutCount_;
    ++TimeoutTotal_;
}

bool TComm::WaitForResponse() {
    for (;;) {
        if (TimeoutCount_ >= MaxTimeouts) {
            TimeoutCount_ = 0;
            ReceiveTimer->setEnabled(false);
            Raise("Timeout waiting for response");
            // The resends ran out; an answer that came and was refused says why better than the
            // silence after it.
            if (LastFailure_.cause == LinkCause::None) {
                LastFailure_ = AnswerFailure.cause != LinkCause::None
                                   ? AnswerFailure
                                   : LinkFailure{LinkCause::Timeout, std::nullopt,
                                                 "Timeout waiting for response"};
            }
            return false;
        }
        if (TimedOut) {
            ++ResendTotal_;
            if (!SendFrame()) {
                Raise("Retry of previous command failed");
                return false;
            }
        }
        if (BytesArrived) {
            if (CommandAnswered && !CommandRefused) {
                TimeoutCount_ = 0;
                ReceiveTimer->setEnabled(false);
                return true;
            }
            BytesArrived = false;
        }
        // The flags only change inside events, so a pass that found nothing to do sleeps until
        // the next event (a byte, a tick, a click) instead of spinning.
        platform::WaitForEvents();
    }
}

bool TComm::RunCommand(std::uint8_t code, const std::vector<std::uint8_t>& data, bool noData,
                       const std::string& sendFailed, const std::string& waitFailed,
                       const std::string& success) {
    LastFailure_ = LinkFailure{};
    AnswerFailure = LinkFailure{};
    CommandRunning = true;
    ++CommandNumber;
    struct CommandEnd {
        bool& running;
        ~CommandEnd() { running = false; }
    } commandEnd{CommandRunning};
    CurrentFrame_ = BuildFrame(code, data, noData);
    if (code == wire::CodePrepareDownload) {
        TxSequence_ = 0;
    }
    if (!SendFrame()) {
        Raise(sendFailed);
        return false;
    }
    if (WaitForResponse()) {
        if (!success.empty()) {
            Raise(success);
        }
        return true;
    }
    Raise(waitFailed);
    return false;
}

bool TComm::PrepareDownload() {
    return RunCommand(wire::CodePrepareDownload, {}, true,
                      "Bootloader Prepare to Download Failed: - ", "Prepare to Download Failed: - ",
                      "Prepare to Download Complete");
}

bool TComm::EraseFirmware() {
    return RunCommand(wire::CodeEraseFirmware, {0x00}, false, "Firmware Erase failed: ",
                      "Firmware Erase failed: ", "Firmware Erase Complete");
}

bool TComm::WriteFirmware(std::uint8_t BytesToWrite, const std::vector<std::uint8_t>& data) {
    if (BytesToWrite == 0 || BytesToWrite > data.size() || BytesToWrite > MaxFrameData) {
        throw platform::RunTimeError(
            platform::errors::InvalidArgument, ErrorSource,
            "Invalid procedure call: a firmware block of " + std::to_string(BytesToWrite) +
                " bytes cannot be written from a buffer of " + std::to_string(data.size()) +
                " bytes (1 to " + std::to_string(MaxFrameData) + " bytes per block).");
    }
    const std::vector<std::uint8_t> block(data.begin(), data.begin() + BytesToWrite);
    const std::string waitFailed =
        "Flash Write failed [] -   Bytes: " + std::to_string(BytesToWrite);
    return RunCommand(wire::CodeWriteFirmware, block, false, "Flash Write failed: ", waitFailed,
                      "");
}

bool TComm::FirmwareDownloadComplete(std::int32_t BytesDownloaded) {
    if (BytesDownloaded < 0) {
        throw platform::RunTimeError(platform::errors::InvalidArgument, ErrorSource,
                                     "Invalid procedure call: the downloaded byte count " +
                                         std::to_string(BytesDownloaded) + " is negative.");
    }
    const auto count = static_cast<std::uint32_t>(BytesDownloaded);
    const std::vector<std::uint8_t> data{static_cast<std::uint8_t>(count % 256),
                                         static_cast<std::uint8_t>((count / 256) % 256),
                                         static_cast<std::uint8_t>((count / 65536) % 256),
                                         static_cast<std::uint8_t>((count / 16777216) % 256)};
    return RunCommand(wire::CodeDownloadComplete, data, false,
                      "Firmware Download Complete Failed: - ",
                      "Firmware Download Complete Failed: - ", "Firmware Download Complete");
}