/*
 * Makes a firmware image with repeatable pseudo-random content, both as piece files for a
 * converter and as the full flash to compare with. Pieces() is the one table of names, addresses
 * and sizes. WritePieces and Bytes both get their data from PieceBytes, so the files and the
 * expected flash agree.
 */
#include "tests/support/KnownImage.h"

#include <QFile>
#include <random>

namespace {

constexpr std::size_t FlashSize = 524288;

std::vector<std::uint8_t> PieceBytes(std::size_t index) {
    // The seed depends on the index alone, so each call for a piece gives the same bytes, while
    // the pieces differ from each other. Reordering the table changes their content.
    std::mt19937 random(static_cast<unsigned>(index) + 11);
    std::vector<std::uint8_t> bytes(KnownImage::Pieces()[index].size);
    for (std::uint8_t& b : bytes) {
        b = static_cast<std::uint8_t>(random());
    }
    return bytes;
}

} // namespace

const std::vector<KnownImage::Piece>& KnownImage::Pieces() {
    static const std::vector<Piece> pieces = {
        {"low.bin", 0x8, 504},
        {"middle.bin", 0x10000, 0x40000},
        {"high.bin", 0x70000, 300},
    };
    return pieces;
}

bool KnownImage::WritePieces(const QString& folder) {
    for (std::size_t i = 0; i < Pieces().size(); ++i) {
        const std::vector<std::uint8_t> bytes = PieceBytes(i);
        QFile file(folder + "/" + Pieces()[i].file);
        if (!file.open(QIODevice::WriteOnly) ||
            file.write(reinterpret_cast<const char*>(bytes.data()),
                       static_cast<qint64>(bytes.size())) != static_cast<qint64>(bytes.size())) {
            return false;
        }
    }
    return true;
}

QStringList KnownImage::SrecCatInputs() {
    QStringList arguments;
    for (const Piece& piece : Pieces()) {
        arguments << piece.file << "-binary"
                  << "-offset"
                  << "0x" + QString::number(piece.address, 16);
    }
    return arguments;
}

const std::vector<std::uint8_t>& KnownImage::Bytes() {
    static const std::vector<std::uint8_t> image = [] {
        std::vector<std::uint8_t> bytes(FlashSize, 0xFF);
        for (std::size_t i = 0; i < Pieces().size(); ++i) {
            const std::vector<std::uint8_t> piece = PieceBytes(i);
            // Nothing checks bounds here, so a piece must end within FlashSize; the highest ends
            // at 0x70000 + 300 = 0x7012C, below 0x80000.
            std::copy(piece.begin(), piece.end(), bytes.begin() + Pieces()[i].address);
        }
        return bytes;
    }();
    return image;
}
