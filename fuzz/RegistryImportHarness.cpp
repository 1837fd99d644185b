// The registry text import: every input is written as a registry file and imported into a store
// of its own that holds a few keys and values beforehand.
//
// Checked for every input:
// - the import answers 1 exactly when the file starts with its header and has no broken key
//   line, as the file's reading says;
// - an import that succeeds (1, every line done) reads back what the file gave: every value the
//   file sets last reads back as the file wrote it, every value it deletes last is gone;
// - a file refused at its header leaves the store as it was; one refused at a broken key line
//   leaves it as the lines before that line alone leave it, so nothing after it is applied.
#include "fuzz/Harnesses.h"
#include "platform/registry/NameFold.h"
#include "platform/registry/RegistryService.h"
#include "platform/registry/RootKeys.h"
#include "registry/RegFileParser.h"
#include "registry/clsRegistryAccess.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

namespace reg = platform::reg;

namespace {

// Points XDG_DATA_HOME at a folder of the harness's own, with a store holding only the keys
// below, for as long as it lives; the store of the program that runs the harness (the corpus
// replay runs every harness in one process) is left alone.
class OwnStore {
public:
    OwnStore() {
        const char* data = std::getenv("XDG_DATA_HOME");
        previous_ = data != nullptr ? std::optional<std::string>(data) : std::nullopt;
        folder_ = (data != nullptr ? std::string(data)
                                   : std::filesystem::temp_directory_path().string()) +
                  "/registry-import-harness";
        reg::CloseStore();
        Empty();
        setenv("XDG_DATA_HOME", folder_.c_str(), 1);
        Seed();
    }
    ~OwnStore() {
        reg::CloseStore();
        if (previous_) {
            setenv("XDG_DATA_HOME", previous_->c_str(), 1);
        } else {
            unsetenv("XDG_DATA_HOME");
        }
    }
    OwnStore(const OwnStore&) = delete;
    OwnStore& operator=(const OwnStore&) = delete;

    // The store as it was made, again.
    void Reset() {
        reg::CloseStore();
        Empty();
        Seed();
    }

    std::string File() const { return folder_ + "/in.reg"; }

private:
    void Empty() {
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
        std::filesystem::create_directories(folder_, ignored);
    }

    // What a machine's store holds before a file is imported: a file that deletes or overwrites
    // these, or a refused one that must not touch them, has something to change.
    static void Seed() {
        clsRegistryAccess access;
        access.WriteString("HKLM\\Software\\UlvoBootloader", "CommPort", "COM3");
        access.WriteDWORD("HKLM\\Software\\UlvoBootloader", "Baud", 19200);
        access.WriteBinary("HKCU\\Software\\A\\B", "Key", "0A FF 00");
        access.WriteString("HKCU\\Software\\A", "", "default");
    }

    std::string folder_;
    std::optional<std::string> previous_;
};

std::string Hex(const std::string& bytes) {
    std::string text;
    char pair[4];
    for (const unsigned char c : bytes) {
        std::snprintf(pair, sizeof pair, "%02X", c);
        text += pair;
    }
    return text;
}

void Dump(reg::KeyHandle key, const std::string& path, std::string& out) {
    out += "[" + path + "]\n";
    std::vector<char> name(reg::MaxValueNameLength + 1);
    for (std::uint32_t i = 0;; ++i) {
        auto nameLength = static_cast<std::uint32_t>(name.size());
        std::uint32_t type = 0;
        std::uint32_t dataLength = 0;
        std::int32_t result = reg::RegEnumValueA(key, i, name.data(), &nameLength, nullptr, &type,
                                                 nullptr, &dataLength);
        if (result == reg::NoMoreItems) {
            break;
        }
        std::string data(dataLength, '\0');
        nameLength = static_cast<std::uint32_t>(name.size());
        if (result == reg::Success) {
            result = reg::RegEnumValueA(key, i, name.data(), &nameLength, nullptr, &type,
                                        reinterpret_cast<std::uint8_t*>(data.data()), &dataLength);
        }
        if (result != reg::Success) {
            out += "value " + std::to_string(i) + " unreadable: " + std::to_string(result) + "\n";
            break;
        }
        out += std::string(name.data(), nameLength) + "=" + std::to_string(type) + ":" +
               Hex(data.substr(0, dataLength)) + "\n";
    }
    for (std::uint32_t i = 0;; ++i) {
        auto nameLength = static_cast<std::uint32_t>(name.size());
        const std::int32_t result = reg::RegEnumKeyExA(key, i, name.data(), &nameLength, nullptr,
                                                       nullptr, nullptr, nullptr);
        if (result == reg::NoMoreItems) {
            break;
        }
        if (result != reg::Success) {
            out += "subkey " + std::to_string(i) + " unreadable: " + std::to_string(result) + "\n";
            break;
        }
        const std::string child(name.data(), nameLength);
        reg::KeyHandle opened = 0;
        if (reg::RegOpenKeyExA(key, child.c_str(), 0, reg::KEY_READ, &opened) != reg::Success) {
            out += "subkey " + child + " does not open\n";
            continue;
        }
        Dump(opened, path + "\\" + child, out);
        reg::RegCloseKey(opened);
    }
}

// Every key and value of the store, in the store's own order.
std::string Snapshot() {
    std::string out;
    for (const reg::RootKey& root : reg::RootKeys) {
        Dump(root.handle, root.longName, out);
    }
    return out;
}

bool Import(const std::string& file, const std::string& text, clsRegistryAccess& access) {
    if (FILE* f = std::fopen(file.c_str(), "wb")) {
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
    }
    return access.ImportFromReg(file) != 0;
}

// A value's name as the store sees it: the registry's calls take names as C strings, "@" is the
// unnamed value for a text, and letters compare without case.
std::string Slot(const RegFileOperation& op) {
    std::string name = op.name.substr(0, op.name.find('\0'));
    return name == "@" ? std::string() : reg::FoldName(name);
}

bool IsValueChange(const RegFileOperation& op) {
    using Kind = RegFileOperation::Kind;
    return op.kind == Kind::SetText || op.kind == Kind::SetBytes || op.kind == Kind::SetNumber ||
           op.kind == Kind::DeleteValue;
}

// Whether nothing after operation i can change what it left: no key deleted after it, and no
// value of the same name changed after it, under whatever key (the paths are not compared, so
// two spellings of one key never hide an overwrite).
bool LastWord(const std::vector<RegFileOperation>& ops, std::size_t i) {
    for (std::size_t later = i + 1; later < ops.size(); ++later) {
        if (ops[later].kind == RegFileOperation::Kind::DeleteKey) {
            return false;
        }
        if (IsValueChange(ops[later]) && Slot(ops[later]) == Slot(ops[i])) {
            return false;
        }
    }
    return true;
}

// A text as the store gives it back: the store ends a text with a null unless its bytes already
// end in one, and reading takes that one null off again, so any further nulls at its end stay.
std::string AsReadBack(std::string text) {
    if (!text.empty() && text.back() == '\0') {
        text.pop_back();
    }
    return text;
}

std::string ReadsBack(const std::vector<RegFileOperation>& ops, clsRegistryAccess& access) {
    using Kind = RegFileOperation::Kind;
    for (std::size_t i = 0; i < ops.size(); ++i) {
        const RegFileOperation& op = ops[i];
        if (!IsValueChange(op) || !LastWord(ops, i)) {
            continue;
        }
        const std::string where =
            "line " + std::to_string(op.line) + " (" + op.keyPath + ", " + op.name + "): ";
        switch (op.kind) {
        case Kind::SetText: {
            const std::string name = op.name == "@" ? std::string() : op.name;
            const std::string read = access.ReadString(op.keyPath, name);
            if (read != AsReadBack(op.data)) {
                return where + "the text reads back as \"" + read + "\", the file gave \"" +
                       op.data + "\"";
            }
            break;
        }
        case Kind::SetNumber: {
            const std::int32_t read = access.ReadDWORD(op.keyPath, op.name, -1);
            if (read != static_cast<std::int32_t>(op.number) ||
                access.LastResult() != reg::Success) {
                return where + "the number reads back as " + std::to_string(read) + " (result " +
                       std::to_string(access.LastResult()) + "), the file gave " +
                       std::to_string(op.number);
            }
            break;
        }
        case Kind::SetBytes: {
            std::string given = op.data;
            std::string read = access.ReadBinary(op.keyPath, op.name, "missing");
            if (access.LastResult() != reg::Success ||
                access.StrToBin(read) != access.StrToBin(given)) {
                return where + "the bytes read back as \"" + read + "\", the file gave \"" +
                       op.data + "\"";
            }
            break;
        }
        default:
            if (access.ValueExists(op.keyPath, op.name)) {
                return where + "a value the file deletes is still there";
            }
            break;
        }
    }
    return {};
}

} // namespace

std::string CheckRegistryImport(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const RegFileContent content = ParseRegFile(text);
    std::optional<std::size_t> brokenLine;
    for (const RegFileOperation& op : content.operations) {
        if (op.kind == RegFileOperation::Kind::BrokenKey) {
            brokenLine = op.line;
            break;
        }
    }
    const bool accepted = content.header && !brokenLine;

    OwnStore store;
    const std::string before = Snapshot();
    clsRegistryAccess access;
    const bool imported = Import(store.File(), text, access);
    if (imported != accepted) {
        return std::string("the import answered ") + (imported ? "1" : "0") + " for a file " +
               (accepted ? "it should import" : "it should refuse");
    }
    if (!content.header) {
        return Snapshot() == before ? std::string() : "a file without its header changed the store";
    }
    if (brokenLine) {
        // The lines before the broken one, each with its line end.
        std::size_t end = 0;
        for (std::size_t line = 1; line < *brokenLine; ++line) {
            end = text.find("\r\n", end);
            end = end == std::string::npos ? text.size() : end + 2;
        }
        const std::string after = Snapshot();
        store.Reset();
        clsRegistryAccess prefix;
        Import(store.File(), text.substr(0, end), prefix);
        return Snapshot() == after ? std::string()
                                   : "lines after the broken key line at " +
                                         std::to_string(*brokenLine) + " changed the store";
    }
    if (access.LastResult() != reg::Success) {
        // A line the store refused (a bad path, a key with subkeys): what the others left is not
        // this harness's to judge.
        return {};
    }
    return ReadsBack(content.operations, access);
}
