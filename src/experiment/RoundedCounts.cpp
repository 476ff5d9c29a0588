/*
 * Turns each magnitude into a whole-number key, so that neighbouring grid values have neighbouring
 * keys, and counts in a vector where Tally[i] belongs to key First + i. Cover widens that vector
 * before a count is added. Ranked walks the counts upwards and turns the key it stops at back into
 * a value.
 */
#include "experiment/RoundedCounts.h"

#include <algorithm>
#include <cmath>

namespace {

// 2^11 = 2048 grid values between one power of two and the next.
constexpr std::int64_t PerOctave = std::int64_t{1} << (RoundedCounts::Bits - 1);
// Below every exponent a positive long double can have.
constexpr int ExponentBase = 20000;

}  // namespace

std::int64_t RoundedCounts::Key(long double magnitude)
{
    int exponent = 0;
    const long double fraction = std::frexp(magnitude, &exponent);  // [0.5, 1)
    // Round half to even onto Bits significant bits: 2^(Bits-1) .. 2^Bits.
    auto mantissa = static_cast<std::int64_t>(std::nearbyint(std::ldexp(fraction, Bits)));
    // Rounding up can reach 4096, which is the first value of the next octave: 2048 with the
    // exponent one higher.
    if (mantissa == 2 * PerOctave) {
        mantissa = PerOctave;
        ++exponent;
    }
    // For 1.0 the fraction is 0.5 and the exponent 1, so the key is 20001 * 2048 + 0. ValueOf gets
    // back 2048 * 2^(1 - 12) = 1.
    return (exponent + ExponentBase) * PerOctave + (mantissa - PerOctave);
}

long double RoundedCounts::ValueOf(std::int64_t key)
{
    const std::int64_t octave = key / PerOctave;
    const std::int64_t mantissa = PerOctave + key % PerOctave;
    return std::ldexp(static_cast<long double>(mantissa),
                      static_cast<int>(octave - ExponentBase) - Bits);
}

long double RoundedCounts::Round(long double magnitude)
{
    return ValueOf(Key(magnitude));
}

void RoundedCounts::Cover(std::int64_t key)
{
    if (Tally.empty()) {
        First = key;
        Tally.assign(1, 0);
        return;
    }
    if (key < First) {
        // The old counts move up by as many places as First moves down, so each keeps its key.
        Tally.insert(Tally.begin(), static_cast<std::size_t>(First - key), 0);
        First = key;
    } else if (key >= First + static_cast<std::int64_t>(Tally.size())) {
        Tally.resize(static_cast<std::size_t>(key - First + 1), 0);
    }
}

void RoundedCounts::Add(long double magnitude, std::uint64_t count)
{
    const std::int64_t key = Key(magnitude);
    Cover(key);
    Tally[static_cast<std::size_t>(key - First)] += count;
}

void RoundedCounts::AddCounts(std::int64_t firstKey, const std::uint64_t* counts,
                              std::size_t size)
{
    if (size == 0)
        return;
    Cover(firstKey);
    Cover(firstKey + static_cast<std::int64_t>(size) - 1);
    // Taken after both calls of Cover, as the first may have lowered First.
    const auto offset = static_cast<std::size_t>(firstKey - First);
    for (std::size_t i = 0; i < size; ++i)
        Tally[offset + i] += counts[i];
}

void RoundedCounts::Merge(const RoundedCounts& other)
{
    AddCounts(other.First, other.Tally.data(), other.Tally.size());
}

long double RoundedCounts::Ranked(std::uint64_t k) const
{
    std::uint64_t seen = 0;
    for (std::size_t i = 0; i < Tally.size(); ++i) {
        seen += Tally[i];
        // With counts 3, 0, 2 and k = 4 the running sum is 3, 3, 5, so the third value is
        // returned.
        if (seen >= k)
            return ValueOf(First + static_cast<std::int64_t>(i));
    }
    return Tally.empty() ? 0.0L : ValueOf(First + static_cast<std::int64_t>(Tally.size()) - 1);
}
