#pragma once

// Writers that wait for the store's write lock say so on a small file beside the store, so a
// long batch of writes (an import) gives way only when someone waits, instead of pausing after
// every run whether or not anyone does. A writer holds a shared lock on the file's first byte
// while it waits; a batch asks, without taking anything, whether any such lock is held. The
// file only steers who goes next: the store's own lock still decides who writes, so a writer
// that does not take part (or a file that cannot be opened) changes nothing but the pauses.

#include <chrono>
#include <string>

namespace platform::reg {

class WaitingWriters {
public:
    WaitingWriters() = default;
    WaitingWriters(const WaitingWriters&) = delete;
    WaitingWriters& operator=(const WaitingWriters&) = delete;
    ~WaitingWriters() { Close(); }

    // The file beside the store at storePath, created private to the user when missing. When it
    // cannot be opened, nobody is told of this process's waits and AnyWaiting() answers true.
    void Open(const std::string& storePath);
    void Close();

    // Around a wait for the write lock.
    void Announce();
    void Withdraw();

    // Another writer (in any process, this one's other connections included) waits now.
    bool AnyWaiting() const;
    // Returns once no writer waits any more (each has had its turn, or given up), or after
    // `ceiling`: a writer waits at most the store's busy timeout, so a wait that goes on past
    // that belongs to a process that has stopped. Without the file, pauses for `unknownPause`.
    void WaitForWaiters(std::chrono::milliseconds ceiling,
                        std::chrono::milliseconds unknownPause) const;

private:
    int fd_ = -1;
    bool announced_ = false;
};

} // namespace platform::reg
