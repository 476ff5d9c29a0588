#pragma once

#include <cstddef>

// A lattice's size, columns by rows, as a study lists them.
struct LatticeSize {
    int Columns = 135;
    int Rows = 135;
    friend bool operator==(const LatticeSize&, const LatticeSize&) = default;
};

// The longest side: the cells' places on the (unpainted) picture stay within 32 bits.
constexpr int MostSide = 1 << 28;

// The most thresholds a study counts at once.
constexpr std::size_t MostThresholds = 1000;
