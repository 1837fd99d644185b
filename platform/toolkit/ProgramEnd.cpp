#include "platform/toolkit/ProgramEnd.h"

#include <cstdio>
#include <unistd.h>

namespace platform {

namespace {
std::function<void()>& Handler() {
    static std::function<void()> handler;
    return handler;
}
} // namespace

void EndProgram() {
    if (Handler()) {
        Handler()();
        return;
    }
    std::fflush(nullptr);
    // No destructor and no unload step may run: the open port is closed by the system.
    ::_exit(0);
}

void SetEndProgramHandler(std::function<void()> handler) {
    Handler() = std::move(handler);
}

} // namespace platform
