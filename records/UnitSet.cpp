#include "records/UnitSet.h"

namespace {

constexpr std::size_t InitialSlots = 16;

// A slot's place in the table from its hash bits, mixed again so that the low bits used for
// the place depend on all of them.
std::size_t Place(std::uint64_t key, std::size_t mask) {
    key ^= key >> 31;
    key *= 0x7fb5d329728ea185ULL;
    key ^= key >> 27;
    return static_cast<std::size_t>(key) & mask;
}

} // namespace

// 64-bit FNV-1a, then a final mix (from MurmurHash3's) so that serial numbers differing in their
// last characters spread over every bit.
std::uint64_t UnitSet::Hash(std::string_view text) {
    std::uint64_t h = 0xcbf29ce484222325ULL;
    for (const char c : text) {
        h ^= static_cast<unsigned char>(c);
        h *= 0x100000001b3ULL;
    }
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdULL;
    h ^= h >> 33;
    h *= 0xc4ceb9fe1a85ec53ULL;
    h ^= h >> 33;
    return h;
}

bool UnitSet::AddHashed(std::uint64_t hash, bool ok) {
    if ((size_ + 1) * LoadDenominator > slots_.size() * LoadNumerator) {
        Grow();
    }
    // The flag bits are the hash's lowest two; a key is never 0, which marks an empty slot.
    std::uint64_t key = hash & ~FlagBits;
    if (key == 0) {
        key = FlagBits + 1;
    }
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = Place(key, mask);; i = (i + 1) & mask) {
        std::uint64_t& slot = slots_[i];
        if (slot == Empty) {
            slot = key | (ok ? FirstPassedBit | PassedBit : 0);
            ++size_;
            return true;
        }
        if ((slot & ~FlagBits) == key) {
            slot |= ok ? PassedBit : 0;
            return false;
        }
    }
}

void UnitSet::Grow() {
    std::vector<std::uint64_t> old;
    old.swap(slots_);
    slots_.assign(old.empty() ? InitialSlots : old.size() * 2, Empty);
    const std::size_t mask = slots_.size() - 1;
    for (const std::uint64_t slot : old) {
        if (slot == Empty) {
            continue;
        }
        std::size_t i = Place(slot & ~FlagBits, mask);
        while (slots_[i] != Empty) {
            i = (i + 1) & mask;
        }
        slots_[i] = slot;
    }
}
