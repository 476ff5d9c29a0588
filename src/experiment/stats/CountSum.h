#pragma once

#include <gmpxx.h>

#include <cstdint>
#include <optional>

// A sum over runs of whole counts, or of their squares, exactly, in three 64-bit words. Any such
// sum a study keeps lies below 2^192: a count is at most a lattice's cells (below 2^56) or, for
// the squared sizes of clusters, a cluster's cells squared (below 2^62), its square below 2^124,
// and the runs are fewer than 2^64. No allocation, unlike a whole number of any size: a sweep
// keeps two sums for every threshold of every step, and adds to them every run.
class CountSum {
public:
    CountSum() = default;
    // A count is a sum of one.
    CountSum(std::uint64_t count) : Words{count, 0, 0} {}  // NOLINT(google-explicit-constructor)

    void Add(std::uint64_t count)
    {
        const bool carry = __builtin_add_overflow(Words[0], count, &Words[0]);
        if (carry && ++Words[1] == 0 && ++Words[2] == 0)
            Overflow();
    }
    void AddSquare(std::uint64_t count)
    {
        __extension__ using Whole128 = unsigned __int128;
        const Whole128 square = Whole128{count} * count;
        const Whole128 low = (Whole128{Words[1]} << 64 | Words[0]) + square;
        const bool carry = low < square;
        Words[0] = static_cast<std::uint64_t>(low);
        Words[1] = static_cast<std::uint64_t>(low >> 64);
        if (carry && ++Words[2] == 0)
            Overflow();
    }
    // std::overflow_error where the sum would reach 2^192 (no study's can).
    CountSum& operator+=(const CountSum& other);

    // Whether the sum is below 2^64, and then its value.
    bool IsWord() const { return Words[1] == 0 && Words[2] == 0; }
    std::uint64_t Word() const { return Words[0]; }

    // The sum as a whole number: made, or put into one's storage (kept from call to call).
    mpz_class Whole() const;
    void Into(mpz_class& whole) const;
    // The sum a whole number is, or std::nullopt where it is negative or not below 2^192.
    static std::optional<CountSum> Of(const mpz_class& whole);

    friend bool operator==(const CountSum&, const CountSum&) = default;

private:
    [[noreturn]] static void Overflow();

    // Least significant first.
    std::uint64_t Words[3] = {0, 0, 0};
};
