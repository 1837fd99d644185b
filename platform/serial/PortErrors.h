#pragma once

#include "platform/error/RunTimeError.h"
#include "platform/serial/DeviceCheck.h"

#include <string>

// The failures of opening and using a serial port, each text written once. `source` is the COM
// name ("COM3"), `device` the device behind it, `link` the COM name's path.
namespace platform::port_errors {

RunTimeError NoSuchPort(const std::string& source, const std::string& link);
RunTimeError DeviceMissing(const std::string& source, const std::string& device);
RunTimeError NoHardware(const std::string& source, const std::string& device,
                        const std::string& link);
// Names the device's group, or says it is not meant for users (see AccessHint).
RunTimeError PermissionDenied(const std::string& source, const std::string& device);
// "COM3 (/dev/ttyACM0) is present but not accessible: <AccessHint>.", the line the port
// listing gives a device the user may not open.
std::string NotAccessibleText(const std::string& source, const std::string& device);
// Names the program holding the device when /proc shows it, with the remedy for ModemManager.
RunTimeError InUse(const std::string& source, const std::string& device);
RunTimeError NotSerialDevice(const std::string& source, const std::string& device,
                             const std::string& link);
RunTimeError SettingsRejected(const std::string& source, const std::string& device,
                              const std::string& settings, const std::string& why);
RunTimeError OpenFailed(const std::string& source, const std::string& device,
                        const std::string& why);

// Network ports: `address` is the port's address as written.
RunTimeError BadAddress(const std::string& source, const std::string& address,
                        const std::string& link);
RunTimeError HostUnknown(const std::string& source, const std::string& address,
                         const std::string& host);
RunTimeError ConnectionRefused(const std::string& source, const std::string& address);
RunTimeError ConnectNoAnswer(const std::string& source, const std::string& address, int seconds);
RunTimeError SettingsNoAnswer(const std::string& source, const std::string& address, int seconds);
// An RFC 2217 server that answered the line settings with other values, or declined to let
// them be set; `why` says which.
RunTimeError ServerRefusedSettings(const std::string& source, const std::string& address,
                                   const std::string& settings, const std::string& why);
// `said` is the server's own words before it closed ("Port already in use"), or empty.
RunTimeError ServerClosed(const std::string& source, const std::string& address,
                          const std::string& said);
// The line that tells a network port was lost.
std::string ServerLostText(const std::string& source, const std::string& address);

// The failure a device check stands for; only for checks that are not DeviceState::Terminal.
RunTimeError FromCheck(const DeviceCheck& check, const std::string& source,
                       const std::string& device, const std::string& link);

// The "in use" text alone, for a holder already looked up: "COM3 (/dev/ttyACM0) is in use by
// ModemManager (process 812): ..." or, with no holder, "... is in use by another program: ...".
std::string InUseText(const std::string& source, const std::string& device,
                      const std::string& program, long pid);

} // namespace platform::port_errors
