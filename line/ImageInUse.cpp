/*
 * Holds the firmware image in use and replaces it only when a candidate has passed both the loader
 * and the approval check. Standard exceptions from loading are turned into text for the station to
 * show.
 */
#include "line/ImageInUse.h"

#include <stdexcept>

namespace line {

ImageInUse::ImageInUse() {
    try {
        // If this throws, firmware_ stays a default FirmwareChoice with no digest and size 0, and
        // the object is still constructed.
        firmware_ = EmbeddedFirmware();
    } catch (const std::exception& e) {
        builtInProblem_ = QString("The built-in firmware image cannot be read: %1").arg(e.what());
    }
}

ImageOpening ImageInUse::Open(const QString& path) {
    ImageOpening opening;
    try {
        FirmwareChoice chosen = LoadFirmwareFile(path);
        // The check runs on the local candidate, so a refusal leaves the previous image in use.
        if (const std::optional<std::string> refusal =
                approved_.Refusal(chosen.path.toStdString(), chosen.sha256.toStdString())) {
            opening.notice = QString::fromStdString(*refusal);
            opening.lines << opening.notice;
            return opening;
        }
        firmware_ = std::move(chosen);
    } catch (const std::exception& e) {
        const QString reason = QString::fromUtf8(e.what());
        opening.lines << "Image refused: " + reason;
        opening.notice = "The image is refused:\n" + reason;
        return opening;
    }
    opening.used = true;
    // Read from firmware_, as `chosen` has been moved from.
    for (const QString& w : firmware_.warnings) {
        opening.lines << "Image warning: " + w;
    }
    if (!firmware_.warnings.isEmpty()) {
        // The operator sees what the loader found before the first unit gets the image.
        opening.notice =
            "The image is used, with these warnings:\n" + firmware_.warnings.join("\n");
    }
    opening.lines << QString("Image %1 (%2 bytes, SHA-256 %3) is used for the next downloads.")
                         .arg(firmware_.label)
                         .arg(firmware_.size)
                         .arg(firmware_.ShortDigest());
    return opening;
}

// Worked out anew on each call, so a list set after Open applies to the image already in use.
QString ImageInUse::Refusal() const {
    const std::optional<std::string> refusal = approved_.Refusal(
        ApprovedImages::NameOf(firmware_.path.toStdString(), firmware_.label.toStdString()),
        firmware_.sha256.toStdString());
    return refusal ? QString::fromStdString(*refusal) : QString();
}

} // namespace line
