#pragma once

#include <vector>

// Where a linear scale puts its ticks: labelled ones at a "nice" step (1, 2 or 5 times a
// power of ten) that gives at least the wanted number of intervals over the range, short
// unlabelled ones between them, and as many decimals as the step needs.
struct ScaleTicks {
    std::vector<double> Major;
    std::vector<double> Minor;
    int Decimals = 0;
};

ScaleTicks ComputeScaleTicks(double low, double high, int minIntervals);
