#pragma once

#include <cstdint>

// Error numbers raised by the serial control and the COM name layer. They are part of the
// messages technicians read out over the phone, so they never change meaning once released.
namespace platform::serial_errors {
inline constexpr std::int32_t InvalidSettings =
    8001;                                        // settings text is not "speed,parity,data,stop"
inline constexpr std::int32_t NoSuchPort = 8002; // no device is mapped to the COM name
inline constexpr std::int32_t DeviceNotPresent =
    8003; // the mapped device is missing or has no hardware
inline constexpr std::int32_t PermissionDenied = 8004; // the user may not open the device
inline constexpr std::int32_t PortInUse = 8005;        // another program holds the device
inline constexpr std::int32_t NotSerialDevice =
    8006; // the COM name points at something that is no terminal
inline constexpr std::int32_t SettingsRejected = 8007; // the device refused the line settings
inline constexpr std::int32_t PortNotOpen = 8008;      // sending on a closed port
inline constexpr std::int32_t PortAlreadyOpen = 8009;  // choosing another port while one is open
inline constexpr std::int32_t OpenFailed = 8010;       // any other failure to open the device
inline constexpr std::int32_t InvalidPropertyValue =
    8011;                                         // a negative threshold, an unknown input mode
inline constexpr std::int32_t WriteFailed = 8012; // the device refused bytes queued for sending
} // namespace platform::serial_errors
