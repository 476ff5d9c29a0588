#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "model/LargeBuffer.h"
#include "model/StatePairs.h"
#include "model/WhiteTally.h"
#include "model/RandomSource.h"
#include "model/VectorKernels.h"

// The ensemble's lattice on the vector unit: a vector of cells at a time (AVX-512 or AVX2; NEON or
// SVE), the same draws in the same order and the same results to the last bit as
// EnsembleLattice and the window's step, where the x87 unit takes one extended addition at a
// time. This class keeps the rows, bands of rows on threads (VectorLattice.cpp), the states one
// at a time (VectorLatticeStates.cpp) and blocks of steps (VectorLatticeBlocks.cpp); a row's pass
// is the kernel's (VectorKernels.h: RowPass-inl.h, and its exact arithmetic with the reasons it
// is exact, CellArithmetic-inl.h), compiled for each instruction set and chosen at run time.
//
// What this rests on, besides those reasons: tests, run on every kernel the processor has, that
// compare every state, largest state and white cell with the window's step on lattices of every
// shape; a differential test of the arithmetic on millions of neighbourhoods built to meet its
// edges (partial sums within a tail's reach of a power of two, fifths near one, results near one
// or cancelling to 0, magnitudes near 2^-64 and near 2^30), which fails if the reach of the first
// check is narrowed from 2^-17 to 2^-19; and the reasons, written beside them, why three tests in
// the arithmetic (a tie broken by its error, a fifth just below a power of two, the grid's clamp
// at 2^-64) never change a result for a lattice's states.
//
// Use only where Supported() says the processor has a kernel.
class VectorLattice {
public:
    // Magnitudes after n steps are at most n + 1: below the split's bound of 2^30.
    static constexpr std::uint64_t MostSteps = std::uint64_t{1} << 29;

    // On the given kernel (one this processor runs), else the fastest it runs.
    VectorLattice(int columns, int rows, const VectorKernel* kernel = nullptr);
    // A copy steps on exactly as the original; its planes point into its own storage.
    VectorLattice(const VectorLattice& other);
    VectorLattice& operator=(const VectorLattice& other);
    VectorLattice(VectorLattice&&) noexcept = default;
    VectorLattice& operator=(VectorLattice&&) noexcept = default;

    // Whether this processor runs any kernel of the lattice.
    static bool Supported();
    const VectorKernel& Kernel() const { return *KernelUsed; }

    // Threads a step may spread its rows over, in bands, with the same results as one: each
    // row's draws start at a known place of the generator. Used where the lattice is large
    // enough (BandCells cells a thread at least) for a thread to pay.
    void SetThreads(unsigned threads) { Threads = threads > 0 ? threads : 1; }
    static constexpr std::uint64_t BandCells = std::uint64_t{1} << 15;

    int ColumnCount() const { return Columns; }
    int RowCount() const { return Rows; }

    // As EnsembleLattice's.
    void Randomise(SplitMix64& engine);
    Extended Step(SplitMix64& engine);

    // Up to `count` steps (at least one), each exactly as Step makes it, `each(largest, white
    // counts)` called for every step in order. From BlockFromCells cells on, a block of up to
    // BlockSteps steps (or as SetBlocking says) goes through the lattice once (temporal blocking): each band of rows makes
    // all of them while its rows are in the cache, keeping the steps between in rings of three
    // rows, and makes the few rows beyond its edges that it needs a second time (with their own
    // draws) rather than wait for the band beside it. It stops after a step whose largest state
    // is 0 (where a run ends; the lattice is then fit only for Randomise). Smaller lattices make
    // one step a call. Returns the steps made.
    using StepSeen = std::function<void(Extended largest, const std::vector<std::uint64_t>& white)>;
    std::size_t StepBlock(SplitMix64& engine, std::size_t count, const StepSeen& each);
    static constexpr std::size_t BlockSteps = 8;
    static constexpr std::uint64_t BlockFromCells = std::uint64_t{1} << 18;
    // Another block length and size from which blocks are used (for tests and measurements).
    void SetBlocking(std::size_t steps, std::uint64_t fromCells)
    {
        BlockLength = steps > 0 ? steps : 1;
        BlockFrom = fromCells;
    }
    void SetThresholds(const std::vector<double>& thresholds);
    void SetThreshold(double threshold) { SetThresholds({threshold}); }
    const std::vector<std::uint64_t>& WhiteCounts() const { return Tally.Counts(); }
    std::uint64_t WhiteCount() const { return Tally.Counts().at(0); }
    Extended State(int column, int row) const;
    bool IsWhite(int column, int row, std::size_t threshold = 0) const
    {
        return Tally.IsWhite(static_cast<std::size_t>(row) * static_cast<std::size_t>(Columns) +
                                 static_cast<std::size_t>(column),
                             threshold);
    }

    bool IsWhiteFor(int column, int row, double threshold) const
    {
        return Tally.IsWhiteFor(static_cast<std::size_t>(row) * static_cast<std::size_t>(Columns) +
                                    static_cast<std::size_t>(column),
                                threshold);
    }
    Extended Peak(int column, int row) const
    {
        return Tally.Peak(static_cast<std::size_t>(row) * static_cast<std::size_t>(Columns) +
                          static_cast<std::size_t>(column));
    }

    static std::uint64_t Bytes(int columns, int rows);

    // As EnsembleLattice's, for the states this lattice holds: multiples of 2^-64 of magnitude
    // at most 2^29, which stay below the split's bound of 2^30 for the steps it may still make.
    static bool Holds(Extended state);
    void SetState(int column, int row, Extended state);
    void RestorePeaks(const std::vector<Extended>& peaks, bool anyStep)
    {
        Tally.Restore(peaks, anyStep);
    }
    bool AnyStepMade() const { return Tally.AnyStepMade(); }
    // The peaks and white cells.
    const WhiteTally& Whites() const { return Tally; }
    // Whether each step's crossings are kept cell by cell (WhiteTally::StepCrossings).
    void RecordCrossings(bool record) { Tally.RecordCrossings(record); }

    // The new state of `count` cells on a kernel, each from its five states (own, left, right,
    // lower, upper: extended reals of a lattice's domain) and its sign, the way a step makes it;
    // for the tests of the arithmetic.
    static void NextStates(const VectorKernel& kernel, std::size_t count,
                           const Extended* const neighbours[5], const double* signs,
                           Extended* out);

private:
    // Where a cell's split lies in a generation: rows padded, with the row's last state before
    // its first and its first after its last, so that left and right are plain loads.
    std::size_t At(int column, int row) const
    {
        return static_cast<std::size_t>(row) * Stride + Offset + static_cast<std::size_t>(column);
    }

    int Columns = 0;
    int Rows = 0;
    const VectorKernel* KernelUsed = nullptr;
    std::size_t Lanes = 1;
    // Where a row's first cell lies in its padded place.
    std::size_t Offset = 1;
    std::size_t Vectors = 0;  // per row
    std::size_t Stride = 0;
    LargeVector<double> Storage;
    // Two generations of states as their splits; Current is the newer.
    double* High[2] = {nullptr, nullptr};
    double* Low[2] = {nullptr, nullptr};
    // Points High and Low into Storage, the first plane on a cache line; returns that plane.
    double* PlacePlanes();
    int Current = 0;
    // Rows from First to End, stepped by one thread, with what it needs of its own.
    struct Band {
        int First = 0, End = 0;
        // A row's states as pairs (hi = x rounded to double, lo = x − hi), where it may hold
        // the step's largest state.
        std::vector<double> RowHi, RowLo;
        WhiteTally::Crossings Crossed;
        // For a block of steps: per step, the band's crossings and its largest state; the rows
        // of the steps between, three a step (each a padded row of splits, high then low).
        std::vector<WhiteTally::Crossings> BlockCrossed;
        std::vector<LargestPairState> BlockLargest;
        std::vector<double> Rings;
    };
    void MakeBands();
    void StepBand(Band& band, int from, std::uint64_t start);
    void StepBlockBand(Band& band, int from, std::uint64_t start, std::size_t levels);
    void RandomiseBand(const Band& band, std::uint64_t start);
    // Looks for the step's largest state in a new row (a padded row of splits) whose largest
    // |hi| is rowHi.
    void ConsiderRow(Band& band, LargestPairState& largest, const double* high, const double* low,
                     double rowHi);

    unsigned Threads = 1;
    std::size_t BlockLength = BlockSteps;
    std::uint64_t BlockFrom = BlockFromCells;
    std::vector<Band> Bands;
    // Each row's largest |hi| in the step.
    std::vector<double> RowLargest;
    WhiteTally Tally;
};
