/*
 * Moves records from the folder's cursor to the sender in batches, leaving out what the store
 * already holds. Drain does the work for both modes: it scans each line, compares its seq with the
 * stored one of its station, and fills the batch. CatchUp must come first, as it resets the state
 * that Follow then carries on with. lastSeq_ is a single sequence across the stations in the
 * folder, while stations_ holds what is stored for each name. On CatchUpAgain the caller has to
 * run CatchUp once more.
 */
#include "tools/ulvo-line/RecordForwarder.h"

#include <algorithm>

// The cursor's constructor may already call this sink, so tell_ and counts_ must stay declared
// before cursor_. station is copied into station_ and moved from only later, for scanner_.
RecordForwarder::RecordForwarder(std::string folder, std::string station, std::string host,
                                 Tell tell, Committed committed)
    : station_(station), tell_(std::move(tell)), committed_(std::move(committed)),
      cursor_(std::move(folder),
              [this](const RecordFolderCursor::Problem& problem) {
                  ++counts_.notRecords;
                  tell_(
                      problem.file +
                      (problem.line > 0 ? " line " + std::to_string(problem.line) : std::string()) +
                      ": " + problem.why + "; skipped");
              }),
      scanner_(std::move(station)), batch_(std::move(host)) {}

std::int64_t RecordForwarder::StoredSeq() const {
    const auto found = stations_.find(station_);
    return found != stations_.end() ? found->second.stored : 0;
}

RecordForwarder::End RecordForwarder::CatchUp(RecordSender& sender, RecordFolderWatch* watch) {
    cursor_.Restart();
    stations_.clear();
    batch_.Clear();
    lastSeq_ = 0;
    counts_ = {};
    // Asked even if the folder has no record of this station; otherwise StoredSeq would report 0
    // to committed_ although the store holds some.
    StateOf(sender, station_);
    const End end = Drain(sender, watch, false);
    if (end == End::Done) {
        committed_(StoredSeq());
    }
    return end;
}

RecordForwarder::End RecordForwarder::Follow(RecordSender& sender, RecordFolderWatch& watch) {
    for (;;) {
        const End end = Drain(sender, &watch, true);
        if (end != End::Done) {
            return end;
        }
        // Waiting comes after draining, so records already there are sent first. A change during
        // the drain stays queued in the watch and makes this wait return at once.
        if (watch.Wait(std::chrono::milliseconds(-1)) == RecordFolderWatch::Woken::Stop) {
            return End::Stopped;
        }
    }
}

RecordForwarder::End RecordForwarder::Drain(RecordSender& sender, RecordFolderWatch* watch,
                                            bool following) {
    RecordFolderCursor::Line line;
    while (cursor_.Next(line)) {
        if (const char* why = scanner_.Scan(line.text, row_)) {
            ++counts_.notRecords;
            tell_(*line.file + " line " + std::to_string(line.number) + ": not a record (" + why +
                  "); skipped");
            continue;
        }
        StationState& state = StateOf(sender, row_.station);
        if (row_.seq) {
            const std::int64_t seq = *row_.seq;
            // A file read a second time: its records have passed already.
            if (lastSeq_ > 0 && seq <= lastSeq_) {
                continue;
            }
            // With 41 read last, 43 shows that 42 was missed. What is batched is sent, and 43
            // itself is left for the next catch-up, which starts from the oldest file.
            if (following && lastSeq_ > 0 && seq != lastSeq_ + 1) {
                SendBatch(sender);
                return End::CatchUpAgain;
            }
            lastSeq_ = seq;
            if (seq <= state.stored) {
                ++counts_.held;
                // Each held record replaces the one before, so with 100 stored only record 100 is
                // compared with the store, not the hundred before it.
                state.skippedSeq = seq;
                state.skippedId = row_.record_id;
                state.skippedFile = *line.file;
                state.skippedLine = line.number;
                continue;
            }
            CheckSkipped(sender, row_.station, state);
        } else if (state.stored > 0) {
            ++counts_.held;
            continue;
        }
        batch_.Add(row_, *line.file, line.number);
        if (batch_.Full()) {
            SendBatch(sender);
            if (watch != nullptr && watch->StopAsked()) {
                return End::Stopped;
            }
        }
    }
    // A station with no newer record in this pass has not been checked yet, so it is done here,
    // before the last batch goes out.
    for (auto& [station, state] : stations_) {
        CheckSkipped(sender, station, state);
    }
    SendBatch(sender);
    return End::Done;
}

// Asks the store once for each station and pass. Drain keeps the returned reference while
// SendBatch touches the map, which is sound because inserting into a std::map does not move its
// elements.
RecordForwarder::StationState& RecordForwarder::StateOf(RecordSender& sender,
                                                        const std::string& station) {
    const auto found = stations_.find(station);
    if (found != stations_.end()) {
        return found->second;
    }
    StationState state;
    state.stored = sender.StoredSeq(station);
    return stations_.emplace(station, state).first->second;
}

void RecordForwarder::CheckSkipped(RecordSender& sender, const std::string& station,
                                   StationState& state) {
    if (state.skippedSeq == 0) {
        return;
    }
    const std::int64_t seq = state.skippedSeq;
    // Cleared so that the same record is not looked up again; 0 stands for nothing to check.
    state.skippedSeq = 0;
    const std::optional<StationClash::Side> stored = sender.StoredRecord(station, seq);
    if (stored && stored->record_id != state.skippedId) {
        throw StationClash(station, seq,
                           {state.skippedId, batch_.Host(), state.skippedFile, state.skippedLine},
                           *stored);
    }
}

void RecordForwarder::SendBatch(RecordSender& sender) {
    if (batch_.Empty()) {
        return;
    }
    const std::int64_t stored = sender.Send(batch_);
    counts_.sent += batch_.Rows();
    counts_.stored += stored;
    for (const StoreRowBatch::Key& key : batch_.Keys()) {
        if (key.seq) {
            StationState& state = stations_[key.station];
            state.stored = std::max(state.stored, *key.seq);
        }
    }
    batch_.Clear();
    committed_(StoredSeq());
}
