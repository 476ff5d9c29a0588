#include "experiment/study/RunSet.h"

#include <algorithm>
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
    // Ranges that touch or overlap the new one join it.
    auto at = std::lower_bound(Parts.begin(), Parts.end(), first,
                               [](const Range& range, std::uint64_t run) { return range.second < run; });
    auto last = at;
    while (last != Parts.end() && last->first <= end) {
        first = std::min(first, last->first);
        end = std::max(end, last->second);
        ++last;
    }
    at = Parts.erase(at, last);
    Parts.insert(at, {first, end});
}

void RunSet::Add(const RunSet& other)
{
    for (const Range& range : other.Parts)
        Add(range.first, range.second);
}

bool RunSet::Overlaps(const RunSet& other) const
{
    auto a = Parts.begin();
    auto b = other.Parts.begin();
    while (a != Parts.end() && b != other.Parts.end()) {
        if (a->first < b->second && b->first < a->second)
            return true;
        (a->second < b->second ? a : b)++;
    }
    return false;
}

RunSet RunSet::Minus(const RunSet& other) const
{
    RunSet left;
    for (const Range& range : Parts) {
        std::uint64_t from = range.first;
        for (const Range& hole : other.Parts) {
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
    for (const Range& range : Parts)
        if (range.first <= run && run < range.second)
            return true;
    return false;
}

std::uint64_t RunSet::Count() const
{
    std::uint64_t count = 0;
    for (const Range& range : Parts)
        count += range.second - range.first;
    return count;
}

std::uint64_t RunSet::At(std::uint64_t k) const
{
    for (const Range& range : Parts) {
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
    for (const Range& range : Parts) {
        if (!text.empty())
            text += ',';
        text += std::to_string(range.first) + '-' + std::to_string(range.second - 1);
    }
    return text;
}
