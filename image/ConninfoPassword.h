#pragma once

#include <optional>
#include <string>
#include <string_view>

// Whether a libpq connection string ("host=db1 dbname=line") or URI
// ("postgresql://station@db1/line") carries a password. station.conf is read by every user of
// the station and copied between PCs, so a password in it would be a secret in the clear: the
// store's password lives in libpq's own password file or service file instead. The text is
// read the way libpq reads it (quoted values with backslash escapes, percent-encoded URI
// parts, a dbname that is itself a connection string), so a password cannot slip past under
// another spelling.
class ConninfoPassword {
public:
    // Why the text is refused (it holds a password, or libpq could not read it), or none.
    static std::optional<std::string> Refusal(std::string_view conninfo);
};
