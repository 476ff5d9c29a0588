/*
 * Paints lattice cells and rectangles into small in-memory pixel buffers and compares the
 * resulting pixels with expected colours. Most tests start from a surface filled with one known
 * colour, so a pixel still holding it was not painted. The last test keeps two buffers for one
 * lattice, one updated step by step and one repainted in full, and requires them to stay equal.
 */
#include <gtest/gtest.h>

#include <vector>

#include "window/LatticePicture.h"

namespace {

// A small surface of known pixels to paint on.
struct Surface {
    // Canvas is built from Pixels.data(), and members are initialised in declaration order, so
    // Pixels has to stay declared before Canvas. Resizing Pixels later could leave the canvas with
    // a dangling pointer.
    Surface(int width, int height)
        : Width(width), Height(height),
          Pixels(static_cast<std::size_t>(width * height), PixelCanvas::PixelOf(0x123456)),
          Canvas(Pixels.data(), width, height, width)
    {
    }
    std::uint32_t At(int x, int y) const { return Pixels[static_cast<std::size_t>(y * Width + x)]; }

    int Width;
    int Height;
    std::vector<std::uint32_t> Pixels;
    PixelCanvas Canvas;
};

const std::uint32_t Background = PixelCanvas::PixelOf(0x123456);
const std::uint32_t Black = PixelCanvas::PixelOf(BgrBlack);
const std::uint32_t White = PixelCanvas::PixelOf(BgrWhite);

TEST(LatticePictureTest, GreyTakesTheLowEightBitsOfTheLevel)
{
    EXPECT_EQ(GreyOf(0), 0x000000);
    EXPECT_EQ(GreyOf(255), 0xFFFFFF);
    // 0x1280 ends in the byte 0x80, which is repeated for blue, green and red.
    EXPECT_EQ(GreyOf(0x1280), 0x808080);
    EXPECT_EQ(PixelCanvas::PixelOf(BgrRed), 0xFFFF0000u);
}

TEST(LatticePictureTest, ACellsSquareIsFourPixelsWideAndLeavesTheRest)
{
    Surface surface(10, 10);
    PaintCellSquare(surface.Canvas, 1, 1, true);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x) {
            // Cells lie 3 pixels apart, so cell (1, 1) starts at 3 and its four pixels end at 6.
            const bool inside = x >= 3 && x <= 6 && y >= 3 && y <= 6;
            EXPECT_EQ(surface.At(x, y), inside ? White : Background) << x << "," << y;
        }
}

TEST(LatticePictureTest, SquaresAreClippedAtTheCanvasBorder)
{
    // The last column of 135 starts at 402: of columns 402 to 405 only 402 and 403 exist.
    Surface surface(404, 6);
    PaintCellSquare(surface.Canvas, 134, 0, false);
    for (int y = 0; y < 6; ++y) {
        EXPECT_EQ(surface.At(401, y), Background);
        EXPECT_EQ(surface.At(402, y), y < 4 ? Black : Background);
        EXPECT_EQ(surface.At(403, y), y < 4 ? Black : Background);
    }
}

TEST(LatticePictureTest, OverlappingSquaresLetTheLaterOneWin)
{
    Surface surface(10, 6);
    CellGrid cells(2, 1);
    // Cell 0 covers columns 0 to 3 and cell 1 covers 3 to 6; column 3 takes the colour of cell 1,
    // painted later.
    cells(0, 0).SetWhite(true);
    PaintCells(surface.Canvas, cells);
    EXPECT_EQ(surface.At(2, 1), White);
    EXPECT_EQ(surface.At(3, 1), Black);  // the shared column
    EXPECT_EQ(surface.At(6, 1), Black);
    EXPECT_EQ(surface.At(7, 1), Background);
}

TEST(LatticePictureTest, RectangleOutlinesWithThePenAndFillsWithTheBrush)
{
    Surface surface(6, 6);
    surface.Canvas.SetPenWidth(1);
    surface.Canvas.SetPenColor(BgrRed);
    surface.Canvas.SetBrushColor(BgrWhite);
    // The right and bottom edges are exclusive: the outline runs along 1 and 4, and the fill
    // covers 2 and 3.
    surface.Canvas.Rectangle(1, 1, 5, 5);
    const std::uint32_t red = PixelCanvas::PixelOf(BgrRed);
    EXPECT_EQ(surface.At(1, 1), red);
    EXPECT_EQ(surface.At(4, 2), red);
    EXPECT_EQ(surface.At(2, 4), red);
    EXPECT_EQ(surface.At(2, 2), White);
    EXPECT_EQ(surface.At(3, 3), White);
    EXPECT_EQ(surface.At(5, 5), Background);
    surface.Canvas.Rectangle(3, 3, 3, 5);  // empty: nothing drawn
    EXPECT_EQ(surface.At(3, 3), White);
}

// Painting only the cells that turn white must leave the canvas exactly as painting every cell
// would, on lattices that do and do not fill the canvas, including its last column and row.
TEST(LatticePictureTest, PaintingTheCellsTurnedWhiteGivesWhatAFullRepaintWould)
{
    // Six columns need 3 × 6 + 1 = 19 pixels, so a width of 20 leaves one column unpainted, while
    // five rows need 16 and are clipped at 14.
    struct Case { int columns, rows, width, height; };
    for (const Case k : {Case{6, 5, 20, 14}, Case{7, 7, 15, 22}, Case{1, 1, 4, 4}}) {
        CellGrid cells(k.columns, k.rows);
        std::vector<std::uint32_t> fast(static_cast<std::size_t>(k.width * k.height), 0);
        std::vector<std::uint32_t> full = fast;
        PixelCanvas fastCanvas(fast.data(), k.width, k.height, k.width);
        PixelCanvas fullCanvas(full.data(), k.width, k.height, k.width);
        RandomSource random([k] { return std::uint64_t(k.columns * 100 + k.rows); });
        RandomiseCells(cells, random);
        PaintCells(fastCanvas, cells);
        for (int step = 0; step < 6; ++step) {
            for (Cell& cell : cells)
                cell.SetState(static_cast<Extended>(random.Next() % 1000) / Extended(100.0));
            TurnedWhite turned;
            WhitePass(cells, 8.0 - step, &turned);
            // The cells are passed as well because a newly white square shares its border pixels
            // with neighbours that may win them.
            PaintTurnedWhite(fastCanvas, cells, turned);
            PaintCells(fullCanvas, cells);
            ASSERT_EQ(fast, full) << k.columns << "x" << k.rows << " step " << step;
        }
    }
}

}  // namespace
