/*
 * Turns a path, or bytes already read, into a full-size flash image with its hash, or throws a
 * RunTimeError. A file passes from FromFile to FromBytes, which picks the format from the length
 * first and the first character second; HEX and S-record text then goes through its parser into
 * FromChunks. The raw, text and embedded routes meet in Finish, which hashes and labels the bytes
 * but does not check their number, so each route must settle the size beforehand. Nothing is kept
 * between calls.
 */
#include "image/ImageLoader.h"

#include "image/ImageLayout.h"
#include "image/IntelHexReader.h"
#include "image/RecordLines.h"
#include "image/SRecordReader.h"
#include "platform/error/RunTimeError.h"
#include "platform/toolkit/ProgramInfo.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

const char* const ErrorSource = "Firmware image";

// Erased flash reads 0xFF; a file's gaps stay erased.
constexpr std::uint8_t Erased = 0xFF;

// Being noreturn, it can stand as the last statement of a function that returns a value, as in
// FromBytes.
[[noreturn]] void Refuse(std::int32_t number, const std::string& name, const std::string& why) {
    throw platform::RunTimeError(number, ErrorSource, name + ": " + why);
}

// Tab, LF and CR are the control characters let through; 0x7F and above fail. A HEX file that
// starts with a UTF-8 byte order mark (first byte 0xEF) is therefore reported as a wrong size, not
// as an unknown format.
bool LooksLikeText(const QByteArray& content) {
    for (const char c : content) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 && c != '\n' && c != '\r' && c != '\t') {
            return false;
        }
        if (u >= 0x7F) {
            return false;
        }
    }
    return true;
}

// Gives at most one warning per never-sent range. A 0xFF byte is not counted, since it looks the
// same as a gap in the file. The ranges index bytes directly, so the vector must already have the
// full flash size.
std::vector<std::string> NeverSentWarnings(const std::vector<std::uint8_t>& bytes,
                                           const std::string& name) {
    std::vector<std::string> warnings;
    for (const ImageLayout::Range& range :
         ImageLayout::NeverSent(static_cast<std::uint32_t>(bytes.size()))) {
        std::size_t count = 0;
        // Both ends are inclusive. For a full image the ranges are 0 to 7, 0xC000 to 0xFFFF, and
        // 0x7FFFF alone.
        for (std::uint32_t a = range.first; a <= range.last; ++a) {
            count += bytes[a] != Erased ? 1 : 0;
        }
        if (count == 0) {
            continue;
        }
        const std::string where = range.first == range.last
                                      ? "at " + record_lines::Hex32(range.first)
                                      : "at " + record_lines::Hex32(range.first) + " to " +
                                            record_lines::Hex32(range.last);
        warnings.push_back(name + ": warning: " + std::to_string(count) + " byte" +
                           (count == 1 ? "" : "s") + " of data " + where +
                           ", where a download never writes; they are not sent.");
    }
    return warnings;
}

} // namespace

FirmwareImage ImageLoader::Load(const std::string& path) {
    return path.empty() ? Embedded() : FromFile(path);
}

FirmwareImage ImageLoader::Embedded() {
    // The image lives in a static library; naming its resource pulls it into the program.
    Q_INIT_RESOURCE(ulvo_firmware);
    std::vector<std::uint8_t> bytes = platform::ProgramInfo::LoadResData(101, "BINARY");
    // Finish takes any length, so a resource of the wrong size has to be stopped here.
    if (bytes.size() != FirmwareImage::Size) {
        throw platform::RunTimeError(platform::errors::InvalidArgument, ErrorSource,
                                     "The embedded image has " + std::to_string(bytes.size()) +
                                         " bytes, not " + std::to_string(FirmwareImage::Size) +
                                         ": the build is broken, rebuild it.");
    }
    // The program's own image is what the window sends; it is not checked for never-sent data.
    return Finish(std::move(bytes), platform::ProgramInfo::LoadResString(1001), "embedded");
}

FirmwareImage ImageLoader::FromFile(const std::string& path) {
    // Read with the system's own error so the line can say why (missing, no permission, a
    // folder), not just that it failed.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        // Copied at once, because building the message strings may call library functions that
        // change errno.
        const int error = errno;
        // Any failure other than a missing file gets the PermissionDenied number; the strerror
        // text carries the actual reason.
        Refuse(error == ENOENT ? platform::errors::FileNotFound
                               : platform::errors::PermissionDenied,
               path, std::string("cannot be read: ") + std::strerror(error));
    }
    QFile file;
    // With AutoCloseHandle the QFile owns the descriptor once open succeeds, so the refusals below
    // that throw do not leak it. If open fails, it is still ours to close.
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        Refuse(platform::errors::PermissionDenied, path, "cannot be read");
    }
    // Anything far larger than a HEX file of the whole flash is no image; do not read it all.
    constexpr qint64 LargestImageFile = 8 * 1024 * 1024;
    if (QFileInfo(file).isDir()) {
        Refuse(platform::errors::PermissionDenied, path, "cannot be read: it is a folder");
    }
    // One byte over the limit is enough to tell an oversized file from one of exactly 8 MiB,
    // without reading the rest.
    const QByteArray content = file.read(LargestImageFile + 1);
    // A failed read can leave content empty or short, so this comes before any judgement of its
    // size; otherwise the user would be told of a wrong size instead of the read error.
    if (file.error() != QFileDevice::NoError) {
        Refuse(platform::errors::PermissionDenied, path,
               "cannot be read: " + file.errorString().toStdString());
    }
    if (content.size() > LargestImageFile) {
        Refuse(platform::errors::InvalidFileFormat, path,
               "wrong size: larger than 8 MiB; a raw image is exactly 524288 bytes");
    }
    return FromBytes(content, path);
}

FirmwareImage ImageLoader::FromBytes(const QByteArray& content, const std::string& name) {
    // Exact length decides before content does: 524288 bytes are taken as a raw image even if they
    // start with ':' or 'S'.
    if (content.size() == static_cast<qsizetype>(FirmwareImage::Size)) {
        std::vector<std::uint8_t> bytes(content.begin(), content.end());
        FirmwareImage image =
            Finish(std::move(bytes),
                   QFileInfo(QString::fromStdString(name)).fileName().toStdString(), name);
        // The local vector was moved into Finish, so the warnings must read image.bytes.
        image.warnings = NeverSentWarnings(image.bytes, name);
        return image;
    }
    // Empty input skips the text formats and ends in the wrong-size refusal with 0 bytes.
    if (!content.isEmpty() && LooksLikeText(content)) {
        try {
            // The very first byte must be the record mark. A blank line or space ahead of it gives
            // the unknown-format refusal, although the parsers skip empty lines further down.
            if (content.startsWith(':')) {
                return FromChunks(ParseIntelHex(content), name);
            }
            if (content.startsWith('S')) {
                return FromChunks(ParseSRecord(content), name);
            }
        } catch (const ImageFormatError& error) {
            Refuse(platform::errors::InvalidFileFormat, name, error.what());
        }
        Refuse(platform::errors::InvalidFileFormat, name,
               "unknown format: neither Intel HEX (lines start with ':') nor Motorola "
               "S-records (lines start with 'S')");
    }
    Refuse(platform::errors::InvalidFileFormat, name,
           "wrong size: " + std::to_string(content.size()) +
               " bytes; a raw image is exactly 524288 bytes (or give an Intel HEX or "
               "S-record file)");
}

FirmwareImage ImageLoader::FromChunks(const ImageChunks& chunks, const std::string& name) {
    std::vector<std::uint8_t> bytes(FirmwareImage::Size, Erased);
    // Remembers which addresses the file has set, because the value cannot show it: a given 0xFF
    // equals the erased fill. Without this, 0xFF followed by 0x12 at one address would go
    // unnoticed.
    std::vector<bool> given(FirmwareImage::Size, false);
    for (const ImageChunk& chunk : chunks) {
        for (std::size_t i = 0; i < chunk.bytes.size(); ++i) {
            const std::size_t address = chunk.address + i;
            // Both parsers refuse such data earlier, with a line number. This check covers chunks
            // passed in directly and keeps the indexing below in bounds.
            if (address >= FirmwareImage::Size) {
                Refuse(platform::errors::InvalidFileFormat, name,
                       "data at " + record_lines::Hex32(address) +
                           " lies past the end of the flash at 0x0007FFFF");
            }
            // Repeating an address with the same value is accepted, so overlapping records that
            // agree do no harm.
            if (given[address] && bytes[address] != chunk.bytes[i]) {
                Refuse(platform::errors::InvalidFileFormat, name,
                       "address " + record_lines::Hex32(address) +
                           " is given twice with different values");
            }
            given[address] = true;
            bytes[address] = chunk.bytes[i];
        }
    }
    FirmwareImage image = Finish(
        std::move(bytes), QFileInfo(QString::fromStdString(name)).fileName().toStdString(), name);
    image.warnings = NeverSentWarnings(image.bytes, name);
    return image;
}

// Expects a full-size image and leaves warnings empty; FromBytes and FromChunks fill them in
// afterwards.
FirmwareImage ImageLoader::Finish(std::vector<std::uint8_t> bytes, const std::string& label,
                                  const std::string& source) {
    FirmwareImage image;
    // Must come before the move on the next line, which takes the contents out of bytes.
    image.sha256 = Sha256(bytes);
    image.bytes = std::move(bytes);
    image.label = label;
    image.source = source;
    return image;
}

// The hash covers the 0xFF fill as well, so a raw file and a HEX file that describe the same flash
// give the same hash and match the same approved entry. toHex writes lower-case digits, the form
// that list uses.
std::string ImageLoader::Sha256(const std::vector<std::uint8_t>& bytes) {
    return QCryptographicHash::hash(QByteArrayView(reinterpret_cast<const char*>(bytes.data()),
                                                   static_cast<qsizetype>(bytes.size())),
                                    QCryptographicHash::Sha256)
        .toHex()
        .toStdString();
}
