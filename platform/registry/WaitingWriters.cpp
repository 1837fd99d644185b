#include "platform/registry/WaitingWriters.h"

#include <cerrno>
#include <fcntl.h>
#include <thread>
#include <unistd.h>

namespace platform::reg {
namespace {

// Open file description locks belong to the descriptor, not to the process, so two
// connections in one process see each other, and closing some other descriptor of the file
// never drops them.
int Lock(int fd, struct flock& lock, int command) {
    lock.l_whence = SEEK_SET;
    lock.l_start = 0;
    lock.l_len = 1;
    int rc = 0;
    while ((rc = ::fcntl(fd, command, &lock)) < 0 && errno == EINTR) {
    }
    return rc;
}

bool Set(int fd, short type) {
    struct flock lock {};
    lock.l_type = type;
    return Lock(fd, lock, F_OFD_SETLK) == 0;
}

// How often a writer that gives way looks again: well below the naps of SQLite's busy handler
// (up to 100 ms), so the look never holds up the next turn.
constexpr std::chrono::milliseconds LookAgain{1};

} // namespace

void WaitingWriters::Open(const std::string& storePath) {
    Close();
    const std::string path = storePath + "-waiting";
    fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
}

void WaitingWriters::Close() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    announced_ = false;
}

void WaitingWriters::Announce() {
    announced_ = fd_ >= 0 && Set(fd_, F_RDLCK);
}

void WaitingWriters::Withdraw() {
    if (announced_) {
        Set(fd_, F_UNLCK);
        announced_ = false;
    }
}

bool WaitingWriters::AnyWaiting() const {
    if (fd_ < 0) {
        return true;
    }
    // Asking for a write lock's conflicts takes nothing, so a writer announcing itself meanwhile
    // is never held up by the question. When the question cannot be asked, somebody may wait.
    struct flock lock {};
    lock.l_type = F_WRLCK;
    return Lock(fd_, lock, F_OFD_GETLK) != 0 || lock.l_type != F_UNLCK;
}

void WaitingWriters::WaitForWaiters(std::chrono::milliseconds ceiling,
                                    std::chrono::milliseconds unknownPause) const {
    if (fd_ < 0) {
        std::this_thread::sleep_for(unknownPause);
        return;
    }
    const auto end = std::chrono::steady_clock::now() + ceiling;
    while (AnyWaiting() && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(LookAgain);
    }
}

} // namespace platform::reg
