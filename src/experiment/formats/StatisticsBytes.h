#pragma once

#include <vector>

#include "experiment/stats/EnsembleStatistics.h"

// The totals of a set of runs as bytes, to be sent to another process or kept in a file, and
// read back. The layout is the same on every machine: unsigned integers of 8 bytes, least
// significant first; whole numbers of any size as their byte count and their bytes, least
// significant first; an extended real as its mantissa (8 bytes) and its binary exponent
// (a signed 8-byte integer), value = mantissa · 2^exponent.
//
//   steps, thresholds, runs
//   per step: runs; when runs > 0: min, max (extended reals), sum, squares (whole numbers),
//             per threshold white and white squares (whole numbers), the number of rounded
//             values met, then each value's key (signed 8 bytes) and count, in increasing
//             order of key
//   per threshold, first the first white cell's then half white's passage: the number of
//             steps at which runs got there, then each such step and its count, in increasing
//             order of step
std::vector<unsigned char> StatisticsBytes(const EnsembleStatistics& statistics);

// Adds the totals the bytes hold to `statistics`, which must be of the same steps, cells and
// thresholds.
// Throws std::runtime_error for bytes that are cut short, garbled or of other steps.
void MergeStatisticsBytes(EnsembleStatistics& statistics, const std::vector<unsigned char>& bytes);
