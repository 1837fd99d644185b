/*
 * Parses one line of a records file into a ScannedRecord in a single pass, without building a JSON
 * tree. Scan walks the object's fields through a JsonTokenizer, maps each name to a bit, stores
 * the known values and checks unknown ones only for their form; times go through ParseTime, which
 * turns them into milliseconds since the epoch. The result is null for a record, or else a fixed
 * text saying why the line is not one, and the record may then be half filled.
 */
#include "records/RecordScanner.h"

#include "records/JsonTokenizer.h"

namespace {

// Each known field has its own bit, so Scan can keep those it has met in one unsigned. Other is 0
// and leaves no mark, so an unknown field may appear twice. A new text field needs its bit here,
// its name in FieldNamed, its place in StringField and its clear in Scan.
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
    RecordId = 1u << 10,
    Station = 1u << 11,
    Seq = 1u << 12,
    Other = 0,
};

Field FieldNamed(std::string_view key) {
    if (key == "program")
        return Program;
    if (key == "port")
        return Port;
    if (key == "slot")
        return Slot;
    if (key == "unit")
        return Unit;
    if (key == "image_label")
        return ImageLabel;
    if (key == "image_sha256")
        return ImageSha256;
    if (key == "outcome")
        return Outcome;
    if (key == "started")
        return Started;
    if (key == "ended")
        return Ended;
    if (key == "ok")
        return Ok;
    if (key == "record_id")
        return RecordId;
    if (key == "station")
        return Station;
    if (key == "seq")
        return Seq;
    return Other;
}

// Null for what is not stored as text: the times, which Scan reads into text_ first, and `ok`,
// `seq` and unknown names.
std::string* StringField(Field field, ScannedRecord& record) {
    switch (field) {
    case Program:
        return &record.program;
    case Port:
        return &record.port;
    case Slot:
        return &record.slot;
    case Unit:
        return &record.unit;
    case ImageLabel:
        return &record.image_label;
    case ImageSha256:
        return &record.image_sha256;
    case Outcome:
        return &record.outcome;
    case RecordId:
        return &record.record_id;
    case Station:
        return &record.station;
    default:
        return nullptr;
    }
}

// Reads p[0] and p[1], so the caller must have checked the length. A sign or space is refused, and
// `value` is then left alone.
bool TwoDigits(const char* p, int& value) {
    if (p[0] < '0' || p[0] > '9' || p[1] < '0' || p[1] > '9') {
        return false;
    }
    value = (p[0] - '0') * 10 + (p[1] - '0');
    return true;
}

// Days from 1970-01-01 to a date of the proleptic Gregorian calendar.
std::int64_t DaysFromCivil(int year, int month, int day) {
    // The year is counted from March, so a leap day falls at its end and one formula covers the
    // month lengths. 1970-01-01 becomes year 1969 with month index 10: era 4, year of era 369, day
    // of year 306, day of era 135080, and 4 * 146097 + 135080 - 719468 = 0.
    year -= month <= 2 ? 1 : 0;
    const int era = (year >= 0 ? year : year - 399) / 400;
    const int yearOfEra = year - era * 400;
    const int dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const int dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return static_cast<std::int64_t>(era) * 146097 + dayOfEra - 719468;
}

// `month` indexes the table, so it must be 1 to 12; ParseTime tests that before it calls. 2000 is
// a leap year, 1900 is not.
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
    // Twenty characters are the nineteen up to the seconds and at least a Z, so the fixed
    // positions read through p, and rest.front(), exist.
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
    if (year < 1 || month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month) ||
        hour > 23 || minute > 59 || second > 59) {
        return false;
    }
    std::string_view rest = text.substr(19);
    int millis = 0;
    if (rest.front() == '.') {
        if (rest.size() < 4) {
            return false;
        }
        for (int i = 1; i <= 3; ++i) {
            if (rest[i] < '0' || rest[i] > '9') {
                return false;
            }
            millis = millis * 10 + (rest[i] - '0');
        }
        // If nothing is left after the digits, both offset forms fail below, so a time without an
        // offset is refused.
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
    // seconds, so 250 milliseconds.
    const std::int64_t seconds = DaysFromCivil(year, month, day) * 86400 + hour * 3600 +
                                 minute * 60 + second - offsetMinutes * 60;
    milliseconds = seconds * 1000 + millis;
    return true;
}

const char* RecordScanner::Scan(std::string_view line, ScannedRecord& record) {
    JsonTokenizer in(line);
    unsigned seen = 0;
    // A record reused from line to line must not keep the last line's values. `started`, `ended`
    // and `ok` are not reset, because a line lacking one of them is refused at the end.
    record.program.clear();
    record.port.clear();
    record.slot.clear();
    record.unit.clear();
    record.image_label.clear();
    record.image_sha256.clear();
    record.outcome.clear();
    record.record_id.clear();
    record.station.clear();
    record.seq = 0;
    in.SkipSpace();
    if (!in.Take('{')) {
        return "not a JSON object";
    }
    in.SkipSpace();
    bool first = true;
    while (!in.Take('}')) {
        if (!first) {
            if (!in.Take(',')) {
                return "a field is not followed by ',' or '}'";
            }
            in.SkipSpace();
        }
        first = false;
        // A name must follow each comma, so {"ok":true,} fails here.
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
            if (!in.String(isTime ? &text_ : into)) {
                return "a value is not a valid string";
            }
            if (isTime && !ParseTime(text_, field == Started ? record.started : record.ended)) {
                return "`started` or `ended` is not an ISO 8601 time with its offset";
            }
            if (field == Ok) {
                return "`ok` is not true or false";
            }
            if (field == Seq) {
                return "`seq` is not a whole number from 1";
            }
        } else if (field == Seq) {
            if (!in.Counting(record.seq)) {
                return "`seq` is not a whole number from 1";
            }
        } else if (field == Ok) {
            if (in.TakeWord("true")) {
                record.ok = true;
            } else if (in.TakeWord("false")) {
                record.ok = false;
            } else {
                return "`ok` is not true or false";
            }
        } else if (field != Other) {
            // Reached by text and time fields whose value is not a string, null included.
            return "a text field holds something else";
        } else if (next == '{' || next == '[') {
            return "a value is an object or array; records are flat";
        } else if (next == 't' || next == 'f' || next == 'n') {
            if (!in.TakeWord("true") && !in.TakeWord("false") && !in.TakeWord("null")) {
                return "a value is not valid JSON";
            }
        } else if (!in.Number()) {
            return "a value is not valid JSON";
        }
        in.SkipSpace();
    }
    in.SkipSpace();
    if (!in.AtEnd()) {
        return "something follows the object";
    }
    // Tested by bits, since false and 0 are valid values. The other known fields may be missing
    // and then stay empty, or 0 for `seq`.
    if ((seen & (Started | Ended | Ok)) != (Started | Ended | Ok)) {
        return "`started`, `ended` or `ok` is missing";
    }
    return nullptr;
}
