#pragma once

#include <cstdint>

// Draws a solid one-pixel line from (x0, y0) to (x1, y1), both ends included, into a block of
// 32-bit pixels; the pixels outside the block are skipped without being walked, so a line
// reaching far beyond the block costs no more than one across it.
void DrawClippedLine(std::uint32_t* pixels, int width, int height, int pixelsPerRow, int x0,
                     int y0, int x1, int y1, std::uint32_t colour);
