/*
 * Opens one connection to the store, brings the schema on it to the current version and, when a
 * role is named, grants that role its rights over the same connection. The grant comes last
 * because it needs the schema to be there. Outcomes go to stdout; a store failure goes to stderr,
 * and the exit status tells a set-up error from one that may pass.
 */
#include "tools/ulvo-line/LineInit.h"

#include "store/StoreConnection.h"
#include "store/StoreError.h"
#include "store/StoreSchema.h"
#include "tools/ulvo-line/LineExit.h"

#include <cstdio>

namespace {

const QCommandLineOption GrantOption(
    "grant",
    "init: lets the existing role ROLE (a station's login) read the schema's version, insert and "
    "read records and use temporary tables, and nothing else.",
    "ROLE");

void AddOptions(QCommandLineParser& parser) {
    parser.addOption(GrantOption);
}

int Failed(const std::string& line, int status) {
    std::fprintf(stderr, "ulvo-line: %s\n", line.c_str());
    return status;
}

int Run(const LineOptions& options, const QCommandLineParser& parser) {
    try {
        store::StoreConnection connection(options.database, options.bounds);
        const store::StoreSchema::Change change = store::StoreSchema::Bring(connection);
        const std::string version = std::to_string(change.to);
        // A from of 0 stands for a store without the schema: 0 to 3 is told as a new schema, 2 to
        // 3 as an upgrade.
        if (!change.Changed()) {
            std::printf("ulvo-line: the store at %s is at schema version %s already; nothing "
                        "changed\n",
                        connection.Shown().c_str(), version.c_str());
        } else if (change.from == 0) {
            std::printf("ulvo-line: the store at %s now holds the line's schema, version %s\n",
                        connection.Shown().c_str(), version.c_str());
        } else {
            std::printf("ulvo-line: the store at %s was brought from schema version %d to %s\n",
                        connection.Shown().c_str(), change.from, version.c_str());
        }
        // Runs for an unchanged schema too, so init can be repeated just to add a role. If the
        // grant fails, the line about the schema has already been printed.
        if (parser.isSet(GrantOption)) {
            const std::string role = parser.value(GrantOption).toStdString();
            store::StoreSchema::GrantStation(connection, role);
            std::printf("ulvo-line: the role %s may now insert and read the line's records\n",
                        role.c_str());
        }
        return line_exit::Done;
    } catch (const store::StoreSchema::TooNew& error) {
        return Failed(error.what(), line_exit::SetUpError);
    } catch (const store::StoreError& error) {
        // Only a transient failure gives NotDone, the status for which the same command may
        // succeed later.
        return Failed(error.what(), error.Transient() ? line_exit::NotDone : line_exit::SetUpError);
    }
}

} // namespace

LineSubcommand LineInitCommand() {
    return {"init", "creates the line's schema in the store, or brings an older one up to date",
            AddOptions, Run};
}
