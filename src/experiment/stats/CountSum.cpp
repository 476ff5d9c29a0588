/*
 * Adds 192-bit sums word by word, throwing when a carry leaves the top word, and converts them to
 * and from GMP integers.
 */
#include "experiment/stats/CountSum.h"

#include <stdexcept>

CountSum& CountSum::operator+=(const CountSum& other)
{
    bool carry = false;
    for (int i = 0; i < 3; ++i) {
        // At most one of the two additions overflows: after a wrap the word is at most 2^64 - 2,
        // leaving room for the carry.
        const bool first = __builtin_add_overflow(Words[i], other.Words[i], &Words[i]);
        const bool second = __builtin_add_overflow(Words[i], carry ? 1u : 0u, &Words[i]);
        carry = first || second;
    }
    if (carry)
        Overflow();
    return *this;
}

void CountSum::Overflow()
{
    throw std::overflow_error("a sum of counts of 2^192 or more");
}

void CountSum::Into(mpz_class& whole) const
{
    // Least significant word first, each in the machine's order, no bits skipped.
    mpz_import(whole.get_mpz_t(), 3, -1, sizeof Words[0], 0, 0, Words);
}

mpz_class CountSum::Whole() const
{
    mpz_class whole;
    Into(whole);
    return whole;
}

std::optional<CountSum> CountSum::Of(const mpz_class& whole)
{
    if (sgn(whole) < 0 || mpz_sizeinbase(whole.get_mpz_t(), 2) > 192)
        return std::nullopt;
    // The export writes only the words the number needs, none for zero, so the rest must already
    // be zero.
    CountSum sum;
    std::size_t count = 0;
    mpz_export(sum.Words, &count, -1, sizeof sum.Words[0], 0, 0, whole.get_mpz_t());
    return sum;
}
