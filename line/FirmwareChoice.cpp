#include "line/FirmwareChoice.h"

#include "image/ImageLoader.h"

#include <QFileInfo>

namespace line {

namespace {

FirmwareChoice From(const FirmwareImage& image, const QString& path) {
    FirmwareChoice c;
    c.path = path;
    c.label = QString::fromStdString(image.label);
    c.size = static_cast<qint64>(image.bytes.size());
    c.sha256 = QString::fromStdString(image.sha256);
    for (const std::string& w : image.warnings) {
        c.warnings << QString::fromStdString(w);
    }
    return c;
}

} // namespace

FirmwareChoice EmbeddedFirmware() {
    return From(ImageLoader::Embedded(), {});
}

FirmwareChoice LoadFirmwareFile(const QString& path) {
    // The worker gets the absolute path: it may not share the station's working folder.
    const QString absolute = QFileInfo(path).absoluteFilePath();
    return From(ImageLoader::FromFile(absolute.toStdString()), absolute);
}

} // namespace line
