#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

// Bytes read from a records file, handed out line by line through a buffer of fixed size,
// whatever the lines' length: a line longer than `maxLineBytes` is dropped as it streams past
// and told once, when its end arrives.
class LineBuffer {
public:
    enum class Take { None, Line, TooLong };

    explicit LineBuffer(std::size_t maxLineBytes);

    // The next whole line (without its line feed), valid until the buffer is next changed.
    Take Next(std::string_view& line);
    // At the end of a file that is done: the line it ends in without a line feed, if any.
    Take Rest(std::string_view& line);
    // Room to read more into, at least a chunk.
    char* Room(std::size_t& bytes);
    void Filled(std::size_t bytes);
    void Clear();

private:
    std::size_t maxLineBytes_;
    std::vector<char> bytes_;
    std::size_t begin_ = 0;
    std::size_t end_ = 0;
    // Inside a line already known to be too long, whose bytes are dropped.
    bool dropping_ = false;
};
