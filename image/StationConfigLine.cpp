#include "image/StationConfigLine.h"

#include <climits>
#include <unistd.h>

StationConfigLine StationConfigLine::Read(const std::string& builtIn) {
    return Read(ApprovedImages::SystemFile(builtIn).file, ApprovedImages::UserFile());
}

StationConfigLine StationConfigLine::Read(const std::string& systemFile,
                                          const std::string& userFile) {
    const StationConfig system = ApprovedImages::ReadFile(systemFile);
    StationConfig user;
    if (!system.locked) {
        user = ApprovedImages::ReadFile(userFile);
    }
    StationConfigLine line;
    line.station_ = system.lineStation.value_or(user.lineStation.value_or(DefaultStation()));
    line.database_ = system.lineDatabase ? system.lineDatabase : user.lineDatabase;
    return line;
}

std::optional<std::string> StationConfigLine::StationNameFault(std::string_view name) {
    if (name.empty()) {
        return "a station's name is not empty";
    }
    if (name.size() > MostStationBytes) {
        return "a station's name is at most " + std::to_string(MostStationBytes) + " bytes long";
    }
    for (std::size_t i = 0; i < name.size(); ++i) {
        const auto byte = static_cast<unsigned char>(name[i]);
        // C0 controls and DEL, and the C1 controls in their UTF-8 form (0xC2 0x80..0x9F).
        const bool c1 = byte == 0xC2 && i + 1 < name.size() &&
                        static_cast<unsigned char>(name[i + 1]) >= 0x80 &&
                        static_cast<unsigned char>(name[i + 1]) <= 0x9F;
        if (byte < 0x20 || byte == 0x7F || c1) {
            return "a station's name holds no control character";
        }
    }
    return std::nullopt;
}

std::string StationConfigLine::DefaultStation() {
    char host[HOST_NAME_MAX + 1] = {};
    if (::gethostname(host, sizeof host - 1) != 0 || host[0] == '\0') {
        return "localhost";
    }
    std::string name(host);
    if (name.size() > MostStationBytes) {
        name.resize(MostStationBytes);
    }
    if (StationNameFault(name)) {
        return "localhost";
    }
    return name;
}
