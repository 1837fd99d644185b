#include "tools/ulvo-flash/FlashSetUp.h"

#include "image/ApprovedImages.h"
#include "image/ImageLoader.h"
#include "platform/serial/ComNameRange.h"
#include "platform/serial/ComPortMap.h"
#include "platform/serial/PortListing.h"
#include "platform/serial/PortName.h"
#include "platform/serial/ResolvedPort.h"
#include "platform/toolkit/DescriptorRoom.h"

#include <QFile>
#include <algorithm>
#include <cstdio>
#include <stdexcept>

namespace {

std::string AboveListing(int n) {
    const std::string name = "COM" + std::to_string(n);
    return name + " (" + platform::ComPortMap::LinkPath(n) +
           ") is left out: --all takes COM1 to COM" +
           std::to_string(platform::ComNameRange::Highest()) + "; name " + name +
           " on the command line to use it.";
}

// sha256sum of the file as it lies on disk: for Intel HEX and S-records the hash of their
// text, which users take for the image's; empty when the file cannot be read.
std::string FileTextSha256(const std::string& path) {
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    const QByteArray text = file.readAll();
    return ImageLoader::Sha256(std::vector<std::uint8_t>(text.begin(), text.end()));
}

} // namespace

std::vector<PortArgument> CheckPorts(const FlashOptions& options,
                                     std::vector<std::string>& passedOver) {
    std::vector<int> numbers;
    if (options.all) {
        // The window's listing, adapters seen for the first time numbered first.
        for (const platform::ListedPort& listed : platform::PortListing::All()) {
            if (listed.state == platform::PortState::Free) {
                numbers.push_back(listed.port);
            } else if (!listed.target.empty()) {
                // A COM name that is there but cannot be used, a dangling link and a mistyped
                // address included: the technician made it and expects it used.
                passedOver.push_back(listed.problem);
            }
        }
        for (const int n : platform::ComPortMap::MappedNumbers()) {
            if (n > platform::ComNameRange::Highest()) {
                passedOver.push_back(AboveListing(n));
            }
        }
        if (numbers.empty()) {
            throw std::runtime_error("no serial port found for --all: connect an adapter, or map "
                                     "one in " +
                                     platform::ComPortMap::PortsDir() + ".");
        }
    } else {
        std::vector<platform::PortName> names;
        for (const PortArgument& argument : options.ports) {
            const std::optional<platform::PortName> name = platform::PortName::Parse(argument.port);
            if (!name) {
                throw std::runtime_error(platform::PortName::Refusal(argument.port));
            }
            if (std::any_of(names.begin(), names.end(), [&](const platform::PortName& earlier) {
                    return earlier.text == name->text;
                })) {
                throw std::runtime_error(name->text + " is given twice: one download per port.");
            }
            names.push_back(*name);
        }
        for (const platform::PortName& name : names) {
            if (const std::optional<std::string> problem =
                    platform::PortListing::Problem(platform::ResolvedPort::Of(name))) {
                throw std::runtime_error(*problem + " Nothing was sent to any port.");
            }
        }
        std::vector<PortArgument> ports;
        for (std::size_t i = 0; i < names.size(); ++i) {
            ports.push_back(PortArgument{names[i].text, options.ports[i].unit});
        }
        return ports;
    }
    std::vector<PortArgument> ports;
    for (const int n : numbers) {
        ports.push_back(PortArgument{"COM" + std::to_string(n), std::string()});
    }
    return ports;
}

FirmwareImage CheckImage(const FlashOptions& options) {
    FirmwareImage image = ImageLoader::Load(options.imagePath);
    const std::string name = ApprovedImages::NameOf(image.source, image.label);
    const ApprovedImages approved = ApprovedImages::Load();
    if (!approved.Notice().empty()) {
        std::fprintf(stderr, "ulvo-flash: %s\n", approved.Notice().c_str());
    }
    if (const std::optional<std::string> refusal = approved.Refusal(image)) {
        throw std::runtime_error(*refusal + " Nothing was sent to any port.");
    }
    if (!options.expectSha256.empty() && image.sha256 != options.expectSha256) {
        if (!options.imagePath.empty() &&
            FileTextSha256(options.imagePath) == options.expectSha256) {
            throw std::runtime_error("Not the expected image: --expect-sha256 asks for " +
                                     options.expectSha256 +
                                     ", which is the hash of the file's text; the image's is " +
                                     image.sha256 + ": ulvo-flash --image-sha256 " +
                                     options.imagePath + ". Nothing was sent to any port.");
        }
        throw std::runtime_error("Not the expected image: " + name + " (sha256 " + image.sha256 +
                                 "); --expect-sha256 asks for " + options.expectSha256 +
                                 ". Nothing was sent to any port.");
    }
    return image;
}

void CheckDescriptorRoom(std::size_t ports) {
    if (const auto refusal = platform::DescriptorRoom::Refusal(static_cast<long>(ports))) {
        throw std::runtime_error(*refusal + " Nothing was sent to any port.");
    }
}
