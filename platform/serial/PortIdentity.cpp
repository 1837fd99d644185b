#include "platform/serial/PortIdentity.h"

#include "platform/serial/ComPortMap.h"
#include "platform/serial/NetworkAddress.h"

#include <sys/stat.h>

namespace platform {

QString PortIdentity::Of(int port) {
    const std::string link = ComPortMap::LinkPath(port);
    struct stat linkStat {};
    struct stat deviceStat {};
    if (::lstat(link.c_str(), &linkStat) != 0) {
        return {};
    }
    // A COM name that stands for a network port names no file: the name itself and its text
    // are all there is, and nothing is connected to just to look.
    const std::optional<std::string> target = ComPortMap::TargetFor(port);
    if (target && NetworkAddress::IsAddressLike(*target)) {
        return QString("%1:%2.%3:%4")
            .arg(linkStat.st_ino)
            .arg(linkStat.st_mtim.tv_sec)
            .arg(linkStat.st_mtim.tv_nsec)
            .arg(QString::fromStdString(*target));
    }
    if (::stat(link.c_str(), &deviceStat) != 0) {
        return {};
    }
    // The link's own inode and time change when a name is made anew (a simulator restarted,
    // perhaps on the same pseudo-terminal number); the device node's inode when an adapter is
    // plugged in again behind a stable by-id link.
    return QString("%1:%2.%3:%4:%5")
        .arg(linkStat.st_ino)
        .arg(linkStat.st_mtim.tv_sec)
        .arg(linkStat.st_mtim.tv_nsec)
        .arg(deviceStat.st_ino)
        .arg(deviceStat.st_rdev);
}

} // namespace platform
