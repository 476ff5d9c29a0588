/*
 * Paints lattice cells as black or white squares, either the whole grid or only the cells that
 * turned white in a step. The partial route relies on what the canvas already holds, so a full
 * ShowCells has to come first and each later step's list has to be painted in turn.
 */
#include "window/LatticePicture.h"

namespace {

BgrColor GreyOfCell(bool white)
{
    return GreyOf(white ? 255 : 0);
}

void PaintBlock(PixelCanvas& canvas, BgrColor grey, int left, int top, int right, int bottom)
{
    canvas.SetPenWidth(1);
    // Pen and brush share one grey, so the outline merges with the fill.
    canvas.SetBrushColor(grey);
    canvas.SetPenColor(grey);
    canvas.Rectangle(left, top, right, bottom);
}

}  // namespace

void PaintCellSquare(PixelCanvas& canvas, int column, int row, bool white)
{
    const int left = LatticePicture::CellPitch * column;
    const int top = LatticePicture::CellPitch * row;
    PaintBlock(canvas, GreyOfCell(white), left, top, left + LatticePicture::SquareWidth,
               top + LatticePicture::SquareWidth);
}

void PaintCells(PixelCanvas& canvas, const CellGrid& cells)
{
    for (int r = 0; r < cells.RowCount(); ++r)
        for (int c = 0; c < cells.ColumnCount(); ++c)
            PaintCellSquare(canvas, c, r, cells(c, r).IsWhite());
}

void PaintTurnedWhite(PixelCanvas& canvas, const CellGrid& cells, const TurnedWhite& turned)
{
    constexpr int pitch = LatticePicture::CellPitch;
    // Where no neighbour paints over the square's far edge, the cell owns its whole square.
    constexpr int overhang = LatticePicture::SquareWidth - pitch;
    const auto columns = static_cast<std::size_t>(cells.ColumnCount());
    for (const std::size_t place : turned) {
        // Places count row by row: with 100 columns, place 205 is column 5 of row 2.
        const int column = static_cast<int>(place % columns);
        const int row = static_cast<int>(place / columns);
        const int left = pitch * column;
        const int top = pitch * row;
        // With 100 columns, column 98 covers pixels 294 to 296 and leaves 297 to its neighbour,
        // while column 99 covers 297 to 300.
        const int right = left + pitch + (column + 1 < cells.ColumnCount() ? 0 : overhang);
        const int bottom = top + pitch + (row + 1 < cells.RowCount() ? 0 : overhang);
        PaintBlock(canvas, GreyOfCell(true), left, top, right, bottom);
    }
}

void LatticePicture::ShowCells(const CellGrid& cells)
{
    PaintCells(Canvas(), cells);
}

void LatticePicture::ShowTurnedWhite(const CellGrid& cells, const TurnedWhite& turned)
{
    if (!turned.empty())
        PaintTurnedWhite(Canvas(), cells, turned);
}
