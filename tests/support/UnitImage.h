#pragma once

#include <QByteArray>
#include <QCryptographicHash>
#include <string>

// A raw image a download sends whole, different for each seed: erased where a download never
// writes, so it loads without warnings.
inline QByteArray UnitImage(char seed) {
    QByteArray image(524288, '\0');
    for (int i = 0; i < image.size(); ++i) {
        image[i] = static_cast<char>(seed + i * 5 + (i >> 11));
    }
    image.replace(0, 8, QByteArray(8, '\xFF'));
    image.replace(0xC000, 0x4000, QByteArray(0x4000, '\xFF'));
    image[0x7FFFF] = '\xFF';
    return image;
}

// The SHA-256 of the bytes in lower-case hex, as station.conf and the records write it.
inline std::string Sha256(const QByteArray& bytes) {
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex().toStdString();
}
