#include "experiment/run/WrappingClusters.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <stdexcept>

template <typename Place>
WrappingClusters<Place>::WrappingClusters(int columns, int rows) : Columns(columns), Rows(rows)
{
    const auto cells = static_cast<std::uint64_t>(columns) * static_cast<std::uint64_t>(rows);
    // Sizes and places plus one stay below RootMark.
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
    WideTurns.clear();
    LargestSize = 0;
    ClusterCount = 0;
    SquareSum = 0;
    WrappingSize = 0;
    AlongRows = false;
    AlongColumns = false;
}

template <typename Place>
void WrappingClusters<Place>::Clear(const std::uint32_t* added, std::size_t count)
{
    // Zeroing every node streams through them; zeroing a few reaches for each.
    if (count < Nodes.size() / 8) {
        for (std::size_t i = 0; i < count; ++i)
            Nodes[added[i]] = {Outside, 0};
        Empty = true;
    }
    Clear();
}

template <typename Place>
inline void WrappingClusters<Place>::Hang(std::uint32_t cell, std::uint32_t parent, Turns turns)
{
    Node& node = Nodes[cell];
    node.Up = static_cast<Place>(parent + 1);
    if (FitsATurn(turns.Columns) && FitsATurn(turns.Rows)) {
        node.Turned = TurnedOf(static_cast<Turn>(turns.Columns), static_cast<Turn>(turns.Rows));
    } else {
        node.Turned = TurnedOf(TurnsAside, 0);
        KeepAside(cell, turns);
    }
}

template <typename Place>
inline typename WrappingClusters<Place>::Found WrappingClusters<Place>::Root(std::uint32_t cell)
{
    // Path halving: each cell on the way is hung from its grandparent, its turns from the
    // parent added to its own, so later finds take half the steps. (Where the sum would not fit
    // the node, the cell stays where it is: halving is only a saving.)
    Found found{cell, {0, 0}};
    for (;;) {
        Node& node = Nodes[found.Root];
        if (IsRoot(node))
            return found;
        std::uint32_t parent = ParentOf(node);
        Turns turns = TurnsOf(found.Root, node);
        const Node& up = Nodes[parent];
        if (!IsRoot(up)) {
            const Turns more = TurnsOf(parent, up);
            const Turns sum{turns.Columns + more.Columns, turns.Rows + more.Rows};
            if (FitsATurn(sum.Columns) && FitsATurn(sum.Rows)) {
                node.Up = up.Up;
                node.Turned =
                    TurnedOf(static_cast<Turn>(sum.Columns), static_cast<Turn>(sum.Rows));
                parent = ParentOf(node);
                turns = sum;
            }
        }
        found.From.Columns += turns.Columns;
        found.From.Rows += turns.Rows;
        found.Root = parent;
    }
}

template <typename Place>
void WrappingClusters<Place>::Link(Found& cell, std::uint32_t neighbour, Turns step)
{
    const Found b = Root(neighbour);
    // The turns from the cell's root round to the neighbour's: to the cell, the step, back from
    // the neighbour.
    const Turns round{cell.From.Columns + step.Columns - b.From.Columns,
                      cell.From.Rows + step.Rows - b.From.Rows};
    const bool turns = round.Columns != 0 || round.Rows != 0;
    if (cell.Root == b.Root) {
        AlongRows = AlongRows || round.Columns != 0;
        AlongColumns = AlongColumns || round.Rows != 0;
        Node& root = Nodes[cell.Root];
        if (turns && !Wraps(root)) {
            root.Turned = 1;
            WrappingSize += SizeOf(root);
        }
        return;
    }
    Node& rootA = Nodes[cell.Root];
    Node& rootB = Nodes[b.Root];
    const std::uint32_t sizeA = SizeOf(rootA);
    const std::uint32_t sizeB = SizeOf(rootB);
    const std::uint32_t joined = sizeA + sizeB;
    const bool wrapsA = Wraps(rootA);
    const bool wrapsB = Wraps(rootB);
    // The part that did not wrap joins one that does.
    if (wrapsA != wrapsB)
        WrappingSize += wrapsA ? sizeB : sizeA;
    const std::uint16_t wraps = (wrapsA || wrapsB) ? 1 : 0;
    LargestSize = std::max<std::uint64_t>(LargestSize, joined);
    --ClusterCount;
    // (a + b)² = a² + b² + 2ab
    SquareSum += 2 * std::uint64_t{sizeA} * std::uint64_t{sizeB};
    if (sizeA >= sizeB) {
        rootA.Up = RootOf(joined);
        rootA.Turned = wraps;
        Hang(b.Root, cell.Root, round);
    } else {
        rootB.Up = RootOf(joined);
        rootB.Turned = wraps;
        Hang(cell.Root, b.Root, {-round.Columns, -round.Rows});
        // The cell's root is now b's.
        cell = {b.Root, {cell.From.Columns - round.Columns, cell.From.Rows - round.Rows}};
    }
}

template <typename Place>
inline void WrappingClusters<Place>::Join(Found& cell, std::uint32_t neighbour, Turns step)
{
    const Found b = Root(neighbour);
    Node& root = Nodes[b.Root];
    const std::uint32_t size = SizeOf(root);
    root.Up = RootOf(size + 1);
    WrappingSize += Wraps(root) ? 1 : 0;
    LargestSize = std::max<std::uint64_t>(LargestSize, size + 1);
    --ClusterCount;
    // (b + 1)² = b² + 2b + 1, the 1 counted as the cell joined.
    SquareSum += 2 * std::uint64_t{size};
    // The cell one step back from the neighbour.
    const Turns turns{b.From.Columns - step.Columns, b.From.Rows - step.Rows};
    Hang(cell.Root, b.Root, turns);
    cell = {b.Root, turns};
}

template <typename Place>
inline typename WrappingClusters<Place>::Around
WrappingClusters<Place>::AroundOf(std::size_t cell, std::size_t column, std::size_t row) const
{
    const auto columns = static_cast<std::size_t>(Columns);
    const auto rows = static_cast<std::size_t>(Rows);
    const bool first = column == 0;
    const bool last = column + 1 == columns;
    const bool top = row == 0;
    const bool bottom = row + 1 == rows;
    const std::size_t leftColumn = first ? columns - 1 : column - 1;
    const std::size_t rightColumn = last ? 0 : column + 1;
    const std::size_t here = cell - column;
    const std::size_t up = (top ? rows - 1 : row - 1) * columns;
    const std::size_t down = (bottom ? 0 : row + 1) * columns;
    return {{{up + column, {0, top ? -1 : 0}},
             {here + leftColumn, {first ? -1 : 0, 0}},
             {down + column, {0, bottom ? 1 : 0}},
             {here + rightColumn, {last ? 1 : 0, 0}}},
            {up + leftColumn, down + leftColumn, down + rightColumn, up + rightColumn}};
}

template <typename Place>
void WrappingClusters<Place>::Add(std::size_t cell, std::size_t column, std::size_t row)
{
    Nodes[cell] = {RootOf(1), 0};
    Empty = false;
    LargestSize = std::max<std::uint64_t>(LargestSize, 1);
    ++ClusterCount;
    ++SquareSum;
    const Around around = AroundOf(cell, column, row);
    // A lattice's nodes in the larger form lie beyond the nearer caches: the neighbours are
    // tested one by one, so that the processor, guessing each test, reaches for the next
    // neighbour's cluster while the last is still on its way from memory (waiting for all four
    // to make their bits costs more than the guesses it gets wrong). A smaller lattice's nodes
    // are at hand, and guesses gone wrong are what costs there.
    if constexpr (sizeof(Place) > 2)
        LinkInTurn(static_cast<std::uint32_t>(cell), around);
    else
        LinkByBits(static_cast<std::uint32_t>(cell), around);
}

template <typename Place>
inline void WrappingClusters<Place>::LinkInTurn(std::uint32_t cell, const Around& around)
{
    // The cell's root and its turns from it, kept up to date as it is linked.
    Found own{cell, {0, 0}};
    bool alone = true;
    for (const Neighbour& neighbour : around.Neighbours) {
        if (!Contains(neighbour.Cell))
            continue;
        const auto other = static_cast<std::uint32_t>(neighbour.Cell);
        if (alone && other != cell)
            Join(own, other, neighbour.Step);
        else
            Link(own, other, neighbour.Step);
        alone = false;
    }
}

namespace {

// Which of a new cell's neighbours in the set (bits: above, left, below, right) need linking
// after the first, given which corners between each and the next are in the set (bits: above
// left, below left, below right, above right): a neighbour beside one met before it round the
// cell, with the corner between them in the set, is in the cell's cluster already, round a
// square that goes round nothing. One entry for each of the 256 ways, so that the cell takes no
// branch on which they are (as good as random).
constexpr std::array<std::uint8_t, 256> LinksAfterTheFirst = [] {
    std::array<std::uint8_t, 256> plan{};
    for (unsigned ways = 0; ways < 256; ++ways) {
        const unsigned present = ways & 15u;
        const unsigned corners = ways >> 4;
        if (present == 0)
            continue;
        unsigned met = present & (~present + 1);
        for (unsigned rest = present & (present - 1); rest != 0; rest &= rest - 1) {
            const unsigned i = static_cast<unsigned>(std::countr_zero(rest));
            const unsigned before = (i + 3) % 4;
            const unsigned after = (i + 1) % 4;
            const bool beside = ((met >> before) & (corners >> before) & 1u) != 0 ||
                                ((met >> after) & (corners >> i) & 1u) != 0;
            met |= 1u << i;
            if (!beside)
                plan[ways] = static_cast<std::uint8_t>(plan[ways] | (1u << i));
        }
    }
    return plan;
}();

}  // namespace

template <typename Place>
inline void WrappingClusters<Place>::LinkByBits(std::uint32_t cell, const Around& around)
{
    // Which neighbours and corners are in the set, a bit each, found without a branch on each.
    // (On a lattice one cell wide or high, the "squares" are no squares: no corner counts.)
    unsigned ways = 0;
    for (unsigned i = 0; i < 4; ++i)
        ways |= static_cast<unsigned>(Contains(around.Neighbours[i].Cell)) << i;
    for (unsigned i = 0; i < 4; ++i)
        ways |= static_cast<unsigned>(Contains(around.Corners[i])) << (i + 4);
    const unsigned present = ways & 15u;
    if (present == 0)
        return;
    if (Columns == 1 || Rows == 1)
        ways = present;
    Found own{cell, {0, 0}};
    const auto firstIndex = static_cast<unsigned>(std::countr_zero(present));
    const Neighbour& firstNeighbour = around.Neighbours[firstIndex];
    if (firstNeighbour.Cell != cell)
        Join(own, static_cast<std::uint32_t>(firstNeighbour.Cell), firstNeighbour.Step);
    else
        Link(own, cell, firstNeighbour.Step);
    for (unsigned rest = LinksAfterTheFirst[ways]; rest != 0; rest &= rest - 1) {
        const Neighbour& neighbour = around.Neighbours[std::countr_zero(rest)];
        Link(own, static_cast<std::uint32_t>(neighbour.Cell), neighbour.Step);
    }
}

template <typename Place>
void WrappingClusters<Place>::CountSizes(std::uint64_t* bins) const
{
    for (const Node& node : Nodes)
        if (IsRoot(node))
            ++bins[std::bit_width(SizeOf(node)) - 1];
}

template class WrappingClusters<std::uint16_t>;
template class WrappingClusters<std::uint32_t>;
