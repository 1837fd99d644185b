/*
 * Words the failures of a serial port, local or networked, for the person who has to put them
 * right. Most functions pair a code from serial_errors with the port's name and a message; three
 * return the bare text, for callers that show or log it without throwing. FromCheck leads from the
 * result of a device check to the matching function, while NetworkPort calls the network ones
 * directly as connecting, setting the line or staying connected fails. Nothing is thrown here: the
 * caller throws what it gets. The texts are joined from fragments, so each function has to mind
 * the spaces and full stops between them.
 */
#include "platform/serial/PortErrors.h"

#include "platform/serial/AccessHint.h"
#include "platform/serial/DeviceHolder.h"
#include "platform/serial/NetworkAddress.h"
#include "platform/serial/RetryAdvice.h"
#include "platform/serial/SerialErrors.h"

#include <cstring>

namespace platform::port_errors {
namespace {

std::string Named(const std::string& source, const std::string& device) {
    // A network port named by its address is its own device.
    return device == source ? source : source + " (" + device + ")";
}

// The fix for a COM name that leads to the wrong device.
std::string Remap(const std::string& link) {
    // Starts with a space because it is appended to a sentence that has already ended with its
    // full stop.
    return " Point " + link + " at the adapter's device and " + RetryAdvice::LookAgain() + ".";
}

} // namespace

// Shows the link rather than a device, since the name leads to none. DeviceMissing is for a name
// that does lead to a device path with nothing there.
RunTimeError NoSuchPort(const std::string& source, const std::string& link) {
    return RunTimeError(serial_errors::NoSuchPort, source,
                        source + " does not exist: no device is mapped to it (" + link +
                            "). Plug the adapter in and " + RetryAdvice::LookAgain() + ".");
}

RunTimeError DeviceMissing(const std::string& source, const std::string& device) {
    return RunTimeError(serial_errors::DeviceNotPresent, source,
                        source + " does not exist: its device " + device +
                            " is not there. Plug the adapter in and " + RetryAdvice::LookAgain() +
                            ".");
}

RunTimeError NoHardware(const std::string& source, const std::string& device,
                        const std::string& link) {
    return RunTimeError(serial_errors::DeviceNotPresent, source,
                        source + " does not exist: " + device + " has no hardware behind it." +
                            Remap(link));
}

// The message opens with the device, not the COM name, because the permissions belong to the
// device file; the COM name still travels as the error's source. AccessHint supplies the rest of
// the sentence without its full stop.
RunTimeError PermissionDenied(const std::string& source, const std::string& device) {
    return RunTimeError(serial_errors::PermissionDenied, source,
                        device + ": permission denied: " + AccessHint(device) + ".");
}

std::string NotAccessibleText(const std::string& source, const std::string& device) {
    return Named(source, device) + " is present but not accessible: " + AccessHint(device) + ".";
}

// An empty program means the holder could not be named; pid is then ignored. With "minicom" and
// 812 the text reads "COM3 (/dev/ttyUSB0) is in use by minicom (process 812): close it and try
// again."
std::string InUseText(const std::string& source, const std::string& device,
                      const std::string& program, long pid) {
    if (program.empty()) {
        return Named(source, device) + " is in use by another program: close it and try again.";
    }
    const std::string holder = Named(source, device) + " is in use by " + program + " (process " +
                               std::to_string(pid) + ")";
    // ModemManager opens every new serial adapter to see whether it is a modem, and keeps
    // adapters it takes for one; closing it by hand does not last.
    if (program == "ModemManager") {
        return holder +
               ": keep ModemManager away from the adapter with a udev rule that sets "
               "ENV{ID_MM_DEVICE_IGNORE}=\"1\" for it, or stop the service (sudo systemctl stop "
               "ModemManager), and try again.";
    }
    return holder + ": close it and try again.";
}

RunTimeError InUse(const std::string& source, const std::string& device) {
    // Looked up while the error is being built, so the holder may have gone since the open failed.
    // Without one, the empty name selects the general wording.
    const std::optional<DeviceHolder> holder = DeviceHolder::Of(device);
    return RunTimeError(serial_errors::PortInUse, source,
                        holder ? InUseText(source, device, holder->program, holder->pid)
                               : InUseText(source, device, std::string(), 0));
}

RunTimeError NotSerialDevice(const std::string& source, const std::string& device,
                             const std::string& link) {
    return RunTimeError(serial_errors::NotSerialDevice, source,
                        source + " is mapped to " + device + ", which is not a serial device." +
                            Remap(link));
}

// Here `why` stands in the middle of the sentence, so it should come without a full stop of its
// own. The same holds for OpenFailed and ServerRefusedSettings.
RunTimeError SettingsRejected(const std::string& source, const std::string& device,
                              const std::string& settings, const std::string& why) {
    return RunTimeError(serial_errors::SettingsRejected, source,
                        Named(source, device) + " does not accept the settings \"" + settings +
                            "\": " + why + ". Choose settings the device supports.");
}

RunTimeError OpenFailed(const std::string& source, const std::string& device,
                        const std::string& why) {
    return RunTimeError(serial_errors::OpenFailed, source,
                        Named(source, device) + " cannot be opened: " + why +
                            ". Check the adapter and " + RetryAdvice::LookAgain() + ".");
}

RunTimeError BadAddress(const std::string& source, const std::string& address,
                        const std::string& link) {
    // A port named directly by its address may have no link, and empty parentheses would be left
    // behind.
    const std::string where = link.empty() ? std::string() : " (" + link + ")";
    return RunTimeError(serial_errors::BadAddress, source,
                        source + where + " names \"" + address +
                            "\", which is not a network address: " +
                            NetworkAddress::Fault(address) + ". " + NetworkAddress::Advice);
}

RunTimeError HostUnknown(const std::string& source, const std::string& address,
                         const std::string& host) {
    return RunTimeError(serial_errors::HostUnknown, source,
                        Named(source, address) + ": the host " + host +
                            " is not known. Check the name, or give the server's IP address.");
}

RunTimeError ConnectionRefused(const std::string& source, const std::string& address) {
    return RunTimeError(serial_errors::ConnectionRefused, source,
                        Named(source, address) +
                            ": the connection was refused. Check that the serial server runs "
                            "and serves this port number.");
}

// Shares the code NoAnswer with SettingsNoAnswer, so only the text tells a server that never took
// the connection from one that took it and then kept silent. NetworkPort passes its limit in whole
// seconds: 5000 ms becomes 5.
RunTimeError ConnectNoAnswer(const std::string& source, const std::string& address, int seconds) {
    return RunTimeError(serial_errors::NoAnswer, source,
                        Named(source, address) + ": no answer to connect within " +
                            std::to_string(seconds) +
                            " seconds. Check that the serial server is on and reachable, and "
                            "the address.");
}

RunTimeError SettingsNoAnswer(const std::string& source, const std::string& address, int seconds) {
    return RunTimeError(serial_errors::NoAnswer, source,
                        Named(source, address) +
                            ": the serial server did not answer the line "
                            "settings within " +
                            std::to_string(seconds) +
                            " seconds. If the port is a raw one, write tcp:// instead of "
                            "rfc2217://.");
}

// Carries the same code as SettingsRejected, so a caller that tests the code treats a refusal by
// the server like one by a local device.
RunTimeError ServerRefusedSettings(const std::string& source, const std::string& address,
                                   const std::string& settings, const std::string& why) {
    return RunTimeError(serial_errors::SettingsRejected, source,
                        Named(source, address) + ": the serial server refuses the settings \"" +
                            settings + "\": " + why +
                            ". Serve the port with RFC 2217 (ser2net: accepter "
                            "telnet(rfc2217),tcp,...), or set the line at the server and use "
                            "tcp://.");
}

// NetworkPort passes what the server wrote before closing, cut to 80 printable ASCII characters,
// so `said` can be quoted as it is. "Port already in use" gives: closed the connection at once,
// saying "Port already in use".
RunTimeError ServerClosed(const std::string& source, const std::string& address,
                          const std::string& said) {
    const std::string saying = said.empty() ? std::string() : ", saying \"" + said + "\"";
    return RunTimeError(serial_errors::ServerClosed, source,
                        Named(source, address) +
                            ": the serial server closed the connection at once" + saying +
                            ". Another client may be using the port: end that client's session "
                            "and try again.");
}

// Plain text and not an error, because the loss is noticed in a signal handler with no caller to
// catch it: NetworkPort logs the text and sends it with its Lost signal.
std::string ServerLostText(const std::string& source, const std::string& address) {
    return Named(source, address) +
           " was lost: the serial server closed the connection or the network failed. Check "
           "the server and the network, and open the port again.";
}

// For a check that did not find a usable line. `device` is whatever the name leads to, so for
// BadAddress it holds the address text.
RunTimeError FromCheck(const DeviceCheck& check, const std::string& source,
                       const std::string& device, const std::string& link) {
    // There is no default case, so a compiler that checks enum switches can point out a new state
    // that has no case here.
    switch (check.state) {
    case DeviceState::Missing:
        return DeviceMissing(source, device);
    case DeviceState::NoHardware:
        return NoHardware(source, device, link);
    case DeviceState::AccessDenied:
        return PermissionDenied(source, device);
    case DeviceState::Busy:
        return InUse(source, device);
    case DeviceState::NotTerminal:
        return NotSerialDevice(source, device, link);
    case DeviceState::BadAddress:
        return BadAddress(source, device, link);
    case DeviceState::Terminal:
    case DeviceState::OpenFailed:
        break;
    }
    // check.error is read as an errno value. The buffer of strerror may be overwritten by a later
    // call, but the text is copied into a std::string as the argument is passed.
    return OpenFailed(source, device, std::strerror(check.error));
}

} // namespace platform::port_errors
