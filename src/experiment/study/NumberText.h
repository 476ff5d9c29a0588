#pragma once

#include <string>
#include <vector>

#include "experiment/study/LatticeSize.h"
#include "model/Extended.h"

// A number in C notation with the fewest digits that read back to the same value.
std::string FormatReal(Extended value);
std::string FormatReal(double value);
// The same written at the end of `text` (a large table's many numbers, without a string each).
void AppendReal(std::string& text, Extended value);

// A threshold as the shortest text that the command line and the window read back as this same
// double (they read into extended precision and then round to double, which now and then lands
// the shortest correctly rounded text on a neighbour).
std::string ThresholdText(double value);

// Lists as the command line takes them and the tables' '#' lines show them: "3,4.5",
// "45x45,135x135".
std::string ThresholdsText(const std::vector<double>& thresholds);
std::string SizesText(const std::vector<LatticeSize>& sizes);
