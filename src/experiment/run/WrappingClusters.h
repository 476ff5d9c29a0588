#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <type_traits>
#include <vector>

#include "model/LargeBuffer.h"

// The clusters of a set of cells on a torus that only grows, as cells join it one at a time:
// how many there are, the largest's size, the sum of their sizes' squares, whether one of them
// wraps the torus (along the rows or the columns) and how many cells the wrapping ones hold.
//
// An incremental union–find (Newman and Ziff's for percolation, Phys. Rev. E 64, 016706, 2001):
// each cell of the set points towards its cluster's root and keeps its displacement from the
// cell it points to, as unrolled on the plane; a cell's displacement from its root is the sum
// along the way, and finding the root lets every cell on the way point to it directly. A cell
// that joins is linked with each neighbour in the set (left, right, above, below, across the
// torus's edges; on a lattice one cell wide, left and right are the cell itself). Linking two
// clusters hangs the smaller root under the larger, at the displacement that puts the
// neighbour one step from the cell. Linking two cells of one cluster closes a loop: it wraps
// the torus when the way round it, the cell's displacement plus the step minus the
// neighbour's, is not zero (a multiple of the columns along the rows, of the rows along the
// columns). Every link between cells of the set is made once, when the later of the two joins,
// so every loop is seen; each cell joins once, so a run costs a small multiple of its cells.
//
// `Place`: the unsigned whole number a cell's parent is kept in, its signed form the
// displacements (each within the cells of a cluster) and a root's size: 16 bits for lattices of
// fewer than 2^15 cells (a lattice of 135 x 135 then keeps a threshold's clusters in 109 kB),
// else 32 bits for fewer than 2^31.
template <typename Place>
class WrappingClusters {
public:
    WrappingClusters(int columns, int rows);
    // Whether a lattice of that many cells can be kept in this form.
    static constexpr bool Holds(std::uint64_t cells)
    {
        return cells < (std::uint64_t{1} << (8 * sizeof(Place) - 1));
    }

    // Nothing in the set.
    void Clear();
    // Adds a cell not yet in the set: its place in scan order, its column and row.
    void Add(std::size_t cell, std::size_t column, std::size_t row);

    bool Contains(std::size_t cell) const { return Nodes[cell].Parent != Outside; }
    // How many cells the largest cluster holds (0 for an empty set).
    std::uint64_t Largest() const { return LargestSize; }
    // How many clusters there are.
    std::uint64_t Count() const { return ClusterCount; }
    // The sum over the clusters of their sizes squared (below 2^62: at most the cells squared).
    std::uint64_t SizeSquares() const { return SquareSum; }
    // How many cells the clusters hold that wrap the torus, either way (0 where none does).
    std::uint64_t WrappingCells() const { return WrappingSize; }
    bool WrapsAlongRows() const { return AlongRows; }
    bool WrapsAlongColumns() const { return AlongColumns; }

    // Counts the clusters by size into bins: bin b those of 2^b to 2^(b+1) - 1 cells.
    void CountSizes(std::uint64_t* bins) const;

    // The memory one takes, per cell.
    static constexpr std::size_t CellBytes = 3 * sizeof(Place);

private:
    using Offset = std::make_signed_t<Place>;
    // A node of zeros is outside the set, so that clearing the set is zeroing its memory (and a
    // lattice's first setup leaves it untouched until then); a node in it keeps its parent's
    // place plus one.
    static constexpr Place Outside = 0;
    struct Node {
        Place Parent;
        // Displacement from the parent, in columns and rows, on the plane; at a root (which has
        // none), Dx holds the cluster's cells instead and Dy whether it wraps the torus (1) or
        // not (0).
        Offset Dx;
        Offset Dy;
    };
    static Node MakeNode(std::uint32_t parent, std::int32_t dx, std::int32_t dy)
    {
        return {static_cast<Place>(parent + 1), static_cast<Offset>(dx), static_cast<Offset>(dy)};
    }
    static std::uint32_t ParentOf(const Node& node) { return std::uint32_t{node.Parent} - 1; }
    struct Found {
        std::uint32_t Root;
        std::int32_t Dx, Dy;
    };
    // The cell's root, and its displacement from it into dx and dy.
    std::uint32_t Root(std::uint32_t cell, std::int32_t& dx, std::int32_t& dy);
    // Links a cell of the set (its root and displacement, brought up to date) with a neighbour
    // in it, one step (dx, dy) away.
    void Link(Found& cell, std::uint32_t neighbour, std::int32_t dx, std::int32_t dy);

    int Columns;
    int Rows;
    LargeVector<Node> Nodes;
    // Whether no cell has joined since the nodes were last zeroed.
    bool Empty = false;
    std::uint64_t LargestSize = 0;
    std::uint64_t ClusterCount = 0;
    std::uint64_t SquareSum = 0;
    std::uint64_t WrappingSize = 0;
    bool AlongRows = false;
    bool AlongColumns = false;
};
