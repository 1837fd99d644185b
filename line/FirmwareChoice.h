#pragma once

#include <QString>
#include <QStringList>

namespace line {

// The image the station sends: the embedded one, or a file the operator opened and the loader
// accepted. Workers load the same file again themselves; the digest lets the station see that
// they sent what it showed.
struct FirmwareChoice {
    QString path; // empty for the embedded image
    QString label;
    qint64 size = 0;
    QString sha256; // 64 hex digits
    QStringList warnings;

    QString ShortDigest() const { return sha256.left(12); }
};

// The image built into the program.
FirmwareChoice EmbeddedFirmware();
// Reads and checks `path` with the engine's loader. Throws std::runtime_error with the reason
// (what is wrong, where in the file) when the file cannot be used.
FirmwareChoice LoadFirmwareFile(const QString& path);

} // namespace line
