#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <deque>
#include <functional>
#include <limits>
#include <tuple>
#include <vector>

#include "experiment/study/RunTrace.h"

// What a plain breadth-first labelling of a set of a torus's cells says: the largest cluster,
// how many clusters, the cells of those that wrap, the squared sizes of all but the largest, and
// whether one wraps the torus along the rows or the columns. Each cluster is laid out on the
// plane from its first cell, a neighbour placed one step from the cell it was reached from; a
// link to a cell already placed elsewhere than one step away closes a loop round the torus.
struct Labelling {
    std::uint64_t Largest = 0;
    std::uint64_t Count = 0;
    std::uint64_t Wrapping = 0;
    std::uint64_t SquaresBesideLargest = 0;
    // Clusters by size: bin b those of 2^b to 2^(b+1) - 1 cells.
    std::array<std::uint64_t, RunTrace::SizeBins> Bins{};
    bool Rows = false;
    bool Columns = false;
};

inline Labelling LabelCells(int columns, int rows, const std::function<bool(int, int)>& isIn)
{
    const auto index = [&](int c, int r) { return static_cast<std::size_t>(r) * columns + c; };
    constexpr long unplaced = std::numeric_limits<long>::min();
    std::vector<long> x(static_cast<std::size_t>(columns) * rows, unplaced);
    std::vector<long> y(x.size(), 0);
    Labelling result;
    for (int r0 = 0; r0 < rows; ++r0)
        for (int c0 = 0; c0 < columns; ++c0) {
            if (!isIn(c0, r0) || x[index(c0, r0)] != unplaced)
                continue;
            std::uint64_t size = 0;
            bool wraps = false;
            std::deque<std::tuple<int, int>> queue{{c0, r0}};
            x[index(c0, r0)] = 0;
            y[index(c0, r0)] = 0;
            while (!queue.empty()) {
                const auto [c, r] = queue.front();
                queue.pop_front();
                ++size;
                for (const auto& [dx, dy] : {std::pair{-1, 0}, {1, 0}, {0, -1}, {0, 1}}) {
                    const int nc = (c + dx + columns) % columns;
                    const int nr = (r + dy + rows) % rows;
                    if (!isIn(nc, nr))
                        continue;
                    const long px = x[index(c, r)] + dx;
                    const long py = y[index(c, r)] + dy;
                    if (x[index(nc, nr)] == unplaced) {
                        x[index(nc, nr)] = px;
                        y[index(nc, nr)] = py;
                        queue.emplace_back(nc, nr);
                    } else {
                        wraps = wraps || x[index(nc, nr)] != px || y[index(nc, nr)] != py;
                        result.Rows = result.Rows || x[index(nc, nr)] != px;
                        result.Columns = result.Columns || y[index(nc, nr)] != py;
                    }
                }
            }
            ++result.Count;
            ++result.Bins[static_cast<std::size_t>(std::bit_width(size)) - 1];
            result.Wrapping += wraps ? size : 0;
            // All the squares for now; the largest's taken off at the end.
            result.SquaresBesideLargest += size * size;
            result.Largest = std::max(result.Largest, size);
        }
    result.SquaresBesideLargest -= result.Largest * result.Largest;
    return result;
}
