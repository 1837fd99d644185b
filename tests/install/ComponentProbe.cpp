// component_probe: creates the timer component the way the programs do and prints the path of
// the library that supplied it. The install test copies it into an installed bin/ folder, so
// the lookup runs from the installed layout exactly as an installed program's does.
#include "platform/component/ComponentService.h"
#include "platform/component/TimerObjectInterfaces.h"
#include "platform/error/RunTimeError.h"

#include <QCoreApplication>

#include <dlfcn.h>

#include <iostream>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const platform::ComponentService::ClassInfo timerClass{
        platform::com::CLSID_TimerObject, "TimerObject", platform::com::TimerLibraryFile};
    try {
        platform::com::IUnknown* object =
            platform::ComponentService::CreateInstance(timerClass, platform::com::IID_ITimerObject);
        Dl_info info{};
        void* vtable = *reinterpret_cast<void**>(object);
        const bool found = dladdr(vtable, &info) != 0 && info.dli_fname != nullptr;
        std::cout << (found ? info.dli_fname : "(unknown library)") << '\n';
        object->Release();
        return 0;
    } catch (const platform::RunTimeError& error) {
        std::cerr << error.Description() << '\n';
        return 1;
    }
}
