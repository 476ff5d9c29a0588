#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "window/DirtyTiles.h"

// Colour values are laid out 0x00BBGGRR: red in the low byte.
using BgrColor = std::int32_t;

constexpr BgrColor BgrBlack = 0x000000;
constexpr BgrColor BgrWhite = 0xFFFFFF;
constexpr BgrColor BgrRed = 0x0000FF;

// The grey of a level: only its low 8 bits count, and red, green and blue all take it.
constexpr BgrColor GreyOf(std::int32_t level)
{
    return static_cast<BgrColor>(static_cast<std::uint32_t>(level & 0xFF) * 0x010101u);
}

// A raster drawing surface over a block of 32-bit pixels stored 0xAARRGGBB, one row after
// the other. It offers pen width, pen colour, brush colour and rectangle. Pixels outside
// the surface are never touched. When it is given a record of changes, every rectangle it
// draws is marked there.
class PixelCanvas {
public:
    PixelCanvas() = default;
    PixelCanvas(std::uint32_t* pixels, int width, int height, int pixelsPerRow)
        : Pixels(pixels), Width(width), Height(height), Stride(pixelsPerRow) {}

    // Points the canvas at another block of pixels; pen and brush stay as they are.
    void Attach(std::uint32_t* pixels, int width, int height, int pixelsPerRow)
    {
        Pixels = pixels;
        Width = width;
        Height = height;
        Stride = pixelsPerRow;
    }

    // Marks what is drawn from now on in changes; none stops the marking.
    void Track(DirtyTiles* changes) { Changes = changes; }

    void SetPenWidth(int width) { PenWidth = width; }
    void SetPenColor(BgrColor color) { PenColor = color; PenPixel = PixelOf(color); }
    void SetBrushColor(BgrColor color) { BrushColor = color; BrushPixel = PixelOf(color); }

    int GetPenWidth() const { return PenWidth; }
    BgrColor GetPenColor() const { return PenColor; }
    BgrColor GetBrushColor() const { return BrushColor; }

    // Covers columns x1 .. x2 - 1 and rows y1 .. y2 - 1: its outermost pixels (PenWidth of
    // them on each side) take the pen's colour, its inside the brush's, both replacing
    // what was there.
    void Rectangle(int x1, int y1, int x2, int y2)
    {
        if (x2 <= x1 || y2 <= y1 || Pixels == nullptr)
            return;
        const int left = std::max(x1, 0);
        const int right = std::min(x2, Width);
        const int top = std::max(y1, 0);
        const int bottom = std::min(y2, Height);
        if (left >= right || top >= bottom)
            return;
        if (Changes != nullptr)
            Changes->Add(left, top, right, bottom);
        if (PenPixel == BrushPixel || PenWidth <= 0) {
            const std::uint32_t fill = PenWidth <= 0 ? BrushPixel : PenPixel;
            if (right - left == 4) {
                // The lattice's squares: four pixels a row, in one 16-byte store.
                const std::uint32_t quad[4] = {fill, fill, fill, fill};
                for (int y = top; y < bottom; ++y)
                    std::memcpy(Row(y) + left, quad, sizeof quad);
                return;
            }
            for (int y = top; y < bottom; ++y)
                std::fill(Row(y) + left, Row(y) + right, fill);
            return;
        }
        const int pen = PenWidth;
        for (int y = top; y < bottom; ++y) {
            std::uint32_t* row = Row(y);
            const bool edgeRow = y < y1 + pen || y >= y2 - pen;
            for (int x = left; x < right; ++x) {
                const bool edge = edgeRow || x < x1 + pen || x >= x2 - pen;
                row[x] = edge ? PenPixel : BrushPixel;
            }
        }
    }

    // 0x00BBGGRR to the surface's 0xFFRRGGBB.
    static constexpr std::uint32_t PixelOf(BgrColor color)
    {
        const auto c = static_cast<std::uint32_t>(color);
        return 0xFF000000u | ((c & 0xFFu) << 16) | (c & 0xFF00u) | ((c >> 16) & 0xFFu);
    }

private:
    std::uint32_t* Row(int y) const { return Pixels + static_cast<std::ptrdiff_t>(y) * Stride; }

    std::uint32_t* Pixels = nullptr;
    DirtyTiles* Changes = nullptr;
    int Width = 0;
    int Height = 0;
    int Stride = 0;
    int PenWidth = 1;
    BgrColor PenColor = BgrBlack;
    BgrColor BrushColor = BgrWhite;
    std::uint32_t PenPixel = PixelOf(BgrBlack);
    std::uint32_t BrushPixel = PixelOf(BgrWhite);
};
