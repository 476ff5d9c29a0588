/*
 * Draws a line by stepping along its longer axis and computing the other coordinate afresh at each
 * step with integer arithmetic. The range of steps is cut to the block beforehand, and the shorter
 * axis is checked pixel by pixel. Clipping therefore never shifts the pixels that remain.
 */
#include "window/LineRaster.h"

#include <algorithm>
#include <cstdlib>

namespace {

// The steps i in 0 .. n for which start + direction · i lies in 0 .. extent − 1.
bool StepRange(long long start, int direction, long long n, long long extent, long long& first,
               long long& last)
{
    // Only a single point has no direction on the longer axis; its one step counts if it lies
    // inside.
    if (direction == 0) {
        first = 0;
        last = n;
        return start >= 0 && start < extent;
    }
    if (direction > 0) {
        // From start -1000 in an extent of 331, a long enough line uses steps 1000 to 1330.
        first = std::max(0LL, -start);
        last = std::min(n, extent - 1 - start);
    } else {
        first = std::max(0LL, start - (extent - 1));
        last = std::min(n, start);
    }
    return first <= last;
}

}  // namespace

void DrawClippedLine(std::uint32_t* pixels, int width, int height, int pixelsPerRow, int x0,
                     int y0, int x1, int y1, std::uint32_t colour)
{
    const long long dx = static_cast<long long>(x1) - x0;
    const long long dy = static_cast<long long>(y1) - y0;
    const bool xMajor = std::llabs(dx) >= std::llabs(dy);
    // Walk the major axis one pixel a step; the minor axis follows, rounded to nearest.
    const long long major0 = xMajor ? x0 : y0;
    const long long minor0 = xMajor ? y0 : x0;
    const long long majorDelta = xMajor ? dx : dy;
    const long long minorDelta = xMajor ? dy : dx;
    const long long majorExtent = xMajor ? width : height;
    const long long minorExtent = xMajor ? height : width;
    const int majorDir = majorDelta > 0 ? 1 : (majorDelta < 0 ? -1 : 0);
    const int minorDir = minorDelta > 0 ? 1 : (minorDelta < 0 ? -1 : 0);
    const long long n = std::llabs(majorDelta);
    const long long m = std::llabs(minorDelta);

    long long first = 0;
    long long last = 0;
    if (!StepRange(major0, majorDir, n, majorExtent, first, last))
        return;
    for (long long i = first; i <= last; ++i) {
        // Adding n before dividing by 2n rounds to nearest, halves upwards: for n = 5 and m = 2
        // the offsets are 0, 0, 1, 1, 2, 2. A single point has n = 0 and must skip the division.
        const long long offset = n == 0 ? 0 : (2 * i * m + n) / (2 * n);
        const long long minor = minor0 + minorDir * offset;
        if (minor < 0 || minor >= minorExtent)
            continue;
        const long long major = major0 + majorDir * i;
        const long long x = xMajor ? major : minor;
        const long long y = xMajor ? minor : major;
        pixels[y * pixelsPerRow + x] = colour;
    }
}
