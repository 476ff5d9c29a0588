#pragma once

#include <gmpxx.h>

#include <cstdint>
#include <map>

// How many runs had each value (a step, a white count): kept in order of the values, added up
// and merged exactly.
using RunHistogram = std::map<std::uint64_t, std::uint64_t>;

// A histogram's runs, and the sums of their values and of the values' squares, exactly.
struct HistogramSums {
    std::uint64_t Runs = 0;
    mpz_class Sum, Squares;
};
HistogramSums SumsOf(const RunHistogram& histogram);

// The value of the run of that rank (from 1, in order of the values) in a histogram of at
// least that many runs.
std::uint64_t RankedValue(const RunHistogram& histogram, std::uint64_t rank);
