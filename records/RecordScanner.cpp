/*
 * Reads one line of JSON text into a ScannedRecord in a single forward pass, without building a
 * tree of values. Scan moves a Cursor along the line: a field name is decoded into key_ and mapped
 * to a Field, and its value then goes into a string of the record, through text_ into ParseTime,
 * into `ok`, or is merely checked. The bits gathered in `seen` catch repeated fields and, at the
 * end, missing ones. The first step that fails ends the scan with its own text, so the record may
 * by then be partly filled.
 */
#include "records/RecordScanner.h"

#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstring>

namespace {

// Numbers without an exponent and this short always fit a double.
constexpr std::ptrdiff_t MaxPlainDigits = 300;

// A read position in text the caller owns, which must outlive the cursor. Take and TakeWord move
// only on a match; the larger readers may stop partway when they fail, so a caller gives up on the
// line instead of trying another reading.
class Cursor {
public:
    explicit Cursor(std::string_view text) : at_(text.data()), end_(text.data() + text.size()) {}

    bool AtEnd() const { return at_ == end_; }
    // The '\0' at the end of the text needs no test of its own in Scan: it starts no valid value,
    // so it falls through to an error there.
    char Peek() const { return at_ < end_ ? *at_ : '\0'; }
    // A line feed is not skipped, since lines come without theirs. A carriage return is, so lines
    // ending in CR LF are read too.
    void SkipSpace() {
        while (at_ < end_ && (*at_ == ' ' || *at_ == '\t' || *at_ == '\r')) {
            ++at_;
        }
    }
    bool Take(char c) {
        if (at_ < end_ && *at_ == c) {
            ++at_;
            return true;
        }
        return false;
    }
    // The length is compared first so that memcmp stays inside the text. What follows the word is
    // not looked at: `truex` gives up its `true` here, and Scan then fails on the `x`, which is
    // neither ',' nor '}'.
    bool TakeWord(std::string_view word) {
        if (static_cast<std::size_t>(end_ - at_) >= word.size() &&
            std::memcmp(at_, word.data(), word.size()) == 0) {
            at_ += word.size();
            return true;
        }
        return false;
    }

    // A JSON string after its opening quote, up to and past its closing one; decoded into `out`
    // when given, else only checked.
    bool String(std::string* out) {
        if (out != nullptr) {
            out->clear();
        }
        for (;;) {
            // The plain run up to the next quote, escape, control or non-ASCII byte.
            const char* run = at_;
            while (at_ < end_) {
                const auto b = static_cast<unsigned char>(*at_);
                if (b == '"' || b == '\\' || b < 0x20 || b >= 0x80) {
                    break;
                }
                ++at_;
            }
            // Whole runs are appended at once: `ab\ncd` arrives as "ab", the decoded line feed,
            // then "cd".
            if (out != nullptr && at_ > run) {
                out->append(run, static_cast<std::size_t>(at_ - run));
            }
            // The text ended before a closing quote.
            if (at_ == end_) {
                return false;
            }
            const auto b = static_cast<unsigned char>(*at_);
            if (b == '"') {
                ++at_;
                return true;
            }
            if (b < 0x20) {
                return false;
            }
            if (b >= 0x80) {
                const char* start = at_;
                if (!Utf8Sequence()) {
                    return false;
                }
                if (out != nullptr) {
                    out->append(start, static_cast<std::size_t>(at_ - start));
                }
                continue;
            }
            ++at_; // the backslash
            if (!Escape(out)) {
                return false;
            }
        }
    }

    // A JSON number, checked against the grammar and skipped. One past what a double holds
    // (1e999, or 1e-999 that would read as 0) is refused, as the writer's JSON reader refuses it.
    bool Number() {
        const char* start = at_;
        bool exponent = false;
        Take('-');
        // A leading 0 stands alone. Of `012` only the 0 is taken, and Scan then refuses the 1
        // because a ',' or '}' has to come next.
        if (Take('0')) {
        } else if (!Digits()) {
            return false;
        }
        // At least one digit must follow the point, so `1.` is refused; the same holds for the
        // exponent below.
        if (Take('.') && !Digits()) {
            return false;
        }
        if (Take('e') || Take('E')) {
            exponent = true;
            if (!Take('+')) {
                Take('-');
            }
            if (!Digits()) {
                return false;
            }
        }
        // The length includes sign and point. Without an exponent, 300 characters stay below 1e300
        // and, unless the value is zero, above 1e-300, both well within a double, so the slower
        // conversion is skipped.
        if (!exponent && at_ - start <= MaxPlainDigits) {
            return true;
        }
        double value = 0;
        // from_chars reports a value out of range through `error`. Comparing `end` with at_ makes
        // sure that it read exactly the text the grammar accepted.
        const auto [end, error] = std::from_chars(start, at_, value);
        return error == std::errc() && end == at_ && std::isfinite(value);
    }

private:
    bool Digits() {
        const char* start = at_;
        while (at_ < end_ && *at_ >= '0' && *at_ <= '9') {
            ++at_;
        }
        return at_ > start;
    }

    // One well-formed UTF-8 sequence of two to four bytes: no overlong form, no surrogate,
    // nothing past U+10FFFF.
    bool Utf8Sequence() {
        // The caller has seen a byte of 0x80 or more here, so reading the lead byte needs no check
        // for the end.
        const auto lead = static_cast<unsigned char>(*at_);
        int length = 0;
        // The bounds for the second byte; later ones take the full 0x80 to 0xBF. The lead byte
        // narrows them: after E0 a second byte below A0 would be overlong, after ED one above 9F
        // would be a surrogate, after F0 one below 90 would be overlong, and F4 90 would already
        // be U+110000. Leads C0 and C1 could only spell ASCII, so two-byte forms start at C2.
        unsigned char low = 0x80;
        unsigned char high = 0xBF;
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            low = lead == 0xE0 ? 0xA0 : 0x80;
            high = lead == 0xED ? 0x9F : 0xBF;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            low = lead == 0xF0 ? 0x90 : 0x80;
            high = lead == 0xF4 ? 0x8F : 0xBF;
        } else {
            return false;
        }
        if (end_ - at_ < length) {
            return false;
        }
        for (int i = 1; i < length; ++i) {
            const auto b = static_cast<unsigned char>(at_[i]);
            if (b < (i == 1 ? low : 0x80) || b > (i == 1 ? high : 0xBF)) {
                return false;
            }
        }
        at_ += length;
        return true;
    }

    // Shifts in four bits per digit, high digit first, in either case: `00e9` gives 0xE9. After a
    // bad digit `value` is partial and the position has moved past it, so callers must fail as
    // well.
    bool Hex4(unsigned& value) {
        if (end_ - at_ < 4) {
            return false;
        }
        value = 0;
        for (int i = 0; i < 4; ++i) {
            const char c = *at_++;
            value <<= 4;
            if (c >= '0' && c <= '9') {
                value |= static_cast<unsigned>(c - '0');
            } else if (c >= 'a' && c <= 'f') {
                value |= static_cast<unsigned>(c - 'a' + 10);
            } else if (c >= 'A' && c <= 'F') {
                value |= static_cast<unsigned>(c - 'A' + 10);
            } else {
                return false;
            }
        }
        return true;
    }

    // Called with the position just past the backslash. The escape is checked even when `out` is
    // null, so skipped strings obey the same rules as kept ones.
    bool Escape(std::string* out) {
        if (at_ == end_) {
            return false;
        }
        char decoded = 0;
        switch (*at_++) {
        case '"': decoded = '"'; break;
        case '\\': decoded = '\\'; break;
        case '/': decoded = '/'; break;
        case 'b': decoded = '\b'; break;
        case 'f': decoded = '\f'; break;
        case 'n': decoded = '\n'; break;
        case 'r': decoded = '\r'; break;
        case 't': decoded = '\t'; break;
        case 'u': return Unicode(out);
        default: return false;
        }
        if (out != nullptr) {
            out->push_back(decoded);
        }
        return true;
    }

    // \uXXXX, a surrogate pair written as two of them, as UTF-8.
    bool Unicode(std::string* out) {
        unsigned code = 0;
        if (!Hex4(code)) {
            return false;
        }
        // The second half of a surrogate pair cannot come first.
        if (code >= 0xDC00 && code <= 0xDFFF) {
            return false;
        }
        if (code >= 0xD800 && code <= 0xDBFF) {
            unsigned low = 0;
            if (!TakeWord("\\u") || !Hex4(low) || low < 0xDC00 || low > 0xDFFF) {
                return false;
            }
            code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
        }
        if (out == nullptr) {
            return true;
        }
        if (code < 0x80) {
            out->push_back(static_cast<char>(code));
        } else if (code < 0x800) {
            out->push_back(static_cast<char>(0xC0 | (code >> 6)));
            out->push_back(static_cast<char>(0x80 | (code & 0x3F)));
        } else if (code < 0x10000) {
            out->push_back(static_cast<char>(0xE0 | (code >> 12)));
            out->push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
            out->push_back(static_cast<char>(0x80 | (code & 0x3F)));
        } else {
            out->push_back(static_cast<char>(0xF0 | (code >> 18)));
            out->push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
            out->push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
            out->push_back(static_cast<char>(0x80 | (code & 0x3F)));
        }
        return true;
    }

    // at_ never passes end_: each method checks what is left before it reads or moves.
    const char* at_;
    const char* end_;
};

// One bit per known field, so that a plain unsigned can hold the set already seen. Other is 0 and
// adds nothing to that set.
enum Field : unsigned {
    Program = 1u << 0,
    Port = 1u << 1,
    Slot = 1u << 2,
    Unit = 1u << 3,
    ImageLabel = 1u << 4,
    ImageSha256 = 1u << 5,
    Outcome = 1u << 6,
    Started = 1u << 7,
    Ended = 1u << 8,
    Ok = 1u << 9,
    Other = 0,
};

Field FieldNamed(std::string_view key) {
    if (key == "program") return Program;
    if (key == "port") return Port;
    if (key == "slot") return Slot;
    if (key == "unit") return Unit;
    if (key == "image_label") return ImageLabel;
    if (key == "image_sha256") return ImageSha256;
    if (key == "outcome") return Outcome;
    if (key == "started") return Started;
    if (key == "ended") return Ended;
    if (key == "ok") return Ok;
    return Other;
}

// Returns nullptr for the times, `ok` and unknown fields. Scan hands that on to Cursor::String,
// where it means check without storing.
std::string* StringField(Field field, ScannedRecord& record) {
    switch (field) {
    case Program: return &record.program;
    case Port: return &record.port;
    case Slot: return &record.slot;
    case Unit: return &record.unit;
    case ImageLabel: return &record.image_label;
    case ImageSha256: return &record.image_sha256;
    case Outcome: return &record.outcome;
    default: return nullptr;
    }
}

// Reads two characters without a bounds check, so the caller must know they exist. `value` is left
// alone on failure.
bool TwoDigits(const char* p, int& value) {
    if (p[0] < '0' || p[0] > '9' || p[1] < '0' || p[1] > '9') {
        return false;
    }
    value = (p[0] - '0') * 10 + (p[1] - '0');
    return true;
}

// Days from 1970-01-01 to a date of the proleptic Gregorian calendar.
std::int64_t DaysFromCivil(int year, int month, int day) {
    // Years are counted from March, which puts the leap day last, so January and February belong
    // to the year before.
    year -= month <= 2 ? 1 : 0;
    const int era = (year >= 0 ? year : year - 399) / 400;
    const int yearOfEra = year - era * 400;
    // Counting from March, 153 days per five months gives the days before each month: 0 for March,
    // 31 for April, 61 for May.
    const int dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const int dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    // 400 years have 146097 days. For 1970-01-01 the era is 4 and the day in it 135080; 584388 +
    // 135080 - 719468 = 0.
    return static_cast<std::int64_t>(era) * 146097 + dayOfEra - 719468;
}

// `month` must be 1 to 12, as it indexes the table. 1900 has 28 days in February, 2000 has 29.
int DaysInMonth(int year, int month) {
    static constexpr int Days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : Days[month - 1];
}

} // namespace

bool RecordScanner::ParseTime(std::string_view text, std::int64_t& milliseconds) {
    // yyyy-MM-ddTHH:mm:ss, then .zzz or nothing, then Z or +HH:mm / -HH:mm.
    if (text.size() < 20) {
        return false;
    }
    const char* p = text.data();
    int century = 0;
    int yearInCentury = 0;
    int month = 0;
    int day = 0;
    int hour = 0;
    int minute = 0;
    int second = 0;
    if (!TwoDigits(p, century) || !TwoDigits(p + 2, yearInCentury) || p[4] != '-' ||
        !TwoDigits(p + 5, month) || p[7] != '-' || !TwoDigits(p + 8, day) || p[10] != 'T' ||
        !TwoDigits(p + 11, hour) || p[13] != ':' || !TwoDigits(p + 14, minute) || p[16] != ':' ||
        !TwoDigits(p + 17, second)) {
        return false;
    }
    const int year = century * 100 + yearInCentury;
    // The month is tested before DaysInMonth uses it. A leap second, written as 60, is refused.
    if (year < 1 || month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month) ||
        hour > 23 || minute > 59 || second > 59) {
        return false;
    }
    std::string_view rest = text.substr(19);
    int millis = 0;
    if (rest.front() == '.') {
        // Exactly three digits are accepted. `.5Z` is too short, `.1234Z` leaves "4Z", and `.123`
        // leaves nothing; the last two then fail as zones.
        if (rest.size() < 4) {
            return false;
        }
        for (int i = 1; i <= 3; ++i) {
            if (rest[i] < '0' || rest[i] > '9') {
                return false;
            }
            millis = millis * 10 + (rest[i] - '0');
        }
        rest.remove_prefix(4);
    }
    int offsetMinutes = 0;
    if (rest == "Z") {
    } else if (rest.size() == 6 && (rest[0] == '+' || rest[0] == '-') && rest[3] == ':') {
        int offsetHours = 0;
        int offsetMinutesPart = 0;
        if (!TwoDigits(rest.data() + 1, offsetHours) ||
            !TwoDigits(rest.data() + 4, offsetMinutesPart) || offsetHours > 23 ||
            offsetMinutesPart > 59) {
            return false;
        }
        offsetMinutes = (offsetHours * 60 + offsetMinutesPart) * (rest[0] == '-' ? -1 : 1);
    } else {
        return false;
    }
    // Local time less its offset is UTC: 1970-01-01T01:00:00.250+01:00 gives 3600 - 3600 = 0
    // seconds, so 250. Milliseconds are added afterwards also before 1970:
    // 1969-12-31T23:59:59.500Z gives -1000 + 500 = -500.
    const std::int64_t seconds = DaysFromCivil(year, month, day) * 86400 + hour * 3600 +
                                 minute * 60 + second - offsetMinutes * 60;
    milliseconds = seconds * 1000 + millis;
    return true;
}

const char* RecordScanner::Scan(std::string_view line, ScannedRecord& record) {
    Cursor in(line);
    unsigned seen = 0;
    // A caller may pass the same record for line after line, so text from the last one must go.
    // The times and `ok` need no reset, since success requires all three to be set below.
    record.program.clear();
    record.port.clear();
    record.slot.clear();
    record.unit.clear();
    record.image_label.clear();
    record.image_sha256.clear();
    record.outcome.clear();
    in.SkipSpace();
    if (!in.Take('{')) {
        return "not a JSON object";
    }
    in.SkipSpace();
    bool first = true;
    // Taking '}' first lets `{}` through to the check for missing fields. After a comma the loop
    // insists on a name, so `{"ok":true,}` is refused.
    while (!in.Take('}')) {
        if (!first) {
            if (!in.Take(',')) {
                return "a field is not followed by ',' or '}'";
            }
            in.SkipSpace();
        }
        first = false;
        if (!in.Take('"') || !in.String(&key_)) {
            return "a field name is not a valid string";
        }
        in.SkipSpace();
        if (!in.Take(':')) {
            return "a field name is not followed by ':'";
        }
        in.SkipSpace();
        const Field field = FieldNamed(key_);
        if (field != Other) {
            if ((seen & field) != 0) {
                return "a field appears twice";
            }
            seen |= field;
        }
        const char next = in.Peek();
        if (next == '"') {
            in.Take('"');
            std::string* into = StringField(field, record);
            const bool isTime = field == Started || field == Ended;
            // Times are decoded into text_ because they need parsing before they can be stored.
            // Without a destination the string is still checked, as for an unknown field.
            if (!in.String(isTime ? &text_ : into)) {
                return "a value is not a valid string";
            }
            if (isTime &&
                !ParseTime(text_, field == Started ? record.started : record.ended)) {
                return "`started` or `ended` is not an ISO 8601 time with its offset";
            }
            if (field == Ok) {
                return "`ok` is not true or false";
            }
        } else if (field == Ok) {
            // `ok` must be a bare word; a quoted "true" ended in the branch above.
            if (in.TakeWord("true")) {
                record.ok = true;
            } else if (in.TakeWord("false")) {
                record.ok = false;
            } else {
                return "`ok` is not true or false";
            }
        } else if (field != Other) {
            // Known text and time fields must be strings, so even null is refused here; leaving
            // the field out is how a line says it has none.
            return "a text field holds something else";
        } else if (next == '{' || next == '[') {
            return "a value is an object or array; records are flat";
        } else if (next == 't' || next == 'f' || next == 'n') {
            if (!in.TakeWord("true") && !in.TakeWord("false") && !in.TakeWord("null")) {
                return "a value is not valid JSON";
            }
        } else if (!in.Number()) {
            // Whatever starts no other kind of value is tried as a number, including the end of
            // the text.
            return "a value is not valid JSON";
        }
        in.SkipSpace();
    }
    in.SkipSpace();
    if (!in.AtEnd()) {
        return "something follows the object";
    }
    // All three bits have to be set; other fields may be absent and stay empty.
    if ((seen & (Started | Ended | Ok)) != (Started | Ended | Ok)) {
        return "`started`, `ended` or `ok` is missing";
    }
    return nullptr;
}
