/*
 * Moves bytes through a descriptor, using poll so that a full or quiet line is waited on and not
 * spun on. WriteAll loops until everything is out and has no overall deadline. ReadFor gathers
 * bytes until it has enough, time runs out or a read yields nothing, and then returns whatever it
 * has.
 */
#include "tests/support/DescriptorIo.h"

#include <cerrno>
#include <poll.h>
#include <stdexcept>
#include <unistd.h>

namespace {

// How long one wait for room in a full buffer lasts before the write is tried again.
constexpr int FullBufferWaitMs = 100;

} // namespace

void WriteAll(int fd, const std::vector<std::uint8_t>& bytes, const std::string& what) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
        } else if (n < 0 && errno == EAGAIN) {
            // The result of poll does not matter, as the loop tries the write again either way.
            // EINTR matches no branch and is retried at once.
            pollfd p{fd, POLLOUT, 0};
            ::poll(&p, 1, FullBufferWaitMs);
        } else if (n < 0 && errno != EINTR) {
            throw std::runtime_error("write to " + what + " failed");
        }
    }
}

std::vector<std::uint8_t> ReadFor(int fd, std::chrono::milliseconds timeout, std::size_t atLeast,
                                  bool* hungUp) {
    std::vector<std::uint8_t> out;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (out.size() < atLeast) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            break;
        }
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) {
            break;
        }
        // `atLeast` is a threshold and not a cap: asked for 10 bytes, one read may bring 4096, and
        // they are all kept.
        std::uint8_t buf[4096];
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n <= 0) {
            // The hang-up is looked at only once a read yields nothing, so bytes still buffered
            // when the far end closed are returned first.
            if (hungUp != nullptr && (p.revents & POLLHUP)) {
                *hungUp = true;
            }
            break;
        }
        out.insert(out.end(), buf, buf + n);
    }
    return out;
}
