#pragma once

#include "platform/component/ComponentModel.h"

#include <string>
#include <vector>

namespace platform {

// Creates component classes at run time from libraries the program does not link.
//
// A class is looked for where its library registered it (the InprocServer32 entry below
// HKCR\CLSID\{class} in the registry store), then beside the program, then in the program's
// private library folder of the installed layout (<prefix>/lib/ulvo). A library, once
// loaded, stays loaded for the life of the process: objects and code pointers from it may be
// anywhere.
class ComponentService {
public:
    struct ClassInfo {
        com::Guid clsid;
        std::string name;        // for error messages: "TimerObject"
        std::string libraryFile; // the file expected beside the program: "libPulsix.so"
    };

    // Returns the requested interface with one reference for the caller. Throws
    // platform::RunTimeError 429 naming the class and every path tried when no library can
    // create it.
    static com::IUnknown* CreateInstance(const ClassInfo& info, const com::Guid& iid);

    // Where CreateInstance will look, in order (the registered path, when there is one, the
    // program's folder, the installed private library folder). Duplicates are dropped.
    static std::vector<std::string> Candidates(const ClassInfo& info);

    // The registered library path, or empty when the class is not registered.
    static std::string RegisteredPath(const com::Guid& clsid);
};

} // namespace platform
