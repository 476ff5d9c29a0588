#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// What a study counts of its white cells beyond how many there are, each only when asked: the
// steps at which chosen fractions of the cells were first white, and the white cells' clusters
// (the largest at every step, and the steps at which white first wraps the torus).
struct PercolationTallies {
    // Each in (0, 1], none twice, in the order given.
    std::vector<double> PassageFractions;
    bool Clusters = false;
    // Whether a passage fraction counts as the decimal it was written as, the shortest that
    // reads back as its double (0.1 is one tenth), or as the double itself, a little more or
    // less (as totals files of format 3 counted them).
    bool DecimalFractions = true;
    // Whether, with clusters, every cluster measure is summed and the white counts at which
    // white first wrapped are kept, or only the largest cluster and the wrap steps (as totals
    // files of formats 3 and 4 kept them).
    bool ClusterMeasures = true;
    // Where clusters are counted: the fractions of the cells at which each run's clusters are
    // counted by size (at the first step with at least that fraction of the cells white), each
    // in (0, 1], none twice; kept by totals of format 5 on.
    std::vector<double> ClusterSizeFractions = {};

    bool Any() const { return !PassageFractions.empty() || Clusters; }
    // Whether every cluster measure is kept.
    bool AllClusterMeasures() const { return Clusters && ClusterMeasures; }
    // The same fractions to the bit, counted the same way, and the same clusters asked and kept.
    friend bool operator==(const PercolationTallies& a, const PercolationTallies& b)
    {
        if (a.Clusters != b.Clusters || a.PassageFractions.size() != b.PassageFractions.size() ||
            (a.Clusters && a.ClusterMeasures != b.ClusterMeasures) ||
            (!a.PassageFractions.empty() && a.DecimalFractions != b.DecimalFractions))
            return false;
        return SameBits(a.PassageFractions, b.PassageFractions) &&
               SameBits(a.ClusterSizeFractions, b.ClusterSizeFractions);
    }

private:
    static bool SameBits(const std::vector<double>& a, const std::vector<double>& b)
    {
        if (a.size() != b.size())
            return false;
        for (std::size_t i = 0; i < a.size(); ++i)
            if (std::bit_cast<std::uint64_t>(a[i]) != std::bit_cast<std::uint64_t>(b[i]))
                return false;
        return true;
    }
};

// The most passage fractions a study counts.
constexpr std::size_t MostPassageFractions = 1000;

// Why a list of passage fractions cannot be counted (one out of (0, 1], or one given twice), or
// an empty text.
std::string PassageFractionsProblem(const std::vector<double>& fractions);

// Clusters are kept for lattices below this many cells (a cell's place plus one, and a
// cluster's size, fit in 31 bits beside the mark of a root).
constexpr std::uint64_t MostClusterCells = std::uint64_t{1} << 31;
