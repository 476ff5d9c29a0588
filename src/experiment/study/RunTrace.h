#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// What every run of one lattice size shares.
struct RunSettings {
    int Columns = 135;
    int Rows = 135;
    std::uint64_t Steps = 999;
    // The thresholds whose white cells are counted, all from the same runs.
    std::vector<double> Thresholds{4.5};
    std::uint64_t Seed = 0;

    std::uint64_t Cells() const
    {
        return static_cast<std::uint64_t>(Columns) * static_cast<std::uint64_t>(Rows);
    }
};

// What one run leaves: per step it went on, the largest magnitude and, for every threshold, how
// many cells are white after it.
class RunTrace {
public:
    explicit RunTrace(std::size_t thresholds = 1) : PerStep(thresholds) {}

    void Clear()
    {
        Largest.clear();
        White.clear();
    }
    void Add(long double largest, const std::vector<std::uint64_t>& white)
    {
        Largest.push_back(largest);
        White.insert(White.end(), white.begin(), white.end());
    }

    std::size_t Steps() const { return Largest.size(); }
    std::size_t Thresholds() const { return PerStep; }
    // Step i + 1's.
    long double LargestAt(std::size_t i) const { return Largest[i]; }
    std::uint64_t WhiteAt(std::size_t i, std::size_t threshold) const
    {
        return White[i * PerStep + threshold];
    }

private:
    std::size_t PerStep;
    std::vector<long double> Largest;
    std::vector<std::uint64_t> White;
};
