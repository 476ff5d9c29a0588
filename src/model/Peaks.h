#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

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

// Raises each cell's peak to its new magnitude where that is larger (compared as Exceeds does)
// and counts the thresholds each peak crossed on the way: with one threshold, how many peaks
// crossed it (returned); with several, as a difference array over the ascending thresholds
// (`passed[a]` up and `passed[b]` down for a peak that went from exceeding a of them to b), so
// that a step costs a comparison a cell, and a search only for each peak that rose.
// Branch-free where one threshold or none is counted, so that the early steps of a run, where
// many peaks rise, cost no mispredicted branches.
std::uint64_t RaisePeaks(const double* hi, const double* lo, double* peakHi, double* peakLo,
                         std::uint16_t* exceeded, std::size_t width,
                         const std::vector<double>& thresholds, std::vector<std::int64_t>& passed);
