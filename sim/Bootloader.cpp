#include "sim/Bootloader.h"

namespace sim {

using Action = Fault::Action;

Bootloader::Bootloader(const ControllerOptions& options) : options_(options) {}

Bootloader::Reply Bootloader::OnFrame(const Frame& frame) {
    Reply reply;
    if (frame.type == Frame::TypeAck) {
        ++counters_.acksReceived;
        return reply;
    }
    if (frame.type != Frame::TypeData || frame.body.empty()) {
        ++counters_.otherFrames;
        return reply;
    }
    ++counters_.framesReceived;

    const std::uint8_t code = frame.body[0];
    // The link resends a frame unchanged, sequence number included; a new command always
    // differs from the one before it (prepare and the erase after it share sequence 0 but not
    // their code), so only a byte-for-byte repeat is a resend.
    if (frame.raw == lastFrame_) {
        ++transmission_;
        ++counters_.resends;
    } else {
        lastFrame_ = frame.raw;
        transmission_ = 1;
        carriedOut_ = false;
        ++occurrences_[code];
    }

    bool silent = false, vanish = false, noAck = false, noAnswer = false, repeat = false;
    bool badSum = false, shortBody = false;
    int drop = 0;
    std::optional<int> status, responseCode, length;
    for (const Fault& f : options_.faults) {
        if (!f.Hits(code, occurrences_[code], transmission_)) {
            continue;
        }
        switch (f.action) {
        case Action::Silent:
            silent = true;
            break;
        case Action::Vanish:
            vanish = true;
            break;
        case Action::Status:
            status = f.value;
            break;
        case Action::Repeat:
            repeat = true;
            break;
        case Action::BadChecksum:
            badSum = true;
            break;
        case Action::DropBytes:
            drop = f.value;
            break;
        case Action::BadLength:
            length = f.value;
            break;
        case Action::AnswerWithoutAck:
            noAck = true;
            break;
        case Action::AckWithoutAnswer:
            noAnswer = true;
            break;
        case Action::ResponseCode:
            responseCode = f.value;
            break;
        case Action::ShortBody:
            shortBody = true;
            break;
        }
    }
    if (vanish) {
        reply.vanish = true;
        return reply;
    }
    if (silent) {
        return reply;
    }

    // An injected error status stands for an operation that failed, so nothing is carried out.
    std::uint8_t result;
    if (status) {
        result = static_cast<std::uint8_t>(*status);
    } else if (carriedOut_) {
        result = lastStatus_; // a resend: the block is not programmed or counted again
    } else {
        result = Execute(code, std::vector<std::uint8_t>(frame.body.begin() + 1, frame.body.end()));
        carriedOut_ = true;
        lastStatus_ = result;
    }
    if (code == EraseFirmware) {
        reply.delay = options_.eraseTime;
    } else if (code == WriteFirmware) {
        reply.delay = options_.blockWriteTime;
    }
    reply.complete = code == DownloadComplete && result == 0 && !status;

    if (!noAck) {
        reply.ack = Frame::EncodeAck(frame.sequence);
        ++counters_.acksSent;
    }
    if (noAnswer) {
        return reply;
    }
    std::vector<std::uint8_t> body{OperationStatus, result};
    if (responseCode) {
        body = {static_cast<std::uint8_t>(*responseCode), 0};
    }
    if (shortBody) {
        body.resize(1);
    }
    const std::uint8_t sequence = txSequence_;
    txSequence_ = (txSequence_ + 1) & 0x0Fu;
    reply.answer = Frame::Encode(Frame::TypeData, sequence, body);
    if (repeat) {
        reply.repeat = Frame::Encode(Frame::TypeRepeat, sequence, body);
    }
    if (length) {
        reply.answer[0] = static_cast<std::uint8_t>(*length);
        reply.answer.back() = Frame::Checksum(reply.answer.data(), reply.answer.size() - 1);
    }
    if (badSum) {
        reply.answer.back() = static_cast<std::uint8_t>(reply.answer.back() + 1);
    }
    if (drop > 0) {
        const std::size_t keep = reply.answer.size() > static_cast<std::size_t>(drop)
                                     ? reply.answer.size() - static_cast<std::size_t>(drop)
                                     : 1;
        reply.answer.resize(keep);
    }
    ++counters_.answersSent;
    return reply;
}

std::uint8_t Bootloader::Execute(std::uint8_t code, const std::vector<std::uint8_t>& data) {
    switch (code) {
    case PrepareDownload:
        downloadBytes_ = 0;
        return 0;
    case EraseFirmware:
        if (data.size() != 1 || data[0] != 0) {
            return StatusErrorInCommand;
        }
        flash_.Erase();
        downloadBytes_ = 0;
        return 0;
    case WriteFirmware: {
        if (data.size() < 4) {
            return StatusErrorInCommand;
        }
        const std::uint32_t address =
            data[0] | (data[1] << 8) | (data[2] << 16) | (std::uint32_t{data[3]} << 24);
        const std::size_t count = data.size() - 4;
        const std::uint8_t status = flash_.Write(address, data.data() + 4, count);
        if (status == 0) {
            downloadBytes_ += static_cast<std::uint32_t>(count);
            counters_.bytesWritten += count;
        }
        return status;
    }
    case DownloadComplete: {
        if (data.size() != 4) {
            return StatusErrorInCommand;
        }
        const std::uint32_t told =
            data[0] | (data[1] << 8) | (data[2] << 16) | (std::uint32_t{data[3]} << 24);
        ++counters_.completes;
        counters_.lastCompleteTold = told;
        counters_.lastCompleteReceived = downloadBytes_;
        counters_.lastCompleteOk = told == downloadBytes_;
        return counters_.lastCompleteOk ? 0 : StatusInvalidByteCount;
    }
    default:
        return StatusUnknownCommand;
    }
}

} // namespace sim
