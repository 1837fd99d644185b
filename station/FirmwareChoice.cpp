/*
 * Describes a firmware image by label, size and SHA-256, taken from the program's resources or
 * from a file. Either way the whole image is read into memory and hashed, and the caller gets the
 * description without the bytes.
 */
#include "station/FirmwareChoice.h"

#include "platform/toolkit/ProgramInfo.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <stdexcept>

// The image lives in the program's resources; a static library's resources must be named once
// to be linked in. Outside any namespace, as the macro requires.
static void InitFirmwareResource() {
    Q_INIT_RESOURCE(ulvo_firmware);
}

namespace station {

namespace {

constexpr qint64 kImageBytes = 524288;

// Gives 64 lowercase hex characters, whatever the input's length.
QString Digest(const QByteArray& bytes) {
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

} // namespace

FirmwareChoice EmbeddedFirmware() {
    // Must come before the loads, so the resources are registered by then.
    InitFirmwareResource();
    const std::vector<std::uint8_t> data = platform::ProgramInfo::LoadResData(101, "BINARY");
    FirmwareChoice c;
    c.label = QString::fromStdString(platform::ProgramInfo::LoadResString(1001)).trimmed();
    c.size = static_cast<qint64>(data.size());
    c.sha256 = Digest(QByteArray(reinterpret_cast<const char*>(data.data()),
                                 static_cast<qsizetype>(data.size())));
    return c;
}

FirmwareChoice LoadFirmwareFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        throw std::runtime_error(
            QString("%1: cannot be read: %2").arg(path, file.errorString()).toStdString());
    }
    const QByteArray bytes = file.readAll();
    // A read that breaks off partway returns fewer bytes without throwing, so this check catches
    // it too: 524287 bytes are refused just as 524289 are.
    if (bytes.size() != kImageBytes) {
        throw std::runtime_error(QString("%1: is %2 bytes; a raw image must be exactly %3 bytes")
                                     .arg(path)
                                     .arg(bytes.size())
                                     .arg(kImageBytes)
                                     .toStdString());
    }
    FirmwareChoice c;
    // Made absolute so the choice still names the same file if the working directory changes.
    c.path = QFileInfo(path).absoluteFilePath();
    c.label = QFileInfo(path).fileName();
    c.size = bytes.size();
    c.sha256 = Digest(bytes);
    return c;
}

} // namespace station
