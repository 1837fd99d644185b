#include "platform/toolkit/ProgramInfo.h"

#include "platform/error/RunTimeError.h"

#include <QFile>

namespace platform {

namespace {

constexpr std::int32_t ResourceNotFound = 326;

QByteArray ReadResource(const QString& name) {
    // The ":/" prefix makes QFile look among the embedded resources instead of on disk: type
    // BINARY and number 101 become ":/BINARY/101".
    QFile file(":/" + name);
    if (!file.open(QIODevice::ReadOnly)) {
        throw RunTimeError(
            ResourceNotFound, ProgramInfo::Title(),
            "Resource " + name.toStdString() +
                " is missing from the program: the build is incomplete, rebuild it.");
    }
    return file.readAll();
}

} // namespace

std::string ProgramInfo::Title() {
    return "UlvoBootLoader";
}
int ProgramInfo::Major() {
    return ULVO_VERSION_MAJOR;
}
int ProgramInfo::Minor() {
    return ULVO_VERSION_MINOR;
}
int ProgramInfo::Revision() {
    return ULVO_VERSION_PATCH;
}
std::string ProgramInfo::Version() {
    return std::to_string(Major()) + "." + std::to_string(Minor()) + "." +
           std::to_string(Revision());
}

std::vector<std::uint8_t> ProgramInfo::LoadResData(int number, const std::string& type) {
    const QByteArray data =
        ReadResource(QString::fromStdString(type) + "/" + QString::number(number));
    return std::vector<std::uint8_t>(data.begin(), data.end());
}

std::string ProgramInfo::LoadResString(int number) {
    return ReadResource("STRING/" + QString::number(number)).toStdString();
}

} // namespace platform
