#include "tests/support/Unprivileged.h"

#include <cerrno>
#include <cstring>
#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// DAC_OVERRIDE and DAC_READ_SEARCH pass over a file's mode, FOWNER over its owner, and SYS_ADMIN
// opens a terminal in exclusive mode (TIOCEXCL). All lie in the first of the two 32-bit words.
constexpr std::uint32_t Overriding = (1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH) |
                                     (1u << CAP_FOWNER) | (1u << CAP_SYS_ADMIN);

using Sets = __user_cap_data_struct[_LINUX_CAPABILITY_U32S_3];

// Without libcap there is no wrapper; the raw calls act on the calling thread only.
bool Get(Sets& sets) {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    return ::syscall(SYS_capget, &header, sets) == 0;
}

bool Set(Sets& sets) {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    return ::syscall(SYS_capset, &header, sets) == 0;
}

} // namespace

Unprivileged::Unprivileged() {
    Sets sets{};
    if (!Get(sets)) {
        const int error = errno;
        // A sandbox that hides capabilities from an ordinary user leaves nothing to lower.
        if (::geteuid() != 0) {
            return;
        }
        failure_ = std::string("cannot read this thread's capabilities: ") + std::strerror(error);
        return;
    }
    const std::uint32_t held = sets[0].effective & Overriding;
    if (held == 0) {
        return;
    }
    sets[0].effective &= ~held;
    if (!Set(sets)) {
        failure_ = std::string("cannot lower this thread's capabilities (capset: ") +
                   std::strerror(errno) + "), so root would pass where an ordinary user is refused";
        return;
    }
    taken_ = held;
}

std::vector<std::string> Unprivileged::ProgramPrefix() {
    if (::geteuid() != 0) {
        return {};
    }
    return {"setpriv", "--bounding-set=-dac_override,-dac_read_search,-fowner,-sys_admin",
            "--inh-caps=-all", "--"};
}

Unprivileged::~Unprivileged() {
    if (taken_ == 0) {
        return;
    }
    Sets sets{};
    if (Get(sets)) {
        sets[0].effective |= taken_;
        Set(sets);
    }
}
