#include "Lattice.h"

#include <cmath>

int LatticeCount(int pixels)
{
    return static_cast<int>(std::lround(static_cast<double>(pixels) / 3.0));
}

void CreateCells(TCellGrid& cells)
{
    for (int r = 0; r < cells.RowCount(); ++r)
        for (int c = 0; c < cells.ColumnCount(); ++c)
            cells(c, r) = TCell::Create(3 * c + 2, 3 * r + 2, 2, 0);
}

void RandomiseCells(TCellGrid& cells, TRandom& random, TCanvas& canvas)
{
    for (TCell& cell : cells) {
        cell.SetState(random.Sign());
        cell.Shade = 0;
        cell.Draw(canvas);
    }
}

void AddNeighbourhood(const TCellGrid& cells, TSumGrid& sums, int c, int r)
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

void SumsPass(const TCellGrid& cells, TSumGrid& sums)
{
    // AddNeighbourhood on a zeroed entry, cell by cell, with the rows' wrap worked out once a
    // row: this pass is the step's hottest.
    const int columns = cells.ColumnCount();
    const int rows = cells.RowCount();
    for (int r = 0; r < rows; ++r) {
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
}

long double UpdatePass(TCellGrid& cells, const TSumGrid& sums, TRandom& random)
{
    long double maxState = 0.0L;
    long double maxMagnitude = 0.0L;
    // A local copy of the generator stays in registers through the loop.
    TRandomEngine source = random.Engine;
    const long double* sum = sums.begin();
    for (TCell& cell : cells) {
        const long double s = source.Sign();
        // A division, not a multiplication by 0.2: the two round differently.
        const long double state = s + *sum++ / 5.0L;
        cell.SetState(state);
        const long double magnitude = std::fabs(state);
        if (magnitude > maxMagnitude) [[unlikely]] {
            maxMagnitude = magnitude;
            maxState = state;
        }
    }
    random.Engine = source;
    return maxState;
}

void MarkAndPaintPass(TCellGrid& cells, double threshold, TCanvas& canvas)
{
    const long double limit = threshold;
    const int columns = cells.ColumnCount();
    const int rows = cells.RowCount();
    for (int r = 0; r < rows; ++r) {
        TCell* row = &cells(0, r);
        for (int c = 0; c < columns; ++c) {
            TCell& cell = row[c];
            if (cell.Shade != 0 || !(std::fabs(cell.State()) > limit))
                continue;
            cell.Shade = 255;
            const int left = cell.PositionX() - cell.Size();
            const int top = cell.PositionY() - cell.Size();
            const int right = c + 1 < columns ? row[c + 1].PositionX() - row[c + 1].Size()
                                              : cell.PositionX() + cell.Size();
            const int bottom = r + 1 < rows
                                   ? cells(c, r + 1).PositionY() - cells(c, r + 1).Size()
                                   : cell.PositionY() + cell.Size();
            canvas.SetPenWidth(1);
            canvas.SetBrushColor(GreyOf(cell.Shade));
            canvas.SetPenColor(GreyOf(cell.Shade));
            canvas.Rectangle(left, top, right, bottom);
        }
    }
    if (cells.Count() > 0)
        cells(columns - 1, rows - 1).Draw(canvas);
}
