#pragma once

#include <cstdint>
#include <string>

namespace platform {

// How a serial line frames its characters: the "speed,parity,data bits,stop bits" of the serial
// control's settings text, as values.
struct LineSettings {
    enum class Parity { None, Even, Odd, Mark, Space };
    enum class StopBits { One, OneAndHalf, Two };

    std::int32_t bitsPerSecond = 9600;
    Parity parity = Parity::None;
    // 5 to 8.
    int dataBits = 8;
    StopBits stopBits = StopBits::One;
    // The settings as the user wrote them, for the error of a line that refuses them.
    std::string text = "9600,N,8,1";
};

} // namespace platform
