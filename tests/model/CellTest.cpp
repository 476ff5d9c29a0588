#include <gtest/gtest.h>

#include <vector>

#include "model/cell_P.h"

namespace {

// A small surface of known pixels to paint on.
struct Surface {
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

TEST(CellTest, CreateStoresArgumentsAndStartsAtZero)
{
    const TCell cell = TCell::Create(5, 8, 2, 0x00FF00);
    EXPECT_EQ(cell.PositionX(), 5);
    EXPECT_EQ(cell.PositionY(), 8);
    EXPECT_EQ(cell.Size(), 2);
    EXPECT_EQ(cell.FillColor(), 0x00FF00);
    EXPECT_EQ(cell.Shade, 0);
    EXPECT_EQ(cell.State(), Extended(0.0));
}

TEST(CellTest, StateKeepsAllSixtyFourMantissaBits)
{
    TCell cell;
    // 1 + 2^-63 exists only in an extended real; a double would round it to 1.
    const Extended extended = Extended(1.0) + Extended(0x1p-63);
    cell.SetState(extended);
    EXPECT_EQ(cell.State(), extended);
    EXPECT_NE(static_cast<Extended>(static_cast<double>(extended)), extended);
    // Far beyond a double's range.
    const Extended huge = -Scaled(Extended(1.0), 13000);
    cell.SetState(huge);
    EXPECT_EQ(cell.State(), huge);
}

TEST(CellTest, GreyTakesTheLowEightBitsOfTheLevel)
{
    EXPECT_EQ(GreyOf(0), 0x000000);
    EXPECT_EQ(GreyOf(255), 0xFFFFFF);
    EXPECT_EQ(GreyOf(0x1280), 0x808080);
    EXPECT_EQ(PixelCanvas::PixelOf(BgrRed), 0xFFFF0000u);
}

TEST(CellTest, DrawPaintsAFourByFourSquareAndLeavesTheRest)
{
    Surface surface(10, 10);
    TCell cell = TCell::Create(5, 5, 2, 0);
    cell.Shade = 255;
    cell.Draw(surface.Canvas);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x) {
            const bool inside = x >= 3 && x <= 6 && y >= 3 && y <= 6;
            EXPECT_EQ(surface.At(x, y), inside ? White : Background) << x << "," << y;
        }
    EXPECT_EQ(surface.Canvas.GetPenWidth(), 1);
    EXPECT_EQ(surface.Canvas.GetPenColor(), BgrWhite);
    EXPECT_EQ(surface.Canvas.GetBrushColor(), BgrWhite);
}

TEST(CellTest, DrawClipsAtTheCanvasBorder)
{
    // The last column's centre sits at 404: of columns 402 to 405 only 402 and 403 exist.
    Surface surface(404, 6);
    const TCell cell = TCell::Create(404, 2, 2, 0);
    cell.Draw(surface.Canvas);
    for (int y = 0; y < 6; ++y) {
        EXPECT_EQ(surface.At(401, y), Background);
        EXPECT_EQ(surface.At(402, y), y < 4 ? Black : Background);
        EXPECT_EQ(surface.At(403, y), y < 4 ? Black : Background);
    }
}

TEST(CellTest, OverlappingCellsLetTheLaterOneWin)
{
    Surface surface(10, 6);
    TCell left = TCell::Create(2, 2, 2, 0);
    TCell right = TCell::Create(5, 2, 2, 0);
    left.Shade = 255;
    left.Draw(surface.Canvas);
    right.Draw(surface.Canvas);
    EXPECT_EQ(surface.At(2, 1), White);
    EXPECT_EQ(surface.At(3, 1), Black);  // the shared column
    EXPECT_EQ(surface.At(6, 1), Black);
    EXPECT_EQ(surface.At(7, 1), Background);
}

TEST(CanvasTest, RectangleOutlinesWithThePenAndFillsWithTheBrush)
{
    Surface surface(6, 6);
    surface.Canvas.SetPenWidth(1);
    surface.Canvas.SetPenColor(BgrRed);
    surface.Canvas.SetBrushColor(BgrWhite);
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

}  // namespace
