/*
 * Counts positive magnitudes after rounding them to Bits significant bits, as a list of
 * whole-number keys with their counts. Key and ValueOf convert between magnitude and key, and
 * larger magnitudes get larger keys. Met is kept sorted by key, each key once; AddEntry and Merge
 * preserve that, and Ranked depends on it to walk the values in ascending order.
 */
#include "experiment/stats/RoundedCounts.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace {

// One key for each mantissa of exactly Bits bits, 2^(Bits-1) to 2^Bits - 1.
constexpr std::int64_t PerOctave = std::int64_t{1} << (RoundedCounts::Bits - 1);
// Below every exponent a positive extended real can have (frexp gives at least -16444).
constexpr int ExponentBase = 16500;
// Above every exponent a finite extended real can have (at most 16384), plus one for the carry.
constexpr int ExponentTop = 16386;

}  // namespace

// One past the largest key: even after a carry the exponent is at most 16385, below ExponentTop.
const std::int64_t RoundedCounts::KeyCount = (ExponentTop + ExponentBase) * PerOctave;

std::int64_t RoundedCounts::Key(Extended magnitude)
{
    int exponent = 0;
    const Extended fraction = Fraction(magnitude, exponent);  // [0.5, 1)
    // Round half to even onto Bits significant bits: 2^(Bits-1) .. 2^Bits.
    auto mantissa = static_cast<std::int64_t>(NearestWhole(Scaled(fraction, Bits)));
    // A fraction rounded up to 1 is written as one half with the next exponent. The key is the
    // same number either way, since one octave's keys end where the next one's begin.
    if (mantissa == 2 * PerOctave) {
        mantissa = PerOctave;
        ++exponent;
    }
    return (exponent + ExponentBase) * PerOctave + (mantissa - PerOctave);
}

// Undoes Key: 1 is 0.5 · 2^1, so its key is 16501 · PerOctave, which gives back PerOctave · 2^(1 -
// Bits) = 1.
Extended RoundedCounts::ValueOf(std::int64_t key)
{
    const std::int64_t octave = key / PerOctave;
    const std::int64_t mantissa = PerOctave + key % PerOctave;
    return Scaled(Extended(mantissa), static_cast<int>(octave - ExponentBase) - Bits);
}

Extended RoundedCounts::Round(Extended magnitude)
{
    return ValueOf(Key(magnitude));
}

void RoundedCounts::AddEntry(std::int64_t key, std::uint64_t count)
{
    static_assert(std::numeric_limits<std::int32_t>::max() > (ExponentTop + ExponentBase) * PerOctave);
    if (key < 0 || key >= KeyCount)
        throw std::invalid_argument("a rounded magnitude off the grid");
    const auto at = std::lower_bound(Met.begin(), Met.end(), key,
                                     [](const Entry& entry, std::int64_t k) { return entry.Key < k; });
    if (at != Met.end() && at->Key == key) {
        // Compared before adding, as the 32-bit count would otherwise wrap silently.
        if (count > std::numeric_limits<std::uint32_t>::max() - at->Count)
            throw std::overflow_error("more magnitudes counted than a set of runs can have");
        at->Count += static_cast<std::uint32_t>(count);
        return;
    }
    if (count > std::numeric_limits<std::uint32_t>::max())
        throw std::overflow_error("more magnitudes counted than a set of runs can have");
    // Inserting at the lower bound keeps Met sorted, at the cost of shifting the later entries.
    Met.insert(at, Entry{static_cast<std::int32_t>(key), static_cast<std::uint32_t>(count)});
}

void RoundedCounts::Add(Extended magnitude, std::uint64_t count)
{
    AddEntry(Key(magnitude), count);
}

// The result is built aside, so an overflow thrown midway leaves Met as it was.
void RoundedCounts::Merge(const RoundedCounts& other)
{
    // Both lists are in order: one merge of the two.
    std::vector<Entry> merged;
    merged.reserve(Met.size() + other.Met.size());
    auto mine = Met.begin();
    auto theirs = other.Met.begin();
    while (mine != Met.end() || theirs != other.Met.end()) {
        if (theirs == other.Met.end() || (mine != Met.end() && mine->Key < theirs->Key)) {
            merged.push_back(*mine++);
        } else if (mine == Met.end() || theirs->Key < mine->Key) {
            merged.push_back(*theirs++);
        } else {
            if (theirs->Count > std::numeric_limits<std::uint32_t>::max() - mine->Count)
                throw std::overflow_error("more magnitudes counted than a set of runs can have");
            merged.push_back({mine->Key, mine->Count + theirs->Count});
            ++mine;
            ++theirs;
        }
    }
    merged.shrink_to_fit();
    Met = std::move(merged);
}

// k counts from 1: with counts 3, 1, 4, the 4th is the second entry's value and the 5th the
// third's. A k beyond the total gives the largest value, an empty list 0.
Extended RoundedCounts::Ranked(std::uint64_t k) const
{
    std::uint64_t seen = 0;
    for (const Entry& entry : Met) {
        seen += entry.Count;
        if (seen >= k)
            return ValueOf(entry.Key);
    }
    return Met.empty() ? Extended(0) : ValueOf(Met.back().Key);
}
