/*
 * Opens a serial device as a raw terminal and moves bytes over it, with poll() supplying the waits
 * that the non-blocking descriptor does not. The two free functions build byte sequences that can
 * be passed to Write. To reopen the line, call Close before Open, because Open overwrites fd_
 * without closing what it held.
 */
#pragma once

#include <chrono>
#include <cstdint>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <string>
#include <termios.h>
#include <unistd.h>
#include <vector>

// The program's end of the controller's line, opened as the program opens it: the device
// path, raw mode, non-blocking.
class ProgramEnd {
public:
    explicit ProgramEnd(const std::string& device) { Open(device); }
    ~ProgramEnd() { Close(); }
    ProgramEnd(const ProgramEnd&) = delete;
    ProgramEnd& operator=(const ProgramEnd&) = delete;

    void Open(const std::string& device) {
        // O_NOCTTY keeps the device from becoming the process's controlling terminal.
        fd_ = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (fd_ < 0) {
            throw std::runtime_error("cannot open " + device);
        }
        termios tio{};
        ::tcgetattr(fd_, &tio);
        ::cfmakeraw(&tio);
        ::tcsetattr(fd_, TCSANOW, &tio);
    }
    void Close() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
        // Makes a repeated Close harmless: after an explicit one, the destructor cannot close a
        // descriptor number that has since been reused.
        fd_ = -1;
    }

    void Write(const std::vector<std::uint8_t>& bytes) const {
        std::size_t done = 0;
        while (done < bytes.size()) {
            // A non-blocking write may take only part of the data, so each pass continues from
            // `done`.
            const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
            if (n > 0) {
                done += static_cast<std::size_t>(n);
            } else {
                pollfd p{fd_, POLLOUT, 0};
                ::poll(&p, 1, 100);
            }
        }
    }

    // What arrives within `timeout`; returns early once `atLeast` bytes are in. `hungUp` is
    // set when the far end has closed the line.
    std::vector<std::uint8_t> Read(std::chrono::milliseconds timeout,
                                   std::size_t atLeast = SIZE_MAX, bool* hungUp = nullptr) const {
        std::vector<std::uint8_t> out;
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        // The default SIZE_MAX is never reached, so such a read ends on the timeout or a failed
        // read. More than `atLeast` bytes may come back, since one read takes up to 1024.
        while (out.size() < atLeast) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) {
                break;
            }
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) {
                break;
            }
            std::uint8_t buf[1024];
            const ssize_t n = ::read(fd_, buf, sizeof buf);
            if (n <= 0) {
                // Checked only once a read yields nothing, so bytes sent before the hang-up are
                // still collected. The flag is never cleared here; the caller initialises it.
                if (hungUp != nullptr && (p.revents & POLLHUP)) {
                    *hungUp = true;
                }
                break;
            }
            out.insert(out.end(), buf, buf + n);
        }
        return out;
    }

private:
    int fd_ = -1;
};

// Builds frames the way the program's link does, independently of the controller's code.
inline std::vector<std::uint8_t> LinkFrame(std::uint8_t typeSeq, std::vector<std::uint8_t> body) {
    std::vector<std::uint8_t> f;
    f.reserve(body.size() + 3);
    // The length counts itself, the type byte and the checksum, so a body may hold at most 252
    // bytes.
    f.push_back(static_cast<std::uint8_t>(body.size() + 3));
    f.push_back(typeSeq);
    for (auto b : body) {
        f.push_back(b);
    }
    unsigned sum = 0;
    for (auto b : f) {
        sum += b;
    }
    // Keeps the sum's low byte: type 0xA0 with body {1} gives 04 A0 01 and checksum A5.
    f.push_back(static_cast<std::uint8_t>(sum));
    return f;
}

inline std::vector<std::uint8_t> Concat(std::vector<std::uint8_t> a,
                                        const std::vector<std::uint8_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
