#pragma once

#include <string>

namespace store {

// The store's address as a line may show it: the connection's host, port, database, user and
// service as "key=value" pairs, never a password (neither password= nor a URI's user:pass@).
// A string libpq cannot read is shown as "an unreadable connection string".
std::string StoreAddressShown(const std::string& conninfo);

// Whether the connection string carries a password, in either form.
bool ConninfoHasPassword(const std::string& conninfo);

} // namespace store
