#include "registry/clsRegistryAccess.h"

#include "platform/registry/NameFold.h"
#include "platform/registry/RegistryService.h"
#include "platform/registry/RootKeys.h"
#include "platform/toolkit/EventPump.h"
#include "platform/toolkit/HexDigit.h"
#include "registry/RegFileParser.h"
#include "registry/RegFileWriter.h"
#include "registry/RegText.h"

#include <algorithm>
#include <optional>
#include <utility>

namespace reg = platform::reg;
using platform::HexDigit;
using regtext::RemoveChar;
using regtext::ToUpper;
using regtext::TrimBlanks;

namespace {

// Key names enumerate through a buffer that holds the longest name the registry allows and its
// null, so no real name is ever cut.
constexpr std::uint32_t KeyNameBufferSize = reg::MaxKeyNameLength + 1;
constexpr std::uint32_t FirstBufferSize = 256;
constexpr std::size_t DwordSize = 4;

const std::uint8_t* Bytes(const std::string& s) {
    return reinterpret_cast<const std::uint8_t*>(s.data());
}

reg::KeyHandle Handle(std::int32_t value) {
    return static_cast<reg::KeyHandle>(value);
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

// A value's data as ReadString gives it: the stored text ends in its null, which goes; a value
// stored with no bytes at all reads as "".
std::string TextOf(std::string data) {
    if (!data.empty()) {
        data.pop_back();
    }
    return data;
}

// A value's data as ReadDWORD gives it: up to four bytes, least significant first; a longer
// value does not fit the four-byte buffer and gives the default.
std::int32_t NumberOf(const std::string& data, std::int32_t lDefault) {
    if (data.size() > DwordSize) {
        return lDefault;
    }
    std::uint32_t bits = 0;
    for (std::size_t i = 0; i < data.size(); ++i) {
        bits |= static_cast<std::uint32_t>(static_cast<std::uint8_t>(data[i])) << (8 * i);
    }
    return static_cast<std::int32_t>(bits);
}

} // namespace

struct clsRegistryAccess::ListedValue {
    std::string name;
    std::uint32_t type = reg::REG_NONE;
    std::string data;
};

clsRegistryAccess::clsRegistryAccess() {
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
    std::string copy = sPath;
    lRootKey = ParsePath(copy, sSubKey);
}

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
    lLastResult = reg::RegDeleteKeyA(Handle(lKeyHandle), "");
    reg::RegCloseKey(Handle(lKeyHandle));
    return lKeyHandle;
}

bool clsRegistryAccess::KeyExists(std::string sPath) {
    if (!OpenPath(sPath, reg::KEY_ALL_ACCESS)) {
        return false;
    }
    reg::RegCloseKey(Handle(lKeyHandle));
    return true;
}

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
    std::int32_t rc =
        reg::RegEnumKeyExA(key, 0, name.data(), &length, nullptr, nullptr, nullptr, nullptr);
    reg::RegCloseKey(key);
    lLastResult = rc == reg::NoMoreItems ? reg::Success : rc;
    return rc != reg::NoMoreItems;
}

bool clsRegistryAccess::OpenForWrite(const std::string& sPath) {
    if (!KeyExists(sPath)) {
        if (!CreateKeyIfDoesntExists()) {
            return false;
        }
        CreateKey(sPath);
    }
    return OpenPath(sPath, reg::KEY_WRITE);
}

std::int32_t clsRegistryAccess::FinishWrite(std::int32_t lResult) {
    lLastResult = lResult;
    reg::RegCloseKey(Handle(lKeyHandle));
    return lResult == reg::Success ? lKeyHandle : 0;
}

bool clsRegistryAccess::OpenForRead(const std::string& sPath) {
    return OpenPath(sPath, reg::KEY_READ);
}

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
    if (!OpenPath(sPath, reg::KEY_WRITE)) {
        return 0;
    }
    lLastResult = reg::RegDeleteValueA(Handle(lKeyHandle), sName.c_str());
    reg::RegCloseKey(Handle(lKeyHandle));
    return lKeyHandle;
}

bool clsRegistryAccess::ValueExists(std::string sPath, std::string sName) {
    if (!OpenForRead(sPath)) {
        return false;
    }
    std::uint32_t type = 0;
    std::uint32_t length = 1;
    lLastResult =
        reg::RegQueryValueExA(Handle(lKeyHandle), sName.c_str(), nullptr, &type, nullptr, &length);
    reg::RegCloseKey(Handle(lKeyHandle));
    return lLastResult == reg::Success;
}

bool clsRegistryAccess::ListKey(const std::string& sPath, std::vector<ListedValue>& values,
                                std::vector<std::string>* keys) {
    if (!OpenPath(sPath, reg::KEY_ALL_ACCESS)) {
        return false;
    }
    const reg::KeyHandle key = Handle(lKeyHandle);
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
        values.push_back(
            ListedValue{nameBuffer.substr(0, nameLength), type, dataBuffer.substr(0, dataLength)});
        ++index;
    }
    if (keys != nullptr) {
        std::string name(KeyNameBufferSize, ' ');
        for (std::uint32_t index = 0;; ++index) {
            std::uint32_t length = KeyNameBufferSize;
            std::int32_t rc = reg::RegEnumKeyExA(key, index, name.data(), &length, nullptr, nullptr,
                                                 nullptr, nullptr);
            // As above: anything but success ends the listing.
            if (rc != reg::Success) {
                break;
            }
            keys->push_back(name.substr(0, length));
        }
    }
    reg::RegCloseKey(key);
    return true;
}

std::int32_t clsRegistryAccess::EnumValues(std::string sPath, std::vector<std::string>& sName,
                                           std::vector<RegValueSlot>& sValue,
                                           const std::int32_t& OnlyType) {
    std::vector<ListedValue> listed;
    if (!ListKey(sPath, listed, nullptr)) {
        return -1;
    }
    Slots(listed, OnlyType, sName, sValue, lEnumeratedTypes);
    return static_cast<std::int32_t>(sName.size());
}

void clsRegistryAccess::Slots(const std::vector<ListedValue>& listed, std::int32_t OnlyType,
                              std::vector<std::string>& sName, std::vector<RegValueSlot>& sValue,
                              std::vector<std::uint32_t>& types) {
    sName.clear();
    sValue.clear();
    types.clear();
    // Text and integer slots hold what a read under the listed (trimmed) name gives; that name
    // can differ from the stored one, so it is looked up among the key's values.
    auto readBack = [&listed](const std::string& name) -> const std::string* {
        const std::string folded = reg::FoldName(name);
        for (const ListedValue& value : listed) {
            if (reg::FoldName(value.name) == folded) {
                return &value.data;
            }
        }
        return nullptr;
    };
    for (const ListedValue& value : listed) {
        if (OnlyType != -1 && static_cast<std::uint32_t>(OnlyType) != value.type) {
            continue;
        }
        std::string name = TrimBlanks(value.name);
        const std::string* data = name == value.name ? &value.data : readBack(name);
        RegValueSlot slot;
        switch (value.type) {
        case reg::REG_BINARY: {
            std::string hex = BinToStr(value.data);
            slot = hex.empty() ? hex : hex.substr(1);
            break;
        }
        case reg::REG_DWORD:
            slot = data != nullptr ? NumberOf(*data, 0) : 0;
            break;
        case reg::REG_SZ:
            slot = data != nullptr ? TextOf(*data) : std::string();
            break;
        default:
            break;
        }
        sName.push_back(std::move(name));
        sValue.push_back(std::move(slot));
        types.push_back(value.type);
    }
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
    lLastResult = reg::Success;
    if (!CreateRegFile(sRegFile)) {
        return 0;
    }
    const bool exported = ExportKey(std::move(sPath), sRegFile, IncludeSubkeys, Output);
    return exported ? 1 : 0;
}

bool clsRegistryAccess::ExportKey(std::string sPath, const std::string& sRegFile,
                                  bool IncludeSubkeys, ExportDisplay* Output) {
    for (const auto& root : reg::RootKeys) {
        regtext::ReplaceNoCase(sPath, root.shortName, root.longName);
    }
    if (Output != nullptr) {
        platform::DoEvents();
        Output->setText(sPath);
    }

    // The key is opened once: its values and subkeys are listed together, and each value's
    // data is taken from that listing. A key that cannot be opened is written as an empty
    // block without subkeys.
    const std::int32_t resultBefore = lLastResult;
    std::vector<ListedValue> listed;
    std::vector<std::string> keys;
    ListKey(sPath, listed, IncludeSubkeys ? &keys : nullptr);
    if (resultBefore != reg::Success) {
        lLastResult = resultBefore;
    }

    std::optional<std::string> unnamed;
    for (const ListedValue& value : listed) {
        // ReadString's default (a lone null) doubles as "no unnamed value", so a value whose
        // text is exactly that is not written either.
        if (value.name.empty() && TextOf(value.data) != std::string(1, '\0')) {
            unnamed = TextOf(value.data);
        }
    }
    std::vector<std::string> names;
    std::vector<RegValueSlot> slots;
    std::vector<std::uint32_t> types;
    Slots(listed, -1, names, slots, types);
    std::vector<RegFileValue> values;
    for (std::size_t i = 0; i < names.size(); ++i) {
        values.push_back(RegFileValue{std::move(names[i]), types[i], std::move(slots[i])});
    }
    if (!AppendToRegFile(sRegFile, RegFileKeyBlock(sPath, unnamed, values))) {
        return false;
    }

    for (const auto& name : keys) {
        if (!ExportKey(sPath + "\\" + name, sRegFile, IncludeSubkeys, Output)) {
            return false;
        }
    }
    return true;
}

std::int32_t clsRegistryAccess::ImportFromReg(std::string sRegFile) {
    setCreateKeyIfDoesntExists(true);
    lLastResult = reg::Success;
    // Only a regular file is read: a device or pipe could block or never end.
    if (!regtext::IsRegularFile(sRegFile)) {
        return 0;
    }
    std::string problem;
    const std::optional<std::string> text = regtext::ReadWholeFile(sRegFile, problem);
    if (!text) {
        return 0;
    }
    const RegFileContent content = ParseRegFile(*text);
    if (!content.header) {
        return 0;
    }
    // Lines are applied as they come; a broken key line ends the import with the lines before
    // it applied.
    std::int32_t firstFailure = reg::Success;
    for (const RegFileOperation& op : content.operations) {
        if (op.kind == RegFileOperation::Kind::BrokenKey) {
            lLastResult = firstFailure;
            return 0;
        }
        if (!Apply(op) && firstFailure == reg::Success) {
            firstFailure = lLastResult;
        }
    }
    lLastResult = firstFailure;
    return 1;
}

bool clsRegistryAccess::Apply(const RegFileOperation& op) {
    using Kind = RegFileOperation::Kind;
    switch (op.kind) {
    case Kind::Key:
    case Kind::BrokenKey:
        return true;
    case Kind::DeleteKey:
        KillKey(op.keyPath);
        // Deleting what is already gone is what the file asks for.
        return lLastResult == reg::Success || lLastResult == reg::FileNotFound;
    case Kind::DeleteValue:
        KillValue(op.keyPath, op.name);
        return lLastResult == reg::Success || lLastResult == reg::FileNotFound;
    case Kind::SetText:
        return WriteString(op.keyPath, op.name, op.data) != 0;
    case Kind::SetBytes:
        return WriteBinary(op.keyPath, op.name, op.data) != 0;
    case Kind::SetNumber:
        // A number beyond 32 bits is refused rather than cut down to a wrong value.
        if (!op.fits) {
            lLastResult = reg::InvalidParameter;
            return false;
        }
        return WriteDWORD(op.keyPath, op.name, static_cast<std::int32_t>(op.number)) != 0;
    }
    return false;
}
