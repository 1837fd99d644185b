#pragma once

// The identities and interfaces of the timer component's one class, TimerObject, as both the
// Pulsix library and the program that creates it at run time see them.

#include "platform/component/ComponentModel.h"

namespace platform::com {

inline constexpr Guid CLSID_TimerObject{
    0x80482295, 0x02EE, 0x4623, {0x8A, 0xCB, 0x9A, 0x5E, 0x76, 0x85, 0x14, 0x21}};
inline constexpr Guid IID_ITimerObject{
    0xD9C61794, 0x93E6, 0x42F8, {0xB5, 0xA9, 0xEF, 0xBC, 0x7C, 0xFF, 0xBF, 0x93}};
inline constexpr Guid DIID_TimerObjectEvents{
    0x63784A00, 0xC694, 0x4F5D, {0x93, 0xC5, 0x31, 0xFB, 0x8D, 0x3B, 0x9C, 0xC0}};

inline constexpr const char* TimerObjectProgId = "Pulsix.TimerObject";
inline constexpr const char* TimerLibraryFile = "libPulsix.so";

// The default interface. Slot order is part of the contract: Interval read, Interval write,
// Enabled read, Enabled write. Interval is in milliseconds.
struct ITimerObject : IUnknown {
    virtual ResultCode get_Interval(std::int32_t* milliseconds) = 0;
    virtual ResultCode put_Interval(std::int32_t milliseconds) = 0;
    virtual ResultCode get_Enabled(bool* enabled) = 0;
    virtual ResultCode put_Enabled(bool enabled) = 0;

protected:
    ~ITimerObject() = default;
};

// The outgoing event interface, implemented by the client's sink. Timer is member 1.
struct ITimerObjectEvents : IUnknown {
    // Raised once per tick. A failure returned here is ignored and the timer keeps running.
    virtual ResultCode Timer() = 0;

protected:
    ~ITimerObjectEvents() = default;
};

inline constexpr std::int32_t TimerEventDispatchId = 1;

} // namespace platform::com
