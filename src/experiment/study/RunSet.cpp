/*
 * Keeps run numbers as a map from each range's start to its exclusive end. The two-argument Add
 * does all the merging, so equal sets have equal maps, and a lookup needs only the range just
 * before a bound.
 */
#include "experiment/study/RunSet.h"

#include <algorithm>
#include <iterator>
#include <stdexcept>

RunSet RunSet::Span(std::uint64_t first, std::uint64_t count)
{
    RunSet set;
    set.Add(first, first + count);
    return set;
}

void RunSet::Add(std::uint64_t first, std::uint64_t end)
{
    if (end <= first)
        return;
    // Ranges that touch or overlap the new one join it: from the last one starting at or before
    // `first`, where it reaches `first`, to the last one starting at or before `end`.
    auto at = Parts.upper_bound(first);
    // With [0, 10) and [20, 30) held, adding [10, 20) steps back to the range at 0, since its end
    // reaches 10, and the loop then joins both into [0, 30).
    if (at != Parts.begin() && std::prev(at)->second >= first)
        --at;
    auto last = at;
    while (last != Parts.end() && last->first <= end) {
        first = std::min(first, last->first);
        end = std::max(end, last->second);
        ++last;
    }
    Parts.erase(at, last);
    Parts.emplace_hint(last, first, end);
}

void RunSet::Add(const RunSet& other)
{
    for (const auto& [first, end] : other.Parts)
        Add(first, end);
}

bool RunSet::Overlaps(const RunSet& other) const
{
    auto a = Parts.begin();
    auto b = other.Parts.begin();
    // The range that ends first cannot meet any later range of the other set, so it is the one
    // passed over.
    while (a != Parts.end() && b != other.Parts.end()) {
        if (a->first < b->second && b->first < a->second)
            return true;
        (a->second < b->second ? a : b)++;
    }
    return false;
}

bool RunSet::Overlaps(std::uint64_t first, std::uint64_t end) const
{
    // Only the last range starting before `end` can reach past `first`: those before it end
    // before it starts.
    const auto after = Parts.lower_bound(end);
    // Without the first test an empty query such as [5, 5) would count as overlapping [0, 10).
    return first < end && after != Parts.begin() && std::prev(after)->second > first;
}

RunSet RunSet::Minus(const RunSet& other) const
{
    RunSet left;
    for (const auto& range : Parts) {
        std::uint64_t from = range.first;
        // `from` is the first run not yet kept or removed: [0, 10) minus [2, 4) and [6, 12) leaves
        // [0, 2) and [4, 6), then `from` is 12 and nothing remains.
        for (const auto& hole : other.Parts) {
            if (hole.second <= from || hole.first >= range.second)
                continue;
            if (hole.first > from)
                left.Add(from, hole.first);
            from = std::max(from, hole.second);
        }
        if (from < range.second)
            left.Add(from, range.second);
    }
    return left;
}

bool RunSet::Contains(std::uint64_t run) const
{
    const auto after = Parts.upper_bound(run);
    return after != Parts.begin() && run < std::prev(after)->second;
}

std::uint64_t RunSet::Count() const
{
    std::uint64_t count = 0;
    for (const auto& range : Parts)
        count += range.second - range.first;
    return count;
}

std::uint64_t RunSet::At(std::uint64_t k) const
{
    // In [0, 3) and [10, 12), k = 4 passes the first range, becomes 1 and gives run 11.
    for (const auto& range : Parts) {
        if (k < range.second - range.first)
            return range.first + k;
        k -= range.second - range.first;
    }
    throw std::out_of_range("no such run in the set");
}

std::string RunSet::Text() const
{
    if (Parts.empty())
        return "none";
    std::string text;
    for (const auto& range : Parts) {
        if (!text.empty())
            text += ',';
        // The end is written inclusive, so a single run 5 reads "5-5".
        text += std::to_string(range.first) + '-' + std::to_string(range.second - 1);
    }
    return text;
}
