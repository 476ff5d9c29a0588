#include "experiment/run/WrappingClusters.h"

#include <stdexcept>

WrappingClusters::WrappingClusters(int columns, int rows) : Columns(columns), Rows(rows)
{
    const auto cells = static_cast<std::uint64_t>(columns) * static_cast<std::uint64_t>(rows);
    // Displacements stay within the cells of a cluster, places below Outside.
    if (cells >= (std::uint64_t{1} << 31))
        throw std::length_error("too many cells to keep clusters of");
    Nodes.resize(cells);
}

void WrappingClusters::Clear()
{
    std::fill(Nodes.begin(), Nodes.end(), Node{});
    LargestSize = 0;
    AlongRows = false;
    AlongColumns = false;
}

WrappingClusters::Found WrappingClusters::Root(std::uint32_t cell)
{
    std::int32_t dx = 0;
    std::int32_t dy = 0;
    std::uint32_t at = cell;
    Way.clear();
    while (Nodes[at].Parent != at) {
        Way.push_back(at);
        dx += Nodes[at].Dx;
        dy += Nodes[at].Dy;
        at = Nodes[at].Parent;
    }
    // Each cell on the way now points at the root, with its whole displacement: the rest of
    // the way's displacement taken off as it goes.
    std::int32_t restX = dx;
    std::int32_t restY = dy;
    for (const std::uint32_t on : Way) {
        Node& node = Nodes[on];
        const std::int32_t ownX = node.Dx;
        const std::int32_t ownY = node.Dy;
        node.Parent = at;
        node.Dx = restX;
        node.Dy = restY;
        restX -= ownX;
        restY -= ownY;
    }
    return {at, dx, dy};
}

void WrappingClusters::Link(std::uint32_t cell, std::uint32_t neighbour, std::int32_t dx,
                            std::int32_t dy)
{
    const Found a = Root(cell);
    const Found b = Root(neighbour);
    // Where b's root lies from a's: the cell from its root, the step, back from the neighbour.
    const std::int32_t x = a.Dx + dx - b.Dx;
    const std::int32_t y = a.Dy + dy - b.Dy;
    if (a.Root == b.Root) {
        AlongRows = AlongRows || x != 0;
        AlongColumns = AlongColumns || y != 0;
        return;
    }
    Node& rootA = Nodes[a.Root];
    Node& rootB = Nodes[b.Root];
    if (rootA.Size >= rootB.Size) {
        rootB.Parent = a.Root;
        rootB.Dx = x;
        rootB.Dy = y;
        rootA.Size += rootB.Size;
        LargestSize = std::max<std::uint64_t>(LargestSize, rootA.Size);
    } else {
        rootA.Parent = b.Root;
        rootA.Dx = -x;
        rootA.Dy = -y;
        rootB.Size += rootA.Size;
        LargestSize = std::max<std::uint64_t>(LargestSize, rootB.Size);
    }
}

void WrappingClusters::Add(std::size_t cell)
{
    const auto at = static_cast<std::uint32_t>(cell);
    Nodes[cell] = {at, 0, 0, 1};
    LargestSize = std::max<std::uint64_t>(LargestSize, 1);
    const auto columns = static_cast<std::size_t>(Columns);
    const auto rows = static_cast<std::size_t>(Rows);
    const std::size_t column = cell % columns;
    const std::size_t row = cell / columns;
    const std::size_t rowStart = row * columns;
    const std::size_t left = rowStart + (column == 0 ? columns - 1 : column - 1);
    const std::size_t right = rowStart + (column + 1 == columns ? 0 : column + 1);
    const std::size_t above = (row == 0 ? rows - 1 : row - 1) * columns + column;
    const std::size_t below = (row + 1 == rows ? 0 : row + 1) * columns + column;
    const struct {
        std::size_t Cell;
        std::int32_t Dx, Dy;
    } neighbours[] = {{left, -1, 0}, {right, 1, 0}, {above, 0, -1}, {below, 0, 1}};
    for (const auto& neighbour : neighbours)
        if (Contains(neighbour.Cell))
            Link(at, static_cast<std::uint32_t>(neighbour.Cell), neighbour.Dx, neighbour.Dy);
}
