#pragma once

#include <cstddef>
#include <vector>

#include "model/cell_P.h"
#include "model/PixelCanvas.h"
#include "model/RandomSource.h"

// A ColumnCount × RowCount grid indexed [column][row], stored in scan order (rows outer,
// columns inner) in one contiguous block, so that every walk over the lattice runs through
// memory front to back.
template <typename T>
class LatticeGrid {
public:
    LatticeGrid() = default;
    LatticeGrid(int columns, int rows) { Resize(columns, rows); }

    void Resize(int columns, int rows)
    {
        Columns = columns > 0 && rows > 0 ? columns : 0;
        Rows = columns > 0 && rows > 0 ? rows : 0;
        Items.assign(static_cast<std::size_t>(Columns) * static_cast<std::size_t>(Rows), T{});
    }

    int ColumnCount() const { return Columns; }
    int RowCount() const { return Rows; }
    std::size_t Count() const { return Items.size(); }

    T& operator()(int column, int row) { return Items[Index(column, row)]; }
    const T& operator()(int column, int row) const { return Items[Index(column, row)]; }

    // In scan order.
    T* begin() { return Items.data(); }
    T* end() { return Items.data() + Items.size(); }
    const T* begin() const { return Items.data(); }
    const T* end() const { return Items.data() + Items.size(); }

private:
    std::size_t Index(int column, int row) const
    {
        return static_cast<std::size_t>(row) * static_cast<std::size_t>(Columns) +
               static_cast<std::size_t>(column);
    }

    int Columns = 0;
    int Rows = 0;
    std::vector<T> Items;
};

using CellGrid = LatticeGrid<TCell>;
using SumGrid = LatticeGrid<Extended>;

// Lattice count along one axis for a panel extent in pixels: three pixels per cell, rounded
// to the nearest (an integer over 3 never meets a tie).
int LatticeCount(int pixels);

// Creates every cell at its place (centres 3 pixels apart, squares 4 wide).
void CreateCells(CellGrid& cells);

// Fresh random states ±1 (one draw per cell in scan order), Shade 0, and every cell drawn.
void RandomiseCells(CellGrid& cells, RandomSource& random, PixelCanvas& canvas);

// Adds the five states of a neighbourhood to a sum, in the order own, left, right, lower
// (r + 1), upper (r − 1), each addition rounded to extended precision.
inline Extended AddFive(Extended sum, const TCell& own, const TCell& left, const TCell& right,
                           const TCell& lower, const TCell& upper)
{
    sum += own.State();
    sum += left.State();
    sum += right.State();
    sum += lower.State();
    sum += upper.State();
    return sum;
}

// Adds the states of (c, r) and its four edge neighbours on the torus to sums(c, r).
void AddNeighbourhood(const CellGrid& cells, SumGrid& sums, int c, int r);

// Every sum zeroed and rebuilt from the current states; no state changes meanwhile, so the
// sums all come from the same step.
void SumsPass(const CellGrid& cells, SumGrid& sums);

// Every state := random sign + sum / 5. Returns the new state of largest magnitude, with its
// sign; of equal magnitudes the first in scan order. 0 when there is no cell.
Extended UpdatePass(CellGrid& cells, const SumGrid& sums, RandomSource& random);

// Marks (Shade 255, for good) every cell whose magnitude exceeds the threshold, and brings the
// canvas to what painting every cell in scan order gives; adds the number of cells it marked to
// newlyMarked when given.
//
// The canvas must already show every cell as painted in scan order, as the setup leaves it.
// Squares overlap by one pixel and the later one wins, so each cell owns the pixels from its
// own left and top edges up to its right and lower neighbours': painting every cell yields
// each cell's grey on the pixels it owns. Only a cell that turns white changes its pixels, and
// only its own block is painted; the last cell is then drawn whole, which changes no pixel and
// leaves the canvas's pen and brush as a full repaint would.
void MarkAndPaintPass(CellGrid& cells, double threshold, PixelCanvas& canvas,
                      std::size_t* newlyMarked = nullptr);

// One whole step of the lattice: every state := random sign + (own + left + right + lower +
// upper) / 5 from the old states, and, unless the step's largest magnitude is 0, marking and
// painting, with every result as the three passes give them one after the other, but in a
// single sweep over the lattice that stores no sums. Returns the step's state of largest
// magnitude (0: nothing has been marked or painted) and adds the number of cells it marked to
// newlyMarked when given. A canvas over no pixels leaves out only the painting.
Extended StepLattice(CellGrid& cells, RandomSource& random, double threshold,
                        PixelCanvas& canvas, std::size_t* newlyMarked = nullptr);
