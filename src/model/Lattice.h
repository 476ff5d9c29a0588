#pragma once

#include <cstddef>
#include <vector>

#include "model/Cell.h"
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

using CellGrid = LatticeGrid<Cell>;
using SumGrid = LatticeGrid<Extended>;

// The cells that turned white in a step, by their place in scan order (row · columns + column).
using TurnedWhite = std::vector<std::size_t>;

// Lattice count along one axis for a panel extent in pixels: three pixels per cell, rounded
// to the nearest (an integer over 3 never meets a tie).
int LatticeCount(int pixels);

// Fresh random states ±1 (one draw per cell in scan order), and no cell white.
void RandomiseCells(CellGrid& cells, RandomSource& random);

// Adds the five states of a neighbourhood to a sum, in the order own, left, right, lower
// (r + 1), upper (r − 1), each addition rounded to extended precision.
inline Extended AddFive(Extended sum, const Cell& own, const Cell& left, const Cell& right,
                        const Cell& lower, const Cell& upper)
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

// Turns white (for good) every cell whose magnitude exceeds the threshold; appends the cells it
// turned white to turnedWhite when given.
void WhitePass(CellGrid& cells, double threshold, TurnedWhite* turnedWhite = nullptr);

// One whole step of the lattice: every state := random sign + (own + left + right + lower +
// upper) / 5 from the old states, and, unless the step's largest magnitude is 0, the white
// pass, with every result as the three passes give them one after the other, but in a single
// sweep over the lattice that stores no sums. Returns the step's state of largest magnitude
// (0: no cell has turned white) and appends the cells it turned white to turnedWhite when given.
Extended StepLattice(CellGrid& cells, RandomSource& random, double threshold,
                     TurnedWhite* turnedWhite = nullptr);
