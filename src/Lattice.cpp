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
    long double& sum = sums(c, r);
    sum += cells(c, r).State();
    sum += cells(left, r).State();
    sum += cells(right, r).State();
    sum += cells(c, lower).State();
    sum += cells(c, upper).State();
}

void SumsPass(const TCellGrid& cells, TSumGrid& sums)
{
    for (int r = 0; r < cells.RowCount(); ++r)
        for (int c = 0; c < cells.ColumnCount(); ++c) {
            sums(c, r) = 0.0L;
            AddNeighbourhood(cells, sums, c, r);
        }
}

long double UpdatePass(TCellGrid& cells, const TSumGrid& sums, TRandom& random)
{
    long double maxState = 0.0L;
    const long double* sum = sums.begin();
    for (TCell& cell : cells) {
        const long double s = random.Sign();
        // A division, not a multiplication by 0.2: the two round differently.
        const long double state = s + *sum++ / 5.0L;
        cell.SetState(state);
        if (std::fabs(state) > std::fabs(maxState))
            maxState = state;
    }
    return maxState;
}

void MarkAndPaintPass(TCellGrid& cells, double threshold, TCanvas& canvas)
{
    const long double limit = threshold;
    for (TCell& cell : cells) {
        if (std::fabs(cell.State()) > limit && cell.Shade == 0)
            cell.Shade = 255;
        cell.Draw(canvas);
    }
}
