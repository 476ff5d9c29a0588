#pragma once

#include <cstddef>

#include "model/Lattice.h"
#include "window/PictureWidget.h"

// The lattice as the window shows it: each cell a square 4 pixels wide in its grey (black, or
// white once it has turned white), the squares' corners 3 pixels apart, so that neighbours
// overlap by a pixel and the later one in scan order wins.
class LatticePicture : public PictureWidget {
    Q_OBJECT
public:
    using PictureWidget::PictureWidget;

    // The pixel distance between neighbouring cells' squares, and a square's width.
    static constexpr int CellPitch = 3;
    static constexpr int SquareWidth = 4;

    // Paints every cell in scan order.
    void ShowCells(const CellGrid& cells);
    // Brings the picture from every cell painted before a step to every cell painted after it,
    // painting only the cells that turned white in it.
    void ShowTurnedWhite(const CellGrid& cells, const TurnedWhite& turned);
};

// Paints the square of the cell at (column, row): SquareWidth pixels wide from its top-left
// corner at (CellPitch · column, CellPitch · row), black, or white where the cell is white.
void PaintCellSquare(PixelCanvas& canvas, int column, int row, bool white);

// Paints every cell's square in scan order.
void PaintCells(PixelCanvas& canvas, const CellGrid& cells);

// Brings a canvas that shows every cell painted in scan order as it was before a step to what
// painting every cell gives after it. Only a cell that turned white changes its pixels, and
// only the pixels it owns are painted: those from its own left and top edges up to its right
// and lower neighbours' (3 × 3 inside the lattice, 4 pixels wide or high at its right and lower
// border), which painting every cell in scan order leaves in its grey.
void PaintTurnedWhite(PixelCanvas& canvas, const CellGrid& cells, const TurnedWhite& turned);
