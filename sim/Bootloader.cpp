/*
 * Turns one received frame into the bytes and waits of a reply, with injected faults changing it
 * on the way. OnFrame counts the frame, settles whether it is a new command or a resend, collects
 * the faults that hit this transmission, gets a status, then builds the acknowledgement and the
 * answer. The order matters, since fault matching and the resend check read state that
 * TrackTransmission has just updated. Carrying out a command changes the flash and the running
 * byte count that download-complete checks.
 */
#include "sim/Bootloader.h"

#include "sim/OperationStatus.h"

namespace sim {

using Action = Fault::Action;

Bootloader::Bootloader(const ControllerOptions& options) : options_(options) {}

Bootloader::Reply Bootloader::OnFrame(const Frame& frame) {
    Reply reply;
    if (!CountReceived(frame)) {
        return reply;
    }
    const std::uint8_t code = frame.body[0];
    TrackTransmission(frame, code);
    const FaultHits hits = HitsFor(code);
    // Vanish and silent leave before Carry, so this transmission does not carry the command out.
    // With prepare:silent=2 the first two transmissions end here and the third runs the prepare.
    if (hits.Has(Action::Vanish)) {
        reply.vanish = true;
        return reply;
    }
    if (hits.Has(Action::Silent)) {
        return reply;
    }

    // A resend of a command carried out already is answered from memory, at once; an injected
    // delay still makes it late.
    const bool fromMemory = carriedOut_ && !hits.Has(Action::Status);
    // Carry sets carriedOut_ on a first run, so fromMemory has to be worked out before this call.
    const std::uint8_t result = Carry(frame, hits);
    if (!fromMemory && code == EraseFirmware) {
        reply.delay = options_.eraseTime;
    } else if (!fromMemory && code == WriteFirmware) {
        reply.delay = options_.blockWriteTime;
    }
    // Added to the operation's own time: erase:delay=6000 with the default eraseTime of 1500 ms
    // answers after 7500 ms.
    reply.delay += std::chrono::milliseconds(hits.Value(Action::Delay).value_or(0));
    reply.hold = std::chrono::milliseconds(hits.Value(Action::Hold).value_or(0));
    reply.complete = code == DownloadComplete && result == status::Ok && !hits.Has(Action::Status);

    if (!hits.Has(Action::AnswerWithoutAck)) {
        reply.ack = Frame::EncodeAck(frame.sequence);
        ++counters_.acksSent;
    }
    if (hits.Has(Action::AckWithoutAnswer)) {
        return reply;
    }
    AddAnswer(reply, result, hits);
    return reply;
}

bool Bootloader::CountReceived(const Frame& frame) {
    if (frame.type == Frame::TypeAck) {
        ++counters_.acksReceived;
        return false;
    }
    if (frame.type != Frame::TypeData || frame.body.empty()) {
        ++counters_.otherFrames;
        return false;
    }
    ++counters_.framesReceived;
    return true;
}

void Bootloader::TrackTransmission(const Frame& frame, std::uint8_t code) {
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
        // Counted per command code and only for new commands, so write#3 means the third new write
        // however many resends came between.
        ++occurrences_[code];
    }
}

FaultHits Bootloader::HitsFor(std::uint8_t code) const {
    FaultHits hits;
    for (const Fault& fault : options_.faults) {
        if (fault.Hits(code, occurrences_[code], transmission_)) {
            hits.Add(fault);
        }
    }
    return hits;
}

// An injected status leaves carriedOut_ alone: after write#200:status=7 hits the first
// transmission, a resend of that frame goes on to Execute.
std::uint8_t Bootloader::Carry(const Frame& frame, const FaultHits& hits) {
    // An injected error status stands for an operation that failed, so nothing is carried out.
    if (const std::optional<int> status = hits.Value(Action::Status)) {
        return static_cast<std::uint8_t>(*status);
    }
    // A resend: the block is not programmed or counted again.
    if (carriedOut_) {
        return lastStatus_;
    }
    lastStatus_ =
        Execute(frame.body[0], std::vector<std::uint8_t>(frame.body.begin() + 1, frame.body.end()));
    // Set for a failed command too, so its resend gets the same error status without a second try.
    carriedOut_ = true;
    return lastStatus_;
}

void Bootloader::AddAnswer(Reply& reply, std::uint8_t result, const FaultHits& hits) {
    std::vector<std::uint8_t> body{OperationStatus, result};
    if (const std::optional<int> responseCode = hits.Value(Action::ResponseCode)) {
        body = {static_cast<std::uint8_t>(*responseCode), 0};
    }
    if (hits.Has(Action::ShortBody)) {
        body.resize(1);
    }
    const std::uint8_t sequence = txSequence_;
    txSequence_ = (txSequence_ + 1) & 0x0Fu;
    reply.answer = Frame::Encode(Frame::TypeData, sequence, body);
    // Encoded from the intact body and not passed to Garble, so badsum, len and drop spoil the
    // answer alone.
    if (hits.Has(Action::Repeat)) {
        reply.repeat = Frame::Encode(Frame::TypeRepeat, sequence, body);
    }
    Garble(reply.answer, hits);
    ++counters_.answersSent;
}

// The order keeps the faults apart: the checksum is made right again for the false length, then
// spoiled if asked, and bytes are cut last. A normal answer is 5 bytes, so drop=2 leaves 3, and
// drop=5 or more still leaves 1.
void Bootloader::Garble(std::vector<std::uint8_t>& answer, const FaultHits& hits) {
    if (const std::optional<int> length = hits.Value(Action::BadLength)) {
        answer[0] = static_cast<std::uint8_t>(*length);
        answer.back() = Frame::Checksum(answer.data(), answer.size() - 1);
    }
    if (hits.Has(Action::BadChecksum)) {
        answer.back() = static_cast<std::uint8_t>(answer.back() + 1);
    }
    const int drop = hits.Value(Action::DropBytes).value_or(0);
    if (drop > 0) {
        const std::size_t keep = answer.size() > static_cast<std::size_t>(drop)
                                     ? answer.size() - static_cast<std::size_t>(drop)
                                     : 1;
        answer.resize(keep);
    }
}

std::uint8_t Bootloader::Execute(std::uint8_t code, const std::vector<std::uint8_t>& data) {
    switch (code) {
    case PrepareDownload:
        downloadBytes_ = 0;
        return status::Ok;
    case EraseFirmware:
        if (data.size() != 1 || data[0] != 0) {
            return status::ErrorInCommand;
        }
        flash_.Erase();
        downloadBytes_ = 0;
        return status::Ok;
    case WriteFirmware: {
        if (data.size() < 4) {
            return status::ErrorInCommand;
        }
        // Least significant byte first: 34 12 01 00 gives 0x11234. The top byte is widened before
        // its shift because a set high bit would not fit a signed int.
        const std::uint32_t address =
            data[0] | (data[1] << 8) | (data[2] << 16) | (std::uint32_t{data[3]} << 24);
        const std::size_t count = data.size() - 4;
        const std::uint8_t writeStatus = flash_.Write(address, data.data() + 4, count);
        if (writeStatus == status::Ok) {
            downloadBytes_ += static_cast<std::uint32_t>(count);
            counters_.bytesWritten += count;
        }
        return writeStatus;
    }
    case DownloadComplete: {
        if (data.size() != 4) {
            return status::ErrorInCommand;
        }
        const std::uint32_t told =
            data[0] | (data[1] << 8) | (data[2] << 16) | (std::uint32_t{data[3]} << 24);
        ++counters_.completes;
        counters_.lastCompleteTold = told;
        counters_.lastCompleteReceived = downloadBytes_;
        // Two written blocks of 128 bytes match a told count of 00 01 00 00, which is 256. A
        // refused block was not added, and the total stays until the next prepare or erase.
        counters_.lastCompleteOk = told == downloadBytes_;
        return counters_.lastCompleteOk ? status::Ok : status::InvalidByteCount;
    }
    default:
        return status::UnknownCommand;
    }
}

} // namespace sim
