#pragma once

#include <cstddef>
#include <string_view>
#include <sys/types.h>
#include <vector>

// The lines of a plain file from its end towards its start, each without its line feed, so a
// reader that wants only the newest records stops after reading the tail however long the file
// is. It reads the first `size` bytes of the open file `fd` (which it does not own) through a
// buffer of fixed size; a line longer than `maxLineBytes` comes back once, as `tooLong`, without
// its text.
class BackwardLines {
public:
    BackwardLines(int fd, off_t size, std::size_t maxLineBytes);

    struct Line {
        std::string_view text; // valid until the next call
        bool tooLong = false;
        // The file's last line when no line feed ends it.
        bool unterminated = false;
    };

    // The next line towards the start, empty lines included; false at the file's start, or
    // when the file cannot be read on (then Failed()).
    bool Next(Line& line);
    bool Failed() const { return error_ != 0; }
    int Error() const { return error_; }

private:
    // Reads the chunk before the bytes held; false at the file's start or on an error.
    bool ReadEarlier();

    int fd_;
    std::size_t maxLineBytes_;
    // The bytes of the file from offset base_ held in buffer_[0, held_); the lines after
    // base_ + held_ have been handed out.
    std::vector<char> buffer_;
    off_t base_;
    std::size_t held_ = 0;
    bool first_ = true;
    bool done_ = false;
    int error_ = 0;
};
