#include "worker/CancelSignals.h"

#include "platform/error/RunTimeError.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

// The pipe's ends: [0] read by the event loop, [1] written by the handler.
int cancelPipe[2] = {-1, -1};

constexpr int CaughtSignals[] = {SIGTERM, SIGINT};

extern "C" void OnCancelSignal(int signalNumber) {
    const int saved = errno;
    const auto byte = static_cast<unsigned char>(signalNumber);
    // A full pipe already holds a request; losing this byte loses nothing.
    [[maybe_unused]] const ssize_t written = ::write(cancelPipe[1], &byte, 1);
    errno = saved;
}

} // namespace

void CancelSignals::Install() {
    if (cancelPipe[0] >= 0) {
        return;
    }
    if (::pipe2(cancelPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        throw platform::RunTimeError(platform::errors::InvalidArgument, "ulvo-flash",
                                     std::string("cannot set up the cancel signals: ") +
                                         std::strerror(errno));
    }
    struct sigaction action {};
    action.sa_handler = OnCancelSignal;
    sigemptyset(&action.sa_mask);
    // A signal during a system call must not make the call fail.
    action.sa_flags = SA_RESTART;
    sigset_t caught;
    sigemptyset(&caught);
    for (const int signalNumber : CaughtSignals) {
        ::sigaction(signalNumber, &action, nullptr);
        sigaddset(&caught, signalNumber);
    }
    // A signal held back by the parent until now arrives here, into the pipe.
    ::sigprocmask(SIG_UNBLOCK, &caught, nullptr);
}

CancelSignals::CancelSignals(QObject* parent) : QObject(parent) {
    Install();
    notifier_ = std::make_unique<QSocketNotifier>(cancelPipe[0], QSocketNotifier::Read);
    connect(notifier_.get(), &QSocketNotifier::activated, this, &CancelSignals::OnReadable);
}

CancelSignals::~CancelSignals() {
    for (const int signalNumber : CaughtSignals) {
        ::signal(signalNumber, SIG_DFL);
    }
    notifier_.reset();
    ::close(cancelPipe[0]);
    ::close(cancelPipe[1]);
    cancelPipe[0] = cancelPipe[1] = -1;
}

void CancelSignals::OnReadable() {
    unsigned char bytes[16];
    for (;;) {
        const ssize_t n = ::read(cancelPipe[0], bytes, sizeof bytes);
        if (n <= 0) {
            return;
        }
        for (ssize_t i = 0; i < n; ++i) {
            ++count_;
            emit Requested(bytes[i]);
        }
    }
}
