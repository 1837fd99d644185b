#pragma once

#include <string>

// What --expect-sha256 takes: the hash as users have it at hand. 64 hex digits in either case,
// alone or as the line sha256sum prints ("HASH  FILE", "HASH *FILE", with the leading "\" of a
// file name it escaped), blanks around it allowed. Gives the 64 lower-case hex digits the
// records and station.conf use; throws std::invalid_argument with one line for anything else
// (a part of a hash, two lines of sha256sum).
std::string ExpectedSha256(const std::string& text);
