#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <random>
#include <vector>

#include "ClusterLabelling.h"
#include "experiment/run/WrappingClusters.h"

namespace {

// After each cell joins (or every `every` cells), the clusters as the union–find keeps them
// against a breadth-first labelling of the same set.
template <typename Place>
void ExpectLabelling(int columns, int rows, const std::vector<std::size_t>& order,
                     std::size_t every, WrappingClusters<Place>& clusters)
{
    std::vector<bool> in(static_cast<std::size_t>(columns) * static_cast<std::size_t>(rows));
    const auto width = static_cast<std::size_t>(columns);
    for (std::size_t i = 0; i < order.size(); ++i) {
        const std::size_t cell = order[i];
        clusters.Add(cell, cell % width, cell / width);
        in[cell] = true;
        if ((i + 1) % every != 0 && i + 1 != order.size())
            continue;
        const Labelling expected = LabelCells(columns, rows, [&](int c, int r) {
            return in[static_cast<std::size_t>(r) * width + static_cast<std::size_t>(c)];
        });
        std::array<std::uint64_t, RunTrace::SizeBins> bins{};
        clusters.CountSizes(bins.data());
        const std::uint64_t largest = clusters.Largest();
        ASSERT_EQ(std::tuple(largest, clusters.Count(), clusters.WrappingCells(),
                             clusters.SizeSquares() - largest * largest, clusters.WrapsAlongRows(),
                             clusters.WrapsAlongColumns(), bins),
                  std::tuple(expected.Largest, expected.Count, expected.Wrapping,
                             expected.SquaresBesideLargest, expected.Rows, expected.Columns,
                             expected.Bins))
            << columns << "x" << rows << ", after " << i + 1 << " cells";
    }
}

// Random sets in random orders on shapes from one cell to lattices beyond the smaller form's
// 2^15 cells, the sets cleared and filled again, all of the cells or a few (cleared from the
// list of the cells added, which zeroes only theirs where they are few): in both forms where the
// lattice allows.
TEST(WrappingClustersTest, RandomOrdersAgreeWithABreadthFirstLabelling)
{
    std::mt19937_64 random(23);
    for (const auto& [columns, rows, every] :
         {std::tuple{1, 1, 1}, std::tuple{1, 7, 1}, std::tuple{7, 1, 1}, std::tuple{2, 2, 1},
          std::tuple{2, 5, 1}, std::tuple{3, 3, 1}, std::tuple{16, 16, 3},
          std::tuple{135, 135, 997}, std::tuple{300, 120, 2999}}) {
        const auto cells = static_cast<std::size_t>(columns) * static_cast<std::size_t>(rows);
        std::vector<std::size_t> order(cells);
        std::iota(order.begin(), order.end(), std::size_t{0});
        const auto check = [&](auto& clusters) {
            std::vector<std::uint32_t> added;
            for (int round = 0; round < 4; ++round) {
                std::shuffle(order.begin(), order.end(), random);
                if (round == 0)
                    clusters.Clear();
                else
                    clusters.Clear(added.data(), added.size());
                // Every cell, or a tenth of them (at least one).
                const std::size_t count = round % 2 == 0 ? cells : cells / 10 + 1;
                const std::vector<std::size_t> some(order.begin(),
                                                    order.begin() + static_cast<long>(count));
                ExpectLabelling(columns, rows, some, static_cast<std::size_t>(every), clusters);
                added.assign(some.begin(), some.end());
            }
        };
        WrappingClusters<std::uint32_t> wide(columns, rows);
        check(wide);
        if (WrappingClusters<std::uint16_t>::Holds(cells)) {
            WrappingClusters<std::uint16_t> small(columns, rows);
            check(small);
        }
    }
}

// Chains down a torus 3 cells wide, two cells a row, each row one step right or left of the row
// above, whose cells lie more turns round the torus from one another than a node keeps: a
// staircase whose one loop goes 256 times round along the rows as it goes once along the columns
// (which turns kept in a byte, as remainders, would take for none), and a zigzag, 400 rows right
// and 400 back, whose loop goes once round along the columns only. Joined row by row (the root
// at the top) and in random orders, in both forms.
TEST(WrappingClustersTest, TurnsBeyondANodesAreKeptAside)
{
    constexpr std::size_t columns = 3;
    const auto chain = [](std::size_t rows, bool back) {
        std::vector<std::size_t> order;
        for (std::size_t row = 0; row < rows; ++row) {
            const std::size_t across = back && row >= rows / 2 ? rows - row : row;
            for (const std::size_t column : {across % columns, (across + 1) % columns})
                order.push_back(row * columns + column);
        }
        return order;
    };
    std::mt19937_64 random(5);
    for (const auto& [rows, back] :
         {std::pair{std::size_t{768}, false}, std::pair{std::size_t{800}, true}}) {
        SCOPED_TRACE(back ? "zigzag" : "staircase");
        std::vector<std::size_t> order = chain(rows, back);
        const auto check = [&](auto& clusters, std::size_t every) {
            clusters.Clear();
            ExpectLabelling(columns, rows, order, every, clusters);
            EXPECT_EQ(clusters.WrapsAlongRows(), !back);
            EXPECT_TRUE(clusters.WrapsAlongColumns());
        };
        WrappingClusters<std::uint16_t> small(columns, static_cast<int>(rows));
        WrappingClusters<std::uint32_t> wide(columns, static_cast<int>(rows));
        check(small, 1);
        EXPECT_GT(small.TurnsKeptAside(), 0u);
        check(wide, 1);
        EXPECT_GT(wide.TurnsKeptAside(), 0u);
        for (int round = 0; round < 4; ++round) {
            std::shuffle(order.begin(), order.end(), random);
            check(small, 7);
        }
    }
}

}  // namespace
