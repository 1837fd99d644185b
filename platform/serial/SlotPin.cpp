/*
 * Words the result of pinning one COM name, choosing the sentence by kind and reading only the
 * fields that belong to it: slot and adapter for a pinned name, device or detail for the others.
 */
#include "platform/serial/SlotPin.h"

#include "platform/serial/SerialLinks.h"

namespace platform {
namespace {

std::string InSlot(const SlotPin& pin) {
    return pin.adapter.empty() ? std::string(" (socket empty)") : " (adapter " + pin.adapter + ")";
}

} // namespace

std::string SlotPin::Line() const {
    const std::string com = "COM" + std::to_string(port) + ": ";
    switch (kind) {
    case SlotPinKind::Pinned:
        return com + "pinned to slot " + slot + InSlot(*this);
    case SlotPinKind::AlreadyPinned:
        return com + "already pinned to slot " + slot + InSlot(*this);
    case SlotPinKind::NoComName:
        return com + "not pinned: no such COM name (" + detail + ")";
    case SlotPinKind::NetworkPort:
        return com + "not pinned: " + device + " is a network port, which has no slot";
    case SlotPinKind::AdapterAbsent:
        return com + "not pinned: its adapter " + device +
               " is not plugged in; plug it into its socket and pin again";
    case SlotPinKind::NoSlot:
        return com + "not pinned: no " + SerialLinks::ByPathFolder() + " link for " + device;
    case SlotPinKind::Failed:
        return com + "not pinned: " + detail;
    }
    // Reached only by a value outside the enumeration, since each listed kind returns above.
    return com + "not pinned";
}

} // namespace platform
