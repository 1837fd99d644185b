// The image loader, from the bytes of a file: a raw image, Intel HEX or Motorola S-records.
//
// Checked for every input:
// - the loader either gives an image or refuses with the file-format error, whose text is one
//   line that starts with the file's name; nothing else escapes;
// - a given image is the whole flash, with the SHA-256 of exactly its bytes;
// - for a HEX or S-record file, every byte the reader handed over stands at its address in the
//   image: nothing a file gives is lost or moved;
// - such a file without its last line is refused or gives the same image: a file that lost its
//   end is never taken for a whole one that holds less.
#include "image/ImageLoader.h"
#include "image/IntelHexReader.h"
#include "image/SRecordReader.h"
#include "fuzz/Harnesses.h"
#include "platform/error/RunTimeError.h"

#include <QByteArray>

namespace {

const std::string FileName = "fuzz.img";

// The same reader the loader picks for this text, or no chunks for a raw image.
ImageChunks ReaderChunks(const QByteArray& content) {
    if (content.size() == static_cast<qsizetype>(FirmwareImage::Size)) {
        return {};
    }
    return content.startsWith(':') ? ParseIntelHex(content) : ParseSRecord(content);
}

// The text up to the start of its last line that holds anything.
QByteArray WithoutLastLine(const QByteArray& content) {
    qsizetype end = content.size();
    while (end > 0 && (content[end - 1] == '\n' || content[end - 1] == '\r')) {
        --end;
    }
    if (end == 0) {
        return {};
    }
    const qsizetype lineEnd = content.lastIndexOf('\n', end - 1);
    return lineEnd < 0 ? QByteArray() : content.left(lineEnd + 1);
}

} // namespace

std::string CheckImageLoader(const std::uint8_t* data, std::size_t size) {
    const QByteArray content(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    FirmwareImage image;
    try {
        image = ImageLoader::FromBytes(content, FileName);
    } catch (const platform::RunTimeError& refused) {
        const std::string text = refused.Description();
        if (refused.Number() != platform::errors::InvalidFileFormat) {
            return "refused with error " + std::to_string(refused.Number()) + ": " + text;
        }
        if (text.rfind(FileName + ": ", 0) != 0 || text.find('\n') != std::string::npos) {
            return "a refusal that is not one line naming the file: " + text;
        }
        return {};
    }
    if (image.bytes.size() != FirmwareImage::Size) {
        return "an image of " + std::to_string(image.bytes.size()) + " bytes";
    }
    if (image.sha256 != ImageLoader::Sha256(image.bytes)) {
        return "the image's SHA-256 is not that of its bytes";
    }
    for (const ImageChunk& chunk : ReaderChunks(content)) {
        for (std::size_t i = 0; i < chunk.bytes.size(); ++i) {
            if (image.bytes[chunk.address + i] != chunk.bytes[i]) {
                return "the byte the file gives at " + std::to_string(chunk.address + i) +
                       " is not in the image";
            }
        }
    }
    if (content.size() == static_cast<qsizetype>(FirmwareImage::Size)) {
        return {};
    }
    const QByteArray cut = WithoutLastLine(content);
    // A cut that happens to be as long as the flash is read as a raw image, not as records.
    if (cut.size() == static_cast<qsizetype>(FirmwareImage::Size)) {
        return {};
    }
    try {
        if (ImageLoader::FromBytes(cut, FileName).bytes != image.bytes) {
            return "the file without its last line loads as a different image";
        }
    } catch (const platform::RunTimeError&) {
    }
    return {};
}
