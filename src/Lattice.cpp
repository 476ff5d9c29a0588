#include "Lattice.h"

#include <cmath>

int LatticeCount(int pixels)
{
    return static_cast<int>(std::lround(static_cast<double>(pixels) / 3.0));
}

void CreateCells(CellGrid& cells)
{
    for (int r = 0; r < cells.RowCount(); ++r)
        for (int c = 0; c < cells.ColumnCount(); ++c)
            cells(c, r) = TCell::Create(3 * c + 2, 3 * r + 2, 2, 0);
}

void RandomiseCells(CellGrid& cells, RandomSource& random, PixelCanvas& canvas)
{
    for (TCell& cell : cells) {
        cell.SetState(random.Sign());
        cell.Shade = 0;
        cell.Draw(canvas);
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
    const TCell* row = &cells(0, r);
    const TCell* lower = &cells(0, r == rows - 1 ? 0 : r + 1);
    const TCell* upper = &cells(0, r == 0 ? rows - 1 : r - 1);
    long double* sum = &sums(0, r);
    for (int c = 0; c < columns; ++c) {
        const int left = c == 0 ? columns - 1 : c - 1;
        const int right = c == columns - 1 ? 0 : c + 1;
        sum[c] = AddFive(0.0L, row[c], row[left], row[right], lower[c], upper[c]);
    }
}

// The state of largest magnitude met so far, with its sign; of equal magnitudes the first.
struct LargestState {
    long double State = 0.0L;
    long double Magnitude = 0.0L;

    void Offer(long double state, long double magnitude)
    {
        if (magnitude > Magnitude) [[unlikely]] {
            Magnitude = magnitude;
            State = state;
        }
    }
};

// A cell is marked the first time its magnitude exceeds the limit.
inline bool TurnsWhite(const TCell& cell, long double magnitude, long double limit)
{
    return cell.Shade == 0 && magnitude > limit;
}

// Marks cell (c, r) white and paints the pixels it owns. A cell owns the pixels from its own
// left and top edges up to its right and lower neighbours' (3 × 3 inside the lattice, 4 pixels
// wide or high at its right and lower border); painting every cell in scan order leaves each
// cell's grey on exactly those.
void MarkCell(CellGrid& cells, int c, int r, PixelCanvas& canvas)
{
    TCell& cell = cells(c, r);
    cell.Shade = 255;
    const int left = cell.PositionX() - cell.Size();
    const int top = cell.PositionY() - cell.Size();
    const TCell* rightNeighbour = c + 1 < cells.ColumnCount() ? &cells(c + 1, r) : nullptr;
    const TCell* lowerNeighbour = r + 1 < cells.RowCount() ? &cells(c, r + 1) : nullptr;
    const int right = rightNeighbour != nullptr
                          ? rightNeighbour->PositionX() - rightNeighbour->Size()
                          : cell.PositionX() + cell.Size();
    const int bottom = lowerNeighbour != nullptr
                           ? lowerNeighbour->PositionY() - lowerNeighbour->Size()
                           : cell.PositionY() + cell.Size();
    canvas.SetPenWidth(1);
    canvas.SetBrushColor(GreyOf(cell.Shade));
    canvas.SetPenColor(GreyOf(cell.Shade));
    canvas.Rectangle(left, top, right, bottom);
}

// The new states of one row: random sign + sum / 5, one draw per cell. With Marking, every cell
// is also marked against the limit as soon as its new state is known.
template <bool Marking>
void UpdateRow(CellGrid& cells, const SumGrid& sums, int r, SplitMix64& engine,
               LargestState& maximum, long double limit, PixelCanvas* canvas)
{
    const int columns = cells.ColumnCount();
    TCell* row = &cells(0, r);
    const long double* sum = &sums(0, r);
    // Local copies stay in registers through the loop, where the canvas's writes could
    // otherwise be taken to change them.
    SplitMix64 source = engine;
    LargestState largest = maximum;
    for (int c = 0; c < columns; ++c) {
        const long double s = source.Sign();
        // A division, not a multiplication by 0.2: the two round differently.
        const long double state = s + sum[c] / 5.0L;
        row[c].SetState(state);
        const long double magnitude = std::fabs(state);
        largest.Offer(state, magnitude);
        if constexpr (Marking) {
            if (TurnsWhite(row[c], magnitude, limit)) [[unlikely]]
                MarkCell(cells, c, r, *canvas);
        }
    }
    engine = source;
    maximum = largest;
}

// Draws the last cell whole: it changes no pixel, and leaves the canvas's pen and brush as
// painting every cell would.
void DrawLastCell(const CellGrid& cells, PixelCanvas& canvas)
{
    if (cells.Count() > 0)
        cells(cells.ColumnCount() - 1, cells.RowCount() - 1).Draw(canvas);
}

// Sums and update in one sweep over the lattice, marking along when asked. Row r may take its
// new states only once the sums of rows r - 1, r and r + 1 (on the torus) are built from its
// old ones. Building the last row's sums first and then each row's sums one row ahead of its
// update meets that, while the updates, and with them the random draws and the search for the
// maximum, still go in scan order. Each row is thus read from memory once a step, not once a
// pass.
template <bool Marking>
long double Sweep(CellGrid& cells, SumGrid& sums, RandomSource& random, long double limit,
                  PixelCanvas* canvas)
{
    const int last = cells.RowCount() - 1;
    if (last < 0)
        return 0.0L;
    LargestState maximum;
    SumsRow(cells, sums, last);
    if (last > 0)
        SumsRow(cells, sums, 0);
    for (int r = 1; r < last; ++r) {
        SumsRow(cells, sums, r);
        UpdateRow<Marking>(cells, sums, r - 1, random.Engine, maximum, limit, canvas);
    }
    if (last > 0)
        UpdateRow<Marking>(cells, sums, last - 1, random.Engine, maximum, limit, canvas);
    UpdateRow<Marking>(cells, sums, last, random.Engine, maximum, limit, canvas);
    return maximum.State;
}

}  // namespace

void SumsPass(const CellGrid& cells, SumGrid& sums)
{
    for (int r = 0; r < cells.RowCount(); ++r)
        SumsRow(cells, sums, r);
}

long double UpdatePass(CellGrid& cells, const SumGrid& sums, RandomSource& random)
{
    LargestState maximum;
    for (int r = 0; r < cells.RowCount(); ++r)
        UpdateRow<false>(cells, sums, r, random.Engine, maximum, 0.0L, nullptr);
    return maximum.State;
}

void MarkAndPaintPass(CellGrid& cells, double threshold, PixelCanvas& canvas)
{
    const long double limit = threshold;
    for (int r = 0; r < cells.RowCount(); ++r)
        for (int c = 0; c < cells.ColumnCount(); ++c)
            if (TurnsWhite(cells(c, r), std::fabs(cells(c, r).State()), limit))
                MarkCell(cells, c, r, canvas);
    DrawLastCell(cells, canvas);
}

long double StepLattice(CellGrid& cells, SumGrid& sums, RandomSource& random, double threshold,
                        PixelCanvas& canvas)
{
    const long double limit = threshold;
    // A threshold that is not negative never marks a state of 0, so a step that finds every
    // state 0 (and so marks and paints nothing) has marked nothing when marking goes along
    // with the update. A negative one would mark those cells: it waits for the maximum.
    if (!(limit < 0.0L)) {
        const long double maxState = Sweep<true>(cells, sums, random, limit, &canvas);
        if (maxState != 0.0L)
            DrawLastCell(cells, canvas);
        return maxState;
    }
    const long double maxState = Sweep<false>(cells, sums, random, limit, nullptr);
    if (maxState != 0.0L)
        MarkAndPaintPass(cells, threshold, canvas);
    return maxState;
}
