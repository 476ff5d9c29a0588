#pragma once

#include <cstdint>
#include <vector>

#include "model/Extended.h"

// How many magnitudes fell on each value of a coarse grid: every positive magnitude is rounded
// to Bits significant bits (to nearest, ties to even) and counted there. Rounding keeps the
// order of the values, so the k-th smallest rounded value is the k-th smallest magnitude
// rounded: quantiles come out within a relative 2^-Bits of the exact ones. Counts add up
// exactly and in any order. Only the grid values met are kept, in order, each with its count:
// memory follows the number of distinct rounded values (8 bytes each), not their spread.
class RoundedCounts {
public:
    static constexpr int Bits = 12;

    // A grid value met, and how often. Keys number the grid's values in order.
    struct Entry {
        std::int32_t Key = 0;
        std::uint32_t Count = 0;
    };
    static constexpr std::size_t EntryBytes = sizeof(Entry);
    // How many grid values there are from the smallest positive extended real to the largest.
    static const std::int64_t KeyCount;

    // magnitude must be positive and finite.
    void Add(Extended magnitude, std::uint64_t count = 1);
    void Merge(const RoundedCounts& other);

    // The k-th smallest rounded value, k from 1 to the number counted.
    Extended Ranked(std::uint64_t k) const;

    static Extended Round(Extended magnitude);

    // For exchange: the values met in increasing order of key.
    const std::vector<Entry>& Entries() const { return Met; }
    // Adds one value's count; throws std::invalid_argument for a key off the grid.
    void AddEntry(std::int64_t key, std::uint64_t count);

private:
    static std::int64_t Key(Extended magnitude);
    static Extended ValueOf(std::int64_t key);

    std::vector<Entry> Met;
};
