/*
 * Keeps the unread bytes between begin_ and end_ in a buffer sized once. The caller asks for Room,
 * reports what it wrote with Filled, then calls Next until it gives None; Rest is for the end of
 * the file.
 */
#include "tools/ulvo-line/LineBuffer.h"

#include <cstring>

namespace {

constexpr std::size_t ChunkBytes = 256 * 1024;

} // namespace

// When Next gives None, at most maxLineBytes unread bytes remain, so Room can offer ChunkBytes + 1
// or more.
LineBuffer::LineBuffer(std::size_t maxLineBytes)
    : maxLineBytes_(maxLineBytes), bytes_(maxLineBytes + ChunkBytes + 1) {}

LineBuffer::Take LineBuffer::Next(std::string_view& line) {
    const void* found = std::memchr(bytes_.data() + begin_, '\n', end_ - begin_);
    if (found == nullptr) {
        if (!dropping_ && end_ - begin_ > maxLineBytes_) {
            dropping_ = true;
        }
        // The bytes go, but dropping_ stays set until the line feed arrives.
        if (dropping_) {
            begin_ = end_ = 0;
        }
        return Take::None;
    }
    const auto at = static_cast<std::size_t>(static_cast<const char*>(found) - bytes_.data());
    line = std::string_view(bytes_.data() + begin_, at - begin_);
    begin_ = at + 1;
    // This is only the tail of a dropped line, so its length proves nothing.
    if (dropping_) {
        dropping_ = false;
        return Take::TooLong;
    }
    return line.size() > maxLineBytes_ ? Take::TooLong : Take::Line;
}

LineBuffer::Take LineBuffer::Rest(std::string_view& line) {
    if (dropping_) {
        Clear();
        return Take::TooLong;
    }
    if (begin_ == end_) {
        return Take::None;
    }
    line = std::string_view(bytes_.data() + begin_, end_ - begin_);
    begin_ = end_;
    return line.size() > maxLineBytes_ ? Take::TooLong : Take::Line;
}

char* LineBuffer::Room(std::size_t& bytes) {
    if (begin_ > 0) {
        std::memmove(bytes_.data(), bytes_.data() + begin_, end_ - begin_);
        end_ -= begin_;
        begin_ = 0;
    }
    bytes = bytes_.size() - end_;
    return bytes_.data() + end_;
}

void LineBuffer::Filled(std::size_t bytes) {
    end_ += bytes;
}

void LineBuffer::Clear() {
    begin_ = end_ = 0;
    dropping_ = false;
}
