#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "model/Extended.h"
// Measures of one lattice's cells, on the torus the model steps: what researchers of such
// lattices reach for first, computed where speed matters.

// Connected groups of marked cells, neighbours being the four the model sums (left, right,
// lower, upper), the edges joined: the last column touches the first, the last row the first.
struct Clusters {
    // Per cell (scan order), 0 where unmarked, else its cluster's number from 1, numbered in
    // the order their first cells come in scan order.
    std::vector<std::int64_t> Labels;
    // Cells of each cluster, cluster k's at k − 1.
    std::vector<std::int64_t> Sizes;
};
Clusters FindClusters(const std::vector<std::uint8_t>& marked, std::size_t columns,
                      std::size_t rows);
// The same into memory of the caller's: `marked` and `labels` of columns × rows cells each
// (labels also serve as the work space, so nothing else of that size is taken). Returns the
// sizes.
std::vector<std::int64_t> FindClusters(const std::uint8_t* marked, std::size_t columns,
                                       std::size_t rows, std::int64_t* labels);

// The correlation of the states at each distance d = 0 … mostDistance along the rows and the
// columns (both ways, the edges joined): the mean of (x − m)(y − m) over every pair of cells d
// apart in one direction, over the variance of the states (m their mean), in extended
// precision. 1 at distance 0; NaN where every state is the same. The states are scaled by a
// power of two first (which changes no correlation), so that states of any finite magnitude
// give their correlation rather than an overflow.
std::vector<Extended> Correlation(const std::vector<Extended>& states, std::size_t columns,
                                     std::size_t rows, std::size_t mostDistance);
