#include "platform/toolkit/DescriptorRoom.h"

#include <dirent.h>
#include <sys/resource.h>

namespace platform {

long DescriptorRoom::RaiseToHard() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        rlimit raised = limit;
        raised.rlim_cur = limit.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &raised);
    }
    return Limit();
}

long DescriptorRoom::Limit() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) {
        return 0;
    }
    // Far past anything a run holds; keeps the sums below in range.
    constexpr rlim_t Plenty = 1L << 30;
    return static_cast<long>(
        limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur > Plenty ? Plenty : limit.rlim_cur);
}

long DescriptorRoom::Open() {
    DIR* dir = ::opendir("/proc/self/fd");
    if (dir == nullptr) {
        return 0;
    }
    long count = 0;
    while (const dirent* entry = ::readdir(dir)) {
        count += entry->d_name[0] != '.' ? 1 : 0;
    }
    ::closedir(dir);
    // The folder's own descriptor is counted too, and closed now.
    return count - 1;
}

long DescriptorRoom::WorkersThatFit() {
    // The last start needs its StartNeed on top of what the workers before it hold.
    const long room = Limit() - Open() - Spare - StartNeed;
    return room < 0 ? 0 : room / PerWorker + 1;
}

std::optional<std::string> DescriptorRoom::Refusal(long ports) {
    const long fit = WorkersThatFit();
    if (ports <= fit) {
        return std::nullopt;
    }
    return std::to_string(ports) + " ports do not fit in this process's " +
           std::to_string(Limit()) + " file descriptors: " + std::to_string(fit) +
           (fit == 1 ? " port fits" : " ports fit") + " (each takes " + std::to_string(PerWorker) +
           "); raise the hard limit (ulimit -Hn as root, LimitNOFILE= for a service) or run "
           "fewer ports.";
}

bool DescriptorRoom::RoomToStart() {
    return Limit() - Open() >= StartNeed;
}

} // namespace platform
