#pragma once

#include <optional>
#include <sys/types.h>

namespace sim {

// ulvo-sim --background: the controller runs in a child process, and the program the caller
// started returns only once the controller's COM name and pseudo-terminal are in place, so a
// script can use the port on its next line without polling for it. The caller's standard output
// carries the child's process id alone: a shell's $(...) reads to the end of its pipe, so the
// child must not hold that pipe open, and its own lines go to standard error instead.
class BackgroundStart {
public:
    BackgroundStart() = default;
    ~BackgroundStart();
    BackgroundStart(const BackgroundStart&) = delete;
    BackgroundStart& operator=(const BackgroundStart&) = delete;

    // Forks. In the parent: waits until the child is ready or has ended and gives the exit status
    // the program ends with: 0 with the child's process id printed on standard output once it is
    // ready, else the child's own (its error line is on standard error already), and the child
    // is reaped then. In the child: returns nothing, its standard output now standard error.
    // Fork before any thread starts.
    std::optional<int> Fork();
    // In the child: the controller is ready; lets the parent return. Without Fork, nothing.
    void Ready();

private:
    int readyFd_ = -1;
};

} // namespace sim
