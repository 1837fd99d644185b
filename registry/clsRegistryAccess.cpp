#include "registry/clsRegistryAccess.h"

#include "platform/registry/RegistryService.h"
#include "platform/toolkit/EventPump.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace reg = platform::reg;

namespace {

// Key names enumerate through a buffer that holds the longest name the registry allows and its
// null, so no real name is ever cut.
constexpr std::uint32_t KeyNameBufferSize = reg::MaxKeyNameLength + 1;
constexpr std::uint32_t FirstBufferSize = 256;

constexpr const char* LineEnd = "\r\n";

struct RootName {
    const char* longName;
    const char* shortName;
};

// The order matters: it is the order in which the names are replaced inside a path.
constexpr RootName LongToShort[] = {
    {"HKEY_CURRENT_USER", "HKCU"},     {"HKEY_LOCAL_MACHINE", "HKLM"},
    {"HKEY_CLASSES_ROOT", "HKCR"},     {"HKEY_USERS", "HKUS"},
    {"HKEY_PERFORMANCE_DATA", "HKPD"}, {"HKEY_DYN_DATA", "HKDD"},
    {"HKEY_CURRENT_CONFIG", "HKCC"},
};
constexpr RootName ShortToLong[] = {
    {"HKEY_CURRENT_USER", "HKCU"},     {"HKEY_LOCAL_MACHINE", "HKLM"},
    {"HKEY_CLASSES_ROOT", "HKCR"},     {"HKEY_USERS", "HKUS"},
    {"HKEY_PERFORMANCE_DATA", "HKPD"}, {"HKEY_DYN_DATA", "HKDD"},
    {"HKEY_CURRENT_CONFIG", "HKCC"},
};

struct RootValue {
    const char* shortName;
    reg::KeyHandle value;
};
constexpr RootValue RootValues[] = {
    {"HKCU", reg::HKEY_CURRENT_USER},     {"HKLM", reg::HKEY_LOCAL_MACHINE},
    {"HKCR", reg::HKEY_CLASSES_ROOT},     {"HKUS", reg::HKEY_USERS},
    {"HKPD", reg::HKEY_PERFORMANCE_DATA}, {"HKDD", reg::HKEY_DYN_DATA},
    {"HKCC", reg::HKEY_CURRENT_CONFIG},
};

char Upper(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

std::string ToUpper(std::string s) {
    for (char& c : s) {
        c = Upper(c);
    }
    return s;
}

// Replaces every occurrence of what (in any letter case) by with, scanning on after each
// replacement so a replacement is never searched again.
void ReplaceNoCase(std::string& text, const std::string& what, const std::string& with) {
    const std::string upperWhat = ToUpper(what);
    std::size_t pos = 0;
    while (pos + what.size() <= text.size()) {
        std::string upperText = ToUpper(text.substr(pos));
        std::size_t found = upperText.find(upperWhat);
        if (found == std::string::npos) {
            return;
        }
        text.replace(pos + found, what.size(), with);
        pos += found + with.size();
    }
}

std::string TrimBlanks(const std::string& s) {
    std::size_t first = s.find_first_not_of(' ');
    if (first == std::string::npos) {
        return std::string();
    }
    std::size_t last = s.find_last_not_of(' ');
    return s.substr(first, last - first + 1);
}

std::string RemoveChar(std::string s, char c) {
    std::erase(s, c);
    return s;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    return -1;
}

bool StartsWithNoCase(const std::string& text, const std::string& prefix) {
    return text.size() >= prefix.size() && ToUpper(text.substr(0, prefix.size())) == prefix;
}

std::string Hex8(std::uint32_t value) {
    char buf[9];
    std::snprintf(buf, sizeof buf, "%08X", value);
    return buf;
}

const std::uint8_t* Bytes(const std::string& s) {
    return reinterpret_cast<const std::uint8_t*>(s.data());
}

reg::KeyHandle Handle(std::int32_t value) {
    return static_cast<reg::KeyHandle>(value);
}

bool WriteAll(int fd, const std::string& data) {
    std::size_t done = 0;
    while (done < data.size()) {
        ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Reads a value's data whatever its size: first into a buffer that fits most values, then into
// one of the size the registry reports.
std::int32_t QueryWhole(reg::KeyHandle key, const std::string& name, std::string& data) {
    data.assign(FirstBufferSize, '\0');
    std::uint32_t type = 0;
    std::uint32_t length = FirstBufferSize;
    std::int32_t rc = reg::RegQueryValueExA(key, name.c_str(), nullptr, &type,
                                            reinterpret_cast<std::uint8_t*>(data.data()), &length);
    if (rc == reg::MoreData) {
        data.assign(length, '\0');
        rc = reg::RegQueryValueExA(key, name.c_str(), nullptr, &type,
                                   reinterpret_cast<std::uint8_t*>(data.data()), &length);
    }
    data.resize(rc == reg::Success ? length : 0);
    return rc;
}

bool PathExists(const std::string& path) {
    struct stat st {};
    // lstat: a dangling link counts as existing, so the export never writes through it.
    return ::lstat(path.c_str(), &st) == 0;
}

} // namespace

clsRegistryAccess::clsRegistryAccess() {
    setCreateKeyIfDoesntExists(true);
}

bool clsRegistryAccess::CreateKeyIfDoesntExists() const {
    return bCreateKeyIfDoesntExists;
}

void clsRegistryAccess::setCreateKeyIfDoesntExists(bool offon) {
    bCreateKeyIfDoesntExists = offon;
}

std::int32_t clsRegistryAccess::ParsePath(std::string& sPath, std::string& sSubKey) {
    for (const auto& root : LongToShort) {
        ReplaceNoCase(sPath, root.longName, root.shortName);
    }
    std::size_t p = sPath.find('\\');
    std::string rootText;
    if (p == std::string::npos) {
        rootText = ToUpper(sPath);
        sSubKey.clear();
    } else {
        rootText = ToUpper(sPath.substr(0, 4));
        sSubKey = sPath.substr(p + 1);
    }
    for (const auto& root : RootValues) {
        if (rootText == root.shortName) {
            return static_cast<std::int32_t>(root.value);
        }
    }
    return 0;
}

void clsRegistryAccess::Parse(const std::string& sPath) {
    std::string copy = sPath;
    lRootKey = ParsePath(copy, sSubKey);
}

std::int32_t clsRegistryAccess::CreateKey(std::string sPath) {
    Parse(sPath);
    reg::KeyHandle key = 0;
    if (reg::RegCreateKeyA(Handle(lRootKey), sSubKey.c_str(), &key) != reg::Success) {
        return 0;
    }
    lKeyHandle = static_cast<std::int32_t>(key);
    reg::RegCloseKey(key);
    return lKeyHandle;
}

std::int32_t clsRegistryAccess::KillKey(std::string sPath) {
    Parse(sPath);
    reg::KeyHandle key = 0;
    if (reg::RegOpenKeyExA(Handle(lRootKey), sSubKey.c_str(), 0, reg::KEY_ALL_ACCESS, &key) !=
        reg::Success) {
        return 0;
    }
    lKeyHandle = static_cast<std::int32_t>(key);
    reg::RegDeleteKeyA(key, "");
    reg::RegCloseKey(key);
    return lKeyHandle;
}

bool clsRegistryAccess::KeyExists(std::string sPath) {
    Parse(sPath);
    reg::KeyHandle key = 0;
    if (reg::RegOpenKeyExA(Handle(lRootKey), sSubKey.c_str(), 0, reg::KEY_ALL_ACCESS, &key) !=
        reg::Success) {
        return false;
    }
    lKeyHandle = static_cast<std::int32_t>(key);
    reg::RegCloseKey(key);
    return true;
}

std::int32_t clsRegistryAccess::EnumKeys(std::string sPath, std::vector<std::string>& Key) {
    Parse(sPath);
    Key.clear();
    reg::KeyHandle key = 0;
    if (reg::RegOpenKeyA(Handle(lRootKey), sSubKey.c_str(), &key) != reg::Success) {
        return -1;
    }
    lKeyHandle = static_cast<std::int32_t>(key);
    std::string name(KeyNameBufferSize, ' ');
    for (std::uint32_t index = 0;; ++index) {
        std::uint32_t length = KeyNameBufferSize;
        std::int32_t rc = reg::RegEnumKeyExA(key, index, name.data(), &length, nullptr, nullptr,
                                             nullptr, nullptr);
        // Anything but success ends the listing: a failure such as a key deleted meanwhile
        // repeats for every further index and would never reach the end otherwise.
        if (rc != reg::Success) {
            break;
        }
        Key.push_back(name.substr(0, length));
    }
    reg::RegCloseKey(key);
    return static_cast<std::int32_t>(Key.size());
}

bool clsRegistryAccess::HaveSubkey(std::string sPath) {
    Parse(sPath);
    reg::KeyHandle key = 0;
    if (reg::RegOpenKeyA(Handle(lRootKey), sSubKey.c_str(), &key) != reg::Success) {
        return false;
    }
    lKeyHandle = static_cast<std::int32_t>(key);
    std::string name(KeyNameBufferSize, ' ');
    std::uint32_t length = KeyNameBufferSize;
    std::int32_t rc =
        reg::RegEnumKeyExA(key, 0, name.data(), &length, nullptr, nullptr, nullptr, nullptr);
    reg::RegCloseKey(key);
    return rc != reg::NoMoreItems;
}

bool clsRegistryAccess::OpenForWrite(const std::string& sPath) {
    if (!KeyExists(sPath)) {
        if (!CreateKeyIfDoesntExists()) {
            return false;
        }
        CreateKey(sPath);
    }
    Parse(sPath);
    reg::KeyHandle key = 0;
    if (reg::RegOpenKeyExA(Handle(lRootKey), sSubKey.c_str(), 0, reg::KEY_WRITE, &key) !=
        reg::Success) {
        return false;
    }
    lKeyHandle = static_cast<std::int32_t>(key);
    return true;
}

std::int32_t clsRegistryAccess::FinishWrite(std::int32_t lResult) {
    reg::RegCloseKey(Handle(lKeyHandle));
    return lResult == reg::Success ? lKeyHandle : 0;
}

bool clsRegistryAccess::OpenForRead(const std::string& sPath) {
    Parse(sPath);
    reg::KeyHandle key = 0;
    if (reg::RegOpenKeyExA(Handle(lRootKey), sSubKey.c_str(), 0, reg::KEY_READ, &key) !=
        reg::Success) {
        return false;
    }
    lKeyHandle = static_cast<std::int32_t>(key);
    return true;
}

bool clsRegistryAccess::ReadWhole(const std::string& sPath, const std::string& sName,
                                  std::string& data) {
    if (!OpenForRead(sPath)) {
        return false;
    }
    const std::int32_t rc = QueryWhole(Handle(lKeyHandle), sName, data);
    reg::RegCloseKey(Handle(lKeyHandle));
    return rc == reg::Success;
}

std::int32_t clsRegistryAccess::WriteString(std::string sPath, std::string sName,
                                            std::string sValue) {
    if (sName == "@") {
        sName.clear();
    }
    if (!OpenForWrite(sPath)) {
        return 0;
    }
    // The count leaves the null out; the registry adds it.
    return FinishWrite(reg::RegSetValueExA(Handle(lKeyHandle), sName.c_str(), 0, reg::REG_SZ,
                                           Bytes(sValue),
                                           static_cast<std::uint32_t>(sValue.size())));
}

std::string clsRegistryAccess::ReadString(std::string sPath, std::string sName,
                                          const std::string& sDefault) {
    // A text of any length reads back whole.
    std::string data;
    if (!ReadWhole(sPath, sName, data)) {
        return sDefault;
    }
    // The stored text ends in its null; a value stored with no bytes at all reads as "".
    if (!data.empty()) {
        data.pop_back();
    }
    return data;
}

std::int32_t clsRegistryAccess::WriteDWORD(std::string sPath, std::string sName,
                                           std::int32_t lValue) {
    if (!OpenForWrite(sPath)) {
        return 0;
    }
    const auto bits = static_cast<std::uint32_t>(lValue);
    const std::uint8_t bytes[4] = {
        static_cast<std::uint8_t>(bits), static_cast<std::uint8_t>(bits >> 8),
        static_cast<std::uint8_t>(bits >> 16), static_cast<std::uint8_t>(bits >> 24)};
    return FinishWrite(
        reg::RegSetValueExA(Handle(lKeyHandle), sName.c_str(), 0, reg::REG_DWORD, bytes, 4));
}

std::int32_t clsRegistryAccess::ReadDWORD(std::string sPath, std::string sName,
                                          const std::int32_t& lDefault) {
    if (!OpenForRead(sPath)) {
        return lDefault;
    }
    std::uint8_t bytes[4] = {0, 0, 0, 0};
    std::uint32_t type = 0;
    std::uint32_t length = 4;
    std::int32_t rc =
        reg::RegQueryValueExA(Handle(lKeyHandle), sName.c_str(), nullptr, &type, bytes, &length);
    reg::RegCloseKey(Handle(lKeyHandle));
    if (rc != reg::Success) {
        return lDefault;
    }
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(bytes[0]) |
                                     (static_cast<std::uint32_t>(bytes[1]) << 8) |
                                     (static_cast<std::uint32_t>(bytes[2]) << 16) |
                                     (static_cast<std::uint32_t>(bytes[3]) << 24));
}

std::int32_t clsRegistryAccess::WriteBinary(std::string sPath, std::string sName,
                                            std::string sValue) {
    std::string bytes = StrToBin(sValue);
    if (!OpenForWrite(sPath)) {
        return 0;
    }
    return FinishWrite(reg::RegSetValueExA(Handle(lKeyHandle), sName.c_str(), 0, reg::REG_BINARY,
                                           Bytes(bytes), static_cast<std::uint32_t>(bytes.size())));
}

std::string clsRegistryAccess::ReadBinary(std::string sPath, std::string sName,
                                          const std::string& sDefault) {
    std::string data;
    if (!ReadWhole(sPath, sName, data)) {
        return sDefault;
    }
    std::string hex = BinToStr(data);
    return hex.empty() ? hex : hex.substr(1);
}

std::int32_t clsRegistryAccess::KillValue(std::string sPath, std::string sName) {
    Parse(sPath);
    reg::KeyHandle key = 0;
    if (reg::RegOpenKeyExA(Handle(lRootKey), sSubKey.c_str(), 0, reg::KEY_WRITE, &key) !=
        reg::Success) {
        return 0;
    }
    lKeyHandle = static_cast<std::int32_t>(key);
    reg::RegDeleteValueA(key, sName.c_str());
    reg::RegCloseKey(key);
    return lKeyHandle;
}

bool clsRegistryAccess::ValueExists(std::string sPath, std::string sName) {
    if (!OpenForRead(sPath)) {
        return false;
    }
    std::uint32_t type = 0;
    std::uint32_t length = 1;
    std::int32_t rc =
        reg::RegQueryValueExA(Handle(lKeyHandle), sName.c_str(), nullptr, &type, nullptr, &length);
    reg::RegCloseKey(Handle(lKeyHandle));
    return rc == reg::Success;
}

std::int32_t clsRegistryAccess::EnumValues(std::string sPath, std::vector<std::string>& sName,
                                           std::vector<RegValueSlot>& sValue,
                                           const std::int32_t& OnlyType) {
    std::string parsedPath = sPath;
    lRootKey = ParsePath(parsedPath, sSubKey);
    reg::KeyHandle key = 0;
    if (reg::RegOpenKeyA(Handle(lRootKey), sSubKey.c_str(), &key) != reg::Success) {
        return -1;
    }
    sName.clear();
    sValue.clear();
    std::string nameBuffer(FirstBufferSize, ' ');
    std::string dataBuffer(FirstBufferSize, ' ');
    for (std::uint32_t index = 0;;) {
        std::uint32_t nameLength = static_cast<std::uint32_t>(nameBuffer.size());
        std::uint32_t dataLength = static_cast<std::uint32_t>(dataBuffer.size());
        std::uint32_t type = 0;
        std::int32_t rc =
            reg::RegEnumValueA(key, index, nameBuffer.data(), &nameLength, nullptr, &type,
                               reinterpret_cast<std::uint8_t*>(dataBuffer.data()), &dataLength);
        if (rc == reg::MoreData) {
            // Grow to the sizes reported and list the same value again: no length limits.
            nameBuffer.assign(std::max<std::size_t>(nameBuffer.size(), nameLength + 1), ' ');
            dataBuffer.assign(std::max<std::size_t>(dataBuffer.size(), dataLength), ' ');
            continue;
        }
        // A failure other than "no more items" (such as the key deleted meanwhile) would repeat
        // for every further index, so it ends the listing as well.
        if (rc != reg::Success) {
            break;
        }
        if (OnlyType == -1 || static_cast<std::uint32_t>(OnlyType) == type) {
            std::string name = TrimBlanks(nameBuffer.substr(0, nameLength));
            RegValueSlot slot;
            switch (type) {
            case reg::REG_BINARY: {
                std::string hex = BinToStr(dataBuffer.substr(0, dataLength));
                slot = hex.empty() ? hex : hex.substr(1);
                break;
            }
            case reg::REG_DWORD:
                slot = ReadDWORD(parsedPath, name, 0);
                break;
            case reg::REG_SZ:
                slot = ReadString(parsedPath, name, "");
                break;
            default:
                break;
            }
            sName.push_back(std::move(name));
            sValue.push_back(std::move(slot));
        }
        ++index;
    }
    reg::RegCloseKey(key);
    return static_cast<std::int32_t>(sName.size());
}

std::string clsRegistryAccess::StrToBin(std::string& sBin) {
    sBin = RemoveChar(sBin, ' ');
    if (sBin.empty()) {
        return std::string();
    }
    // An odd count of digits converts half the length rounded to the even neighbour: a lone
    // last digit becomes a byte of its own after 1, 3, 5... whole pairs and is dropped after
    // 0, 2, 4...
    std::size_t pairs = sBin.size() / 2;
    if (sBin.size() % 2 == 1 && pairs % 2 == 1) {
        ++pairs;
    }
    std::string bytes;
    bytes.reserve(pairs);
    for (std::size_t i = 0; i < pairs; ++i) {
        std::string piece = sBin.substr(2 * i, 2);
        unsigned value = 0;
        for (char c : piece) {
            int digit = HexDigit(c);
            if (digit < 0) {
                break;
            }
            value = value * 16 + static_cast<unsigned>(digit);
        }
        bytes.push_back(static_cast<char>(value));
    }
    return bytes;
}

std::string clsRegistryAccess::BinToStr(const std::string& sStr) {
    static const char Digits[] = "0123456789ABCDEF";
    std::string hex;
    hex.reserve(sStr.size() * 3);
    for (unsigned char c : sStr) {
        hex.push_back(' ');
        hex.push_back(Digits[c >> 4]);
        hex.push_back(Digits[c & 0x0F]);
    }
    return hex;
}

bool clsRegistryAccess::isBinValid(std::string sBin) {
    sBin = RemoveChar(sBin, ' ');
    if (sBin.empty()) {
        return false;
    }
    for (char c : sBin) {
        if (HexDigit(c) < 0) {
            return false;
        }
    }
    return true;
}

std::int32_t clsRegistryAccess::ExportToReg(std::string sPath, std::string sRegFile,
                                            bool IncludeSubkeys, ExportDisplay* Output) {
    if (PathExists(sRegFile)) {
        return 0;
    }
    // O_EXCL: a file that appears meanwhile is still never overwritten.
    int fd = ::open(sRegFile.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
        return 0;
    }
    bool written = WriteAll(fd, std::string("REGEDIT4") + LineEnd + LineEnd);
    if (::close(fd) != 0 || !written) {
        return 0;
    }
    return ExportKey(std::move(sPath), sRegFile, IncludeSubkeys, Output) ? 1 : 0;
}

bool clsRegistryAccess::ExportKey(std::string sPath, const std::string& sRegFile,
                                  bool IncludeSubkeys, ExportDisplay* Output) {
    for (const auto& root : ShortToLong) {
        ReplaceNoCase(sPath, root.shortName, root.longName);
    }
    if (Output != nullptr) {
        platform::DoEvents();
        Output->setText(sPath);
    }

    // The block is gathered first and appended with one write.
    std::string block = "[" + sPath + "]" + LineEnd;
    const std::string noValue(1, '\0');
    if (ReadString(sPath, "") != noValue) {
        block += "@=\"" + ReadString(sPath, "", "") + "\"" + LineEnd;
    }
    std::vector<std::string> names;
    std::vector<RegValueSlot> values;
    EnumValues(sPath, names, values, reg::REG_SZ);
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (!names[i].empty()) {
            const auto* text = std::get_if<std::string>(&values[i]);
            block += "\"" + names[i] + "\"=\"" + (text ? *text : std::string()) + "\"" + LineEnd;
        }
    }
    EnumValues(sPath, names, values, reg::REG_BINARY);
    for (std::size_t i = 0; i < names.size(); ++i) {
        const auto* hex = std::get_if<std::string>(&values[i]);
        std::string bytes = TrimBlanks(hex ? *hex : std::string());
        std::replace(bytes.begin(), bytes.end(), ' ', ',');
        block += "\"" + names[i] + "\"=hex:" + bytes + LineEnd;
    }
    EnumValues(sPath, names, values, reg::REG_DWORD);
    for (std::size_t i = 0; i < names.size(); ++i) {
        const auto* number = std::get_if<std::int32_t>(&values[i]);
        block += "\"" + names[i] +
                 "\"=dword:" + Hex8(static_cast<std::uint32_t>(number ? *number : 0)) + LineEnd;
    }
    block += LineEnd;

    int fd = ::open(sRegFile.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) {
        return false;
    }
    bool written = WriteAll(fd, block);
    if (::close(fd) != 0 || !written) {
        return false;
    }

    if (IncludeSubkeys) {
        std::vector<std::string> keys;
        EnumKeys(sPath, keys);
        for (const auto& name : keys) {
            if (!ExportKey(sPath + "\\" + name, sRegFile, IncludeSubkeys, Output)) {
                return false;
            }
        }
    }
    return true;
}

std::int32_t clsRegistryAccess::ImportFromReg(std::string sRegFile) {
    setCreateKeyIfDoesntExists(true);
    struct stat st {};
    // Only a regular file is read: a device or pipe could block or never end.
    if (::stat(sRegFile.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        return 0;
    }
    std::string text;
    {
        int fd = ::open(sRegFile.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            return 0;
        }
        char buf[65536];
        while (true) {
            ssize_t n = ::read(fd, buf, sizeof buf);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n < 0) {
                ::close(fd);
                return 0;
            }
            if (n == 0) {
                break;
            }
            text.append(buf, static_cast<std::size_t>(n));
        }
        ::close(fd);
    }

    std::vector<std::string> lines;
    if (!text.empty()) {
        std::size_t start = 0;
        while (true) {
            std::size_t end = text.find(LineEnd, start);
            if (end == std::string::npos) {
                lines.push_back(text.substr(start));
                break;
            }
            lines.push_back(text.substr(start, end - start));
            start = end + 2;
        }
    }
    if (lines.empty() || ToUpper(lines[0]) != "REGEDIT4") {
        return 0;
    }

    auto endsBlock = [](const std::string& line) {
        std::string clean = TrimBlanks(RemoveChar(line, '"'));
        return !clean.empty() && clean[0] == '[';
    };

    std::size_t i = 1;
    while (i < lines.size()) {
        std::string keyLine = RemoveChar(TrimBlanks(lines[i]), '"');
        if (keyLine.empty() || keyLine[0] != '[') {
            ++i;
            continue;
        }
        // A key line of one character names no path at all: the file is broken here.
        if (keyLine.size() < 2) {
            return 0;
        }
        std::string keyPath = keyLine.substr(1, keyLine.size() - 2);
        ++i;
        if (!keyPath.empty() && keyPath[0] == '-') {
            KillKey(keyPath.substr(1));
            continue;
        }
        for (; i < lines.size() && !endsBlock(lines[i]); ++i) {
            std::string line = TrimBlanks(RemoveChar(lines[i], '"'));
            std::size_t eq = line.find('=');
            if (line.empty() || line[0] == ';' || eq == std::string::npos) {
                continue;
            }
            std::string name = line.substr(0, eq);
            // Everything after the first "=" is the data, so texts holding "=" survive.
            std::string data = line.substr(eq + 1);
            if (TrimBlanks(data) == "-") {
                KillValue(keyPath, name);
            } else if (StartsWithNoCase(data, "HEX:")) {
                std::string hex = data.substr(4);
                std::replace(hex.begin(), hex.end(), ',', ' ');
                WriteBinary(keyPath, name, hex);
            } else if (StartsWithNoCase(data, "DWORD:")) {
                std::uint64_t number = 0;
                bool fits = true;
                for (std::size_t k = 6; k < data.size(); ++k) {
                    int digit = HexDigit(data[k]);
                    if (digit < 0) {
                        break;
                    }
                    number = number * 16 + static_cast<unsigned>(digit);
                    if (number > 0xFFFFFFFFull) {
                        fits = false;
                        break;
                    }
                }
                // A number beyond 32 bits is refused rather than cut down to a wrong value.
                if (fits) {
                    WriteDWORD(keyPath, name,
                               static_cast<std::int32_t>(static_cast<std::uint32_t>(number)));
                }
            } else {
                WriteString(keyPath, name, data);
                if (name == "@" && data.empty()) {
                    KillValue(keyPath, "");
                }
            }
        }
    }
    return 1;
}
