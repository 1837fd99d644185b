/*
 * Keeps each direction in its own buffer, which its reader empties by swapping, so no byte is
 * handed out twice.
 */
#include "fuzz/StandInPort.h"

void StandInPort::setOutput(const std::vector<std::uint8_t>& bytes) {
    sent_.insert(sent_.end(), bytes.begin(), bytes.end());
}

std::vector<std::uint8_t> StandInPort::Input() {
    std::vector<std::uint8_t> bytes;
    bytes.swap(waiting_);
    return bytes;
}

void StandInPort::Arrive(std::vector<std::uint8_t> bytes) {
    // Replaces bytes not yet taken.
    waiting_ = std::move(bytes);
    emit OnComm();
}

std::vector<std::uint8_t> StandInPort::TakeSent() {
    std::vector<std::uint8_t> bytes;
    bytes.swap(sent_);
    return bytes;
}
