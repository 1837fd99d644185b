// The link's receiver, fed through its real receive path: a stand-in port raises the receive
// notification and hands over one read; the link's handler takes every byte in, frames it,
// checks it and acknowledges it, and the stand-in keeps what the link sends back.
//
// Input: a series of steps. 0xFF: the link sends a command frame (which resets the receiver).
// Any other byte h: the next (h & 0x7F) % 8 + 1 bytes (h below 0x80) or (h & 0x7F) + 1 bytes
// arrive as one read.
//
// Checked after every read, against the bytes received since the last send:
// - every byte is taken in;
// - the link sends nothing but acknowledgements, each well formed;
// - an acknowledgement, an answer seen, an acknowledgement seen or any report about the
//   controller's answer needs a well-formed frame that ended in this read: a length byte from 3
//   to the receive buffer's size, the frame's bytes all since the last send, and the right
//   checksum; acknowledgements only for data and repeat frames, with their sequence.
// Writing past the receive buffer is caught by the bounds-checked build (scripts/fuzz).
#include "fuzz/Harnesses.h"
#include "fuzz/StandInPort.h"
#include "link/TComm.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QObject>
#include <QStringList>
#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

namespace {

constexpr std::uint8_t SendStep = 0xFF;
constexpr std::uint8_t AckType = 0x60;
constexpr std::uint8_t DataType = 0xA0;
constexpr std::uint8_t RepeatType = 0xB0;
// Long enough that no time-out fires while an input runs.
constexpr std::chrono::milliseconds ResponsePeriod{600000};

// Lines the receiver raises about the bytes themselves, whatever they are.
const QStringList FramingLines = {"Receive Buffer Checksum Error", "Receive buffer overflow"};

struct EndedFrames {
    std::vector<std::uint8_t> answerSequences; // data and repeat frames
    bool ack = false;
};

// The well-formed frames whose last byte lies at or after `from` in the bytes since the send.
EndedFrames FramesEndingFrom(const std::vector<std::uint8_t>& stream, std::size_t from) {
    EndedFrames ended;
    for (std::size_t end = from; end < stream.size(); ++end) {
        const std::size_t longest = std::min(end + 1, TComm::RxBufferSize);
        for (std::size_t length = 3; length <= longest; ++length) {
            const std::size_t start = end + 1 - length;
            if (stream[start] != length) {
                continue;
            }
            unsigned sum = 0;
            for (std::size_t i = start; i < end; ++i) {
                sum += stream[i];
            }
            if ((sum & 0xFF) != stream[end]) {
                continue;
            }
            const std::uint8_t type = stream[start + 1] & 0xF0;
            if (type == DataType || type == RepeatType) {
                ended.answerSequences.push_back(stream[start + 1] & 0x0F);
            } else if (type == AckType) {
                ended.ack = true;
            }
        }
    }
    return ended;
}

void EnsureApplication() {
    if (QCoreApplication::instance() == nullptr) {
        static int argc = 1;
        static char name[] = "link_receiver_fuzzer";
        static char* argv[] = {name, nullptr};
        static QCoreApplication app(argc, argv);
        // The link logs every swallowed port failure; at thousands of inputs a second the
        // writing would cost more than the receiving.
        QLoggingCategory::setFilterRules(QStringLiteral("*=false"));
    }
}

} // namespace

std::string CheckLinkReceiver(const std::uint8_t* data, std::size_t size) {
    EnsureApplication();
    auto owned = std::make_unique<StandInPort>();
    StandInPort& port = *owned;
    TComm link(ResponsePeriod, std::move(owned));
    QStringList lines;
    QObject::connect(&link, &TComm::Message, [&lines](const QString& text) { lines << text; });

    std::vector<std::uint8_t> stream;
    std::uint64_t fed = 0;
    // Until the first send the receiver has no buffer and drops every byte.
    bool sent = false;
    std::size_t i = 0;
    while (i < size) {
        const std::uint8_t step = data[i++];
        if (step == SendStep) {
            if (!link.SendFrame()) {
                return "SendFrame failed on an open port";
            }
            port.TakeSent();
            stream.clear();
            sent = true;
            continue;
        }
        const std::size_t want = step < 0x80 ? step % 8 + 1 : (step & 0x7F) + 1u;
        const std::size_t n = std::min(want, size - i);
        const std::vector<std::uint8_t> read(data + i, data + i + n);
        i += n;

        const bool ackSeenBefore = link.AckSeen();
        const bool answerSeenBefore = link.AnswerSeen();
        const std::size_t from = stream.size();
        stream.insert(stream.end(), read.begin(), read.end());
        lines.clear();
        port.Arrive(read);
        fed += n;

        if (link.BytesReceived() != fed) {
            return "the link took " + std::to_string(link.BytesReceived()) + " bytes of " +
                   std::to_string(fed);
        }
        EndedFrames ended = sent ? FramesEndingFrom(stream, from) : EndedFrames{};
        const bool answerEnded = !ended.answerSequences.empty();
        const std::vector<std::uint8_t> acks = port.TakeSent();
        if (acks.size() % 3 != 0) {
            return "the link sent " + std::to_string(acks.size()) +
                   " bytes, not a whole number of acknowledgements";
        }
        for (std::size_t a = 0; a < acks.size(); a += 3) {
            const std::uint8_t sequence = acks[a + 1] & 0x0F;
            if (acks[a] != 3 || (acks[a + 1] & 0xF0) != AckType ||
                acks[a + 2] != ((3 + acks[a + 1]) & 0xFF)) {
                return "the link sent a malformed acknowledgement";
            }
            const auto match =
                std::find(ended.answerSequences.begin(), ended.answerSequences.end(), sequence);
            if (match == ended.answerSequences.end()) {
                return "acknowledgement of sequence " + std::to_string(sequence) +
                       " without a well-formed answer frame ending in this read";
            }
            ended.answerSequences.erase(match);
        }
        if (link.AckSeen() && !ackSeenBefore && !ended.ack) {
            return "acknowledgement seen without a well-formed acknowledgement frame";
        }
        if (link.AnswerSeen() && !answerSeenBefore && !answerEnded) {
            return "answer seen without a well-formed answer frame";
        }
        for (const QString& line : lines) {
            if (!FramingLines.contains(line) && !answerEnded) {
                return "\"" + line.toStdString() + "\" without a well-formed answer frame";
            }
        }
    }
    return {};
}
