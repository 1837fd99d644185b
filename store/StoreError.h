#pragma once

#include <stdexcept>
#include <string>

namespace store {

// Why a store call failed, decided once where libpq's state and the server's SQLSTATE are at
// hand, so no caller reads a cause back out of the message text.
class StoreError : public std::runtime_error {
public:
    enum class Kind {
        // The server could not be reached or refused the connection before it was made.
        Unreachable,
        // The connect or a statement ran past its bound.
        TimedOut,
        // An open connection broke: the server ended it or the network did.
        Lost,
        // The server answered but does not allow it (a privilege, the authentication).
        Refused,
        // A unique constraint held; constraint() names it.
        Duplicate,
        Other,
    };

    StoreError(Kind kind, const std::string& what, std::string sqlstate = {},
               std::string constraint = {});

    Kind kind() const { return kind_; }
    const std::string& sqlstate() const { return sqlstate_; }
    const std::string& constraint() const { return constraint_; }
    // Whether trying again later may succeed (the store away, not the request wrong).
    bool Transient() const;

private:
    Kind kind_;
    std::string sqlstate_;
    std::string constraint_;
};

// The kind a statement's SQLSTATE stands for.
StoreError::Kind KindOfSqlstate(const std::string& sqlstate);

} // namespace store
