/*
 * Turns a libpq connection string into text for a message, and tells whether it carries a
 * password. Both functions leave the reading to PQconninfoParse, so the keyword form and the URI
 * form arrive as the same list of options. The text is built from a fixed list of keywords, and
 * options outside it, such as password, are left out.
 */
#include "store/StoreAddressShown.h"

#include <libpq-fe.h>

#include <memory>
#include <string_view>

namespace store {

namespace {

using Options = std::unique_ptr<PQconninfoOption, decltype(&PQconninfoFree)>;

Options Parse(const std::string& conninfo) {
    char* error = nullptr;
    Options options(PQconninfoParse(conninfo.c_str(), &error), &PQconninfoFree);
    PQfreemem(error);
    return options;
}

// A value quoted the way a connection string reads it back, when it needs it.
std::string Quoted(std::string_view value) {
    // An empty value is not plain and becomes ''; O'Brien becomes 'O\'Brien'.
    bool plain = !value.empty();
    for (char c : value) {
        plain = plain && c != ' ' && c != '\'' && c != '\\';
    }
    if (plain) {
        return std::string(value);
    }
    std::string quoted = "'";
    for (char c : value) {
        if (c == '\'' || c == '\\') {
            quoted += '\\';
        }
        quoted += c;
    }
    return quoted + "'";
}

} // namespace

std::string StoreAddressShown(const std::string& conninfo) {
    const Options options = Parse(conninfo);
    if (!options) {
        return "an unreadable connection string";
    }
    std::string shown;
    // The outer loop sets the order shown, whatever order the string had.
    for (const char* key : {"service", "host", "hostaddr", "port", "dbname", "user"}) {
        for (const PQconninfoOption* o = options.get(); o->keyword != nullptr; ++o) {
            if (std::string_view(o->keyword) == key && o->val != nullptr && *o->val != '\0') {
                shown += (shown.empty() ? "" : " ") + std::string(key) + "=" + Quoted(o->val);
            }
        }
    }
    return shown.empty() ? "the default connection (libpq's environment)" : shown;
}

bool ConninfoHasPassword(const std::string& conninfo) {
    const Options options = Parse(conninfo);
    if (!options) {
        // Unreadable: whether a password hides in it cannot be told, so it is taken to.
        return conninfo.find("pass") != std::string::npos ||
               conninfo.find('@') != std::string::npos;
    }
    for (const PQconninfoOption* o = options.get(); o->keyword != nullptr; ++o) {
        // The list holds the keywords libpq knows, so one that was not given is present with a
        // null val.
        if (std::string_view(o->keyword) == "password" && o->val != nullptr) {
            return true;
        }
    }
    return false;
}

} // namespace store
