#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

// Which parts of a pixel surface have been drawn on since they were last taken. The surface is
// cut into square tiles; a drawing marks the tiles it touches, and taking the changes hands out
// the marked tiles as rectangles, one per run of neighbouring tiles in a tile row, so that a
// repaint need only cover what has changed.
class DirtyTiles {
public:
    static constexpr int TileSize = 32;

    // A surface of the given size in pixels, all of it clean.
    void Resize(int width, int height)
    {
        Width = std::max(width, 0);
        Height = std::max(height, 0);
        Columns = (Width + TileSize - 1) / TileSize;
        Rows = (Height + TileSize - 1) / TileSize;
        Marked.assign(static_cast<std::size_t>(Columns) * static_cast<std::size_t>(Rows), false);
        AnyMarked = false;
    }

    // Columns left .. right - 1 and rows top .. bottom - 1 have changed; the area must lie
    // inside the surface and not be empty.
    void Add(int left, int top, int right, int bottom)
    {
        const int firstColumn = left / TileSize;
        const int lastColumn = (right - 1) / TileSize;
        const int lastRow = (bottom - 1) / TileSize;
        for (int row = top / TileSize; row <= lastRow; ++row)
            for (int column = firstColumn; column <= lastColumn; ++column)
                Marked[Index(column, row)] = true;
        AnyMarked = true;
    }

    void AddAll()
    {
        std::fill(Marked.begin(), Marked.end(), true);
        AnyMarked = !Marked.empty();
    }

    bool Empty() const { return !AnyMarked; }

    // Calls each(left, top, width, height) for every run of marked tiles, cut to the surface,
    // and leaves the surface clean.
    template <typename Each>
    void Take(Each&& each)
    {
        if (!AnyMarked)
            return;
        for (int row = 0; row < Rows; ++row) {
            int column = 0;
            while (column < Columns) {
                if (!Marked[Index(column, row)]) {
                    ++column;
                    continue;
                }
                const int first = column;
                while (column < Columns && Marked[Index(column, row)])
                    Marked[Index(column++, row)] = false;
                const int left = first * TileSize;
                const int top = row * TileSize;
                each(left, top, std::min(column * TileSize, Width) - left,
                     std::min(top + TileSize, Height) - top);
            }
        }
        AnyMarked = false;
    }

private:
    std::size_t Index(int column, int row) const
    {
        return static_cast<std::size_t>(row) * static_cast<std::size_t>(Columns) +
               static_cast<std::size_t>(column);
    }

    int Width = 0;
    int Height = 0;
    int Columns = 0;
    int Rows = 0;
    std::vector<bool> Marked;
    bool AnyMarked = false;
};
