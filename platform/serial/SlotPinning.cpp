/*
 * Turns a COM name that follows an adapter into one that follows a socket, by rewriting the name's
 * symbolic link. Pin reads the link's target and rules out the cases that cannot be pinned, then
 * looks up the device's by-path name and swaps the link. PinListed numbers new devices first, then
 * runs Pin over the mapped ports in ascending order. The links on disk are the only state kept
 * between calls.
 */
#include "platform/serial/SlotPinning.h"

#include "platform/serial/ComNameRange.h"
#include "platform/serial/ComPortMap.h"
#include "platform/serial/NetworkAddress.h"
#include "platform/serial/SerialLinks.h"

#include <QFileInfo>
#include <QString>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace platform {
namespace {

// The adapter behind a device node: its by-id name where udev gave it one, else the node.
std::string AdapterOf(const std::string& device) {
    const std::string id = SerialLinks::ByIdNameOf(device);
    return id.empty() ? device : id;
}

// Makes `link` a symbolic link to `target`, replacing what is there in one rename. Returns the
// reason on failure.
std::string ReplaceLink(const std::string& link, const std::string& target) {
    // Built in the link's own folder because rename cannot cross file systems. For a link named
    // com3 and process 412 the name is .com3.pin-412.
    const std::string temporary =
        QFileInfo(QString::fromStdString(link)).absolutePath().toStdString() + "/." +
        QFileInfo(QString::fromStdString(link)).fileName().toStdString() + ".pin-" +
        std::to_string(::getpid());
    ::unlink(temporary.c_str());
    if (::symlink(target.c_str(), temporary.c_str()) != 0) {
        return "cannot create " + temporary + ": " + std::strerror(errno);
    }
    if (::rename(temporary.c_str(), link.c_str()) != 0) {
        // Saved before the unlink, which may overwrite errno.
        const int error = errno;
        ::unlink(temporary.c_str());
        return "cannot replace " + link + ": " + std::strerror(error);
    }
    return {};
}

} // namespace

SlotPin SlotPinning::Pin(int port) {
    SlotPin pin;
    pin.port = port;
    const std::optional<std::string> target = ComPortMap::TargetFor(port);
    if (!target) {
        pin.kind = SlotPinKind::NoComName;
        pin.detail = ComPortMap::LinkPath(port);
        return pin;
    }
    // Tested before the file lookup, which would find no such path and report an absent adapter.
    if (NetworkAddress::IsAddressLike(*target)) {
        pin.kind = SlotPinKind::NetworkPort;
        pin.device = *target;
        return pin;
    }
    // Empty when the target does not exist, so it doubles as the test for a missing device below.
    const QString canonical = QFileInfo(QString::fromStdString(*target)).canonicalFilePath();
    pin.device = canonical.isEmpty() ? *target : canonical.toStdString();
    // Must precede the absent-adapter test: a pinned name with an empty socket has no canonical
    // path either.
    const std::string pinnedSlot = SerialLinks::SlotNamed(*target);
    if (!pinnedSlot.empty()) {
        // The socket may be empty now; the name stays pinned to it.
        pin.kind = SlotPinKind::AlreadyPinned;
        pin.slot = pinnedSlot;
        pin.adapter = canonical.isEmpty() ? std::string() : AdapterOf(pin.device);
        return pin;
    }
    if (canonical.isEmpty()) {
        pin.kind = SlotPinKind::AdapterAbsent;
        return pin;
    }
    const std::string slot = SerialLinks::ByPathNameOf(pin.device);
    if (slot.empty()) {
        pin.kind = SlotPinKind::NoSlot;
        return pin;
    }
    // Targets the by-path link, not the device node, so a later Pin finds the slot through
    // SlotNamed and reports AlreadyPinned.
    const std::string failure =
        ReplaceLink(ComPortMap::LinkPath(port), SerialLinks::ByPathFolder() + "/" + slot);
    if (!failure.empty()) {
        pin.kind = SlotPinKind::Failed;
        pin.detail = failure;
        return pin;
    }
    pin.kind = SlotPinKind::Pinned;
    pin.slot = slot;
    pin.adapter = AdapterOf(pin.device);
    return pin;
}

std::vector<SlotPin> SlotPinning::PinListed() {
    ComPortMap::AssignNewDevices();
    std::vector<SlotPin> pins;
    for (int n = 1; n <= ComNameRange::Highest(); ++n) {
        if (ComPortMap::TargetFor(n)) {
            pins.push_back(Pin(n));
        }
    }
    return pins;
}

} // namespace platform
