/*
 * Creates a component object from a class description by finding a shared library that provides
 * it. Candidate paths are gathered in order of preference, the registered one first, and each is
 * loaded, asked for its class factory and told to create the object. The first path that succeeds
 * ends the search. Every failure leaves a reason, and these end up together in the one exception
 * thrown when no candidate works. Loaded handles are shared by all calls through a map guarded by
 * a mutex.
 */
#include "platform/component/ComponentService.h"

#include "platform/error/RunTimeError.h"
#include "platform/registry/RegistryService.h"

#include <QCoreApplication>
#include <QDir>

#include <dlfcn.h>

#include <algorithm>
#include <map>
#include <mutex>

namespace platform {

namespace {

constexpr const char* Source = "UlvoBootLoader";

// A missing key, a value that is not a string and an empty value all come back as an empty string,
// so the caller needs only one test.
std::string ReadDefaultText(reg::KeyHandle root, const std::string& subKey) {
    reg::KeyHandle key = 0;
    if (reg::RegOpenKeyExA(root, subKey.c_str(), 0, reg::KEY_QUERY_VALUE, &key) != reg::Success) {
        return {};
    }
    std::uint32_t type = 0;
    std::uint32_t size = 0;
    std::string text;
    // With no data buffer the query reports only type and size; the second call then fills a
    // buffer of that size.
    if (reg::RegQueryValueExA(key, "", nullptr, &type, nullptr, &size) == reg::Success &&
        type == reg::REG_SZ && size > 0) {
        text.resize(size);
        if (reg::RegQueryValueExA(key, "", nullptr, &type,
                                  reinterpret_cast<std::uint8_t*>(text.data()),
                                  &size) != reg::Success) {
            text.clear();
        }
        // The size may count the terminator: five characters stored with one give 6, and the loop
        // below cuts the text back to 5. After a failed read the text is already empty, and the
        // minimum keeps it so.
        text.resize(std::min<std::size_t>(text.size(), size));
        while (!text.empty() && text.back() == '\0') {
            text.pop_back();
        }
    }
    reg::RegCloseKey(key);
    return text;
}

// Loaded libraries by path; never closed (see the class comment).
std::mutex librariesLock;
std::map<std::string, void*> libraries;

// Only successful loads are remembered, so a path that failed is tried afresh on the next request.
void* Load(const std::string& path, std::string& failure) {
    std::lock_guard<std::mutex> guard(librariesLock);
    if (const auto found = libraries.find(path); found != libraries.end()) {
        return found->second;
    }
    // Immediate binding makes an unresolved symbol fail here, with a reason, rather than at a
    // later call. Local scope keeps the libraries' symbols out of each other's lookups.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* error = dlerror();
        failure = error != nullptr ? error : "cannot be loaded";
        // The loader's text starts with the path again; the message names it once.
        if (const std::string prefix = path + ": "; failure.rfind(prefix, 0) == 0) {
            failure.erase(0, prefix.size());
        }
        return nullptr;
    }
    libraries.emplace(path, handle);
    return handle;
}

// Asks one library for the class; false with the reason when it cannot.
bool TryCreate(const std::string& path, const ComponentService::ClassInfo& info,
               const com::Guid& iid, com::IUnknown*& created, std::string& failure) {
    void* library = Load(path, failure);
    if (library == nullptr) {
        return false;
    }
    auto getClassObject =
        reinterpret_cast<com::DllGetClassObjectFn>(dlsym(library, "DllGetClassObject"));
    if (getClassObject == nullptr) {
        failure = "not a component library (no DllGetClassObject)";
        return false;
    }
    void* factoryInterface = nullptr;
    com::ResultCode rc = getClassObject(info.clsid, com::IID_IClassFactory, &factoryInterface);
    // A success code with a null pointer also counts as a refusal, since the pointer is used next.
    if (!com::Succeeded(rc) || factoryInterface == nullptr) {
        failure = "does not provide " + info.name + " (result " + std::to_string(rc) + ")";
        return false;
    }
    auto* factory = static_cast<com::IClassFactory*>(factoryInterface);
    void* object = nullptr;
    rc = factory->CreateInstance(nullptr, iid, &object);
    // Released before the result is checked, so both outcomes give the factory back; a created
    // object carries its own reference.
    factory->Release();
    if (!com::Succeeded(rc) || object == nullptr) {
        failure = "cannot create " + info.name + " (result " + std::to_string(rc) + ")";
        return false;
    }
    created = static_cast<com::IUnknown*>(object);
    return true;
}

} // namespace

std::string ComponentService::RegisteredPath(const com::Guid& clsid) {
    return ReadDefaultText(reg::HKEY_CLASSES_ROOT,
                           "CLSID\\" + com::ToString(clsid) + "\\InprocServer32");
}

std::vector<std::string> ComponentService::Candidates(const ClassInfo& info) {
    std::vector<std::string> paths;
    if (std::string registered = RegisteredPath(info.clsid); !registered.empty()) {
        paths.push_back(std::move(registered));
    }
    const QString programDir = QCoreApplication::applicationDirPath();
    const QString library = QString::fromStdString(info.libraryFile);
    // Beside the program in the build folder; in the installed layout the program sits in
    // bin/ and its library in a private folder that is not on the system's library path.
    const std::string places[] = {
        (programDir + "/" + library).toStdString(),
        QDir::cleanPath(programDir + "/" ULVO_PRIVATE_LIBRARY_DIR "/" + library).toStdString(),
    };
    for (const std::string& place : places) {
        // Paths are compared as text, so a registered path equal to a standard place is tried and
        // reported once.
        if (std::find(paths.begin(), paths.end(), place) == paths.end()) {
            paths.push_back(place);
        }
    }
    return paths;
}

// The caller receives one reference to release, on a pointer obtained for the requested interface.
com::IUnknown* ComponentService::CreateInstance(const ClassInfo& info, const com::Guid& iid) {
    std::string tried;
    for (const std::string& path : Candidates(info)) {
        com::IUnknown* created = nullptr;
        std::string failure;
        if (TryCreate(path, info, iid, created, failure)) {
            return created;
        }
        tried += "\n  " + path + ": " + failure;
    }
    throw RunTimeError(
        errors::ComponentCreation, Source,
        "Cannot create the " + info.name + " component " + com::ToString(info.clsid) +
            ". Tried:" + tried + "\nReinstall UlvoBootLoader, or put " + info.libraryFile +
            " beside the program (" + QCoreApplication::applicationDirPath().toStdString() + ").");
}

} // namespace platform
