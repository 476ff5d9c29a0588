/*
 * Chooses a round step for a range, then walks the multiples of its minor step and sorts them into
 * labelled and unlabelled ticks. A reversed range is swapped; an empty or non-finite one gives no
 * ticks.
 */
#include "text/ScaleTicks.h"

#include <algorithm>
#include <cmath>

ScaleTicks ComputeScaleTicks(double low, double high, int minIntervals)
{
    ScaleTicks ticks;
    if (!std::isfinite(low) || !std::isfinite(high) || low == high)
        return ticks;
    if (low > high)
        std::swap(low, high);
    const double span = high - low;
    const int intervals = std::max(minIntervals, 1);

    // The largest nice step that still gives the wanted number of intervals.
    const int exponent = static_cast<int>(std::floor(std::log10(span / intervals)));
    static constexpr double mantissas[] = {5.0, 2.0, 1.0};
    static constexpr int minorParts[] = {5, 2, 5};
    double step = 0.0;
    int parts = 1;
    int stepExponent = exponent;
    // Candidates run from large to small, so the first that fits is the largest. For a span of
    // 1000 and 5 intervals, exponent is 2; 5000 down to 500 give too few, and 200 gives exactly 5.
    for (int e = exponent + 1; e >= exponent && step == 0.0; --e) {
        for (std::size_t i = 0; i < std::size(mantissas); ++i) {
            const double candidate = mantissas[i] * std::pow(10.0, e);
            if (span / candidate >= intervals - 1e-9) {
                step = candidate;
                parts = minorParts[i];
                stepExponent = e;
                break;
            }
        }
    }
    if (step == 0.0)
        return ticks;

    ticks.Decimals = std::max(0, -stepExponent);
    const double minorStep = step / parts;
    const double tolerance = step * 1e-9;
    const long long first = static_cast<long long>(std::ceil((low - tolerance) / minorStep));
    const long long last = static_cast<long long>(std::floor((high + tolerance) / minorStep));
    // Multiplying an integer index avoids the rounding error that repeated adding would build up.
    for (long long k = first; k <= last; ++k) {
        const double value = static_cast<double>(k) * minorStep;
        if (k % parts == 0)
            ticks.Major.push_back(value);
        else
            ticks.Minor.push_back(value);
    }
    return ticks;
}
