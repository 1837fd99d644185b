#pragma once

#include <stdexcept>
#include <string>

namespace store {

class StoreConnection;

// The line's schema `ulvo` in the store: the records table and its indexes, and the version
// table that says which of this program's schema versions the store holds. Brought up to date
// in one transaction under an advisory lock, so two stations set up at once take turns and the
// second finds nothing left to do.
class StoreSchema {
public:
    static constexpr int Version = 1;

    // A store whose schema a newer program made: this one would misread it.
    struct TooNew : std::runtime_error {
        using std::runtime_error::runtime_error;
    };

    struct Change {
        int from = 0; // 0: there was no schema
        int to = 0;
        bool Changed() const { return from != to; }
    };

    // Creates the schema, or brings an older one up to Version; nothing when it is there.
    // Throws TooNew (nothing changed) or StoreError.
    static Change Bring(StoreConnection& store);
    // The version the store holds, 0 for none.
    static int Found(StoreConnection& store);
    // Lets an existing role do what a station's forwarder and reports do and no more: read the
    // schema's version, insert and read records, and use temporary tables for a bulk COPY.
    static void GrantStation(StoreConnection& store, const std::string& role);
};

} // namespace store
