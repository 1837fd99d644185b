#include "link/TComm.h"

#include "link/WireFormat.h"
#include "platform/component/TimerObjectRef.h"
#include "platform/serial/CommControl.h"
#include "platform/serial/SerialLog.h"

#include <exception>

// TComm's receive path: bytes off the line into frames, each frame acknowledged, and what an
// answer says against the running command. A failure in here never leaves the byte receiver.
namespace {

// A failure inside the receive path. The byte receiver swallows it and drops the rest of the
// byte's handling, so it never needs a description.
struct ReceiveFault : std::exception {};

} // namespace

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
    case wire::AckFrame:
        AckSeen_ = true;
        // Starts a fresh period only when stopped; a running timer keeps counting from the send.
        // A late acknowledgement of an earlier command's transmission starts nothing.
        if (OfRunningCommand(Attribution.Acknowledged(sequence))) {
            ReceiveTimer->setEnabled(true);
        }
        break;
    case wire::DataFrame:
        AnswerSeen_ = true;
        LastRxSequence_ = sequence;
        LastRxBody = body;
        InterpretResponse(body, static_cast<std::uint8_t>(n), Attribution.Answered());
        SendAck(sequence);
        break;
    case wire::RepeatFrame:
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
    if (!LastRxBody || LastRxBody->size() < 2 ||
        (*LastRxBody)[0] != wire::ResponseOperationStatus) {
        return;
    }
    ControllerError_ = (*LastRxBody)[1] != 0;
    if (owner && OfRunningCommand(owner->command)) {
        CommandRefused = ControllerError_;
        CommandAnswered = CommandAnswered || owner->acknowledged;
    }
}

void TComm::SendAck(std::uint8_t sequence) {
    const std::uint8_t type = static_cast<std::uint8_t>(wire::AckFrame + sequence);
    ComPort->setOutput({0x03, type, static_cast<std::uint8_t>((0x03 + type) % 256)});
}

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
    if (body[0] == wire::ResponseOperationStatus) {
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
        const std::string line = s < wire::ErrorText.size()
                                     ? "Ulvo Error: " + std::string(wire::ErrorText[s])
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
