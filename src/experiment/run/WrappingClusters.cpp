#include "experiment/run/WrappingClusters.h"

#include <bit>
#include <cstring>
#include <stdexcept>

template <typename Place>
WrappingClusters<Place>::WrappingClusters(int columns, int rows) : Columns(columns), Rows(rows)
{
    const auto cells = static_cast<std::uint64_t>(columns) * static_cast<std::uint64_t>(rows);
    // Displacements and sizes stay within the cells, places plus one within Place.
    if (!Holds(cells))
        throw std::length_error("too many cells to keep clusters of");
    Nodes.resize(cells);
    Clear();
}

template <typename Place>
void WrappingClusters<Place>::Clear()
{
    // Zeroed once a run at most: a run's setup clears the set the constructor left empty.
    if (!Empty)
        std::memset(static_cast<void*>(Nodes.data()), 0, Nodes.size() * sizeof(Node));
    Empty = true;
    LargestSize = 0;
    ClusterCount = 0;
    SquareSum = 0;
    WrappingSize = 0;
    AlongRows = false;
    AlongColumns = false;
}

template <typename Place>
std::uint32_t WrappingClusters<Place>::Root(std::uint32_t cell, std::int32_t& dx, std::int32_t& dy)
{
    // Path halving: each cell on the way is hung from its grandparent, its displacement from
    // the parent added to its own, so later finds take half the steps.
    dx = 0;
    dy = 0;
    std::uint32_t at = cell;
    for (;;) {
        Node& node = Nodes[at];
        const std::uint32_t parent = ParentOf(node);
        if (parent == at)
            return at;
        const Node& up = Nodes[parent];
        // (A root's Dx is its size, not a displacement.)
        if (ParentOf(up) != parent)
            node = MakeNode(ParentOf(up), node.Dx + up.Dx, node.Dy + up.Dy);
        dx += node.Dx;
        dy += node.Dy;
        at = ParentOf(node);
    }
}

template <typename Place>
void WrappingClusters<Place>::Link(Found& cell, std::uint32_t neighbour, std::int32_t dx,
                                   std::int32_t dy)
{
    Found b{};
    b.Root = Root(neighbour, b.Dx, b.Dy);
    // Where b's root lies from the cell's: the cell from its root, the step, back from the
    // neighbour.
    const std::int32_t x = cell.Dx + dx - b.Dx;
    const std::int32_t y = cell.Dy + dy - b.Dy;
    if (cell.Root == b.Root) {
        AlongRows = AlongRows || x != 0;
        AlongColumns = AlongColumns || y != 0;
        Node& root = Nodes[cell.Root];
        if ((x != 0 || y != 0) && root.Dy == 0) {
            root.Dy = 1;
            WrappingSize += static_cast<std::uint64_t>(root.Dx);
        }
        return;
    }
    Node& rootA = Nodes[cell.Root];
    Node& rootB = Nodes[b.Root];
    const std::int32_t sizeA = rootA.Dx;
    const std::int32_t sizeB = rootB.Dx;
    const std::int32_t joined = sizeA + sizeB;
    const bool wrapsA = rootA.Dy != 0;
    const bool wrapsB = rootB.Dy != 0;
    // The part that did not wrap joins one that does.
    if (wrapsA != wrapsB)
        WrappingSize += static_cast<std::uint64_t>(wrapsA ? sizeB : sizeA);
    const auto offset = [](bool wraps) { return static_cast<Offset>(wraps ? 1 : 0); };
    LargestSize = std::max<std::uint64_t>(LargestSize, static_cast<std::uint64_t>(joined));
    --ClusterCount;
    // (a + b)² = a² + b² + 2ab
    SquareSum += 2 * static_cast<std::uint64_t>(sizeA) * static_cast<std::uint64_t>(sizeB);
    if (sizeA >= sizeB) {
        rootB = MakeNode(cell.Root, x, y);
        rootA.Dx = static_cast<Offset>(joined);
        rootA.Dy = offset(wrapsA || wrapsB);
    } else {
        rootA = MakeNode(b.Root, -x, -y);
        rootB.Dx = static_cast<Offset>(joined);
        rootB.Dy = offset(wrapsA || wrapsB);
        // The cell's root is now b's.
        cell = {b.Root, cell.Dx - x, cell.Dy - y};
    }
}

template <typename Place>
void WrappingClusters<Place>::Add(std::size_t cell, std::size_t column, std::size_t row)
{
    const auto at = static_cast<std::uint32_t>(cell);
    Nodes[cell] = MakeNode(at, 1, 0);
    Empty = false;
    LargestSize = std::max<std::uint64_t>(LargestSize, 1);
    ++ClusterCount;
    ++SquareSum;
    const auto columns = static_cast<std::size_t>(Columns);
    const auto rows = static_cast<std::size_t>(Rows);
    const std::size_t rowStart = cell - column;
    const std::size_t left = rowStart + (column == 0 ? columns - 1 : column - 1);
    const std::size_t right = rowStart + (column + 1 == columns ? 0 : column + 1);
    const std::size_t above = (row == 0 ? rows - 1 : row - 1) * columns + column;
    const std::size_t below = (row + 1 == rows ? 0 : row + 1) * columns + column;
    const struct {
        std::size_t Cell;
        std::int32_t Dx, Dy;
    } neighbours[] = {{left, -1, 0}, {right, 1, 0}, {above, 0, -1}, {below, 0, 1}};
    // The cell's root and its displacement from it, kept up to date as it is linked.
    Found own{at, 0, 0};
    for (const auto& neighbour : neighbours)
        if (Contains(neighbour.Cell))
            Link(own, static_cast<std::uint32_t>(neighbour.Cell), neighbour.Dx, neighbour.Dy);
}

template <typename Place>
void WrappingClusters<Place>::CountSizes(std::uint64_t* bins) const
{
    for (std::size_t cell = 0; cell < Nodes.size(); ++cell)
        if (Nodes[cell].Parent != Outside && ParentOf(Nodes[cell]) == cell)
            ++bins[std::bit_width(static_cast<std::uint64_t>(Nodes[cell].Dx)) - 1];
}

template class WrappingClusters<std::uint16_t>;
template class WrappingClusters<std::uint32_t>;
