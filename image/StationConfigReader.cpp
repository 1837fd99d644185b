/*
 * Turns the bytes of a configuration file into either a filled StationConfig or a refusal that
 * names one line. Read first has SplitText check and cut the whole text, so an encoding fault on a
 * late line is reported before a syntax fault on an early one. It then walks the lines,
 * remembering the current section, and hands each new key to that section's Take function, which
 * writes into the shared config or returns a Failure. The first failure ends the reading, and the
 * partly filled config is dropped with it.
 */
#include "image/StationConfigReader.h"

#include "image/ConninfoPassword.h"
#include "image/StationConfigLine.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>
#include <vector>

namespace {

// Appended directly to a reason, hence the leading space; each reason therefore brings its own
// full stop.
const char* const Mend = " Mend the file: nothing is sent until it reads right.";
const char* const Exactly = "names are matched exactly, case included";
// A name quoted back in a refusal is cut here, so a line of garbage stays one readable line.
constexpr std::size_t QuotedCharacters = 40;

struct Failure {
    std::string reason;
};

using Take = std::optional<Failure> (*)(const std::string& key, const std::string& value,
                                        StationConfig& config);

// One section of the file: its name and what takes each of its keys. A new section is a row
// here and a function that knows its keys.
struct Section {
    const char* name;
    // Returns nothing when the key was taken, else the reason; Read adds the line number, which a
    // Take function does not know.
    Take take;
};

// With upperAllowed, upper and mixed case pass too; TakeApproved uses that second form just to
// pick a more helpful refusal.
bool IsLowerHexSha256(const std::string& text, bool upperAllowed) {
    return text.size() == 64 && std::all_of(text.begin(), text.end(), [&](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') ||
                      (upperAllowed && c >= 'A' && c <= 'F');
           });
}

// Changes A to Z alone, whatever the locale, so the bytes of multi-byte UTF-8 characters pass
// through untouched.
std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](char c) {
        return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    });
    return text;
}

// At most QuotedCharacters characters of the text, cut between two characters, never inside one.
std::string Quoted(const std::string& text) {
    std::size_t end = 0;
    std::size_t characters = 0;
    while (end < text.size() && characters < QuotedCharacters) {
        ++end;
        // Bytes of the form 10xxxxxx continue a character. For C3 A9 the first step passes C3 and
        // this loop passes A9, so both count as one character.
        while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) {
            ++end;
        }
        ++characters;
    }
    // Exactly 40 characters come back whole; with 41, the first 40 are followed by the dots.
    return end < text.size() ? text.substr(0, end) + "..." : text;
}

std::optional<Failure> TakeApproved(const std::string& key, const std::string& value,
                                    StationConfig& config) {
    const std::string name = "key approved/" + Quoted(key) + ": ";
    if (key == "locked") {
        const std::string word = Lower(value);
        if (word == "true" || word == "yes" || word == "1") {
            config.locked = true;
        } else if (word == "false" || word == "no" || word == "0") {
            config.locked = false;
        } else {
            return Failure{name + "\"" + Quoted(value) + "\" is neither true nor false."};
        }
        return std::nullopt;
    }
    if (IsLowerHexSha256(key, false)) {
        // The value goes in as it stands, even when empty. Read skips a repeated key with the same
        // value, so a digest is added once per file.
        config.approved.push_back(StationConfig::Entry{key, value});
        return std::nullopt;
    }
    // The lower-case test has already failed here, so a match means that at least one digit is in
    // upper case.
    if (IsLowerHexSha256(key, true)) {
        return Failure{name + "a SHA-256 is written in lower case, as sha256sum prints it."};
    }
    if (Lower(key) == "locked") {
        return Failure{name + "unknown key; did you mean \"locked\"? (" + Exactly + ")."};
    }
    return Failure{name +
                   "not a SHA-256 (64 lower-case hex digits, as sha256sum prints them) and not "
                   "\"locked\"."};
}

std::optional<Failure> TakePorts(const std::string& key, const std::string& value,
                                 StationConfig& config) {
    const std::string name = "key ports/" + Quoted(key) + ": ";
    if (key != "highest") {
        if (Lower(key) == "highest") {
            return Failure{name + "unknown key; did you mean \"highest\"? (" + Exactly + ")."};
        }
        return Failure{name + "unknown key: [ports] takes highest, the highest COM name's number."};
    }
    const std::string range = "1 to " + std::to_string(StationConfig::MostHighestPort);
    // Digits only, no sign and no leading zero, as a COM name writes its number.
    const bool digits =
        !value.empty() && value.size() <= 3 && value.front() != '0' &&
        std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; });
    // The three-digit cap above keeps std::stoi within range, and its digit test keeps it from
    // throwing. 0 stands for "not a number" and falls into the refusal below: "64" gives 64, while
    // "064", "+64" and "" all give 0.
    const int number = digits ? std::stoi(value) : 0;
    if (number < 1 || number > StationConfig::MostHighestPort) {
        return Failure{name + "\"" + Quoted(value) + "\" is not a number from " + range +
                       " (the highest COM name, COM1 to COM<n>)."};
    }
    config.highestPort = number;
    return std::nullopt;
}

std::optional<Failure> TakeLine(const std::string& key, const std::string& value,
                                StationConfig& config) {
    const std::string name = "key line/" + Quoted(key) + ": ";
    if (key == "station") {
        if (const auto fault = StationConfigLine::StationNameFault(value)) {
            return Failure{name + "\"" + Quoted(value) + "\" is not a station's name: " + *fault +
                           "."};
        }
        config.lineStation = value;
        return std::nullopt;
    }
    if (key == "database") {
        // An empty value is refused rather than read as an absent key, so lineDatabase is never
        // set to an empty string.
        if (value.empty()) {
            return Failure{name + "give the line store's libpq connection string (host=db1 "
                                  "dbname=line) or postgresql:// URI, or leave the key out."};
        }
        // The value is never quoted back: it is where a password would stand.
        if (const auto refusal = ConninfoPassword::Refusal(value)) {
            return Failure{name + *refusal + "."};
        }
        config.lineDatabase = value;
        return std::nullopt;
    }
    if (Lower(key) == "station" || Lower(key) == "database") {
        return Failure{name + "unknown key; did you mean \"" + Lower(key) + "\"? (" + Exactly +
                       ")."};
    }
    return Failure{name + "unknown key: [line] takes station, the station's name, and database, "
                          "the line store's connection."};
}

// FindSection returns pointers into this array and Read uses them as map keys, so a section is
// identified by its address here. The order also decides which section SectionsTaking names first.
const Section Sections[] = {
    {"approved", &TakeApproved},
    {"ports", &TakePorts},
    {"line", &TakeLine},
};

std::string KnownSections() {
    std::string names;
    for (const Section& section : Sections) {
        names += (names.empty() ? "[" : ", [") + std::string(section.name) + "]";
    }
    return names;
}

// The section that would take the key as given, or all of them when none would.
std::string SectionsTaking(const std::string& key, const std::string& value) {
    for (const Section& section : Sections) {
        // Each trial writes into a throwaway config, so probing leaves the real one alone. The
        // value counts as well as the key: highest=64 yields "[ports]", but highest=abc is taken
        // by no section and yields the whole list.
        StationConfig scratch;
        if (!section.take(key, value, scratch)) {
            return "[" + std::string(section.name) + "]";
        }
    }
    return "one of " + KnownSections();
}

// Null when no name matches exactly; Read turns that into the refusal from UnknownSection.
const Section* FindSection(const std::string& name) {
    for (const Section& section : Sections) {
        if (name == section.name) {
            return &section;
        }
    }
    return nullptr;
}

std::optional<Failure> UnknownSection(const std::string& name) {
    std::string reason = "unknown section [" + Quoted(name) + "]";
    for (const Section& section : Sections) {
        if (Lower(name) == section.name) {
            return Failure{reason + "; did you mean [" + section.name + "]? (" + Exactly + ")."};
        }
    }
    return Failure{reason + ": the known sections are " + KnownSections() + " (" + Exactly + ")."};
}

// Takes an unsigned char so that a byte such as 0xFF prints as two digits instead of as a
// sign-extended int. The text needs five bytes with its terminator.
std::string Hex(unsigned char byte) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", byte);
    return text;
}

// The length of the UTF-8 character at `at` and its code point, or 0 when the bytes there are
// not one (a stray continuation byte, an overlong form, a surrogate, past U+10FFFF, cut short).
std::size_t Utf8Character(std::string_view bytes, std::size_t at, char32_t& code) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    const unsigned char lead = byte(at);
    if (lead < 0x80) {
        code = lead;
        return 1;
    }
    std::size_t length = 0;
    // These bounds apply to the second byte alone; later bytes may be anything from 0x80 to 0xBF.
    // Narrowing the second byte is enough to exclude the forbidden forms.
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    // 0xC0 and 0xC1 are left out because they could only begin overlong forms of ASCII characters.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        code = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        code = lead & 0x0F;
        // After 0xE0 a second byte below 0xA0 would be overlong; after 0xED one above 0x9F would
        // be a surrogate.
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        code = lead & 0x07;
        // After 0xF0 a second byte below 0x90 would be overlong; after 0xF4 one above 0x8F would
        // pass U+10FFFF.
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 0;
    }
    // Written as a subtraction from the size, which cannot wrap because the caller keeps `at`
    // below it. It must come before the loop, which reads the following bytes without checking the
    // end.
    if (bytes.size() - at < length) {
        return 0;
    }
    for (std::size_t i = 1; i < length; ++i) {
        const unsigned char next = byte(at + i);
        if (next < (i == 1 ? low : 0x80) || next > (i == 1 ? high : 0xBF)) {
            return 0;
        }
        // Each further byte adds six bits. E2 82 AC starts as 0x2, becomes 0x82 and ends as
        // 0x20AC.
        code = (code << 6) | (next & 0x3F);
    }
    return length;
}

struct Line {
    int number;
    // A view into the bytes given to Read, so it is valid only as long as they are; Read copies
    // keys and values into strings.
    std::string_view text; // without its line end
};

// The file cut into lines, once it is known to be UTF-8 text; or why it is not.
std::optional<std::pair<int, Failure>> SplitText(std::string_view bytes, std::vector<Line>& lines) {
    const std::string_view bom = "\xEF\xBB\xBF";
    // Tested first because 0xFF and 0xFE cannot begin a UTF-8 character: the loop would refuse
    // them as a stray byte and never mention UTF-16.
    if (bytes.substr(0, 2) == "\xFF\xFE" || bytes.substr(0, 2) == "\xFE\xFF") {
        return std::pair{1, Failure{"UTF-16 text (it begins with UTF-16's byte order mark); "
                                    "save the file as UTF-8."}};
    }
    // `start` begins after the mark too, so a mark does not become part of the first line and hide
    // its '[' or '#'.
    std::size_t at = bytes.substr(0, 3) == bom ? 3 : 0;
    std::size_t start = at;
    int number = 1;
    while (at < bytes.size()) {
        const unsigned char byte = static_cast<unsigned char>(bytes[at]);
        if (byte == '\n') {
            std::string_view text = bytes.substr(start, at - start);
            if (!text.empty() && text.back() == '\r') {
                text.remove_suffix(1);
            }
            lines.push_back(Line{number, text});
            ++number;
            start = ++at;
            continue;
        }
        // A CR is stepped over only directly before an LF, and the cut above then drops it from
        // the line. A CR anywhere else falls through and is refused as a control character.
        if (byte == '\r' && at + 1 < bytes.size() && bytes[at + 1] == '\n') {
            ++at;
            continue;
        }
        // Checked before decoding, since NUL is a valid one-byte character there and would get the
        // less helpful control character message.
        if (byte == 0) {
            return std::pair{number, Failure{"a NUL byte: this is no text file (UTF-16 text or a "
                                             "binary file?); save it as UTF-8 text."}};
        }
        char32_t code = 0;
        const std::size_t length = Utf8Character(bytes, at, code);
        if (length == 0) {
            return std::pair{number, Failure{"byte " + Hex(byte) +
                                             " is not UTF-8 text; save the file as UTF-8."}};
        }
        // Tested on the code point, so U+0080 to U+009F, which take two bytes in UTF-8, are caught
        // as well. Tab is let through because Trimmed treats it as a blank.
        if ((code < 0x20 && code != '\t') || (code >= 0x7F && code <= 0x9F)) {
            return std::pair{number, Failure{"a control character (" + Hex(byte) +
                                             ") in a text line: this is no text file."}};
        }
        at += length;
    }
    // The last line may lack its line end. "a=1\nb=2" gives two lines, while "a=1\n" gives one,
    // with no empty line after it.
    if (start < bytes.size()) {
        lines.push_back(Line{number, bytes.substr(start)});
    }
    return std::nullopt;
}

// Strips spaces and tabs only; other Unicode spaces stay and become part of the key or value.
std::string_view Trimmed(std::string_view text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (!text.empty() && blank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && blank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

} // namespace

std::string StationConfigReader::Refusal::Line() const {
    return file + ": line " + std::to_string(line) + ": " + reason + Mend;
}

StationConfigReader::Result StationConfigReader::Read(const std::string& file,
                                                      std::string_view bytes) {
    const auto refuse = [&](int line, Failure failure) {
        Result result;
        result.refusal = Refusal{file, line, std::move(failure.reason)};
        return result;
    };
    std::vector<Line> lines;
    if (const auto failure = SplitText(bytes, lines)) {
        return refuse(failure->first, failure->second);
    }
    StationConfig config;
    // Null until the first section line; a key met before that is refused below.
    const Section* section = nullptr;
    // Every key taken so far, by section and name: its value and the line that gave it.
    std::map<std::pair<const Section*, std::string>, std::pair<std::string, int>> given;
    for (const Line& line : lines) {
        const std::string_view text = Trimmed(line.text);
        if (text.empty() || text.front() == '#' || text.front() == ';') {
            continue;
        }
        if (text.front() == '[') {
            // The bracket must be the last character, so a comment after a section name is
            // refused.
            if (text.back() != ']' || text.size() < 2) {
                return refuse(line.number,
                              Failure{"a section line is a name in brackets, [approved]."});
            }
            // The name is not trimmed inside the brackets: "[ ports ]" looks up " ports " and is
            // refused as unknown.
            const std::string name(text.substr(1, text.size() - 2));
            section = FindSection(name);
            if (section == nullptr) {
                return refuse(line.number, *UnknownSection(name));
            }
            continue;
        }
        // The first '=' splits the line and later ones belong to the value: database=host=db1
        // dbname=line gives the key database and the value "host=db1 dbname=line".
        const std::size_t equals = text.find('=');
        if (equals == std::string_view::npos) {
            return refuse(line.number,
                          Failure{"\"" + Quoted(std::string(text)) +
                                  "\" is neither a [section], a key=value nor a comment."});
        }
        const std::string key(Trimmed(text.substr(0, equals)));
        const std::string value(Trimmed(text.substr(equals + 1)));
        if (key.empty()) {
            return refuse(line.number, Failure{"a key=value line without its key."});
        }
        // Checked only after key and value are cut out, because SectionsTaking needs both to
        // suggest a section.
        if (section == nullptr) {
            return refuse(line.number, Failure{"key " + Quoted(key) +
                                               " stands outside any section; put it under its "
                                               "section (" +
                                               SectionsTaking(key, value) + ")."});
        }
        // emplace leaves an existing entry alone, so `earlier` still holds the first value and its
        // line. The map outlives section changes, so a section opened a second time is checked
        // against its earlier keys too.
        const auto [earlier, first] =
            given.emplace(std::pair{section, key}, std::pair{value, line.number});
        if (!first) {
            // Values are compared as text, before their meaning is known: locked=yes twice is
            // fine, but locked=yes followed by locked=true is refused.
            if (earlier->second.first == value) {
                continue;
            }
            return refuse(line.number,
                          Failure{"key " + std::string(section->name) + "/" + Quoted(key) +
                                  " is given twice with different "
                                  "values (line " +
                                  std::to_string(earlier->second.second) + " gave it first)."});
        }
        if (auto failure = section->take(key, value, config)) {
            return refuse(line.number, std::move(*failure));
        }
    }
    // Reached with no lines at all for an empty file, which then yields a default StationConfig
    // and no refusal.
    Result result;
    result.config = std::move(config);
    return result;
}
