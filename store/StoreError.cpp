#include "store/StoreError.h"

namespace store {

StoreError::StoreError(Kind kind, const std::string& what, std::string sqlstate,
                       std::string constraint)
    : std::runtime_error(what), kind_(kind), sqlstate_(std::move(sqlstate)),
      constraint_(std::move(constraint)) {}

bool StoreError::Transient() const {
    return kind_ == Kind::Unreachable || kind_ == Kind::TimedOut || kind_ == Kind::Lost;
}

StoreError::Kind KindOfSqlstate(const std::string& sqlstate) {
    if (sqlstate == "23505") {
        return StoreError::Kind::Duplicate;
    }
    const std::string type = sqlstate.substr(0, 2);
    // 08: connection exception; 57P01-57P03: the server shutting down or terminating this
    // backend (pg_terminate_backend), so the connection is gone.
    if (type == "08" || sqlstate == "57P01" || sqlstate == "57P02" || sqlstate == "57P03") {
        return StoreError::Kind::Lost;
    }
    // 57014: the statement was cancelled, which this client does only at its deadline.
    if (sqlstate == "57014") {
        return StoreError::Kind::TimedOut;
    }
    // 28: authorization; 42501: insufficient privilege.
    if (type == "28" || sqlstate == "42501") {
        return StoreError::Kind::Refused;
    }
    return StoreError::Kind::Other;
}

} // namespace store
