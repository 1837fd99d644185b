/*
 * Both indexes go through the vector's bounds-checked at(), row first.
 */
#include "store/StoreRows.h"

#include <stdexcept>

namespace store {

const std::optional<std::string>& StoreRows::At(std::size_t row, std::size_t column) const {
    return rows.at(row).at(column);
}

} // namespace store
