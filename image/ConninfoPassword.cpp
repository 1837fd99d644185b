#include "image/ConninfoPassword.h"

#include <cctype>

namespace {

const char* const Instead = "a password is never written in station.conf: put it in ~/.pgpass "
                            "(libpq's password file) or in a service of ~/.pg_service.conf and "
                            "name that with service=NAME";

bool Blank(char c) {
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}

bool IsUri(std::string_view text) {
    return text.starts_with("postgresql://") || text.starts_with("postgres://");
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// A URI part with its %XX escapes decoded, or none when an escape is broken.
std::optional<std::string> Decoded(std::string_view part) {
    std::string out;
    for (std::size_t i = 0; i < part.size(); ++i) {
        if (part[i] != '%') {
            out += part[i];
            continue;
        }
        if (i + 2 >= part.size() || HexValue(part[i + 1]) < 0 || HexValue(part[i + 2]) < 0) {
            return std::nullopt;
        }
        out += static_cast<char>(HexValue(part[i + 1]) * 16 + HexValue(part[i + 2]));
        i += 2;
    }
    return out;
}

std::optional<std::string> CheckKeywords(std::string_view text, int depth);
std::optional<std::string> CheckUri(std::string_view uri, int depth);

// A dbname may itself be a connection string or URI, which libpq then reads as one.
std::optional<std::string> CheckDbname(const std::string& value, int depth) {
    if (depth > 0 || (!IsUri(value) && value.find('=') == std::string::npos)) {
        return std::nullopt;
    }
    return IsUri(value) ? CheckUri(value, depth + 1) : CheckKeywords(value, depth + 1);
}

std::optional<std::string> CheckUri(std::string_view uri, int depth) {
    uri.remove_prefix(uri.find("://") + 3);
    const std::size_t authorityEnd = uri.find_first_of("/?");
    const std::string_view authority = uri.substr(0, authorityEnd);
    const std::size_t at = authority.find('@');
    if (at != std::string_view::npos &&
        authority.substr(0, at).find(':') != std::string_view::npos) {
        return std::string(Instead) + " (the URI gives one as user:password@)";
    }
    const std::size_t query = uri.find('?');
    if (query == std::string_view::npos) {
        return std::nullopt;
    }
    std::string_view params = uri.substr(query + 1);
    while (!params.empty()) {
        const std::size_t amp = params.find('&');
        const std::string_view param = params.substr(0, amp);
        params = amp == std::string_view::npos ? std::string_view() : params.substr(amp + 1);
        const std::size_t equals = param.find('=');
        const auto key = Decoded(param.substr(0, equals));
        const auto value = Decoded(equals == std::string_view::npos ? std::string_view()
                                                                    : param.substr(equals + 1));
        if (!key || !value) {
            return std::string("a broken %-escape in the URI's parameters");
        }
        if (*key == "password") {
            return std::string(Instead) + " (the URI gives one as ?password=)";
        }
        if (*key == "dbname") {
            if (auto refusal = CheckDbname(*value, depth)) {
                return refusal;
            }
        }
    }
    return std::nullopt;
}

// key = value pairs apart by blanks; a value in single quotes may hold blanks; a backslash
// takes the next character as it is.
std::optional<std::string> CheckKeywords(std::string_view text, int depth) {
    std::size_t at = 0;
    for (;;) {
        while (at < text.size() && Blank(text[at])) {
            ++at;
        }
        if (at == text.size()) {
            return std::nullopt;
        }
        const std::size_t keyStart = at;
        while (at < text.size() && text[at] != '=' && !Blank(text[at])) {
            ++at;
        }
        const std::string key(text.substr(keyStart, at - keyStart));
        while (at < text.size() && Blank(text[at])) {
            ++at;
        }
        if (at == text.size() || text[at] != '=') {
            return "\"" + key.substr(0, 40) +
                   "\" has no \"=\" after it: write key=value pairs (host=db1 dbname=line) or a "
                   "postgresql:// URI";
        }
        ++at;
        while (at < text.size() && Blank(text[at])) {
            ++at;
        }
        std::string value;
        if (at < text.size() && text[at] == '\'') {
            ++at;
            for (;;) {
                if (at == text.size()) {
                    return "the value of " + key.substr(0, 40) + " opens a quote it never closes";
                }
                if (text[at] == '\\' && at + 1 < text.size()) {
                    value += text[at + 1];
                    at += 2;
                    continue;
                }
                if (text[at] == '\'') {
                    ++at;
                    break;
                }
                value += text[at++];
            }
        } else {
            while (at < text.size() && !Blank(text[at])) {
                if (text[at] == '\\' && at + 1 < text.size()) {
                    ++at;
                }
                value += text[at++];
            }
        }
        if (key == "password") {
            return std::string(Instead) + " (the connection string gives one as password=)";
        }
        if (key == "dbname") {
            if (auto refusal = CheckDbname(value, depth)) {
                return refusal;
            }
        }
    }
}

} // namespace

std::optional<std::string> ConninfoPassword::Refusal(std::string_view conninfo) {
    if (IsUri(conninfo)) {
        return CheckUri(conninfo, 0);
    }
    return CheckKeywords(conninfo, 0);
}
