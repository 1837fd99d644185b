#pragma once

#include <array>
#include <cstdint>
#include <string_view>

// The numbers and texts of the wire protocol between the link and the controller's bootloader
// (docs/protocol.md), shared by the link's send and receive paths. The virtual controller in
// sim/ is written from that page on its own and never includes this.
namespace wire {

// Frame types, in the high nibble of a frame's second byte.
inline constexpr std::uint8_t DataFrame = 0xA0;
inline constexpr std::uint8_t RepeatFrame = 0xB0;
inline constexpr std::uint8_t AckFrame = 0x60;

inline constexpr std::uint8_t CodePrepareDownload = 1;
inline constexpr std::uint8_t CodeEraseFirmware = 2;
inline constexpr std::uint8_t CodeWriteFirmware = 3;
inline constexpr std::uint8_t CodeDownloadComplete = 4;
inline constexpr std::uint8_t ResponseOperationStatus = 6;

// The texts of the controller's operation status codes, indexed by the code (docs/protocol.md,
// "Status codes"). A code past the table's end is reported as unknown.
inline constexpr std::array<std::string_view, 18> ErrorText{"No Errors",
                                                            "Invalid Command",
                                                            "Invalid Block Number",
                                                            "Invalid Address",
                                                            "Onboard Flash Erase Failed",
                                                            "Onboard Reset Erase Failed",
                                                            "External Flash Erase Failed",
                                                            "Onboard Flash Programming Failed",
                                                            "External Flash Programming Failed",
                                                            "EEPROM Application Programming Failed",
                                                            "Invalid Byte Count",
                                                            "Flash Checksum Failed",
                                                            "EEPROM Data Programming Failed",
                                                            "Error in Command",
                                                            "Unknown Command",
                                                            "Invalid Checksum",
                                                            "Invalid Address Range",
                                                            "Firmware Verify Failed"};

} // namespace wire
