// The Pulsix library as the program meets it: created by class identity through the component
// service (registration first, then beside the program), loaded with dlopen, never linked.
#include "platform/component/ComponentService.h"
#include "platform/component/TimerObjectInterfaces.h"
#include "platform/component/TimerObjectRef.h"
#include "platform/error/RunTimeError.h"
#include "platform/registry/RegistryService.h"
#include "tests/support/PumpUntil.h"
#include "tests/timer/ElfSymbols.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <algorithm>
#include <stdexcept>

using namespace platform;
using namespace std::chrono_literals;

namespace {

std::string BinDir() {
    return QCoreApplication::applicationDirPath().toStdString();
}
std::string LibraryBesideUs() {
    return BinDir() + "/libPulsix.so";
}

// The class as the program would ask for it. The missing-library tests use the same identity with
// another file name, so that only the lookup of the file differs.
const ComponentService::ClassInfo TimerClass{com::CLSID_TimerObject, "TimerObject",
                                             com::TimerLibraryFile};

// The handle is never closed, so the library stays mapped and the entry points taken from it
// remain valid until the process ends. RTLD_NOW makes unresolved functions fail here, with
// dlerror's text, and not at a later call.
void* OpenLibrary(const std::string& path) {
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        throw std::runtime_error(dlerror());
    }
    return handle;
}

// dlsym gives null for a name the library does not export, and the callers call the result
// unchecked. The caller must also choose the Fn that matches the name.
template <typename Fn> Fn Entry(void* library, const char* name) {
    return reinterpret_cast<Fn>(dlsym(library, name));
}

// The path of the shared object whose code implements an interface pointer.
std::string ImplementingLibrary(void* interface) {
    Dl_info info{};
    // The first word of the object points to its table of virtual functions, which lies in the
    // library that implements the class. dladdr turns that address into the file name the loader
    // knows; an address it cannot place gives an empty string.
    void* vtable = *static_cast<void**>(interface);
    return dladdr(vtable, &info) != 0 && info.dli_fname != nullptr ? info.dli_fname : "";
}

// Each test starts with nothing registered for the class.
class TimerComponentTest : public ::testing::Test {
protected:
    // Unregistering also runs when nothing is registered, here and after a test that has already
    // removed the entry, so the library must answer Ok in that case as well.
    void SetUp() override { Unregister(); }
    void TearDown() override { Unregister(); }
    // Goes through the library's own entry point. The function returns void because ASSERT macros
    // need that, and a failed ASSERT leaves only this function, not its caller.
    static void Unregister() {
        auto unregister = Entry<com::DllUnregisterServerFn>(OpenLibrary(LibraryBesideUs()),
                                                            "DllUnregisterServer");
        ASSERT_EQ(unregister(), com::Ok);
    }
};

TEST_F(TimerComponentTest, LibraryExportsExactlyTheFourEntryPoints) {
    const ElfSymbols library = ElfSymbols::Read(LibraryBesideUs());
    // Compares whole sets, so an extra exported symbol fails the test just as a missing entry
    // point does.
    EXPECT_EQ(library.definedGlobals,
              (std::set<std::string>{"DllCanUnloadNow", "DllGetClassObject", "DllRegisterServer",
                                     "DllUnregisterServer"}));
}

TEST_F(TimerComponentTest, ProgramsDoNotLinkTheLibrary) {
    std::vector<std::string> programs = {QCoreApplication::applicationFilePath().toStdString()};
    // The boot loader is checked only if it has been built beside the test; the test program
    // itself is always checked.
    if (QFile::exists(QString::fromStdString(BinDir() + "/UlvoBootLoader"))) {
        programs.push_back(BinDir() + "/UlvoBootLoader");
    }
    for (const std::string& program : programs) {
        const ElfSymbols elf = ElfSymbols::Read(program);
        // A program with no needed libraries at all would pass the next check without proving
        // anything, so this first shows that the list was really read.
        EXPECT_FALSE(elf.needed.empty()) << program;
        EXPECT_EQ(std::count(elf.needed.begin(), elf.needed.end(), "libPulsix.so"), 0) << program;
    }
}

TEST_F(TimerComponentTest, CreatedObjectStartsStoppedAndTicksWhenEnabled) {
    int ticks = 0;
    auto timer = TimerObjectRef::Create([&] { ++ticks; });
    EXPECT_EQ(timer->Interval(), 1);
    EXPECT_FALSE(timer->Enabled());
    timer->setInterval(10);
    timer->setEnabled(true);
    EXPECT_EQ(timer->Interval(), 10);
    EXPECT_TRUE(timer->Enabled());
    EXPECT_TRUE(PumpUntil([&] { return ticks >= 3; }));
    timer->setEnabled(false);
    // Read after the timer is disabled, so that ticks which came between the wait and the stop are
    // not held against it.
    const int stoppedAt = ticks;
    // The next tick of the 10 ms timer would have been due long before this.
    ASSERT_TRUE(PumpPastTimersDueWithin(60ms));
    EXPECT_EQ(ticks, stoppedAt);
}

// The handler counts before it throws, so reaching three ticks shows that neither the first nor
// the second error stopped the timer.
TEST_F(TimerComponentTest, HandlerErrorsStayOnOurSideAndTheTimerGoesOn) {
    int ticks = 0;
    auto timer = TimerObjectRef::Create([&] {
        ++ticks;
        throw RunTimeError(11, "handler", "Division by zero");
    });
    timer->setInterval(10);
    timer->setEnabled(true);
    EXPECT_TRUE(PumpUntil([&] { return ticks >= 3; }));
    EXPECT_TRUE(timer->Enabled());
}

TEST_F(TimerComponentTest, HandlerMayStopItsOwnTimer) {
    // Declared before it is created because the handler captures it by reference and must find the
    // finished object when the first tick arrives.
    std::unique_ptr<TimerObjectRef> timer;
    int ticks = 0;
    timer = TimerObjectRef::Create([&] {
        ++ticks;
        timer->setEnabled(false);
    });
    timer->setInterval(10);
    timer->setEnabled(true);
    ASSERT_TRUE(PumpUntil([&] { return ticks >= 1; }));
    // The next tick of the 10 ms timer would have been due long before this.
    ASSERT_TRUE(PumpPastTimersDueWithin(60ms));
    EXPECT_EQ(ticks, 1);
    EXPECT_FALSE(timer->Enabled());
}

TEST_F(TimerComponentTest, ReleasingARunningObjectStopsItAndLetsTheLibraryUnload) {
    auto canUnload =
        Entry<com::DllCanUnloadNowFn>(OpenLibrary(LibraryBesideUs()), "DllCanUnloadNow");
    int ticks = 0;
    auto timer = TimerObjectRef::Create([&] { ++ticks; });
    // The live object alone must keep the library from agreeing to unload, even before its timer
    // is enabled.
    EXPECT_EQ(canUnload(), com::False);
    timer->setInterval(10);
    timer->setEnabled(true);
    ASSERT_TRUE(PumpUntil([&] { return ticks >= 1; }));
    // Released while still enabled: the release itself has to end the ticking, since nothing calls
    // setEnabled(false) first.
    timer.reset();
    const int releasedAt = ticks;
    // The next tick of the 10 ms timer would have been due long before this.
    ASSERT_TRUE(PumpPastTimersDueWithin(60ms));
    EXPECT_EQ(ticks, releasedAt);
    EXPECT_EQ(canUnload(), com::Ok);
}

TEST_F(TimerComponentTest, TwoObjectsTickIndependently) {
    int fast = 0, slow = 0;
    auto a = TimerObjectRef::Create([&] { ++fast; });
    auto b = TimerObjectRef::Create([&] { ++slow; });
    a->setInterval(10);
    // At 100000 ms the second timer is not due for 100 seconds, so a tick on it would mean it had
    // picked up the other one's 10 ms interval.
    b->setInterval(100000);
    a->setEnabled(true);
    b->setEnabled(true);
    ASSERT_TRUE(PumpUntil([&] { return fast >= 5; }));
    EXPECT_EQ(slow, 0);
}

TEST_F(TimerComponentTest, RegistrationNamesTheLibraryAndIsRemovedAgain) {
    auto registerServer =
        Entry<com::DllRegisterServerFn>(OpenLibrary(LibraryBesideUs()), "DllRegisterServer");
    ASSERT_EQ(registerServer(), com::Ok);
    char resolved[PATH_MAX];
    // The registered path is compared in resolved form, so a build folder reached through a
    // symlink does not fail the test.
    ASSERT_NE(realpath(LibraryBesideUs().c_str(), resolved), nullptr);
    EXPECT_EQ(ComponentService::RegisteredPath(com::CLSID_TimerObject), resolved);
    Unregister();
    EXPECT_EQ(ComponentService::RegisteredPath(com::CLSID_TimerObject), "");
}

TEST_F(TimerComponentTest, RegisteredLibraryIsPreferredToTheOneBesideTheProgram) {
    QTemporaryDir installed;
    const QString copy = installed.filePath("libPulsix.so");
    // A real copy and not a link: the loader recognises a file it has already mapped, even under
    // another path, and would reuse the library beside the program.
    ASSERT_TRUE(QFile::copy(QString::fromStdString(LibraryBesideUs()), copy));
    auto registerCopy =
        Entry<com::DllRegisterServerFn>(OpenLibrary(copy.toStdString()), "DllRegisterServer");
    ASSERT_EQ(registerCopy(), com::Ok);

    com::IUnknown* object = ComponentService::CreateInstance(TimerClass, com::IID_ITimerObject);
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(ImplementingLibrary(object), copy.toStdString());
    // Gives back the reference obtained above, before the temporary folder and the copy in it are
    // deleted.
    object->Release();
}

// Registers the timer class with its library at `path`, as DllRegisterServer writes it.
void RegisterClassAt(const std::string& path) {
    const std::string key = "CLSID\\" + com::ToString(com::CLSID_TimerObject) + "\\InprocServer32";
    reg::KeyHandle handle = 0;
    ASSERT_EQ(reg::RegCreateKeyA(reg::HKEY_CLASSES_ROOT, key.c_str(), &handle), reg::Success);
    // The empty value name addresses the key's default value. The size is one more than the path's
    // length, to include the closing zero byte.
    ASSERT_EQ(reg::RegSetValueExA(handle, "", 0, reg::REG_SZ,
                                  reinterpret_cast<const std::uint8_t*>(path.c_str()),
                                  path.size() + 1),
              reg::Success);
    reg::RegCloseKey(handle);
}

// Classes that cannot be created: the error names the class, every path tried and the fix.
struct MissingCase {
    const char* name;
    const char* registered; // "" = not registered; "garbage" = a file that is no library
};

// Derives from the fixture above so that each case also starts and ends unregistered; otherwise
// one case's path would show up in the next one's error.
class MissingLibraryTest : public TimerComponentTest,
                           public ::testing::WithParamInterface<MissingCase> {};

TEST_P(MissingLibraryTest, ErrorNamesEveryPathTriedAndWhatToDo) {
    QTemporaryDir dir;
    std::string registeredPath;
    // Three states come out of this: a file that exists but cannot be loaded, a path in the fresh
    // folder where no file exists, or an empty path for no registration.
    if (std::string(GetParam().registered) == "garbage") {
        registeredPath = dir.filePath("libPulsix.so").toStdString();
        QFile garbage(QString::fromStdString(registeredPath));
        ASSERT_TRUE(garbage.open(QIODevice::WriteOnly));
        garbage.write("this is not a shared library");
    } else if (*GetParam().registered != '\0') {
        registeredPath = dir.filePath(GetParam().registered).toStdString();
    }
    if (!registeredPath.empty()) {
        // A failed ASSERT inside the helper would only return from the helper; this wrapper ends
        // the test as well.
        ASSERT_NO_FATAL_FAILURE(RegisterClassAt(registeredPath));
    }
    // A library file name that is not beside the program stands for a deleted libPulsix.so.
    const ComponentService::ClassInfo absent{com::CLSID_TimerObject, "TimerObject",
                                             "libPulsixGone.so"};
    try {
        ComponentService::CreateInstance(absent, com::IID_ITimerObject);
        FAIL() << "created a class whose library is missing";
    } catch (const RunTimeError& error) {
        EXPECT_EQ(error.Number(), 429);
        const std::string text = error.Description();
        EXPECT_NE(text.find("TimerObject"), std::string::npos) << text;
        EXPECT_NE(text.find(BinDir() + "/libPulsixGone.so"), std::string::npos) << text;
        // The installed layout's private folder, tried after the program's own folder.
        const std::string privateFolder =
            QDir::cleanPath(QString::fromStdString(BinDir()) + "/../lib/ulvo/libPulsixGone.so")
                .toStdString();
        // With the program in /opt/app/bin, the text must contain
        // /opt/app/lib/ulvo/libPulsixGone.so, with the ".." already folded away.
        EXPECT_NE(text.find(privateFolder), std::string::npos) << text;
        // Position in the text stands for the order of the attempts. The presence checks above
        // matter here: a path that was not found gives npos, the largest value, and would pass as
        // "later".
        EXPECT_GT(text.find(privateFolder), text.find(BinDir() + "/libPulsixGone.so")) << text;
        EXPECT_NE(text.find("beside the program"), std::string::npos) << text;
        EXPECT_NE(text.find("Reinstall"), std::string::npos) << text;
        if (!registeredPath.empty()) {
            EXPECT_NE(text.find(registeredPath), std::string::npos) << text;
            EXPECT_LT(text.find(registeredPath), text.find(BinDir() + "/libPulsixGone.so"))
                << "the registration is tried first";
        }
    }
}

// The second case names a file in a new, empty folder, so the registration is present but leads
// nowhere.
INSTANTIATE_TEST_SUITE_P(Cases, MissingLibraryTest,
                         ::testing::Values(MissingCase{"NotRegistered", ""},
                                           MissingCase{"RegisteredFileGone", "libPulsix.so"},
                                           MissingCase{"RegisteredFileNotALibrary", "garbage"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(TimerComponentTest, StaleRegistrationFallsBackToTheLibraryBesideTheProgram) {
    ASSERT_NO_FATAL_FAILURE(RegisterClassAt("/nonexistent/ulvo/libPulsix.so"));
    // Covers the wrapper that programs use; the object is dropped at once. The direct creation
    // below is needed to see which file the code came from.
    EXPECT_NO_THROW(TimerObjectRef::Create([] {}));
    com::IUnknown* object = ComponentService::CreateInstance(TimerClass, com::IID_ITimerObject);
    ASSERT_NE(object, nullptr);
    char besideUs[PATH_MAX];
    ASSERT_NE(realpath(LibraryBesideUs().c_str(), besideUs), nullptr);
    char implementing[PATH_MAX];
    ASSERT_NE(realpath(ImplementingLibrary(object).c_str(), implementing), nullptr)
        << ImplementingLibrary(object);
    // Both sides are resolved first, because the loader may report the same file under a different
    // spelling of its path.
    EXPECT_STREQ(implementing, besideUs);
    object->Release();
}

} // namespace
