#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "model/Extended.h"
#include "model/LargeBuffer.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// Each cell's peak magnitude since the setup, kept as a double pair (|hi| and lo turned so that
// the magnitude is their sum), and the thresholds it exceeds.

// Whether a magnitude, as |hi| and lo turned so that the magnitude is their sum, exceeds the
// threshold. Rounding to double keeps the order of magnitudes: a larger |hi| means a larger
// magnitude, and only an equal one needs the lo. A NaN threshold is exceeded by nothing.
inline bool Exceeds(double magnitudeHi, double orientedLo, double threshold)
{
    return magnitudeHi > threshold || (magnitudeHi == threshold && orientedLo > 0.0);
}

// How many of the thresholds, ascending, a magnitude (as |hi| and turned lo) exceeds: those
// below it, a run at the start of the list.
inline std::size_t ExceededCount(double magnitudeHi, double orientedLo, const double* thresholds,
                                 std::size_t count)
{
    return static_cast<std::size_t>(
        std::partition_point(thresholds, thresholds + count,
                             [&](double threshold) {
                                 return Exceeds(magnitudeHi, orientedLo, threshold);
                             }) -
        thresholds);
}

// A cell whose peak crossed thresholds in a step: its level (how many of the ordinary thresholds,
// ascending, its peak exceeds) before and after.
struct LevelCrossing {
    std::uint32_t Cell = 0;
    std::uint16_t From = 0;
    std::uint16_t To = 0;
};

// Raises each cell's peak to its new magnitude where that is larger (compared as Exceeds does)
// and counts the thresholds each peak crossed on the way: with one threshold, how many peaks
// crossed it (returned); with several, as a difference array over the ascending thresholds
// (`passed[a]` up and `passed[b]` down for a peak that went from exceeding a of them to b), so
// that a step costs a comparison a cell, and a search only for each peak that rose.
// Branch-free where one threshold or none is counted, so that the early steps of a run, where
// many peaks rise, cost no mispredicted branches. Where `crossings` is given, each cell that
// crossed a threshold is added to it (`first`: the place of the row's first cell).
std::uint64_t RaisePeaks(const double* hi, const double* lo, double* peakHi, double* peakLo,
                         std::uint16_t* exceeded, std::size_t width,
                         const std::vector<double>& thresholds, std::vector<std::int64_t>& passed,
                         std::vector<LevelCrossing>* crossings = nullptr, std::size_t first = 0);

// The first look at a new row: its largest |hi|, and whether any cell's |hi| reached its peak's.
struct RowLook {
    double LargestHi = 0.0;
    bool Risen = false;
};

inline RowLook LookAtRow(const double* hi, const double* peakHi, std::size_t width)
{
    std::size_t c = 0;
    RowLook look;
#if defined(__SSE2__)
    // Two cells at a time, in the instructions every x86-64 machine has.
    const __m128d noSign = _mm_castsi128_pd(_mm_set1_epi64x(0x7FFFFFFFFFFFFFFFll));
    __m128d largest = _mm_setzero_pd();
    __m128d risen = _mm_setzero_pd();
    for (; c + 2 <= width; c += 2) {
        const __m128d magnitude = _mm_and_pd(_mm_loadu_pd(hi + c), noSign);
        largest = _mm_max_pd(largest, magnitude);
        risen = _mm_or_pd(risen, _mm_cmpge_pd(magnitude, _mm_loadu_pd(peakHi + c)));
    }
    const __m128d other = _mm_unpackhi_pd(largest, largest);
    look.LargestHi = _mm_cvtsd_f64(_mm_max_sd(largest, other));
    look.Risen = _mm_movemask_pd(risen) != 0;
#endif
    for (; c < width; ++c) {
        const double magnitude = std::fabs(hi[c]);
        look.LargestHi = magnitude > look.LargestHi ? magnitude : look.LargestHi;
        look.Risen = look.Risen || magnitude >= peakHi[c];
    }
    return look;
}

// A step's state of largest magnitude so far (the first in scan order of equal magnitudes),
// and its |hi|.
struct LargestState {
    Extended State = Extended(0.0);
    Extended Magnitude = Extended(0.0);
    double Hi = 0.0;

    // A new row's states as pairs, whose largest |hi| is `rowHi`: rounding to double keeps the
    // order of magnitudes, so a row whose largest |hi| is below the best so far holds no
    // larger state, and only the others are looked at exactly.
    void Consider(const double* hi, const double* lo, std::size_t width, double rowHi)
    {
        if (rowHi < Hi || !(rowHi > 0.0))
            return;
        for (std::size_t c = 0; c < width; ++c) {
            const Extended state =
                static_cast<Extended>(hi[c]) + static_cast<Extended>(lo[c]);
            const Extended magnitude = AbsoluteValue(state);
            if (magnitude > Magnitude) {
                Magnitude = magnitude;
                State = state;
                Hi = std::fabs(hi[c]);
            }
        }
    }
};

// The white cells of a lattice for a list of thresholds, from each cell's peak magnitude since
// the setup: a cell is white for a threshold θ ≥ 0 once its peak exceeds θ, and for a negative θ
// once any step has had a largest magnitude other than 0 (as the window marks every cell at such
// a step); a NaN threshold marks nothing. Peaks cost one comparison a cell and step and answer
// for every threshold at once: each cell keeps how many of the distinct ordinary thresholds
// (neither NaN nor negative, ascending) its peak exceeds, and a step adds up the crossings.
class WhiteTally {
public:
    explicit WhiteTally(std::size_t cells);

    // Threads that may share the work of clearing a large lattice's peaks.
    void SetThreads(unsigned threads) { Threads = threads > 0 ? threads : 1; }

    // Every peak 0, nothing white: a fresh setup.
    void Reset();
    // The thresholds counted (any doubles), in the order WhiteCounts gives them.
    void SetThresholds(const std::vector<double>& thresholds);

    // The peaks of the cells from `at` on, for a row's first look.
    const double* PeakHiAt(std::size_t at) const { return PeakHi.data() + at; }
    // Raises the peaks of `width` cells from `at` on to their new states (as pairs hi, lo).
    void RaiseRow(const double* hi, const double* lo, std::size_t at, std::size_t width)
    {
        Fresh = false;
        OrdinaryWhite[0] += RaisePeaks(hi, lo, PeakHi.data() + at, PeakLo.data() + at,
                                       Exceeded.data() + at, width, Ordinary, Passed,
                                       Recording ? &Pending : nullptr, at) *
                            (Ordinary.size() == 1);
    }
    // Crossings counted apart, where bands of rows are raised on threads of their own (each
    // band's cells its own), then added up by AddCrossings.
    struct Crossings {
        std::uint64_t Single = 0;
        std::vector<std::int64_t> Passed;
        // Each cell that crossed, where the tally records them.
        std::vector<LevelCrossing> Cells;
    };
    // Makes `into` ready for this tally's thresholds (the only allocation).
    void Prepare(Crossings& into) const { into.Passed.assign(Passed.size(), 0); }
    void RaiseRow(const double* hi, const double* lo, std::size_t at, std::size_t width,
                  Crossings& into)
    {
        Fresh = false;
        RaiseCells(hi, lo, at, width, into);
    }
    // The same for a pass that raises peaks itself (see Arrays), on a band's thread: its cells
    // and crossings only, the rest left to FinishStep.
    void RaiseCells(const double* hi, const double* lo, std::size_t at, std::size_t width,
                    Crossings& into)
    {
        into.Single += RaisePeaks(hi, lo, PeakHi.data() + at, PeakLo.data() + at,
                                  Exceeded.data() + at, width, Ordinary, into.Passed,
                                  Recording ? &into.Cells : nullptr, at) *
                       (Ordinary.size() == 1);
    }
    void AddCrossings(Crossings& from);

    // For a pass that raises peaks itself (a vector at a time, say): the arrays from cell `at` on,
    // and per cell the next threshold up, NextUp[Exceeded[cell]] (+∞ past the last). A peak it
    // raised above that threshold is then counted by Cross, with its new magnitude as |hi| and
    // turned lo. Cells of one band, and their Crossings, may be raised on a thread of their own.
    struct Arrays {
        double* Hi;
        double* Lo;
        std::uint16_t* Exceeded;
        const double* NextUp;
    };
    Arrays ArraysAt(std::size_t at)
    {
        return {PeakHi.data() + at, PeakLo.data() + at, Exceeded.data() + at, NextUp.data()};
    }
    void Cross(std::size_t cell, double magnitudeHi, double orientedLo, Crossings& into)
    {
        const std::size_t count = Ordinary.size();
        const std::size_t before = Exceeded[cell];
        std::size_t after = before + 1;
        while (after < count && Exceeds(magnitudeHi, orientedLo, Ordinary[after]))
            ++after;
        Exceeded[cell] = static_cast<std::uint16_t>(after);
        if (Recording)
            into.Cells.push_back({static_cast<std::uint32_t>(cell), static_cast<std::uint16_t>(before),
                                  static_cast<std::uint16_t>(after)});
        into.Single += count == 1;
        if (count > 1) {
            ++into.Passed[before];
            --into.Passed[after];
        }
    }

    // After every row of a step with a largest magnitude other than 0.
    void FinishStep();

    // Whether each step's crossings are kept, cell by cell (for lattices of fewer than 2^32
    // cells), for whoever follows the white cells one at a time.
    void RecordCrossings(bool record) { Recording = record; }
    // The cells that crossed thresholds in the last step finished, in no particular order.
    const std::vector<LevelCrossing>& StepCrossings() const { return Finished; }

    // Every peak set anew (magnitudes, one a cell) and whether a step with a largest magnitude
    // other than 0 has been made: a tally taken up where another left off. The counts follow.
    void Restore(const std::vector<Extended>& peaks, bool anyStep);
    bool AnyStepMade() const { return AnyStep; }

    // The white cells for each threshold, in the order given.
    const std::vector<std::uint64_t>& Counts() const { return White; }
    // Per cell, its level: how many of the distinct thresholds that are neither negative nor NaN
    // its peak exceeds. A cell is white for threshold t when its level exceeds LevelOf(t); for
    // a negative one (Negative) when a step has been made, for NaN (NotANumber) never.
    const std::uint16_t* Levels() const { return Exceeded.data(); }
    static constexpr std::size_t Negative = SIZE_MAX, NotANumber = SIZE_MAX - 1;
    std::size_t LevelOf(std::size_t threshold) const { return OrdinaryAt[threshold]; }
    // How many levels there are above 0.
    std::size_t LevelCount() const { return Ordinary.size(); }
    bool IsWhite(std::size_t cell, std::size_t threshold) const;
    // Whether the cell is white for any threshold, counted or not, by the same rule.
    bool IsWhiteFor(std::size_t cell, double threshold) const;
    // The cell's largest magnitude since the setup, exactly.
    Extended Peak(std::size_t cell) const
    {
        return static_cast<Extended>(PeakHi[cell]) + static_cast<Extended>(PeakLo[cell]);
    }

private:
    // Brings White up to date from the counts per distinct ordinary threshold.
    void Gather();

    LargeVector<double> PeakHi, PeakLo;
    std::vector<double> Thresholds{0.0};
    std::vector<double> Ordinary{0.0};
    std::vector<double> NextUp{0.0, HUGE_VAL};
    // For each threshold in the order given, the place of its count among the ordinary ones, or
    // Negative or NotANumber.
    std::vector<std::size_t> OrdinaryAt{0};
    // The cells whose peak exceeds each ordinary threshold (one entry even when there is none);
    // a step's difference array of crossings.
    std::vector<std::uint64_t> OrdinaryWhite{0};
    std::vector<std::int64_t> Passed{0, 0};
    // Per cell, how many of the ordinary thresholds its peak exceeds.
    LargeVector<std::uint16_t> Exceeded;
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
