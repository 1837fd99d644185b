/*
 * Turns folder changes and stop signals into readable descriptors, so that one poll can wait for
 * both. The constructor blocks the signals and sets up both descriptors, and Close undoes this for
 * the destructor and for a failed construction alike. A stop, once read, stays set in stop_ and
 * wins over a change that arrives with it.
 */
#include "tools/ulvo-line/RecordFolderWatch.h"

#include "platform/error/RunTimeError.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/signalfd.h>
#include <unistd.h>

namespace {

sigset_t StopSet() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    return set;
}

} // namespace

RecordFolderWatch::RecordFolderWatch(const std::string& folder) {
    const sigset_t set = StopSet();
    ::sigprocmask(SIG_BLOCK, &set, nullptr);
    // The signals are blocked before this descriptor exists; one arriving in between stays pending
    // and is read from it later, where otherwise it would end the process.
    signals_ = ::signalfd(-1, &set, SFD_CLOEXEC | SFD_NONBLOCK);
    watch_ = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    if (signals_ < 0 || watch_ < 0 ||
        ::inotify_add_watch(watch_, folder.c_str(),
                            IN_MODIFY | IN_CLOSE_WRITE | IN_CREATE | IN_MOVED_TO | IN_MOVED_FROM |
                                IN_DELETE | IN_ONLYDIR) < 0) {
        // Saved first, because the calls in Close can overwrite errno.
        const int error = errno;
        Close();
        throw platform::RunTimeError(
            platform::errors::FileNotFound, "ulvo-line",
            folder + ": cannot watch the records folder: " + std::strerror(error));
    }
}

RecordFolderWatch::~RecordFolderWatch() {
    Close();
}

void RecordFolderWatch::Close() {
    if (watch_ >= 0) {
        ::close(watch_);
        watch_ = -1;
    }
    if (signals_ >= 0) {
        ::close(signals_);
        signals_ = -1;
    }
    const sigset_t set = StopSet();
    ::sigprocmask(SIG_UNBLOCK, &set, nullptr);
}

bool RecordFolderWatch::StopAsked() {
    signalfd_siginfo info{};
    while (::read(signals_, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
        stop_ = true;
    }
    return stop_;
}

RecordFolderWatch::Woken RecordFolderWatch::Wait(std::chrono::milliseconds most) {
    if (StopAsked()) {
        return Woken::Stop;
    }
    pollfd fds[2] = {{signals_, POLLIN, 0}, {watch_, POLLIN, 0}};
    const int ready = ::poll(fds, 2, most.count() < 0 ? -1 : static_cast<int>(most.count()));
    if (StopAsked()) {
        return Woken::Stop;
    }
    if (ready <= 0 || (fds[1].revents & POLLIN) == 0) {
        // Interrupted by another signal counts as the time being up: the caller looks again.
        return Woken::TimeUp;
    }
    // Only the fact of a change matters, so the events are dropped unread. The descriptor does not
    // block, and the loop ends once it is empty.
    alignas(inotify_event) char events[4096];
    while (::read(watch_, events, sizeof events) > 0) {
    }
    return Woken::Changed;
}
