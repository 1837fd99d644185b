// The station configuration's reader, fed any bytes as a station.conf.
//
// Checked:
// - the reader either refuses, with one line naming the file and a line of the input, or gives
//   a result whose hashes are each 64 lower-case hex digits, listed once;
// - a file whose [approved] section lists an image (as a plain reading of its lines finds it)
//   never yields a station that sends any image: only the listed ones go, and a lock it gives
//   is kept;
// - a [line] station's name taken is one StationConfigLine accepts;
// - the result written back as a file reads the same, and the same file with CR LF line ends
//   reads the same (or is refused at the same line for the same reason).
#include "fuzz/Harnesses.h"
#include "image/ApprovedImages.h"
#include "image/StationConfigLine.h"
#include "image/StationConfigReader.h"

#include <algorithm>
#include <set>
#include <string>
#include <string_view>

namespace {

const char* const File = "/etc/ulvo/station.conf";

bool IsSha256(std::string_view text) {
    return text.size() >= 64 && std::all_of(text.begin(), text.begin() + 64, [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
           });
}

std::string_view Trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) {
        text.remove_suffix(1);
    }
    return text;
}

// What a plain reading of the lines finds under [approved]: an image listed, a lock given.
struct PlainReading {
    bool listed = false;
    bool locked = false;
};

PlainReading ReadPlainly(std::string_view bytes) {
    PlainReading found;
    if (bytes.substr(0, 3) == "\xEF\xBB\xBF") {
        bytes.remove_prefix(3);
    }
    bool approved = false;
    while (!bytes.empty()) {
        const std::size_t end = std::min(bytes.find('\n'), bytes.size());
        std::string_view line = bytes.substr(0, end);
        bytes.remove_prefix(std::min(end + 1, bytes.size()));
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        line = Trimmed(line);
        if (!line.empty() && line.front() == '[') {
            approved = line == "[approved]";
            continue;
        }
        if (!approved) {
            continue;
        }
        const std::size_t equals = line.find('=');
        if (equals == std::string_view::npos) {
            continue;
        }
        const std::string_view key = Trimmed(line.substr(0, equals));
        if (key.size() == 64 && IsSha256(key)) {
            found.listed = true;
        }
        if (key == "locked" && Trimmed(line.substr(equals + 1)) == "true") {
            found.locked = true;
        }
    }
    return found;
}

bool Same(const StationConfig& a, const StationConfig& b) {
    if (a.locked != b.locked || a.highestPort != b.highestPort || a.lineStation != b.lineStation ||
        a.lineDatabase != b.lineDatabase || a.approved.size() != b.approved.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.approved.size(); ++i) {
        if (a.approved[i].sha256 != b.approved[i].sha256 ||
            a.approved[i].label != b.approved[i].label) {
            return false;
        }
    }
    return true;
}

bool Same(const StationConfigReader::Result& a, const StationConfigReader::Result& b) {
    if (a.config && b.config) {
        return Same(*a.config, *b.config);
    }
    return a.refusal && b.refusal && a.refusal->line == b.refusal->line &&
           a.refusal->reason == b.refusal->reason;
}

std::string Written(const StationConfig& config) {
    std::string text =
        std::string("[approved]\nlocked=") + (config.locked ? "true" : "false") + "\n";
    for (const StationConfig::Entry& entry : config.approved) {
        text += entry.sha256 + "=" + entry.label + "\n";
    }
    if (config.highestPort) {
        text += "[ports]\nhighest=" + std::to_string(*config.highestPort) + "\n";
    }
    text += "[line]\n";
    if (config.lineStation) {
        text += "station=" + *config.lineStation + "\n";
    }
    if (config.lineDatabase) {
        text += "database=" + *config.lineDatabase + "\n";
    }
    return text;
}

} // namespace

std::string CheckStationConfig(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const StationConfigReader::Result result = StationConfigReader::Read(File, bytes);
    if (result.config.has_value() == result.refusal.has_value()) {
        return "not exactly one of a result and a refusal";
    }
    if (result.refusal) {
        const StationConfigReader::Refusal& refusal = *result.refusal;
        const long lines = std::count(bytes.begin(), bytes.end(), '\n') + 1;
        if (refusal.line < 1 || refusal.line > lines) {
            return "refused at line " + std::to_string(refusal.line) + " of " +
                   std::to_string(lines);
        }
        const std::string line = refusal.Line();
        const std::string start =
            std::string(File) + ": line " + std::to_string(refusal.line) + ": ";
        if (line.rfind(start, 0) != 0 || refusal.reason.empty()) {
            return "the refusal does not name the file and line: " + line;
        }
        if (std::any_of(line.begin(), line.end(),
                        [](char c) { return static_cast<unsigned char>(c) < 0x20 && c != '\t'; })) {
            return "the refusal is not one line of text";
        }
        return {};
    }
    const StationConfig& config = *result.config;
    std::set<std::string> hashes;
    for (const StationConfig::Entry& entry : config.approved) {
        if (entry.sha256.size() != 64 || !IsSha256(entry.sha256)) {
            return "a listed hash is no SHA-256: " + entry.sha256;
        }
        if (!hashes.insert(entry.sha256).second) {
            return "a hash listed twice";
        }
    }
    if (config.lineStation && StationConfigLine::StationNameFault(*config.lineStation)) {
        return "a station's name taken that is no station's name";
    }
    const PlainReading plain = ReadPlainly(bytes);
    const ApprovedImages approved = ApprovedImages::From(config, File);
    if (plain.listed) {
        const std::string unlisted(64, '0');
        if (config.approved.empty() || !approved.Restricted() ||
            (hashes.count(unlisted) == 0 && approved.Approves(unlisted))) {
            return "a file that lists an image lets any image be sent";
        }
    }
    for (const std::string& hash : hashes) {
        if (!approved.Approves(hash)) {
            return "a listed image is refused";
        }
    }
    if (plain.locked && !approved.Locked()) {
        return "locked=true under [approved] did not lock";
    }
    const StationConfigReader::Result again = StationConfigReader::Read(File, Written(config));
    if (!again.config || !Same(*again.config, config)) {
        return "the result written back reads differently";
    }
    if (bytes.find('\r') == std::string_view::npos) {
        std::string crlf;
        for (const char c : bytes) {
            crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
        }
        if (!Same(StationConfigReader::Read(File, crlf), result)) {
            return "the same file with CR LF line ends reads differently";
        }
    }
    return {};
}
