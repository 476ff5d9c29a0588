#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "model/LargeBuffer.h"
#include "model/RandomSource.h"
#include "model/StatePairs.h"
#include "model/VectorKernels.h"
#include "model/WhiteTally.h"

// The lattice of the window's model laid out for many runs at speed: the same rule, the same
// random draws in the same order and the same results to the last bit as the window's step on
// its cells (StepLattice), without a picture.
//
// Each state is kept as a pair of doubles (StatePairs.h): loading a state then costs one
// extended addition, storing it one subtraction, where storing an 80-bit value costs several
// cycles more; the states of two generations alternate, so a step reads one and writes the
// other and copies nothing.
//
// White cells are kept as each cell's largest magnitude since the setup (its peak); a cell is
// white for a threshold θ once its peak exceeds θ (for a negative θ: once any step has had a
// largest magnitude other than 0, as the window marks every cell at such a step). Peaks cost
// one comparison a cell and step, and answer for any threshold.
class EnsembleLattice {
public:
    EnsembleLattice(int columns, int rows);
    // With the peaks raised by the given vector kernel, or by the tally's reference for none.
    EnsembleLattice(int columns, int rows, const VectorKernel* peakKernel);

    int ColumnCount() const { return Columns; }
    int RowCount() const { return Rows; }

    // Fresh states ±1 from one draw per cell in scan order; nothing white.
    void Randomise(SplitMix64& engine);

    // One step: every state := random sign + (own + left + right + lower + upper) / 5 from the
    // old states, one draw per cell in scan order. Returns the new state of largest magnitude,
    // with its sign, the first in scan order of equal magnitudes (0 when every state is 0: then
    // nothing turns white). Counts the cells that turned white for the threshold.
    Extended Step(SplitMix64& engine);

    // The thresholds whose white cells are counted (any doubles, NaN included); set them before
    // the steps. One pass of a step counts them all.
    void SetThresholds(const std::vector<double>& thresholds)
    {
        Tally.SetThresholds(thresholds);
        Tally.Prepare(Crossed);
    }
    void SetThreshold(double threshold) { SetThresholds({threshold}); }
    // The white cells for each threshold, in the order given.
    const std::vector<std::uint64_t>& WhiteCounts() const { return Tally.Counts(); }
    std::uint64_t WhiteCount() const { return Tally.Counts().at(0); }

    Extended State(int column, int row) const;
    // Whether the cell is white for that threshold (its place in the list given).
    bool IsWhite(int column, int row, std::size_t threshold = 0) const;
    // Whether the cell is white for any threshold, counted or not, by the same rule.
    bool IsWhiteFor(int column, int row, double threshold) const
    {
        return Tally.IsWhiteFor(Index(column, row), threshold);
    }
    // The cell's largest magnitude since the setup, exactly.
    Extended Peak(int column, int row) const { return Tally.Peak(Index(column, row)); }

    // The memory one lattice takes, for a check before any is made.
    static std::uint64_t Bytes(int columns, int rows);

    // Taking up a lattice where another left off, or with states of one's own. Whether a state
    // is one this lattice holds exactly (finite, and its pair hi + lo gives it back: about
    // 2^-1011 to 2^1024 in magnitude, or 0); any such states step as the window's would.
    static bool Holds(Extended state);
    // Sets a state (one it Holds); no step is made, and peaks and white cells stay as they are.
    void SetState(int column, int row, Extended state);
    // Every cell's peak (scan order) and whether a step with a largest magnitude other than 0 has
    // been made since the setup; the white counts follow from them.
    void RestorePeaks(const std::vector<Extended>& peaks, bool anyStep)
    {
        Tally.Restore(peaks, anyStep);
    }
    bool AnyStepMade() const { return Tally.AnyStepMade(); }
    // The peaks and white cells.
    const WhiteTally& Whites() const { return Tally; }
    // Whether each step's crossings are kept cell by cell (WhiteTally::StepCrossings).
    void RecordCrossings(bool record) { Tally.RecordCrossings(record); }

private:
    std::size_t Index(int column, int row) const
    {
        return static_cast<std::size_t>(row) * static_cast<std::size_t>(Columns) +
               static_cast<std::size_t>(column);
    }
    // Steps `count` rows (1 or 2) from `row` on, into the other generation.
    void StepRows(int row, int count, SplitMix64& engine, const double* hiIn, const double* loIn,
                  double* hiOut, double* loOut);
    void SettleRow(int row, LargestPairState& largest);

    int Columns = 0;
    int Rows = 0;
    // Two generations of states, each hi and lo in scan order; Current is the newer.
    LargeVector<double> Hi[2], Lo[2];
    int Current = 0;
    // Each cell's peak magnitude since the setup and the white cells it makes.
    WhiteTally Tally;
    // The fastest vector kernel here raises the peaks, a vector of cells at a time, and finds
    // each row's largest |hi| on the way; without one, the tally's plain reference does.
    const VectorKernel* PeakKernel;
    WhiteTally::Crossings Crossed;
};
