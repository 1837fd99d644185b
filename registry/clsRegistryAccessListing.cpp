#include "registry/clsRegistryAccess.h"

#include "platform/registry/NameFold.h"
#include "platform/registry/RegistryService.h"
#include "registry/ListedValue.h"
#include "registry/RegText.h"
#include "registry/RegValueData.h"

#include <algorithm>

// How clsRegistryAccess lists a key: its values (name, type, data) and its subkeys, and the
// entries EnumValues makes of them.

namespace reg = platform::reg;
using regdata::FirstBufferSize;
using regdata::Handle;
using regdata::KeyNameBufferSize;
using regdata::NumberOf;
using regdata::TextOf;
using regtext::TrimBlanks;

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
