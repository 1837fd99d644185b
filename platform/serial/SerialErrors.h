#pragma once

#include <cstdint>

// Error numbers raised by the serial control and the COM name layer. They are part of the
// messages technicians read out over the phone, so they never change meaning once released.
namespace platform::serial_errors {
// The settings text is not "speed,parity,data,stop".
inline constexpr std::int32_t InvalidSettings = 8001;
// No device is mapped to the COM name.
inline constexpr std::int32_t NoSuchPort = 8002;
// The mapped device is missing or has no hardware.
inline constexpr std::int32_t DeviceNotPresent = 8003;
// The user may not open the device.
inline constexpr std::int32_t PermissionDenied = 8004;
// Another program holds the device.
inline constexpr std::int32_t PortInUse = 8005;
// The COM name points at something that is no terminal.
inline constexpr std::int32_t NotSerialDevice = 8006;
// The device refused the line settings.
inline constexpr std::int32_t SettingsRejected = 8007;
// Sending on a closed port.
inline constexpr std::int32_t PortNotOpen = 8008;
// Choosing another port while one is open.
inline constexpr std::int32_t PortAlreadyOpen = 8009;
// Any other failure to open the device.
inline constexpr std::int32_t OpenFailed = 8010;
// A negative threshold, an unknown input mode.
inline constexpr std::int32_t InvalidPropertyValue = 8011;
// The device refused bytes queued for sending.
inline constexpr std::int32_t WriteFailed = 8012;
// A network port's address is not tcp://HOST:PORT or rfc2217://HOST:PORT.
inline constexpr std::int32_t BadAddress = 8013;
// A network port's host name does not resolve.
inline constexpr std::int32_t HostUnknown = 8014;
// Nothing listens at a network port's address.
inline constexpr std::int32_t ConnectionRefused = 8015;
// A network port did not answer in time: the connection, or the line settings.
inline constexpr std::int32_t NoAnswer = 8016;
// A serial server closed the connection before the port was open.
inline constexpr std::int32_t ServerClosed = 8017;
} // namespace platform::serial_errors
