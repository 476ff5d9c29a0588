#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "experiment/stats/PassageTimes.h"
#include "experiment/stats/RunHistogram.h"
#include "experiment/study/PercolationTallies.h"
#include "experiment/study/RunTrace.h"
#include "model/Extended.h"

// How many cells were white when white first wrapped the torus, per threshold and wrap event
// (wrap, wrap_rows, wrap_columns, wrap_both, as the passage events name them): over the runs
// that wrapped, how many had how many cells white after the step they wrapped at and after the
// step before (the white fraction at first wrap lies between: some of the cells that turned
// white in that step made the wrap); over the runs that did not, how many had how many white
// after their last step. Histograms of whole numbers: they add and merge exactly, and a
// bootstrap over the runs can draw from them.
class WrapWhiteCounts {
public:
    WrapWhiteCounts(std::uint64_t cells, std::size_t thresholds, const PercolationTallies& asked);

    // The wrap events, in the passage events' order; none where clusters are not counted.
    const std::vector<PassageEvent>& Events() const { return WrapEvents; }
    // The first `steps` steps of a run.
    void Add(const RunTrace& trace, std::size_t steps);
    void Merge(const WrapWhiteCounts& other);

    enum class Kept { At = 0, Before = 1, Unwrapped = 2 };
    static constexpr std::size_t KeptCount = 3;
    // Runs per white count.
    using Histogram = RunHistogram;
    Histogram& Counts(std::size_t threshold, std::size_t wrap, Kept kept)
    {
        return Histograms[Index(threshold, wrap, kept)];
    }
    const Histogram& Counts(std::size_t threshold, std::size_t wrap, Kept kept) const
    {
        return Histograms[Index(threshold, wrap, kept)];
    }
    std::size_t Thresholds() const { return ThresholdCount; }

    // The white fraction at first wrap over the runs that wrapped: after the step before
    // (mean, sd) and after the wrap step (mean, sd, nearest-rank quantiles), exactly rounded.
    struct Bracket {
        std::uint64_t Wrapped = 0;
        std::optional<Extended> BeforeMean, BeforeDeviation, AtMean, AtDeviation, AtQ05, AtQ50,
            AtQ95;
    };
    Bracket Summarise(std::size_t threshold, std::size_t wrap) const;

    // The fraction of runs wrapped by the time `fraction` of the cells were white (the white
    // fraction after their wrap step at most that), over the runs that tell: all but those that
    // never wrapped and ended with fewer cells white. The fraction as the decimal written.
    struct WrappedBy {
        std::uint64_t Runs = 0;
        std::uint64_t Wrapped = 0;
        std::uint64_t Undecided = 0;
        std::optional<Extended> Fraction, StandardError;
    };
    WrappedBy WrappedByFraction(std::size_t threshold, std::size_t wrap, double fraction) const;

private:
    std::size_t Index(std::size_t threshold, std::size_t wrap, Kept kept) const
    {
        return (threshold * WrapEvents.size() + wrap) * KeptCount + static_cast<std::size_t>(kept);
    }

    std::uint64_t CellCount;
    std::size_t ThresholdCount;
    std::vector<PassageEvent> WrapEvents;
    std::vector<Histogram> Histograms;
};
