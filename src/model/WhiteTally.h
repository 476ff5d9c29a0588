#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "model/Extended.h"
#include "model/LargeBuffer.h"

// Each cell's peak magnitude since the setup, kept as a double pair (|hi| and lo turned so that
// the magnitude is their sum), and the white cells it makes for a list of thresholds.
//
// The words used: the level thresholds are the distinct thresholds that are neither NaN nor
// negative, ascending; a cell's level is how many of them its peak exceeds; a crossing is a
// peak's rise past one or more of them, from one level to a higher one.

// Whether a magnitude, as |hi| and lo turned so that the magnitude is their sum, exceeds the
// threshold. Rounding to double keeps the order of magnitudes: a larger |hi| means a larger
// magnitude, and only an equal one needs the lo. A NaN threshold is exceeded by nothing.
inline bool Exceeds(double magnitudeHi, double orientedLo, double threshold)
{
    return magnitudeHi > threshold || (magnitudeHi == threshold && orientedLo > 0.0);
}

// The level of a magnitude (as |hi| and turned lo) among ascending thresholds: how many of them
// it exceeds, a run at the start of the list.
inline std::size_t LevelOfMagnitude(double magnitudeHi, double orientedLo,
                                    const double* thresholds, std::size_t count)
{
    return static_cast<std::size_t>(
        std::partition_point(thresholds, thresholds + count,
                             [&](double threshold) {
                                 return Exceeds(magnitudeHi, orientedLo, threshold);
                             }) -
        thresholds);
}

// A cell whose peak crossed level thresholds in a step: its level before and after.
struct LevelCrossing {
    std::uint32_t Cell = 0;
    std::uint16_t From = 0;
    std::uint16_t To = 0;
};

// The white cells of a lattice for a list of thresholds, from each cell's peak magnitude since
// the setup: a cell is white for a threshold θ ≥ 0 once its peak exceeds θ, and for a negative θ
// once any step has had a largest magnitude other than 0 (as the window turns every cell white
// at such a step); a NaN threshold turns nothing white. Peaks cost one comparison a cell and
// step and answer for every threshold at once: each cell keeps its level, and a step adds up
// the crossings.
class WhiteTally {
public:
    explicit WhiteTally(std::size_t cells);

    // Threads that may share the work of clearing a large lattice's peaks.
    void SetThreads(unsigned threads) { Threads = threads > 0 ? threads : 1; }

    // Every peak 0, nothing white: a fresh setup.
    void Reset();
    // The thresholds counted (any doubles), in the order Counts gives them.
    void SetThresholds(const std::vector<double>& thresholds);
    // The level thresholds of a list of thresholds.
    static std::vector<double> LevelThresholdsOf(const std::vector<double>& thresholds);

    // A step's crossings, counted apart, where bands of rows are raised on threads of their own
    // (each band's cells its own), then added up by AddCrossings.
    struct Crossings {
        // With one level threshold: the peaks that crossed it.
        std::uint64_t OfTheOnlyThreshold = 0;
        // With several: a difference array over the levels, +1 at a crossing's level before and
        // −1 at its level after.
        std::vector<std::int64_t> LevelChanges;
        // Each cell that crossed, where the tally records them.
        std::vector<LevelCrossing> Cells;
    };
    // Makes `into` ready for this tally's thresholds (the only allocation).
    void Prepare(Crossings& into) const { into.LevelChanges.assign(LevelChanges.size(), 0); }
    void AddCrossings(Crossings& from);

    // The plain reference of raising peaks, a cell at a time, that the vector kernels are held
    // to: raises the peaks of `width` cells from `at` on to their new states (as pairs hi, lo)
    // where these are larger, compared as Exceeds compares, counts their crossings into `into`,
    // and returns the largest |hi| of the new states.
    double RaiseCells(const double* hi, const double* lo, std::size_t at, std::size_t width,
                      Crossings& into);

    // For a pass that raises peaks itself (a vector at a time, say): the arrays from cell `at`
    // on, and per level the next level threshold up, NextUp[level] (+∞ past the last). A peak
    // it raised above that threshold is then counted by Cross, with its new magnitude as |hi|
    // and turned lo. Cells of one band, and their Crossings, may be raised on a thread of
    // their own.
    struct Arrays {
        double* Hi;
        double* Lo;
        std::uint16_t* Levels;
        const double* NextUp;
    };
    Arrays ArraysAt(std::size_t at)
    {
        return {PeakHi.data() + at, PeakLo.data() + at, CellLevels.data() + at, NextUp.data()};
    }
    void Cross(std::size_t cell, double magnitudeHi, double orientedLo, Crossings& into)
    {
        const std::size_t count = LevelThresholds.size();
        const std::size_t before = CellLevels[cell];
        std::size_t after = before + 1;
        while (after < count && Exceeds(magnitudeHi, orientedLo, LevelThresholds[after]))
            ++after;
        Climb(cell, before, after, into);
    }
    // A cell's level raised from `before` to `after`, its crossing counted (for a pass that
    // finds the new level itself: NextUp holds FarAbove +∞ past the last level threshold, so
    // that as many may be read from any level on).
    static constexpr std::size_t FarAbove = 32;
    void Climb(std::size_t cell, std::size_t before, std::size_t after, Crossings& into)
    {
        CellLevels[cell] = static_cast<std::uint16_t>(after);
        if (Recording)
            into.Cells.push_back({static_cast<std::uint32_t>(cell), static_cast<std::uint16_t>(before),
                                  static_cast<std::uint16_t>(after)});
        if (LevelThresholds.size() == 1) {
            ++into.OfTheOnlyThreshold;
        } else {
            ++into.LevelChanges[before];
            --into.LevelChanges[after];
        }
    }

    // After every row of a step with a largest magnitude other than 0, and its crossings added.
    void FinishStep();

    // Whether each step's crossings are kept, cell by cell (for lattices of fewer than 2^32
    // cells), for whoever follows the white cells one at a time.
    void RecordCrossings(bool record) { Recording = record; }
    // The cells that crossed level thresholds in the last step finished, in no particular order.
    const std::vector<LevelCrossing>& StepCrossings() const { return Finished; }

    // Every peak set anew (magnitudes, one a cell) and whether a step with a largest magnitude
    // other than 0 has been made: a tally taken up where another left off. The counts follow.
    void Restore(const std::vector<Extended>& peaks, bool anyStep);
    bool AnyStepMade() const { return AnyStep; }

    // The white cells for each threshold, in the order given.
    const std::vector<std::uint64_t>& Counts() const { return White; }
    // Per cell, its level. A cell is white for threshold t when its level exceeds LevelOf(t);
    // for a negative one (Negative) when a step has been made, for NaN (NotANumber) never.
    const std::uint16_t* Levels() const { return CellLevels.data(); }
    static constexpr std::size_t Negative = SIZE_MAX, NotANumber = SIZE_MAX - 1;
    std::size_t LevelOf(std::size_t threshold) const { return LevelOfThreshold[threshold]; }
    // How many levels there are above 0: the level thresholds.
    std::size_t LevelCount() const { return LevelThresholds.size(); }
    bool IsWhite(std::size_t cell, std::size_t threshold) const;
    // Whether the cell is white for any threshold, counted or not, by the same rule.
    bool IsWhiteFor(std::size_t cell, double threshold) const;
    // The cell's largest magnitude since the setup, exactly.
    Extended Peak(std::size_t cell) const
    {
        return static_cast<Extended>(PeakHi[cell]) + static_cast<Extended>(PeakLo[cell]);
    }

private:
    // Brings White up to date from the counts per level.
    void Gather();
    // NextUp from the level thresholds.
    void FillNextUp();

    LargeVector<double> PeakHi, PeakLo;
    std::vector<double> Thresholds{0.0};
    std::vector<double> LevelThresholds{0.0};
    std::vector<double> NextUp;
    // For each threshold in the order given, the level whose count it takes, or Negative or
    // NotANumber.
    std::vector<std::size_t> LevelOfThreshold{0};
    // The cells whose level exceeds each level (one entry even when there is none); a step's
    // difference array of crossings.
    std::vector<std::uint64_t> WhiteAbove{0};
    std::vector<std::int64_t> LevelChanges{0, 0};
    LargeVector<std::uint16_t> CellLevels;
    // Whether a step with a largest magnitude other than 0 has been made since the setup, and
    // whether every peak is still 0.
    bool AnyStep = false;
    bool Fresh = true;
    bool Recording = false;
    // The crossings of the step going on, and of the last one finished.
    std::vector<LevelCrossing> Pending, Finished;
    unsigned Threads = 1;
    std::vector<std::uint64_t> White{0};
};
