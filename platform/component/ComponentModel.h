#pragma once

// The component model shared by the program and its run-time-loaded libraries: reference
// counted objects that answer for the interfaces they implement by a 128-bit identity, created
// through a class factory that a library hands out from its exported DllGetClassObject.
//
// Rules every implementation keeps, because objects cross library boundaries:
// - No C++ exception crosses an interface call; failures come back as a ResultCode.
// - A pointer handed out through an out-parameter carries one reference that the receiver
//   releases.
// - An object lives on the thread that created it and is only called there.

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>

namespace platform::com {

using ResultCode = std::int32_t;

inline constexpr ResultCode Ok = 0;
// Success, but "no" (DllCanUnloadNow: keep me loaded).
inline constexpr ResultCode False = 1;
inline constexpr ResultCode NotImplemented = -2147467263;
inline constexpr ResultCode NoInterface = -2147467262;
inline constexpr ResultCode Pointer = -2147467261;
inline constexpr ResultCode Fail = -2147467259;
inline constexpr ResultCode OutOfMemory = -2147024882;
inline constexpr ResultCode InvalidArgument = -2147024809;
inline constexpr ResultCode NoAggregation = -2147221232;
inline constexpr ResultCode ClassNotAvailable = -2147221231;
// The sink lacks the event interface.
inline constexpr ResultCode CannotConnect = -2147220990;
// An unknown connection cookie.
inline constexpr ResultCode NoConnection = -2147220992;
inline constexpr ResultCode RegistrationFailed = -2147220473;

inline constexpr bool Succeeded(ResultCode rc) {
    return rc >= 0;
}

struct Guid {
    std::uint32_t data1;
    std::uint16_t data2;
    std::uint16_t data3;
    std::array<std::uint8_t, 8> data4;

    friend constexpr bool operator==(const Guid&, const Guid&) = default;
};

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", the form used in registration keys.
inline std::string ToString(const Guid& g) {
    char text[39];
    std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", g.data1,
                  g.data2, g.data3, g.data4[0], g.data4[1], g.data4[2], g.data4[3], g.data4[4],
                  g.data4[5], g.data4[6], g.data4[7]);
    return text;
}

// Base of every interface: identity and lifetime.
struct IUnknown {
    virtual ResultCode QueryInterface(const Guid& iid, void** object) = 0;
    virtual std::uint32_t AddRef() = 0;
    virtual std::uint32_t Release() = 0;

protected:
    ~IUnknown() = default; // objects go through Release, never delete
};

struct IClassFactory : IUnknown {
    // outer must be null: no class of ours can be aggregated.
    virtual ResultCode CreateInstance(IUnknown* outer, const Guid& iid, void** object) = 0;
    // Keeps the library loaded while locked, even with no object alive.
    virtual ResultCode LockServer(bool lock) = 0;

protected:
    ~IClassFactory() = default;
};

// How a client connects its event sink to an object that raises events. The sink must answer
// QueryInterface for the object's event interface; the object keeps a reference to it until
// Disconnect.
struct IEventConnection : IUnknown {
    virtual ResultCode Connect(IUnknown* sink, std::uint32_t* cookie) = 0;
    virtual ResultCode Disconnect(std::uint32_t cookie) = 0;

protected:
    ~IEventConnection() = default;
};

inline constexpr Guid IID_IUnknown{
    0xB215E8AF, 0x2E6D, 0x4F58, {0xA0, 0x13, 0x7A, 0x1C, 0x5E, 0x8D, 0x74, 0x15}};
inline constexpr Guid IID_IClassFactory{
    0xEC6E3D10, 0x1A7D, 0x4C3E, {0x8F, 0xE0, 0x08, 0xFE, 0xD3, 0x88, 0x04, 0x4D}};
inline constexpr Guid IID_IEventConnection{
    0x050345E0, 0x285F, 0x4B0C, {0xB3, 0x35, 0x6F, 0x1A, 0xC4, 0xEA, 0x68, 0x5B}};

// Signatures of a component library's exported entry points.
using DllGetClassObjectFn = ResultCode (*)(const Guid& clsid, const Guid& iid, void** object);
using DllCanUnloadNowFn = ResultCode (*)();
using DllRegisterServerFn = ResultCode (*)();
using DllUnregisterServerFn = ResultCode (*)();

} // namespace platform::com
