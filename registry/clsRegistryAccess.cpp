#include "registry/clsRegistryAccess.h"

#include "platform/registry/NameFold.h"
#include "platform/registry/RegistryService.h"
#include "platform/registry/RootKeys.h"
#include "registry/BinaryText.h"
#include "registry/ListedValue.h"
#include "registry/RegText.h"
#include "registry/RegValueData.h"

#include <algorithm>
#include <optional>
#include <utility>

namespace reg = platform::reg;
using regdata::Bytes;
using regdata::DwordSize;
using regdata::FirstBufferSize;
using regdata::Handle;
using regdata::KeyNameBufferSize;
using regdata::NumberOf;
using regdata::QueryWhole;
using regdata::TextOf;
using regtext::RemoveChar;
using regtext::ToUpper;
using regtext::TrimBlanks;

clsRegistryAccess::clsRegistryAccess() {
    // Writes create a missing key until the caller switches this off.
    setCreateKeyIfDoesntExists(true);
}

std::int32_t clsRegistryAccess::LastResult() const {
    return lLastResult;
}

const std::vector<std::uint32_t>& clsRegistryAccess::EnumeratedTypes() const {
    return lEnumeratedTypes;
}

bool clsRegistryAccess::CreateKeyIfDoesntExists() const {
    return bCreateKeyIfDoesntExists;
}

void clsRegistryAccess::setCreateKeyIfDoesntExists(bool offon) {
    bCreateKeyIfDoesntExists = offon;
}

// Shortens long root names in sPath itself, puts what follows the first backslash into sSubKey and
// returns the matching root's handle, or 0 when no root matches.
std::int32_t clsRegistryAccess::ParsePath(std::string& sPath, std::string& sSubKey) {
    for (const auto& root : reg::RootKeys) {
        regtext::ReplaceNoCase(sPath, root.longName, root.shortName);
    }
    std::size_t p = sPath.find('\\');
    std::string rootText;
    if (p == std::string::npos) {
        rootText = ToUpper(sPath);
        sSubKey.clear();
    } else {
        // The root is taken from the first four characters: "hklm\Software" gives "HKLM" and the
        // subkey "Software".
        rootText = ToUpper(sPath.substr(0, 4));
        sSubKey = sPath.substr(p + 1);
    }
    for (const auto& root : reg::RootKeys) {
        if (rootText == root.shortName) {
            return static_cast<std::int32_t>(root.handle);
        }
    }
    return 0;
}

void clsRegistryAccess::Parse(const std::string& sPath) {
    // An import names the same key for each of its values, one after the other.
    if (parsed_ && sPath == parsedPath_) {
        lRootKey = parsedRoot_;
        sSubKey = parsedSubKey_;
        return;
    }
    std::string copy = sPath;
    lRootKey = ParsePath(copy, sSubKey);
    parsed_ = true;
    parsedPath_ = sPath;
    parsedRoot_ = lRootKey;
    parsedSubKey_ = sSubKey;
}

// The handle is closed before it is returned, so a caller can use it only as a sign of success,
// with 0 for failure.
std::int32_t clsRegistryAccess::CreateKey(std::string sPath) {
    Parse(sPath);
    reg::KeyHandle key = 0;
    lLastResult = reg::RegCreateKeyA(Handle(lRootKey), sSubKey.c_str(), &key);
    if (lLastResult != reg::Success) {
        return 0;
    }
    lKeyHandle = static_cast<std::int32_t>(key);
    reg::RegCloseKey(key);
    return lKeyHandle;
}

std::int32_t clsRegistryAccess::KillKey(std::string sPath) {
    if (!OpenPath(sPath, reg::KEY_ALL_ACCESS)) {
        return 0;
    }
    // The empty subkey name stands for the opened key itself.
    lLastResult = reg::RegDeleteKeyA(Handle(lKeyHandle), "");
    reg::RegCloseKey(Handle(lKeyHandle));
    // Tells that the key could be opened; the outcome of the delete is in lLastResult.
    return lKeyHandle;
}

// Tests by opening the key with full access, so a key that refuses such access counts as absent.
// The call replaces lLastResult and, when the key opens, lKeyHandle.
bool clsRegistryAccess::KeyExists(std::string sPath) {
    if (!OpenPath(sPath, reg::KEY_ALL_ACCESS)) {
        return false;
    }
    reg::RegCloseKey(Handle(lKeyHandle));
    return true;
}

// Gives the number of subkeys, 0 for a key that has none and -1 when the key cannot be listed.
std::int32_t clsRegistryAccess::EnumKeys(std::string sPath, std::vector<std::string>& Key) {
    Key.clear();
    std::vector<ListedValue> none;
    if (!ListKey(sPath, none, &Key)) {
        return -1;
    }
    return static_cast<std::int32_t>(Key.size());
}

bool clsRegistryAccess::HaveSubkey(std::string sPath) {
    if (!OpenPath(sPath, reg::KEY_ALL_ACCESS)) {
        return false;
    }
    const reg::KeyHandle key = Handle(lKeyHandle);
    std::string name(KeyNameBufferSize, ' ');
    std::uint32_t length = KeyNameBufferSize;
    // Asking for index 0 is enough to learn whether there is a subkey; the name itself is not
    // used.
    std::int32_t rc =
        reg::RegEnumKeyExA(key, 0, name.data(), &length, nullptr, nullptr, nullptr, nullptr);
    reg::RegCloseKey(key);
    // Running out of items is an ordinary answer here, so it is recorded as success.
    lLastResult = rc == reg::NoMoreItems ? reg::Success : rc;
    return rc != reg::NoMoreItems;
}

bool clsRegistryAccess::OpenForWrite(const std::string& sPath) {
    // Opening for writing is the test of whether the key is there: an import writes every value
    // through here, and a key that is there is then found once, not twice.
    if (OpenPath(sPath, reg::KEY_WRITE)) {
        return true;
    }
    if (!CreateKeyIfDoesntExists()) {
        return false;
    }
    CreateKey(sPath);
    return OpenPath(sPath, reg::KEY_WRITE);
}

// The registry's set call is the argument, so it has run before the handle is closed here. Callers
// get the closed handle as a sign of success, or 0.
std::int32_t clsRegistryAccess::FinishWrite(std::int32_t lResult) {
    lLastResult = lResult;
    reg::RegCloseKey(Handle(lKeyHandle));
    return lResult == reg::Success ? lKeyHandle : 0;
}

bool clsRegistryAccess::OpenForRead(const std::string& sPath) {
    return OpenPath(sPath, reg::KEY_READ);
}

// On true the caller owns the open handle in lKeyHandle and must close it. On false lKeyHandle
// still holds its earlier value, which must be neither used nor closed.
bool clsRegistryAccess::OpenPath(const std::string& sPath, std::uint32_t samDesired) {
    Parse(sPath);
    reg::KeyHandle key = 0;
    lLastResult = reg::RegOpenKeyExA(Handle(lRootKey), sSubKey.c_str(), 0, samDesired, &key);
    if (lLastResult != reg::Success) {
        return false;
    }
    lKeyHandle = static_cast<std::int32_t>(key);
    return true;
}

// False covers both a key that does not open and a value that cannot be read; lLastResult tells
// which code came back. The handle is closed in either case.
bool clsRegistryAccess::ReadWhole(const std::string& sPath, const std::string& sName,
                                  std::string& data) {
    if (!OpenForRead(sPath)) {
        return false;
    }
    lLastResult = QueryWhole(Handle(lKeyHandle), sName, data);
    reg::RegCloseKey(Handle(lKeyHandle));
    return lLastResult == reg::Success;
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

// The default stands in only for a failed read; a value stored as an empty text gives "".
std::string clsRegistryAccess::ReadString(std::string sPath, std::string sName,
                                          const std::string& sDefault) {
    // A text of any length reads back whole.
    std::string data;
    if (!ReadWhole(sPath, sName, data)) {
        return sDefault;
    }
    return TextOf(std::move(data));
}

std::int32_t clsRegistryAccess::WriteDWORD(std::string sPath, std::string sName,
                                           std::int32_t lValue) {
    if (!OpenForWrite(sPath)) {
        return 0;
    }
    const auto bits = static_cast<std::uint32_t>(lValue);
    // Shifting fixes the order whatever the machine's own byte order is: 266 is stored as 0A 01 00
    // 00. Negative numbers keep their bits.
    const std::uint8_t bytes[DwordSize] = {
        static_cast<std::uint8_t>(bits), static_cast<std::uint8_t>(bits >> 8),
        static_cast<std::uint8_t>(bits >> 16), static_cast<std::uint8_t>(bits >> 24)};
    return FinishWrite(reg::RegSetValueExA(Handle(lKeyHandle), sName.c_str(), 0, reg::REG_DWORD,
                                           bytes, DwordSize));
}

std::int32_t clsRegistryAccess::ReadDWORD(std::string sPath, std::string sName,
                                          const std::int32_t& lDefault) {
    if (!OpenForRead(sPath)) {
        return lDefault;
    }
    // Starts as zeros because a shorter value fills only the first bytes: 0A 01 still reads as
    // 266. A value longer than four bytes fails the query and gives the default.
    std::string bytes(DwordSize, '\0');
    std::uint32_t type = 0;
    std::uint32_t length = DwordSize;
    lLastResult = reg::RegQueryValueExA(Handle(lKeyHandle), sName.c_str(), nullptr, &type,
                                        reinterpret_cast<std::uint8_t*>(bytes.data()), &length);
    reg::RegCloseKey(Handle(lKeyHandle));
    if (lLastResult != reg::Success) {
        return lDefault;
    }
    return NumberOf(bytes, lDefault);
}

std::int32_t clsRegistryAccess::WriteBinary(std::string sPath, std::string sName,
                                            std::string sValue) {
    // Blanks between the digits are allowed: "1F AB" is stored as two bytes. Text that is not hex
    // is not refused here; isBinValid is the test for that.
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
    // HexOf puts a blank before each byte, so the first character goes. A value without bytes
    // gives "" and must skip substr(1), which would throw on an empty string.
    return hex.empty() ? hex : hex.substr(1);
}

std::int32_t clsRegistryAccess::KillValue(std::string sPath, std::string sName) {
    // Opened directly and not through OpenForWrite, which could create a missing key just to
    // delete a value from it.
    if (!OpenPath(sPath, reg::KEY_WRITE)) {
        return 0;
    }
    lLastResult = reg::RegDeleteValueA(Handle(lKeyHandle), sName.c_str());
    reg::RegCloseKey(Handle(lKeyHandle));
    // As in KillKey, a handle says that the key was opened, and lLastResult says whether the value
    // was deleted.
    return lKeyHandle;
}

bool clsRegistryAccess::ValueExists(std::string sPath, std::string sName) {
    if (!OpenForRead(sPath)) {
        return false;
    }
    std::uint32_t type = 0;
    std::uint32_t length = 1;
    // With a null data pointer the query reports only whether the value is there and its size, so
    // the length of 1 does not limit it.
    lLastResult =
        reg::RegQueryValueExA(Handle(lKeyHandle), sName.c_str(), nullptr, &type, nullptr, &length);
    reg::RegCloseKey(Handle(lKeyHandle));
    return lLastResult == reg::Success;
}

// Also strips the blanks from the caller's string, since BytesOf expects digits without them.
std::string clsRegistryAccess::StrToBin(std::string& sBin) {
    sBin = RemoveChar(sBin, ' ');
    if (sBin.empty()) {
        return std::string();
    }
    return bintext::BytesOf(sBin);
}

std::string clsRegistryAccess::BinToStr(const std::string& sStr) {
    return bintext::HexOf(sStr);
}

// Accepts an odd number of digits too, so "ABC" is valid; BytesOf decides what becomes of the last
// digit.
bool clsRegistryAccess::isBinValid(std::string sBin) {
    return bintext::IsHex(sBin);
}
