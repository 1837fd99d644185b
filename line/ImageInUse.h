#pragma once

#include "image/ApprovedImages.h"
#include "line/FirmwareChoice.h"

#include <QString>
#include <QStringList>

namespace line {

// What opening an image file came to: whether it is the image from now on, the lines for the
// station's messages, and what a box would tell the operator (empty: nothing to tell).
struct ImageOpening {
    bool used = false;
    QStringList lines;
    QString notice;
};

// The image the station sends and the images it may send: the built-in one until the operator
// opens a file, and station.conf's approved images (any, without a list).
class ImageInUse {
public:
    // The built-in image.
    ImageInUse();
    // Why the built-in image cannot be read; empty when it can.
    const QString& BuiltInProblem() const { return builtInProblem_; }

    const FirmwareChoice& Firmware() const { return firmware_; }
    void setApproved(ApprovedImages approved) { approved_ = std::move(approved); }
    const ApprovedImages& Approved() const { return approved_; }

    // Loads a file through the loader; it becomes the image in use only when the loader takes
    // it and it is an approved image.
    ImageOpening Open(const QString& path);
    // The line refusing the image in use, or empty when it may be sent.
    QString Refusal() const;

private:
    FirmwareChoice firmware_;
    ApprovedImages approved_;
    QString builtInProblem_;
};

} // namespace line
