#pragma once

#include "tools/ulvo-line/RecordFolderCursor.h"
#include "tools/ulvo-line/RecordFolderWatch.h"
#include "tools/ulvo-line/RecordSender.h"
#include "tools/ulvo-line/StoreRowBatch.h"
#include "tools/ulvo-line/StoreRowScanner.h"

#include <cstdint>
#include <functional>
#include <map>
#include <string>

// Sends a records folder's records to the store, resuming from what the store holds: for each
// station name the folder's records carry, the store's highest seq, asked at the start of each
// catch-up. Records up to it are passed over (the last of them checked against the store's
// record of that seq, so a second PC with the same name is found even where it is ahead); the
// rest go in batches in the folder's order, which is seq order. A record written before records
// were numbered goes too, with no seq and under the station's name, unless the store holds a
// numbered record of the station already, which only a pass that sent the older ones could have
// sent. A line that is not a record is told with its file and line and counted.
// While following, a record whose seq does not follow the last one read means records were
// missed (a file moved past the cursor): the forwarder catches up from the store again.
class RecordForwarder {
public:
    enum class End { Done, Stopped, CatchUpAgain };

    struct Counts {
        std::uint64_t sent = 0;  // rows sent
        std::int64_t stored = 0; // of them new to the store
        std::uint64_t held = 0;  // passed over: the store holds them
        std::uint64_t notRecords = 0;
    };

    using Tell = std::function<void(const std::string& line)>;
    // After each commit: the highest seq of the station the store now holds.
    using Committed = std::function<void(std::int64_t storedSeq)>;

    RecordForwarder(std::string folder, std::string station, std::string host, Tell tell,
                    Committed committed);

    // From the folder's oldest record, everything the store lacks. `watch`, when given, is asked
    // between batches whether to stop.
    End CatchUp(RecordSender& sender, RecordFolderWatch* watch);
    // After a catch-up: the records written from now on, each sent as soon as the folder says it
    // changed, until a stop is asked or records were missed.
    End Follow(RecordSender& sender, RecordFolderWatch& watch);

    const Counts& Pass() const { return counts_; }
    // The highest seq of the station the store holds, as last asked or committed.
    std::int64_t StoredSeq() const;

private:
    struct StationState {
        std::int64_t stored = 0;
        // The last record passed over as held, checked against the store's before more go.
        std::int64_t skippedSeq = 0;
        std::string skippedId;
        std::string skippedFile;
        std::uint64_t skippedLine = 0;
    };

    // Reads the cursor dry; `following`: a seq that does not follow on ends it.
    End Drain(RecordSender& sender, RecordFolderWatch* watch, bool following);
    StationState& StateOf(RecordSender& sender, const std::string& station);
    void CheckSkipped(RecordSender& sender, const std::string& station, StationState& state);
    void SendBatch(RecordSender& sender);

    std::string station_;
    Tell tell_;
    Committed committed_;
    // Before the cursor, whose problems it counts from its first look.
    Counts counts_;
    RecordFolderCursor cursor_;
    StoreRowScanner scanner_;
    StoreRow row_;
    StoreRowBatch batch_;
    std::map<std::string, StationState> stations_;
    std::int64_t lastSeq_ = 0;
};
