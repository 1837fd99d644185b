#include "link/TComm.h"

#include "platform/component/TimerObjectRef.h"
#include "platform/error/RunTimeError.h"
#include "platform/serial/CommControl.h"
#include "platform/serial/SerialLog.h"
#include "platform/toolkit/EventPump.h"

#include <stdexcept>
#include <string_view>

// The wire protocol (frames, sequence numbers, acknowledgements, commands, status codes and the
// receiver's recovery rules) is described in docs/protocol.md; the virtual controller in sim/
// is written from that description on its own.
namespace {

constexpr std::uint8_t DataFrame = 0xA0;
constexpr std::uint8_t RepeatFrame = 0xB0;
constexpr std::uint8_t AckFrame = 0x60;

constexpr std::uint8_t CodePrepareDownload = 1;
constexpr std::uint8_t CodeEraseFirmware = 2;
constexpr std::uint8_t CodeWriteFirmware = 3;
constexpr std::uint8_t CodeDownloadComplete = 4;
constexpr std::uint8_t ResponseOperationStatus = 6;

// Transmissions of one frame: the first and two silent resends.
constexpr std::int16_t MaxTimeouts = 3;

const char* const ErrorSource = "UlvoBootLoader";

// The texts of the controller's operation status codes, indexed by the code (docs/protocol.md,
// "Status codes"). A code past the table's end is reported as unknown.
constexpr std::array<std::string_view, 18> ErrorText{"No Errors",
                                                     "Invalid Command",
                                                     "Invalid Block Number",
                                                     "Invalid Address",
                                                     "Onboard Flash Erase Failed",
                                                     "Onboard Reset Erase Failed",
                                                     "External Flash Erase Failed",
                                                     "Onboard Flash Programming Failed",
                                                     "External Flash Programming Failed",
                                                     "EEPROM Application Programming Failed",
                                                     "Invalid Byte Count",
                                                     "Flash Checksum Failed",
                                                     "EEPROM Data Programming Failed",
                                                     "Error in Command",
                                                     "Unknown Command",
                                                     "Invalid Checksum",
                                                     "Invalid Address Range",
                                                     "Firmware Verify Failed"};

// A failure inside the receive path. The byte receiver swallows it and drops the rest of the
// byte's handling, so it never needs a description.
struct ReceiveFault : std::exception {};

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
    frame[1] = static_cast<std::uint8_t>(DataFrame + TxSequence_);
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

void TComm::ResetReceiver() {
    ReceiveTimer->setEnabled(false);
    TimedOut = false;
    RxBuffer.emplace();
    RxBuffer->fill(0);
    RxCount = 0;
    // Stopped just above, so this always starts a fresh response period.
    ReceiveTimer->setEnabled(true);
    BytesArrived = false;
    AckSeen_ = false;
    AnswerSeen_ = false;
    ControllerError_ = false;
    CommandAnswered = false;
    CommandRefused = false;
}

std::uint8_t& TComm::RxAt(std::int16_t index) {
    // Before the first send there is no buffer, and a length byte above 65 runs the receiver
    // into the buffer's end: both drop the byte.
    if (!RxBuffer || index < 0 || index >= static_cast<std::int16_t>(RxBufferSize)) {
        throw ReceiveFault();
    }
    return (*RxBuffer)[static_cast<std::size_t>(index)];
}

void TComm::ReceiveByte(std::uint8_t b) {
    // Nothing that goes wrong while one byte is handled may reach the port's notification:
    // the rest of that byte's handling is dropped and logged, and the receiver state stays as
    // far as it got.
    try {
        if (RxCount == 0) {
            RxChecksum = b;
            RxAt(0) = b;
            RxLastIndex = static_cast<std::int16_t>(b - 1);
            RxCount = 1;
        } else if (RxCount < RxLastIndex) {
            RxChecksum = static_cast<std::int16_t>((RxChecksum + b) % 256);
            RxAt(RxCount) = b;
            ++RxCount;
        } else if (RxCount == RxLastIndex) {
            RxAt(RxCount) = b;
            // The frame is complete whatever becomes of it: the next byte starts a new one, even
            // when handling this one fails part-way.
            RxCount = 0;
            if (b == RxChecksum) {
                ProcessFrame();
            } else {
                Raise("Receive Buffer Checksum Error");
            }
        } else {
            Raise("Receive buffer overflow");
        }
    } catch (const ReceiveFault&) {
        // The receiver's own way of dropping a byte that does not fit: expected on a noisy line.
        qCDebug(lcSerial, "COM%d: byte 0x%02X dropped by the receiver", Port_, b);
    } catch (const std::exception& e) {
        // Most often the acknowledgement could not be written: the port is failing.
        qCWarning(lcSerial, "COM%d: the byte receiver swallowed a failure: %s", Port_, e.what());
    } catch (...) {
        qCWarning(lcSerial, "COM%d: the byte receiver swallowed an unknown failure", Port_);
    }
}

void TComm::ProcessFrame() {
    const std::uint8_t type = (*RxBuffer)[1] & 0xF0;
    const std::uint8_t sequence = (*RxBuffer)[1] & 0x0F;
    const int n = (*RxBuffer)[0] - 3;
    if (n < 0 || n > 255) {
        // A frame of two bytes has no body at all: dropped without a word.
        return;
    }
    const std::vector<std::uint8_t> body(RxBuffer->begin() + 2, RxBuffer->begin() + 2 + n);

    switch (type) {
    case AckFrame:
        AckSeen_ = true;
        // Starts a fresh period only when stopped; a running timer keeps counting from the send.
        // A late acknowledgement of an earlier command's transmission starts nothing.
        if (OfRunningCommand(Attribution.Acknowledged(sequence))) {
            ReceiveTimer->setEnabled(true);
        }
        break;
    case DataFrame:
        AnswerSeen_ = true;
        LastRxSequence_ = sequence;
        LastRxBody = body;
        InterpretResponse(body, static_cast<std::uint8_t>(n), Attribution.Answered());
        SendAck(sequence);
        break;
    case RepeatFrame:
        AnswerSeen_ = true;
        SendAck(sequence);
        if (sequence == LastRxSequence_) {
            ApplyRepeatedStatus(Attribution.Repeated());
            return;
        }
        InterpretResponse(body, static_cast<std::uint8_t>(n), Attribution.Answered());
        break;
    default:
        break;
    }
}

bool TComm::OfRunningCommand(std::optional<std::uint32_t> command) const {
    return CommandRunning && command == CommandNumber;
}

void TComm::ApplyRepeatedStatus(std::optional<AnswerAttribution::Owner> owner) {
    // The controller repeats its last answer when it has not seen our acknowledgement. The
    // duplicate is not reported twice, but it still carries that answer's status: a repeated
    // error must not let the command pass as a success.
    if (!LastRxBody || LastRxBody->size() < 2 || (*LastRxBody)[0] != ResponseOperationStatus) {
        return;
    }
    ControllerError_ = (*LastRxBody)[1] != 0;
    if (owner && OfRunningCommand(owner->command)) {
        CommandRefused = ControllerError_;
        CommandAnswered = CommandAnswered || owner->acknowledged;
    }
}

void TComm::SendAck(std::uint8_t sequence) {
    const std::uint8_t type = static_cast<std::uint8_t>(AckFrame + sequence);
    ComPort->setOutput({0x03, type, static_cast<std::uint8_t>((0x03 + type) % 256)});
}

// ---- transactions --------------------------------------------------------------------------

void TComm::InterpretResponse(const std::vector<std::uint8_t>& body, std::uint8_t n,
                              std::optional<AnswerAttribution::Owner> owner) {
    // An answer to an earlier command's transmission is reported like any other, but it
    // neither ends the running command nor says why it failed.
    const bool ours = owner && OfRunningCommand(owner->command);
    if (ours && owner->acknowledged) {
        CommandAnswered = true;
    }
    if (n < 2) {
        const std::string line = "Invalid Message Length (" + std::to_string(n) + ")from Ulvo";
        Raise(line);
        if (ours) {
            NoteAnswer(LinkCause::BadAnswer, std::nullopt, line);
        }
        return;
    }
    if (body[0] == ResponseOperationStatus) {
        const std::uint8_t s = body[1];
        ControllerError_ = s != 0;
        if (ours) {
            CommandRefused = ControllerError_;
        }
        if (s == 0) {
            if (ours) {
                NoteAnswer(LinkCause::None, std::nullopt, std::string());
            }
            return;
        }
        const std::string line = s < ErrorText.size()
                                     ? "Ulvo Error: " + std::string(ErrorText[s])
                                     : "Unknown Ulvo Op Status: " + std::to_string(s);
        Raise(line);
        if (ours) {
            NoteAnswer(LinkCause::ControllerStatus, s, line);
        }
        return;
    }
    const std::string line = "Unknown Response from Ulvo: " + std::to_string(body[0]);
    Raise(line);
    if (ours) {
        NoteAnswer(LinkCause::BadAnswer, std::nullopt, line);
    }
}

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
    if (code == CodePrepareDownload) {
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
    return RunCommand(CodePrepareDownload, {}, true, "Bootloader Prepare to Download Failed: - ",
                      "Prepare to Download Failed: - ", "Prepare to Download Complete");
}

bool TComm::EraseFirmware() {
    return RunCommand(CodeEraseFirmware, {0x00}, false, "Firmware Erase failed: ",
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
    return RunCommand(CodeWriteFirmware, block, false, "Flash Write failed: ", waitFailed, "");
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
    return RunCommand(CodeDownloadComplete, data, false, "Firmware Download Complete Failed: - ",
                      "Firmware Download Complete Failed: - ", "Firmware Download Complete");
}
