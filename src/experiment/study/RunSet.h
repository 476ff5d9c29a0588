#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>

// A set of run numbers as ranges [first, end), in order, none touching another. A range is
// added in logarithmic time, plus the ranges it joins.
class RunSet {
public:
    // Each range's first run, and its end.
    using RangeMap = std::map<std::uint64_t, std::uint64_t>;

    RunSet() = default;
    static RunSet Span(std::uint64_t first, std::uint64_t count);

    // Adds the runs first … end − 1.
    void Add(std::uint64_t first, std::uint64_t end);
    void Add(std::uint64_t run) { Add(run, run + 1); }
    void Add(const RunSet& other);

    bool Overlaps(const RunSet& other) const;
    // Whether any of the runs first … end − 1 is in the set.
    bool Overlaps(std::uint64_t first, std::uint64_t end) const;
    RunSet Minus(const RunSet& other) const;
    bool Contains(std::uint64_t run) const;

    std::uint64_t Count() const;
    // The k-th smallest run, k from 0.
    std::uint64_t At(std::uint64_t k) const;
    const RangeMap& Ranges() const { return Parts; }
    bool Empty() const { return Parts.empty(); }

    // "0-99,200-299", or "none".
    std::string Text() const;

    friend bool operator==(const RunSet&, const RunSet&) = default;

private:
    RangeMap Parts;
};
