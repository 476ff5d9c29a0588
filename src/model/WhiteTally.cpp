/*
 * Turns the peaks a step raises into white cell counts per threshold. A pass over a band of cells,
 * RaiseCells or a kernel, writes peaks and levels in place but counts its crossings in the band's
 * own Crossings; AddCrossings then merges the bands, and FinishStep folds the merged changes into
 * the counts per level. Gather copies those into the list that Counts returns, in the caller's
 * order. SetThresholds and Restore instead recount from the stored peaks, so thresholds can change
 * without stepping again.
 */
#include "model/WhiteTally.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

WhiteTally::WhiteTally(std::size_t cells)
{
    PeakHi.resize(cells);
    PeakLo.resize(cells);
    CellLevels.resize(cells);
    // The default list holds the threshold 0, and RaiseCells reads NextUp at level 0 from the
    // first step on.
    FillNextUp();
    Reset();
}

void WhiteTally::Reset()
{
    FillInBands(PeakHi.data(), PeakHi.size(), 0.0, Threads);
    FillInBands(PeakLo.data(), PeakLo.size(), 0.0, Threads);
    FillInBands(CellLevels.data(), CellLevels.size(), std::uint16_t{0}, Threads);
    Fresh = true;
    AnyStep = false;
    WhiteAbove.assign(WhiteAbove.size(), 0);
    Pending.clear();
    Finished.clear();
    Gather();
}

double WhiteTally::RaiseCells(const double* hi, const double* lo, std::size_t at,
                              std::size_t width, Crossings& into)
{
    double largest = 0.0;
    for (std::size_t c = 0; c < width; ++c) {
        const std::size_t cell = at + c;
        const double magnitude = std::fabs(hi[c]);
        // lo turned with hi's sign, so that the magnitude is |hi| + it.
        const double oriented = hi[c] < 0.0 ? -lo[c] : lo[c];
        largest = std::max(largest, magnitude);
        // A state of hi −2 and lo 2^-60 gives 2 and −2^-60, just under 2: it raises a peak of 1.5
        // but does not exceed a threshold of 2.
        if (magnitude > PeakHi[cell] || (magnitude == PeakHi[cell] && oriented > PeakLo[cell])) {
            PeakHi[cell] = magnitude;
            PeakLo[cell] = oriented;
            if (Exceeds(magnitude, oriented, NextUp[CellLevels[cell]]))
                Cross(cell, magnitude, oriented, into);
        }
    }
    return largest;
}

void WhiteTally::AddCrossings(Crossings& from)
{
    // Peaks may have risen without a crossing, so a later SetThresholds must recount even if
    // nothing is added here.
    Fresh = false;
    WhiteAbove[0] += from.OfTheOnlyThreshold;
    from.OfTheOnlyThreshold = 0;
    for (std::size_t j = 0; j < LevelChanges.size() && j < from.LevelChanges.size(); ++j) {
        LevelChanges[j] += from.LevelChanges[j];
        from.LevelChanges[j] = 0;
    }
    Pending.insert(Pending.end(), from.Cells.begin(), from.Cells.end());
    from.Cells.clear();
}

void WhiteTally::FinishStep()
{
    AnyStep = true;
    Finished.swap(Pending);
    Pending.clear();
    // A single level threshold had its crossings added straight to WhiteAbove by AddCrossings.
    if (LevelThresholds.size() > 1) {
        std::int64_t running = 0;
        for (std::size_t j = 0; j < LevelThresholds.size(); ++j) {
            // With three levels, a cell going from 0 to 2 leaves +1, 0, −1, 0; the running sums 1,
            // 1, 0 add it to the first two counts.
            running += LevelChanges[j];
            LevelChanges[j] = 0;
            WhiteAbove[j] += static_cast<std::uint64_t>(running);
        }
        LevelChanges[LevelThresholds.size()] = 0;
    }
    Gather();
}

void WhiteTally::Restore(const std::vector<Extended>& peaks, bool anyStep)
{
    if (peaks.size() != PeakHi.size())
        throw std::invalid_argument("peaks of another number of cells");
    Fresh = true;
    for (std::size_t i = 0; i < peaks.size(); ++i) {
        const Extended magnitude = AbsoluteValue(peaks[i]);
        PeakHi[i] = static_cast<double>(magnitude);
        PeakLo[i] = static_cast<double>(magnitude - static_cast<Extended>(PeakHi[i]));
        // If all peaks are 0, SetThresholds skips its recount and these levels stand as they are.
        CellLevels[i] = 0;
        Fresh = Fresh && magnitude == Extended(0.0);
    }
    // Set before SetThresholds, whose Gather reads it for negative thresholds.
    AnyStep = anyStep;
    Pending.clear();
    Finished.clear();
    const std::vector<double> thresholds = Thresholds;
    SetThresholds(thresholds);
}

bool WhiteTally::IsWhite(std::size_t cell, std::size_t threshold) const
{
    return IsWhiteFor(cell, Thresholds[threshold]);
}

bool WhiteTally::IsWhiteFor(std::size_t cell, double threshold) const
{
    if (threshold < 0.0)
        return AnyStep;
    return Exceeds(PeakHi[cell], PeakLo[cell], threshold);
}

std::vector<double> WhiteTally::LevelThresholdsOf(const std::vector<double>& thresholds)
{
    // The thresholds a magnitude can exceed, ascending: not NaN, not negative (those any step
    // with a largest magnitude other than 0 exceeds everywhere, as the window turns them white).
    std::vector<double> levels;
    // Both NaN and negatives fail this test: {2, −1, NaN, 0.5, 2} ends as {0.5, 2}.
    for (const double threshold : thresholds)
        if (threshold >= 0.0)
            levels.push_back(threshold);
    std::sort(levels.begin(), levels.end());
    levels.erase(std::unique(levels.begin(), levels.end()), levels.end());
    return levels;
}

void WhiteTally::SetThresholds(const std::vector<double>& thresholds)
{
    Thresholds = thresholds;
    LevelThresholds = LevelThresholdsOf(thresholds);
    // A level can equal the number of level thresholds and must fit its 16 bits.
    if (LevelThresholds.size() > std::numeric_limits<std::uint16_t>::max())
        throw std::length_error("more thresholds than a lattice counts");
    WhiteAbove.assign(std::max<std::size_t>(LevelThresholds.size(), 1), 0);
    // The extra entry takes the −1 of a cell that reaches the top level.
    LevelChanges.assign(LevelThresholds.size() + 1, 0);
    FillNextUp();
    // Peaks of 0 exceed no threshold: every count is already 0.
    for (std::size_t i = 0; i < PeakHi.size() && !Fresh; ++i) {
        const std::size_t level = LevelOfMagnitude(PeakHi[i], PeakLo[i], LevelThresholds.data(),
                                                   LevelThresholds.size());
        CellLevels[i] = static_cast<std::uint16_t>(level);
        for (std::size_t j = 0; j < level; ++j)
            ++WhiteAbove[j];
    }
    // Where each threshold's count is kept.
    LevelOfThreshold.clear();
    // For {2, −1, 0.5} the places are 1, Negative and 0; equal thresholds share one place.
    for (const double threshold : Thresholds)
        LevelOfThreshold.push_back(
            threshold < 0.0    ? Negative
            : threshold >= 0.0 ? static_cast<std::size_t>(
                                     std::lower_bound(LevelThresholds.begin(),
                                                      LevelThresholds.end(), threshold) -
                                     LevelThresholds.begin())
                               : NotANumber);
    White.assign(Thresholds.size(), 0);
    Gather();
}

void WhiteTally::FillNextUp()
{
    NextUp = LevelThresholds;
    NextUp.resize(LevelThresholds.size() + FarAbove, HUGE_VAL);
}

void WhiteTally::Gather()
{
    const std::uint64_t cells = PeakHi.size();
    // Counts keeps showing the previous totals between AddCrossings and this copy.
    for (std::size_t t = 0; t < Thresholds.size(); ++t) {
        const std::size_t level = LevelOfThreshold[t];
        White[t] = level == Negative     ? (AnyStep ? cells : 0)
                   : level == NotANumber ? 0
                                         : WhiteAbove[level];
    }
}
