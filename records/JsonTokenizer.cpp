#include "records/JsonTokenizer.h"

#include <charconv>
#include <cmath>

namespace {

// Numbers without an exponent and this short always fit a double.
constexpr std::ptrdiff_t MaxPlainDigits = 300;

} // namespace

// Clearing first keeps old text out of a reused string. After a false return it may still hold the
// part decoded so far, so its content counts only after true.
bool JsonTokenizer::String(std::string* out) {
    if (out != nullptr) {
        out->clear();
    }
    for (;;) {
        // The plain run up to the next quote, escape, control or non-ASCII byte.
        const char* run = at_;
        while (at_ < end_) {
            // Made unsigned because plain char may be signed, and bytes from 0x80 up would then be
            // negative and pass for control bytes.
            const auto b = static_cast<unsigned char>(*at_);
            if (b == '"' || b == '\\' || b < 0x20 || b >= 0x80) {
                break;
            }
            ++at_;
        }
        if (out != nullptr && at_ > run) {
            out->append(run, static_cast<std::size_t>(at_ - run));
        }
        // The text ran out before a closing quote.
        if (at_ == end_) {
            return false;
        }
        const auto b = static_cast<unsigned char>(*at_);
        if (b == '"') {
            ++at_;
            return true;
        }
        // JSON allows control bytes in a string only as escapes, so a raw line feed or tab is
        // refused.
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
        // Past the backslash.
        ++at_;
        if (!Escape(out)) {
            return false;
        }
    }
}

bool JsonTokenizer::Number() {
    const char* start = at_;
    bool exponent = false;
    Take('-');
    // A leading 0 stands alone: for 012 the cursor stops after the 0 and Number returns true,
    // leaving 12 for the caller to meet as the next token.
    if (Take('0')) {
    } else if (!Digits()) {
        return false;
    }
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
    // 300 characters make at most a value just under 1e300, and a nonzero fraction no smaller than
    // 1e-298. Both are in a double's range, so the conversion below is spared.
    if (!exponent && at_ - start <= MaxPlainDigits) {
        return true;
    }
    double value = 0;
    const auto [end, error] = std::from_chars(start, at_, value);
    // from_chars reports out of range both for 1e999 and for 1e-999, so the two are refused alike.
    return error == std::errc() && end == at_ && std::isfinite(value);
}

bool JsonTokenizer::Counting(std::int64_t& value) {
    const char* start = at_;
    // Testing the first digit turns away 0, 007 and -5 before Digits passes over the whole run.
    if (Peek() < '1' || Peek() > '9' || !Digits()) {
        at_ = start;
        return false;
    }
    // 9223372036854775808, one past the int64 maximum, fails here. For 12.5 value is already 12
    // when false is returned, so callers may use it only after true.
    const auto [end, error] = std::from_chars(start, at_, value);
    // A fraction or an exponent after the digits makes it some other number.
    if (error != std::errc() || end != at_ || Peek() == '.' || Peek() == 'e' || Peek() == 'E') {
        at_ = start;
        return false;
    }
    return true;
}

bool JsonTokenizer::Digits() {
    const char* start = at_;
    while (at_ < end_ && *at_ >= '0' && *at_ <= '9') {
        ++at_;
    }
    return at_ > start;
}

bool JsonTokenizer::Utf8Sequence() {
    const auto lead = static_cast<unsigned char>(*at_);
    int length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    // C0 and C1 are left out, as they could only begin an overlong form of an ASCII character.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        // The second byte's range closes the gaps the lead byte leaves: after E0 anything below A0
        // would be overlong, and after ED anything above 9F would be a surrogate, since U+D800 is
        // ED A0 80.
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        // After F0 a second byte below 90 would be overlong, and after F4 one above 8F would pass
        // U+10FFFF.
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return false;
    }
    // Checked before the loop, which would otherwise read past the end on a sequence cut short.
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

bool JsonTokenizer::Hex4(unsigned& value) {
    if (end_ - at_ < 4) {
        return false;
    }
    value = 0;
    for (int i = 0; i < 4; ++i) {
        const char c = *at_++;
        // Each digit adds four bits at the bottom: 00e9 goes through 0, 0, 14 and 233.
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

bool JsonTokenizer::Escape(std::string* out) {
    if (at_ == end_) {
        return false;
    }
    char decoded = 0;
    switch (*at_++) {
    case '"':
        decoded = '"';
        break;
    case '\\':
        decoded = '\\';
        break;
    case '/':
        decoded = '/';
        break;
    case 'b':
        decoded = '\b';
        break;
    case 'f':
        decoded = '\f';
        break;
    case 'n':
        decoded = '\n';
        break;
    case 'r':
        decoded = '\r';
        break;
    case 't':
        decoded = '\t';
        break;
    case 'u':
        return Unicode(out);
    default:
        return false;
    }
    if (out != nullptr) {
        out->push_back(decoded);
    }
    return true;
}

bool JsonTokenizer::Unicode(std::string* out) {
    unsigned code = 0;
    if (!Hex4(code)) {
        return false;
    }
    // A low surrogate may only follow a high one, so one standing first is refused.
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
    // Comes after the checks, so a string that is only checked is refused for the same faults as a
    // decoded one.
    if (out == nullptr) {
        return true;
    }
    // The code's size picks one to four bytes: U+00E9 takes two, 0xC0 | 3 and 0x80 | 0x29, which
    // is C3 A9.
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
