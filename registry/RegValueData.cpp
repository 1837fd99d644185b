#include "registry/RegValueData.h"

namespace regdata {

namespace reg = platform::reg;

std::int32_t QueryWhole(reg::KeyHandle key, const std::string& name, std::string& data) {
    data.assign(FirstBufferSize, '\0');
    std::uint32_t type = 0;
    std::uint32_t length = FirstBufferSize;
    std::int32_t rc = reg::RegQueryValueExA(key, name.c_str(), nullptr, &type,
                                            reinterpret_cast<std::uint8_t*>(data.data()), &length);
    if (rc == reg::MoreData) {
        // A value of 300 bytes ends the first query with MoreData and length 300, so the second
        // gets that much room.
        data.assign(length, '\0');
        rc = reg::RegQueryValueExA(key, name.c_str(), nullptr, &type,
                                   reinterpret_cast<std::uint8_t*>(data.data()), &length);
    }
    // Cuts the buffer to the bytes received; after a failure the caller finds it empty.
    data.resize(rc == reg::Success ? length : 0);
    return rc;
}

std::string TextOf(std::string data) {
    // pop_back on an empty string is undefined, hence the check.
    if (!data.empty()) {
        data.pop_back();
    }
    return data;
}

std::int32_t NumberOf(const std::string& data, std::int32_t fallback) {
    if (data.size() > DwordSize) {
        return fallback;
    }
    std::uint32_t bits = 0;
    for (std::size_t i = 0; i < data.size(); ++i) {
        bits |= static_cast<std::uint32_t>(static_cast<std::uint8_t>(data[i])) << (8 * i);
    }
    return static_cast<std::int32_t>(bits);
}

} // namespace regdata
