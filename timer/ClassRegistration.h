#pragma once

#include "platform/component/ComponentModel.h"

#include <string>

namespace pulsix {

// Entries of TimerObject in the registry store's class root, which the program's component
// service reads to find the library:
//   CLSID\{class}                     = "TimerObject"
//   CLSID\{class}\InprocServer32      = library path, ThreadingModel = "Apartment"
//   CLSID\{class}\ProgID              = "Pulsix.TimerObject"
//   Pulsix.TimerObject\CLSID          = {class}
//   Interface\{default interface}     = "ITimerObject"
//   Interface\{event interface}       = "TimerObjectEvents"
class ClassRegistration {
public:
    static platform::com::ResultCode Register(const std::string& libraryPath);
    // Entries already gone are not an error.
    static platform::com::ResultCode Unregister();
};

} // namespace pulsix
