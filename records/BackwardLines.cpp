#include "records/BackwardLines.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace {

constexpr std::size_t ChunkBytes = 64 * 1024;

} // namespace

BackwardLines::BackwardLines(int fd, off_t size, std::size_t maxLineBytes)
    : fd_(fd), maxLineBytes_(maxLineBytes), base_(size) {
    buffer_.reserve(ChunkBytes + maxLineBytes_ + 1);
}

bool BackwardLines::ReadEarlier() {
    if (base_ == 0) {
        return false;
    }
    const auto take = static_cast<std::size_t>(std::min<off_t>(base_, ChunkBytes));
    // The part of a line held so far moves up behind the chunk that comes before it.
    buffer_.resize(take + held_);
    std::memmove(buffer_.data() + take, buffer_.data(), held_);
    std::size_t got = 0;
    while (got < take) {
        const ssize_t n = ::pread(fd_, buffer_.data() + got, take - got,
                                  base_ - static_cast<off_t>(take) + static_cast<off_t>(got));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            // A file cut shorter while read: what is left cannot be trusted to line up.
            error_ = n < 0 ? errno : EIO;
            return false;
        }
        got += static_cast<std::size_t>(n);
    }
    base_ -= static_cast<off_t>(take);
    held_ += take;
    return true;
}

bool BackwardLines::Next(Line& line) {
    line = Line{};
    if (done_) {
        return false;
    }
    if (first_) {
        first_ = false;
        // The file's final line feed ends the last line; nothing after it is a line.
        if (ReadEarlier() && buffer_[held_ - 1] == '\n') {
            --held_;
        } else if (Failed()) {
            done_ = true;
            return false;
        } else if (held_ == 0) {
            done_ = true;
            return false;
        } else {
            line.unterminated = true;
        }
    }
    bool tooLong = false;
    for (;;) {
        const auto* start =
            static_cast<const char*>(held_ == 0 ? nullptr : ::memrchr(buffer_.data(), '\n', held_));
        if (start != nullptr) {
            const auto from = static_cast<std::size_t>(start - buffer_.data()) + 1;
            line.tooLong = tooLong || held_ - from > maxLineBytes_;
            line.text = line.tooLong ? std::string_view()
                                     : std::string_view(buffer_.data() + from, held_ - from);
            held_ = from - 1;
            return true;
        }
        if (held_ > maxLineBytes_) {
            // Only its start is still to come: drop what is held and look for that.
            tooLong = true;
            held_ = 0;
        }
        if (!ReadEarlier()) {
            done_ = true;
            if (Failed()) {
                return false;
            }
            line.tooLong = tooLong || held_ > maxLineBytes_;
            line.text = line.tooLong ? std::string_view() : std::string_view(buffer_.data(), held_);
            return true;
        }
    }
}
