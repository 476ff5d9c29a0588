#pragma once

#include <cstdint>
#include <vector>

// How many magnitudes fell on each value of a coarse grid: every positive magnitude is rounded
// to Bits significant bits and counted there. Rounding keeps the order of the values, so the
// k-th smallest rounded value is the k-th smallest magnitude rounded: quantiles come out within
// a relative 2^-Bits of the exact ones. Counts add up exactly and in any order. The counts are
// kept densely between the smallest and the largest grid value met so far.
class RoundedCounts {
public:
    static constexpr int Bits = 12;

    // magnitude must be positive and finite.
    void Add(long double magnitude, std::uint64_t count = 1);
    void Merge(const RoundedCounts& other);

    // The k-th smallest rounded value, k from 1 to the number counted.
    long double Ranked(std::uint64_t k) const;

    static long double Round(long double magnitude);

    // For exchange between processes: the first grid index and the counts from there on.
    std::int64_t FirstKey() const { return First; }
    const std::vector<std::uint64_t>& Counts() const { return Tally; }
    void AddCounts(std::int64_t firstKey, const std::uint64_t* counts, std::size_t size);

private:
    // The grid's values in order, numbered from 0 at the smallest positive long double.
    static std::int64_t Key(long double magnitude);
    static long double ValueOf(std::int64_t key);
    void Cover(std::int64_t key);

    std::int64_t First = 0;
    std::vector<std::uint64_t> Tally;
};
