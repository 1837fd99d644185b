/*
 * Builds the text of one key's block in memory and puts text on disk through plain file
 * descriptors. CreateRegFile has to come first, since it writes the header that ParseRegFile
 * expects on the first line; AppendToRegFile then adds the blocks that RegFileKeyBlock returns.
 * The file is opened and closed within each call, so nothing stays open between blocks.
 */
#include "registry/RegFileWriter.h"

#include "platform/registry/RegistryService.h"
#include "registry/RegText.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr const char* LineEnd = "\r\n";
constexpr const char* Header = "REGEDIT4\r\n\r\n";

// Eight digits and the null fill the buffer exactly; 10 gives "0000000A".
std::string Hex8(std::uint32_t value) {
    char buf[9];
    std::snprintf(buf, sizeof buf, "%08X", value);
    return buf;
}

bool WriteAll(int fd, const std::string& data) {
    std::size_t done = 0;
    while (done < data.size()) {
        // One write may take only part of the data, so the next one goes on from `done`.
        ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // A result of 0 counts as failure too, or the loop could go round without progress.
        if (n <= 0) {
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

bool WriteAndClose(int fd, const std::string& data) {
    if (fd < 0) {
        return false;
    }
    bool written = WriteAll(fd, data);
    // close comes first in the expression so that the descriptor is released even after a failed
    // write; an error from close itself also makes the result false.
    return ::close(fd) == 0 && written;
}

} // namespace

std::string RegFileKeyBlock(const std::string& longPath, const std::optional<std::string>& unnamed,
                            const std::vector<RegFileValue>& values) {
    namespace reg = platform::reg;
    std::string block = "[" + longPath + "]" + LineEnd;
    if (unnamed) {
        block += "@=\"" + *unnamed + "\"" + LineEnd;
    }
    for (const RegFileValue& value : values) {
        // The unnamed text is already written above.
        if (value.type == reg::REG_SZ && !value.name.empty()) {
            const auto* text = std::get_if<std::string>(&value.slot);
            block += "\"" + value.name + "\"=\"" + (text ? *text : std::string()) + "\"" + LineEnd;
        }
    }
    for (const RegFileValue& value : values) {
        if (value.type == reg::REG_BINARY) {
            const auto* hex = std::get_if<std::string>(&value.slot);
            std::string bytes = regtext::TrimBlanks(hex ? *hex : std::string());
            // Trimming has to come before this, or an outer blank would become a comma: " 1F AB"
            // turns into "1F,AB".
            std::replace(bytes.begin(), bytes.end(), ' ', ',');
            block += "\"" + value.name + "\"=hex:" + bytes + LineEnd;
        }
    }
    for (const RegFileValue& value : values) {
        if (value.type == reg::REG_DWORD) {
            const auto* number = std::get_if<std::int32_t>(&value.slot);
            // The cast keeps the bits, so -1 is written as FFFFFFFF; a slot without a number is
            // written as 00000000.
            block += "\"" + value.name +
                     "\"=dword:" + Hex8(static_cast<std::uint32_t>(number ? *number : 0)) + LineEnd;
        }
    }
    return block + LineEnd;
}

bool CreateRegFile(const std::string& path) {
    struct stat st {};
    // lstat: a dangling link counts as existing, so the export never writes through it.
    if (::lstat(path.c_str(), &st) == 0) {
        return false;
    }
    // O_EXCL: a file that appears meanwhile is still never overwritten.
    return WriteAndClose(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666),
                         Header);
}

// O_APPEND puts the block after whatever the file already holds. A missing file is created without
// the header, and ParseRegFile reads no operations from such a file.
bool AppendToRegFile(const std::string& path, const std::string& block) {
    return WriteAndClose(::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666),
                         block);
}
