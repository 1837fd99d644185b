#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>
#include <vector>

// A firmware image with gaps, kept as the pieces a converter is given: data just above the
// first address a download writes, 256 KiB above the gap it leaves out (65536 records of four
// bytes need an S6 count), and a short piece far up whose length fills no whole line. Nothing
// lies where a download never writes, so a whole download leaves the controller's flash equal
// to the image.
class KnownImage {
public:
    struct Piece {
        const char* file;
        std::uint32_t address;
        std::size_t size;
    };
    static const std::vector<Piece>& Pieces();

    // Writes each piece as a raw file into the folder, under its name; false when one fails.
    static bool WritePieces(const QString& folder);
    // srec_cat's arguments that read the pieces written into its working folder, each at its
    // address.
    static QStringList SrecCatInputs();
    // The whole flash: the pieces at their addresses, erased (0xFF) everywhere else.
    static const std::vector<std::uint8_t>& Bytes();
};
