#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace store {

// What a statement gave back, in the server's text format: NULL as no value.
struct StoreRows {
    using Row = std::vector<std::optional<std::string>>;

    std::vector<std::string> columns;
    std::vector<Row> rows;
    // The count of the command tag (rows inserted, updated, copied), 0 when it has none.
    std::int64_t affected = 0;

    bool empty() const { return rows.empty(); }
    // The value at (row, column); throws std::out_of_range past the rows or columns.
    const std::optional<std::string>& At(std::size_t row, std::size_t column) const;
};

} // namespace store
