/*
 * Collects rows as COPY text with one key beside each, until the caller finds the batch full and
 * later clears it.
 */
#include "tools/ulvo-line/StoreRowBatch.h"

#include "tools/ulvo-line/StoreRowCopy.h"

StoreRowBatch::StoreRowBatch(std::string host) : host_(std::move(host)) {
    // Full turns true after the row that crosses MaxBytes, so the extra 64 KiB leaves room for
    // that row.
    text_.reserve(MaxBytes + 64 * 1024);
    keys_.reserve(MaxRows);
}

void StoreRowBatch::Add(const StoreRow& row, const std::string& file, std::uint64_t line) {
    StoreRowCopy::Append(text_, row, host_);
    keys_.push_back({row.station, row.seq, row.record_id, file, line});
}

bool StoreRowBatch::Full() const {
    return keys_.size() >= MaxRows || text_.size() >= MaxBytes;
}

void StoreRowBatch::Clear() {
    // Kept at its size: the next batch fills the same memory.
    text_.resize(0);
    keys_.clear();
}
