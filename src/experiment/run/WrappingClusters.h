#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <unordered_map>
#include <utility>

#include "model/LargeBuffer.h"

// The clusters of a set of cells on a torus that only grows, as cells join it one at a time:
// how many there are, the largest's size, the sum of their sizes' squares, whether one of them
// wraps the torus (along the rows or the columns) and how many cells the wrapping ones hold.
//
// An incremental union–find (Newman and Ziff's for percolation, Phys. Rev. E 64, 016706, 2001):
// each cell of the set points towards its cluster's root, and finding the root lets every cell
// on the way point to its grandparent (path halving). A cell that joins is linked with each
// neighbour in the set (left, right, above, below, across the torus's edges; on a lattice one
// cell wide, left and right are the cell itself). Linking two clusters hangs the smaller root
// under the larger. Linking two cells of one cluster closes a loop, which wraps the torus when
// it goes round it. Every link between cells of the set is made once, when the later of the two
// joins, so every loop is seen (but those round a square of four cells, which go round nothing
// and so change nothing); each cell joins once, so a run costs a small multiple of its cells.
//
// Whether a loop goes round: each cluster is unrolled on the plane, each cell placed one step
// from the neighbour it was linked through when their clusters joined. A cell keeps how many
// times round the torus (in columns, in rows) its place on the plane lies from its parent's
// beyond what their places on the torus say; summed up to the root, the same for the cell from
// the root. A link from a cell to a neighbour in its own cluster then goes round the torus by
// the cell's turns, less the neighbour's, and one more or less where the step crosses the
// torus's edge.
// Keeping turns instead of the displacements themselves keeps them small: a byte each (with the
// rare larger ones kept aside), which lets a node take 4 bytes (6 for large lattices) and so
// more of the lattice's clusters stay in the nearer caches.
//
// `Place`: the unsigned whole number a cell's parent, and a root's size, are kept in: 16 bits for
// lattices of fewer than 2^15 cells (a lattice of 135 x 135 then keeps a threshold's clusters in
// 73 kB), else 32 bits for fewer than 2^31.
template <typename Place>
class WrappingClusters {
public:
    WrappingClusters(int columns, int rows);
    // Whether a lattice of that many cells can be kept in this form.
    static constexpr bool Holds(std::uint64_t cells) { return cells < RootMark; }

    // Nothing in the set.
    void Clear();
    // The same, where these are the only cells added since the set was last cleared: only their
    // nodes are zeroed, where they are few.
    void Clear(const std::uint32_t* added, std::size_t count);
    // Adds a cell not yet in the set: its place in scan order, its column and row.
    void Add(std::size_t cell, std::size_t column, std::size_t row);

    bool Contains(std::size_t cell) const { return Nodes[cell].Up != Outside; }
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

    // How many cells' turns were too large for their node, and kept aside (for tests).
    std::size_t TurnsKeptAside() const { return WideTurns.size(); }

    // The memory one takes, per cell.
    static constexpr std::size_t CellBytes = sizeof(Place) + 2;

private:
    static constexpr Place RootMark = Place{1} << (8 * sizeof(Place) - 1);
    // A node of zeros is outside the set, so that clearing the set is zeroing its memory (and a
    // lattice's first setup leaves it untouched until then).
    static constexpr Place Outside = 0;
    using Turn = std::int8_t;
    // Turns beyond a byte's: the node says so, and the cell's are kept aside.
    static constexpr Turn TurnsAside = std::numeric_limits<Turn>::min();
    static constexpr bool FitsATurn(std::int32_t turns)
    {
        return turns > TurnsAside && turns <= std::numeric_limits<Turn>::max();
    }
    struct Turns {
        std::int32_t Columns;
        std::int32_t Rows;
    };
#pragma pack(push, 1)
    struct Node {
        // In the set: the parent's place plus one, or at a root, RootMark and the cluster's
        // cells.
        Place Up;
        // The turns round the torus from the parent, along the rows (in columns, the low byte)
        // and along the columns (in rows, the high byte); at a root, whether the cluster wraps
        // the torus (1) or not (0). One word rather than two signed chars, whose stores the
        // compiler must take to change anything (every member read again after each).
        std::uint16_t Turned;
    };
#pragma pack(pop)
    static_assert(sizeof(Node) == CellBytes);
    static Turn AcrossOf(const Node& node) { return static_cast<Turn>(node.Turned & 0xff); }
    static Turn DownOf(const Node& node) { return static_cast<Turn>(node.Turned >> 8); }
    static std::uint16_t TurnedOf(Turn across, Turn down)
    {
        return static_cast<std::uint16_t>(static_cast<std::uint8_t>(across) |
                                          static_cast<std::uint8_t>(down) << 8);
    }
    static bool Wraps(const Node& root) { return root.Turned != 0; }
    static bool IsRoot(const Node& node) { return (node.Up & RootMark) != 0; }
    static std::uint32_t ParentOf(const Node& node) { return std::uint32_t{node.Up} - 1; }
    static std::uint32_t SizeOf(const Node& node) { return node.Up & ~RootMark; }
    static Place RootOf(std::uint32_t cells) { return static_cast<Place>(RootMark | cells); }
    Turns TurnsOf(std::uint32_t cell, const Node& node) const
    {
        if (AcrossOf(node) == TurnsAside) [[unlikely]]
            return TurnsAsideOf(cell);
        return {AcrossOf(node), DownOf(node)};
    }
    [[gnu::noinline]] Turns TurnsAsideOf(std::uint32_t cell) const { return WideTurns.at(cell); }
    [[gnu::noinline]] void KeepAside(std::uint32_t cell, Turns turns) { WideTurns[cell] = turns; }
    // Hangs a cell from a parent, the turns from it as given.
    [[gnu::always_inline]] void Hang(std::uint32_t cell, std::uint32_t parent, Turns turns);

    struct Found {
        std::uint32_t Root;
        Turns From;
    };
    // The cell's root, and its turns from it.
    [[gnu::always_inline]] Found Root(std::uint32_t cell);
    // Links a cell of the set (its root and turns, brought up to date) with a neighbour in it,
    // one step away, the step's turns (-1, 0 or 1 each way) where it crosses the torus's edge.
    void Link(Found& cell, std::uint32_t neighbour, Turns step);
    // The same for a cell that is a cluster of its own: it joins the neighbour's, with no loop
    // to look for and no sizes to weigh.
    [[gnu::always_inline]] void Join(Found& cell, std::uint32_t neighbour, Turns step);

    struct Neighbour {
        std::size_t Cell;
        Turns Step;
    };
    // A cell's neighbours round it (above, left, below, right) and the corners between each
    // and the next (above left, below left, below right, above right).
    struct Around {
        Neighbour Neighbours[4];
        std::size_t Corners[4];
    };
    [[gnu::always_inline]] Around AroundOf(std::size_t cell, std::size_t column,
                                           std::size_t row) const;
    // Links a cell just added, a cluster of its own, with its neighbours in the set (the first
    // one joined): testing them one at a time, or all four at once.
    [[gnu::always_inline]] void LinkInTurn(std::uint32_t cell, const Around& around);
    [[gnu::always_inline]] void LinkByBits(std::uint32_t cell, const Around& around);

    int Columns;
    int Rows;
    LargeVector<Node> Nodes;
    std::unordered_map<std::uint32_t, Turns> WideTurns;
    // Whether no cell has joined since the nodes were last zeroed.
    bool Empty = false;
    std::uint64_t LargestSize = 0;
    std::uint64_t ClusterCount = 0;
    std::uint64_t SquareSum = 0;
    std::uint64_t WrappingSize = 0;
    bool AlongRows = false;
    bool AlongColumns = false;
};
