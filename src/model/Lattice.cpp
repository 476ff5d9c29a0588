#include "model/Lattice.h"

#include <cmath>
#include <utility>
#include <vector>

int LatticeCount(int pixels)
{
    return static_cast<int>(std::lround(static_cast<double>(pixels) / 3.0));
}

void RandomiseCells(CellGrid& cells, RandomSource& random)
{
    for (Cell& cell : cells) {
        cell.SetState(random.Sign());
        cell.SetWhite(false);
    }
}

void AddNeighbourhood(const CellGrid& cells, SumGrid& sums, int c, int r)
{
    const int columns = cells.ColumnCount();
    const int rows = cells.RowCount();
    const int left = c == 0 ? columns - 1 : c - 1;
    const int right = c == columns - 1 ? 0 : c + 1;
    const int lower = r == rows - 1 ? 0 : r + 1;
    const int upper = r == 0 ? rows - 1 : r - 1;
    sums(c, r) = AddFive(sums(c, r), cells(c, r), cells(left, r), cells(right, r),
                         cells(c, lower), cells(c, upper));
}

namespace {

// The sums of one row: AddNeighbourhood on zeroed entries, with the rows' wrap worked out once.
void SumsRow(const CellGrid& cells, SumGrid& sums, int r)
{
    const int columns = cells.ColumnCount();
    const int rows = cells.RowCount();
    const Cell* row = &cells(0, r);
    const Cell* lower = &cells(0, r == rows - 1 ? 0 : r + 1);
    const Cell* upper = &cells(0, r == 0 ? rows - 1 : r - 1);
    Extended* sum = &sums(0, r);
    for (int c = 0; c < columns; ++c) {
        const int left = c == 0 ? columns - 1 : c - 1;
        const int right = c == columns - 1 ? 0 : c + 1;
        sum[c] = AddFive(Extended(0.0), row[c], row[left], row[right], lower[c], upper[c]);
    }
}

// The state of largest magnitude met so far, with its sign; of equal magnitudes the first.
struct LargestSoFar {
    Extended State = Extended(0.0);
    Extended Magnitude = Extended(0.0);

    void Offer(Extended state, Extended magnitude)
    {
        if (magnitude > Magnitude) [[unlikely]] {
            Magnitude = magnitude;
            State = state;
        }
    }
};

// A cell turns white the first time its magnitude exceeds the limit.
inline bool TurnsWhite(const Cell& cell, Extended magnitude, Extended limit)
{
    return !cell.IsWhite() && magnitude > limit;
}

// Turns the cell at a place white, and notes the place when asked.
inline void TurnWhite(Cell& cell, std::size_t place, TurnedWhite* turnedWhite)
{
    cell.SetWhite(true);
    if (turnedWhite != nullptr)
        turnedWhite->push_back(place);
}

// What the update does with each new state once it is computed: the cell takes it, the search
// for the maximum sees it and, with Whitening, the cell turns white past the limit.
template <bool Whitening>
struct Settler {
    TurnedWhite* Turned;
    Extended Limit;
    LargestSoFar Largest;

    void operator()(Cell* row, std::size_t rowPlace, int c, Extended state)
    {
        row[c].SetState(state);
        const Extended magnitude = AbsoluteValue(state);
        Largest.Offer(state, magnitude);
        if constexpr (Whitening) {
            if (TurnsWhite(row[c], magnitude, Limit)) [[unlikely]]
                TurnWhite(row[c], rowPlace + static_cast<std::size_t>(c), Turned);
        }
    }
};

// The new states of one row: random sign + the cell's neighbourhood sum / 5, one draw per cell.
template <bool Whitening, typename Sums>
void UpdateRow(CellGrid& cells, int r, const Sums& sumOf, SplitMix64& engine,
               Settler<Whitening>& settle)
{
    const int columns = cells.ColumnCount();
    Cell* row = &cells(0, r);
    const std::size_t rowPlace = static_cast<std::size_t>(r) * static_cast<std::size_t>(columns);
    // Local copies stay in registers through the loop, where the writes to the list of cells
    // turned white could otherwise be taken to change them.
    SplitMix64 source = engine;
    Settler<Whitening> local = settle;
    for (int c = 0; c < columns; ++c) {
        const Extended s = source.Sign();
        // A division, not a multiplication by 0.2: the two round differently.
        local(row, rowPlace, c, s + sumOf(c) / Extended(5.0));
    }
    engine = source;
    settle.Largest = local.Largest;
}

// A row's sums as the sums pass stored them.
struct StoredSums {
    const Extended* Row;
    Extended operator()(int c) const { return Row[c]; }
};

// The old states of a row of cells, or of a stored copy of one.
struct CellRowStates {
    const Cell* Row;
    Extended operator[](int c) const { return Row[c].State(); }
};
struct CopiedRowStates {
    const Extended* Row;
    Extended operator[](int c) const { return Row[c]; }
};

// A row's sums formed on the spot from old states: the row's own (copied before the row is
// overwritten), the row below and the row above. Each is own + left + right + lower + upper in
// that order, as AddFive adds them; AddFive starts from a zero sum, which changes nothing here
// but the sign of a zero sum, and that vanishes in the random sign added to it.
template <typename Lower>
struct SumsOnTheSpot {
    const Extended* Own;
    Lower Below;
    const Extended* Above;
    int Last;

    Extended operator()(int c) const
    {
        Extended sum = Own[c];
        sum += Own[c == 0 ? Last : c - 1];
        sum += Own[c == Last ? 0 : c + 1];
        sum += Below[c];
        sum += Above[c];
        return sum;
    }
};

void CopyStates(const CellGrid& cells, int r, Extended* to)
{
    const Cell* row = &cells(0, r);
    for (int c = 0; c < cells.ColumnCount(); ++c)
        row[c].CopyStateTo(to[c]);
}

// Sums and update in one sweep over the lattice, turning cells white along when asked, row by row in scan
// order. Row r may be overwritten once its old states are kept for the rows that still need
// them: a copy of the row itself serves its own sums and then, as the row above, the next row's;
// the first row's copy serves the last row, whose lower neighbour it is, and a copy of the last
// row serves the first row as its upper neighbour. The row below any other row is still old
// when that row is updated and is read where it stands. So the random draws, the search for the
// maximum and the turning white go in scan order, each row is read from memory once a step, and no
// sum is stored.
template <bool Whitening>
Settler<Whitening> Sweep(CellGrid& cells, RandomSource& random, Extended limit,
                         TurnedWhite* turnedWhite)
{
    Settler<Whitening> settle{turnedWhite, limit, {}};
    const int rows = cells.RowCount();
    const int columns = cells.ColumnCount();
    if (rows == 0)
        return settle;
    const int last = rows - 1;
    const auto width = static_cast<std::size_t>(columns);
    std::vector<Extended> copies(4 * width);
    Extended* first = copies.data();
    Extended* lastRow = first + width;
    Extended* previous = lastRow + width;
    Extended* current = previous + width;
    CopyStates(cells, 0, first);
    CopyStates(cells, last, lastRow);

    const auto update = [&](int r, const Extended* own, const Extended* upper) {
        if (r == last)
            UpdateRow(cells, r, SumsOnTheSpot<CopiedRowStates>{own, {first}, upper, columns - 1},
                      random.Engine, settle);
        else
            UpdateRow(cells, r,
                      SumsOnTheSpot<CellRowStates>{own, {&cells(0, r + 1)}, upper, columns - 1},
                      random.Engine, settle);
    };
    update(0, first, lastRow);
    const Extended* above = first;
    for (int r = 1; r < rows; ++r) {
        CopyStates(cells, r, current);
        update(r, current, above);
        above = current;
        std::swap(previous, current);
    }
    return settle;
}

}  // namespace

void SumsPass(const CellGrid& cells, SumGrid& sums)
{
    for (int r = 0; r < cells.RowCount(); ++r)
        SumsRow(cells, sums, r);
}

Extended UpdatePass(CellGrid& cells, const SumGrid& sums, RandomSource& random)
{
    Settler<false> settle{nullptr, Extended(0.0), {}};
    for (int r = 0; r < cells.RowCount(); ++r)
        UpdateRow(cells, r, StoredSums{&sums(0, r)}, random.Engine, settle);
    return settle.Largest.State;
}

void WhitePass(CellGrid& cells, double threshold, TurnedWhite* turnedWhite)
{
    const Extended limit = threshold;
    std::size_t place = 0;
    for (Cell& cell : cells) {
        if (TurnsWhite(cell, AbsoluteValue(cell.State()), limit))
            TurnWhite(cell, place, turnedWhite);
        ++place;
    }
}

Extended StepLattice(CellGrid& cells, RandomSource& random, double threshold,
                     TurnedWhite* turnedWhite)
{
    const Extended limit = threshold;
    // A threshold that is not negative never turns a state of 0 white, so a step that finds
    // every state 0 has turned nothing white when the white pass goes along with the update.
    // A negative one would turn those cells white: it waits for the maximum.
    if (!(limit < Extended(0.0)))
        return Sweep<true>(cells, random, limit, turnedWhite).Largest.State;
    const Extended maxState = Sweep<false>(cells, random, limit, nullptr).Largest.State;
    if (maxState != Extended(0.0))
        WhitePass(cells, threshold, turnedWhite);
    return maxState;
}
