#pragma once

#include "tools/ulvo-line/StoreRow.h"

#include <QByteArray>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The rows one transaction sends, in the order read, as COPY text, and for each the little a
// clash or the ack needs (its station, seq, record_id and where it was read). Bounded in rows
// and bytes, so the forwarder's memory stays the same whatever the backlog.
class StoreRowBatch {
public:
    static constexpr std::size_t MaxRows = 5000;
    static constexpr qsizetype MaxBytes = 4 * 1024 * 1024;

    struct Key {
        std::string station;
        std::optional<std::int64_t> seq;
        std::string record_id;
        std::string file;
        std::uint64_t line = 0;
    };

    explicit StoreRowBatch(std::string host);

    void Add(const StoreRow& row, const std::string& file, std::uint64_t line);
    bool Full() const;
    bool Empty() const { return keys_.empty(); }
    std::size_t Rows() const { return keys_.size(); }
    void Clear();

    const QByteArray& CopyText() const { return text_; }
    const std::vector<Key>& Keys() const { return keys_; }
    const std::string& Host() const { return host_; }

private:
    std::string host_;
    QByteArray text_;
    std::vector<Key> keys_;
};
