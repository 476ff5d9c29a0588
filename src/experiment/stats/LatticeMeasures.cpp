#include "experiment/stats/LatticeMeasures.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

namespace {

// The set (cluster) a cell belongs to, named by its first cell in scan order: `parent` holds for
// each cell one of the same set no later than itself, the set's first cell holding itself.
std::size_t Root(std::int64_t* parent, std::size_t cell)
{
    while (static_cast<std::size_t>(parent[cell]) != cell) {
        parent[cell] = parent[parent[cell]];  // halves the path as it goes
        cell = static_cast<std::size_t>(parent[cell]);
    }
    return cell;
}

void Join(std::int64_t* parent, std::size_t a, std::size_t b)
{
    a = Root(parent, a);
    b = Root(parent, b);
    // The earlier cell names the set, so every cell's parent is no later than itself.
    if (a < b)
        parent[b] = static_cast<std::int64_t>(a);
    else if (b < a)
        parent[a] = static_cast<std::int64_t>(b);
}

}  // namespace

std::vector<std::int64_t> FindClusters(const std::uint8_t* marked, std::size_t columns,
                                       std::size_t rows, std::int64_t* labels)
{
    const std::size_t cells = columns * rows;
    for (std::size_t at = 0; at < cells; ++at)
        labels[at] = static_cast<std::int64_t>(at);
    for (std::size_t r = 0; r < rows; ++r)
        for (std::size_t c = 0; c < columns; ++c) {
            const std::size_t at = r * columns + c;
            if (!marked[at])
                continue;
            const std::size_t right = r * columns + (c + 1 == columns ? 0 : c + 1);
            const std::size_t lower = (r + 1 == rows ? 0 : r + 1) * columns + c;
            if (marked[right])
                Join(labels, at, right);
            if (marked[lower])
                Join(labels, at, lower);
        }
    // In scan order each cell's parent comes no later, so it already holds its label: a set's
    // first cell opens a new cluster, every other cell takes its parent's.
    std::vector<std::int64_t> sizes;
    for (std::size_t at = 0; at < cells; ++at) {
        if (!marked[at]) {
            labels[at] = 0;
            continue;
        }
        const auto parent = static_cast<std::size_t>(labels[at]);
        if (parent == at) {
            sizes.push_back(0);
            labels[at] = static_cast<std::int64_t>(sizes.size());
        } else {
            labels[at] = labels[parent];
        }
        ++sizes[static_cast<std::size_t>(labels[at] - 1)];
    }
    return sizes;
}

Clusters FindClusters(const std::vector<std::uint8_t>& marked, std::size_t columns, std::size_t rows)
{
    Clusters found;
    found.Labels.resize(columns * rows);
    found.Sizes = FindClusters(marked.data(), columns, rows, found.Labels.data());
    return found;
}

std::vector<Extended> Correlation(const std::vector<Extended>& states, std::size_t columns,
                                     std::size_t rows, std::size_t mostDistance)
{
    const std::size_t cells = columns * rows;
    // Scaled so that the largest magnitude is below 1: sums of squares of any finite states
    // then stay finite.
    Extended largest = 0;
    for (const Extended x : states)
        largest = std::max(largest, AbsoluteValue(x));  // NaNs passed over
    int shift = 0;
    if (largest > 0 && IsFinite(largest))
        Fraction(largest, shift);
    Extended sum = 0;
    for (const Extended x : states)
        sum += Scaled(x, -shift);
    const Extended mean = sum / Extended(cells);
    std::vector<Extended> centred(cells);
    Extended squares = 0;
    for (std::size_t i = 0; i < cells; ++i) {
        centred[i] = Scaled(states[i], -shift) - mean;
        squares += centred[i] * centred[i];
    }
    std::vector<Extended> correlation;
    for (std::size_t d = 0; d <= mostDistance; ++d) {
        // Along the rows and along the columns, each summed in scan order as the squares were
        // (so that distance 0 gives 1 exactly).
        Extended alongRows = 0, alongColumns = 0;
        for (std::size_t r = 0; r < rows; ++r)
            for (std::size_t c = 0; c < columns; ++c) {
                const Extended x = centred[r * columns + c];
                alongRows += x * centred[r * columns + (c + d) % columns];
                alongColumns += x * centred[((r + d) % rows) * columns + c];
            }
        correlation.push_back(squares > 0
                                  ? (alongRows + alongColumns) / (Extended(2) * squares)
                                  : Extended(std::numeric_limits<double>::quiet_NaN()));
    }
    return correlation;
}
