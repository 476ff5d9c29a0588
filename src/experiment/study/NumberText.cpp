#include "experiment/study/NumberText.h"

#include <charconv>

namespace {

template <typename Real>
std::string Shortest(Real value)
{
    char text[64];
    const auto result = std::to_chars(text, text + sizeof text, value);
    return std::string(text, result.ptr);
}

std::string SizeText(const LatticeSize& size)
{
    return std::to_string(size.Columns) + "x" + std::to_string(size.Rows);
}

}  // namespace

std::string ThresholdsText(const std::vector<double>& thresholds)
{
    std::string text;
    for (const double threshold : thresholds) {
        if (!text.empty())
            text += ',';
        text += FormatReal(threshold);
    }
    return text;
}

std::string SizesText(const std::vector<LatticeSize>& sizes)
{
    std::string text;
    for (const LatticeSize& size : sizes) {
        if (!text.empty())
            text += ',';
        text += SizeText(size);
    }
    return text;
}

std::string FormatReal(long double value)
{
    return Shortest(value);
}

std::string FormatReal(double value)
{
    return Shortest(value);
}
