/*
 * Plays the controller's end of a serial line on a pseudo-terminal, with one thread doing all the
 * traffic. Bytes read from the master get an arrival time, are assembled into frames when due, and
 * are answered by the bootloader model; the replies pass through the noise and wait in a timed
 * queue until written. Other threads leave requests under the mutex and wake the loop through an
 * eventfd. The mutex guards the shared results and requests, while queues, timing and descriptors
 * belong to the running thread, so they may be touched from outside only before it starts or after
 * it is joined.
 */
#include "sim/VirtualController.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <stdlib.h>
#include <sys/eventfd.h>
#include <sys/prctl.h>
#include <termios.h>
#include <unistd.h>

namespace sim {
namespace {

constexpr int BitsPerByte = 10; // start bit, 8 data bits, stop bit
// After the final answer, how long to wait for the program's acknowledgement before closing.
constexpr std::chrono::milliseconds CompleteGrace{500};

std::runtime_error SystemError(const std::string& what) {
    return std::runtime_error(what + ": " + std::strerror(errno));
}

void MakeRaw(int fd) {
    termios tio{};
    if (::tcgetattr(fd, &tio) == 0) {
        ::cfmakeraw(&tio);
        ::tcsetattr(fd, TCSANOW, &tio);
    }
}

} // namespace

// options_ is declared first, so the later initialisers can read it after the move. The byte time
// is rounded to the nearest nanosecond: at 19200 baud, (10,000,000,000 + 9,600) / 19,200 gives
// 520,833 ns. Baud 0 is caught before the division and means no pacing.
VirtualController::VirtualController(ControllerOptions options)
    : options_(std::move(options)),
      byteTime_(options_.baud == 0
                    ? Clock::duration::zero()
                    : std::chrono::duration_cast<Clock::duration>(std::chrono::nanoseconds(
                          (BitsPerByte * 1'000'000'000LL + options_.baud / 2) / options_.baud))),
      noise_(options_.noise, options_.noiseSeed, options_.noiseLate), bootloader_(options_) {
    // Non-blocking, because ReadLine reads until nothing is left and would otherwise hang the
    // thread there.
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (master_ < 0) {
        throw SystemError("cannot open a pseudo-terminal");
    }
    char name[128];
    if (::grantpt(master_) != 0 || ::unlockpt(master_) != 0 ||
        ::ptsname_r(master_, name, sizeof name) != 0) {
        // The message is built before close, which may overwrite errno.
        const auto error = SystemError("cannot set up the pseudo-terminal");
        ::close(master_);
        throw error;
    }
    devicePath_ = name;
    // Holding the device end open ourselves keeps the line up while the program closes and
    // reopens the port between downloads; otherwise the master would report a hang-up.
    keepSlave_ = ::open(name, O_RDWR | O_NOCTTY | O_NONBLOCK);
    wake_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (keepSlave_ < 0 || wake_ < 0) {
        const auto error = SystemError("cannot open " + devicePath_);
        // Skips whichever descriptor is still -1, so it fits a set-up that got only half-way.
        CloseLine();
        if (wake_ >= 0) {
            ::close(wake_);
        }
        throw error;
    }
    // Binary protocol: no byte may be translated or swallowed by the terminal layer.
    MakeRaw(keepSlave_);
    MakeRaw(master_);
    ::fcntl(master_, F_SETFD, FD_CLOEXEC);
    ::fcntl(keepSlave_, F_SETFD, FD_CLOEXEC);

    if (!options_.comName.empty()) {
        try {
            comName_ = std::make_unique<ComNameLink>(options_.comName, devicePath_, options_.force,
                                                     options_.highestPort);
        } catch (...) {
            // A constructor that throws gets no destructor call, so the descriptors have to be
            // closed by hand here.
            CloseLine();
            ::close(wake_);
            throw;
        }
    }
    // Started last, since Run uses the descriptors and the COM name at once and does not wait for
    // the constructor.
    thread_ = std::thread([this] { Run(); });
}

VirtualController::~VirtualController() {
    // The thread polls wake_ and Stop writes to it, so it can be closed only after Stop returns.
    Stop();
    if (wake_ >= 0) {
        ::close(wake_);
    }
}

std::string VirtualController::ComPath() const {
    std::lock_guard lock(mutex_);
    // The lock matters even for this short look: a vanish on the controller thread may reset the
    // link meanwhile.
    return comName_ ? comName_->Path() : std::string();
}

std::vector<std::uint8_t> VirtualController::Flash() const {
    std::lock_guard lock(mutex_);
    return bootloader_.Flash().Bytes();
}

SimCounters VirtualController::Counters() const {
    std::lock_guard lock(mutex_);
    return bootloader_.Counters();
}

std::vector<std::uint8_t> VirtualController::ReceivedBytes() const {
    std::lock_guard lock(mutex_);
    return rxBytes_;
}

std::vector<Frame> VirtualController::ReceivedFrames() const {
    std::lock_guard lock(mutex_);
    return frames_;
}

std::vector<std::uint8_t> VirtualController::SentBytes() const {
    std::lock_guard lock(mutex_);
    return txBytes_;
}

void VirtualController::Wake() {
    const std::uint64_t one = 1;
    // An eventfd adds writes up, so several wake-ups before the next read become one. Nothing is
    // lost by that, because the requests themselves are kept in the shared fields.
    [[maybe_unused]] auto n = ::write(wake_, &one, sizeof one);
}

void VirtualController::Inject(std::vector<std::uint8_t> bytes) {
    {
        std::lock_guard lock(mutex_);
        // Stored before the wake-up, so the thread finds the request when it looks.
        injections_.push_back(std::move(bytes));
    }
    Wake();
}

void VirtualController::Vanish() {
    {
        std::lock_guard lock(mutex_);
        vanishRequested_ = true;
    }
    Wake();
}

void VirtualController::Stop() {
    {
        std::lock_guard lock(mutex_);
        stopRequested_ = true;
    }
    Wake();
    if (thread_.joinable()) {
        thread_.join();
    }
    // The thread uses the descriptors without a lock, so they are closed after the join. A later
    // call finds no thread to join and both descriptors at -1.
    CloseLine();
    std::lock_guard lock(mutex_);
    comName_.reset();
}

bool VirtualController::Finished() const {
    std::lock_guard lock(mutex_);
    return finished_;
}

bool VirtualController::WaitFinished(std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    // The predicate covers spurious wake-ups and a controller that finished before the call; on a
    // timeout the result is false.
    return finishedCv_.wait_for(lock, timeout, [this] { return finished_; });
}

void VirtualController::CloseLine() {
    if (keepSlave_ >= 0) {
        ::close(keepSlave_);
        // The -1 marks the line as closed for Run, FeedDueBytes and WriteDue, and keeps a second
        // call from closing a reused descriptor number.
        keepSlave_ = -1;
    }
    if (master_ >= 0) {
        ::close(master_);
        master_ = -1;
    }
}

void VirtualController::Run() {
    // Pacing hands each byte over at its due time; the default 50 us timer slack would make
    // every wake-up late by that much.
    ::prctl(PR_SET_TIMERSLACK, 1UL);
    while (true) {
        const Clock::time_point now = Clock::now();
        if (!TakeRequests(now)) {
            break;
        }
        // An answer that falls due goes on the line before the replies to the frames that
        // waited for it.
        while (!delayed_.empty() && delayed_.begin()->first <= now) {
            // Paced from the due time rather than from now, so a late wake-up does not push the
            // answer back further.
            Enqueue(delayed_.begin()->second, delayed_.begin()->first);
            delayed_.erase(delayed_.begin());
        }
        FeedDueBytes(now);
        if (master_ < 0) {
            break; // a vanish fault closed the line
        }
        // Checked after the due bytes are fed, so a byte that has already arrived can still
        // complete its frame.
        if (assembler_.Expire(now)) {
            std::lock_guard lock(mutex_);
            ++bootloader_.Counters().framingErrors;
        }
        WriteDue(now);
        // CompleteSettled must come before NextWake: it sets the grace end that NextWake then
        // includes in the sleep.
        if (CompleteSettled(now) || !WaitForLine(NextWake())) {
            break;
        }
    }
    std::lock_guard lock(mutex_);
    finished_ = true;
    finishedCv_.notify_all();
}

bool VirtualController::TakeRequests(Clock::time_point now) {
    std::unique_lock lock(mutex_);
    // A stop wins over a vanish and drops injections not yet taken in.
    if (stopRequested_) {
        return false;
    }
    if (vanishRequested_) {
        bootloader_.Counters().vanished = true;
        comName_.reset();
        // Descriptors are not guarded by the mutex, so other threads need not wait for the
        // closing.
        lock.unlock();
        CloseLine();
        return false;
    }
    for (const auto& bytes : injections_) {
        Enqueue(bytes, now);
    }
    injections_.clear();
    return true;
}

bool VirtualController::CompleteSettled(Clock::time_point now) {
    if (!completeAnswered_ || !txQueue_.empty() || !delayed_.empty()) {
        return false;
    }
    std::lock_guard lock(mutex_);
    // Set once, on the first pass that finds everything written; later passes keep it, so the
    // grace time cannot stretch.
    if (!graceEnd_) {
        graceEnd_ = now + CompleteGrace;
    }
    return bootloader_.Counters().acksReceived > acksAtComplete_ || now >= *graceEnd_;
}

// Takes the earliest of all pending times. A source that cannot make progress yet is left out or
// moved later, since a time already past would make the loop spin.
std::optional<VirtualController::Clock::time_point> VirtualController::NextWake() const {
    std::optional<Clock::time_point> next;
    const auto consider = [&next](Clock::time_point t) {
        if (!next || t < *next) {
            next = t;
        }
    };
    if (completeAnswered_ && txQueue_.empty() && delayed_.empty() && graceEnd_) {
        consider(*graceEnd_);
    }
    if (!rxQueue_.empty()) {
        // A byte that arrived at 10 ms while the controller is busy until 1500 ms counts as due at
        // 1500 ms.
        consider(std::max(rxQueue_.front().first, busyUntil_));
    }
    // With the terminal full, POLLOUT ends the sleep instead of the due time.
    if (!txQueue_.empty() && !txBlocked_) {
        consider(txQueue_.front().first);
    }
    if (!delayed_.empty()) {
        consider(delayed_.begin()->first);
    }
    if (const auto deadline = assembler_.Deadline()) {
        consider(*deadline);
    }
    return next;
}

bool VirtualController::WaitForLine(std::optional<Clock::time_point> until) {
    pollfd fds[2] = {{wake_, POLLIN, 0},
                     {master_, static_cast<short>(POLLIN | (txBlocked_ ? POLLOUT : 0)), 0}};
    timespec timeout{};
    // A null timeout lets ppoll sleep until a descriptor is ready.
    timespec* timeoutPtr = nullptr;
    if (until) {
        // Clamped to zero because ppoll rejects a negative timeout. The nanoseconds are then
        // split, so 1,500,000,000 becomes 1 s and 500,000,000 ns.
        const auto left = std::max(Clock::duration::zero(), *until - Clock::now());
        const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
        timeout.tv_sec = static_cast<time_t>(ns / 1'000'000'000);
        timeout.tv_nsec = static_cast<long>(ns % 1'000'000'000);
        timeoutPtr = &timeout;
    }
    if (::ppoll(fds, 2, timeoutPtr, nullptr) < 0) {
        // An interrupted wait is an ordinary wake-up: the loop goes round and works out its times
        // again.
        return errno == EINTR;
    }
    const Clock::time_point now = Clock::now();
    if (fds[0].revents & POLLIN) {
        std::uint64_t count;
        // Reading sets the eventfd back to zero; otherwise each following ppoll would return at
        // once.
        [[maybe_unused]] auto n = ::read(wake_, &count, sizeof count);
    }
    if (fds[1].revents & POLLOUT) {
        txBlocked_ = false;
    }
    if (fds[1].revents & POLLIN) {
        ReadLine(now);
    }
    return true;
}

void VirtualController::ReadLine(Clock::time_point now) {
    std::uint8_t buffer[4096];
    while (true) {
        const ssize_t n = ::read(master_, buffer, sizeof buffer);
        if (n <= 0) {
            return;
        }
        if (options_.recordTraffic) {
            std::lock_guard lock(mutex_);
            rxBytes_.insert(rxBytes_.end(), buffer, buffer + n);
        }
        // On a real line the bytes of one burst arrive one byte time apart, the first one
        // byte time after it was sent; the frame is handled only once its last byte is in.
        for (ssize_t i = 0; i < n; ++i) {
            // Three bytes read together on an idle line at 19200 baud fall due about 0.52, 1.04
            // and 1.56 ms later. A further burst queues behind them, and without pacing all are
            // due now.
            rxLineFree_ = std::max(rxLineFree_, now) + byteTime_;
            rxQueue_.emplace_back(rxLineFree_, buffer[i]);
        }
    }
}

void VirtualController::FeedDueBytes(Clock::time_point now) {
    // Tested again for every byte, because Handle may have made the controller busy or closed the
    // line.
    while (!rxQueue_.empty() && rxQueue_.front().first <= now && busyUntil_ <= now &&
           master_ >= 0) {
        const auto [arrival, byte] = rxQueue_.front();
        rxQueue_.pop_front();
        auto result = assembler_.Feed(byte, arrival);
        switch (result.event) {
        case FrameAssembler::Event::Frame:
            // A frame that waited for earlier work counts as taken when that work ended, not when
            // it arrived.
            Handle(result.frame, std::max(arrival, busyUntil_));
            break;
        case FrameAssembler::Event::BadChecksum: {
            std::lock_guard lock(mutex_);
            ++bootloader_.Counters().badChecksums;
            break;
        }
        case FrameAssembler::Event::BadLength:
        case FrameAssembler::Event::Abandoned: {
            std::lock_guard lock(mutex_);
            ++bootloader_.Counters().framingErrors;
            break;
        }
        case FrameAssembler::Event::None:
            break;
        }
    }
}

void VirtualController::Handle(const Frame& frame, Clock::time_point taken) {
    Bootloader::Reply reply;
    {
        std::lock_guard lock(mutex_);
        if (options_.recordTraffic) {
            frames_.push_back(frame);
        }
        reply = bootloader_.OnFrame(frame);
        // Noise comes after the bootloader has made its reply, so its own state moves on as if the
        // reply had gone out intact.
        if (const auto spoil =
                noise_.Apply(reply.ack, reply.answer, reply.repeat, &reply.delay)) {
            ++bootloader_.Counters().spoiled[static_cast<std::size_t>(*spoil)];
        }
        if (reply.vanish) {
            bootloader_.Counters().vanished = true;
            comName_.reset();
        }
    }
    if (reply.vanish) {
        CloseLine();
        rxQueue_.clear();
        return;
    }
    // A held line lets nothing through until it moves again, and then everything in order.
    Enqueue(reply.ack, taken + reply.hold);
    std::vector<std::uint8_t> answer = reply.answer;
    // The repeat follows its answer directly, and a delay moves both together.
    answer.insert(answer.end(), reply.repeat.begin(), reply.repeat.end());
    if (reply.delay.count() == 0) {
        Enqueue(answer, taken + reply.hold);
    } else if (!answer.empty()) {
        delayed_.emplace(taken + reply.delay, std::move(answer));
        // With a delay of 1500 ms the acknowledgement starts now, the answer 1500 ms later, and
        // FeedDueBytes leaves further bytes queued until then. An empty answer never gets here, so
        // it keeps nobody waiting.
        busyUntil_ = taken + reply.delay;
    }
    if (reply.complete && options_.stopAfterComplete) {
        std::lock_guard lock(mutex_);
        completeAnswered_ = true;
        // The count so far is the baseline: CompleteSettled takes any higher count as the
        // acknowledgement of the final answer.
        acksAtComplete_ = bootloader_.Counters().acksReceived;
    }
}

void VirtualController::Enqueue(const std::vector<std::uint8_t>& bytes, Clock::time_point start) {
    // A byte is handed to the program when its stop bit would be done on a real line.
    for (const std::uint8_t b : bytes) {
        // A busy line continues after its last queued byte, an idle one begins at `start`. The
        // times therefore never decrease, and WriteDue can stop at the first byte that is not due.
        txLineFree_ = std::max(txLineFree_, start) + byteTime_;
        txQueue_.emplace_back(txLineFree_, b);
    }
}

void VirtualController::WriteDue(Clock::time_point now) {
    if (txBlocked_ || master_ < 0) {
        return;
    }
    std::uint8_t buffer[4096];
    std::size_t count = 0;
    while (count < txQueue_.size() && count < sizeof buffer && txQueue_[count].first <= now) {
        buffer[count] = txQueue_[count].second;
        ++count;
    }
    if (count == 0) {
        return;
    }
    const ssize_t written = ::write(master_, buffer, count);
    if (written < 0) {
        // The pseudo-terminal's buffer is full (nobody reads the device end): wait until it
        // drains instead of dropping bytes.
        txBlocked_ = errno == EAGAIN || errno == EWOULDBLOCK;
        if (!txBlocked_) {
            txQueue_.clear(); // the line is gone
        }
        return;
    }
    // Only what the terminal took leaves the queue. If 6 of 10 due bytes are written, 4 stay in
    // order and the line counts as blocked until POLLOUT.
    txQueue_.erase(txQueue_.begin(), txQueue_.begin() + written);
    txBlocked_ = static_cast<std::size_t>(written) < count;
    if (options_.recordTraffic) {
        std::lock_guard lock(mutex_);
        txBytes_.insert(txBytes_.end(), buffer, buffer + written);
    }
}

} // namespace sim
