#pragma once

#include "image/FirmwareImage.h"
#include "image/ImageChunks.h"

#include <QByteArray>
#include <string>

// Where a download's image comes from: the program's embedded image, or a file given by the
// user (a raw image of exactly 524288 bytes, Intel HEX, or Motorola S-records). A file that
// cannot be used is refused with a RunTimeError whose description is one line naming the file
// and the reason; nothing has been sent by then.
class ImageLoader {
public:
    // The file's image, or the embedded one when the path is empty.
    static FirmwareImage Load(const std::string& path);
    static FirmwareImage Embedded();
    static FirmwareImage FromFile(const std::string& path);
    // The same from bytes already read; `name` stands for the file in every line.
    static FirmwareImage FromBytes(const QByteArray& content, const std::string& name);
    // The chunks placed into an erased flash: a byte given twice with different values refuses.
    static FirmwareImage FromChunks(const ImageChunks& chunks, const std::string& name);

    // 64 lower-case hex digits.
    static std::string Sha256(const std::vector<std::uint8_t>& bytes);

private:
    static FirmwareImage Finish(std::vector<std::uint8_t> bytes, const std::string& label,
                                const std::string& source);
};
