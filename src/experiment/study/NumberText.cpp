#include "experiment/study/NumberText.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

template <typename Real>
std::string Shortest(Real value)
{
    char text[64];
    const auto result = std::to_chars(text, text + sizeof text, value);
    return std::string(text, result.ptr);
}

// How a typed threshold is read: into extended precision, then rounded to double. The text is
// given as whole digits and a power of ten, which no locale reads differently.
double ReadAsThreshold(bool negative, std::uint64_t digits, int exponent)
{
    std::string text(negative ? "-" : "");
    text.append(std::to_string(digits)).append("e").append(std::to_string(exponent));
    return static_cast<double>(std::strtold(text.c_str(), nullptr));
}

// digits · 10^exponent as std::to_chars writes a number: fixed or scientific, whichever is
// shorter (fixed where they tie).
std::string Written(bool negative, std::uint64_t digits, int exponent)
{
    while (digits != 0 && digits % 10 == 0) {
        digits /= 10;
        ++exponent;
    }
    const std::string figures = std::to_string(digits);
    const int count = static_cast<int>(figures.size());
    const int leading = exponent + count - 1;  // the power of ten of the first figure
    std::string scientific(1, figures[0]);
    if (count > 1)
        scientific.append(".").append(figures, 1);
    scientific.append(leading < 0 ? "e-" : "e+");
    if (std::abs(leading) < 10)
        scientific.append("0");
    scientific.append(std::to_string(std::abs(leading)));
    std::string fixed;
    if (exponent >= 0) {
        fixed.append(figures).append(static_cast<std::size_t>(exponent), '0');
    } else if (leading >= 0) {
        const auto whole = static_cast<std::size_t>(leading + 1);
        fixed.append(figures, 0, whole).append(".").append(figures, whole);
    } else {
        fixed.append("0.").append(static_cast<std::size_t>(-leading - 1), '0').append(figures);
    }
    std::string text(negative ? "-" : "");
    text.append(fixed.size() <= scientific.size() ? fixed : scientific);
    return text;
}

std::string SizeText(const LatticeSize& size)
{
    return std::to_string(size.Columns) + "x" + std::to_string(size.Rows);
}

}  // namespace

std::string ThresholdText(double value)
{
    const std::string shortest = FormatReal(value);
    if (!std::isfinite(value) || value == 0)
        return shortest;
    const bool negative = std::signbit(value);
    // The nearest decimal of each length, from the shortest up, and its two neighbours at that
    // length: rounding twice can carry the nearest onto another double, but never all three,
    // and 17 figures always read back.
    for (int figures = 1; figures <= 17; ++figures) {
        char text[64];
        const auto written = std::to_chars(text, text + sizeof text, std::abs(value),
                                           std::chars_format::scientific, figures - 1);
        const std::string scientific(text, written.ptr);
        const std::size_t e = scientific.find('e');
        std::string mantissa = scientific.substr(0, e);
        if (mantissa.size() > 1)
            mantissa.erase(1, 1);  // the point
        const std::uint64_t nearest = std::stoull(mantissa);
        const int exponent = std::stoi(scientific.substr(e + 1)) - (figures - 1);
        for (const std::uint64_t digits : {nearest, nearest - 1, nearest + 1})
            if (digits != 0 && ReadAsThreshold(negative, digits, exponent) == value)
                return Written(negative, digits, exponent);
    }
    return shortest;
}

std::string ThresholdsText(const std::vector<double>& thresholds)
{
    // "1,500" would read as one number with a thousands separator: written "1.0,500".
    const auto wholeOfThreeFigures = [](const std::string& text) {
        const std::size_t start = text[0] == '-' ? 1 : 0;
        return text.size() - start <= 3 &&
               text.find_first_not_of("0123456789", start) == std::string::npos;
    };
    const auto threeFiguresFirst = [](const std::string& text) {
        return text.size() >= 3 && text.find_first_not_of("0123456789") >= 3 &&
               (text.size() == 3 ||
                (text[3] == '.' && text.find_first_not_of("0123456789", 4) == std::string::npos));
    };
    std::string text;
    std::string previous;
    for (const double threshold : thresholds) {
        const std::string item = ThresholdText(threshold);
        if (!previous.empty()) {
            if (wholeOfThreeFigures(previous) && threeFiguresFirst(item))
                text += ".0";
            text += ',';
        }
        text += item;
        previous = item;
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

void AppendReal(std::string& text, long double value)
{
    char digits[64];
    const auto result = std::to_chars(digits, digits + sizeof digits, value);
    text.append(digits, result.ptr);
}

std::string FormatReal(double value)
{
    return Shortest(value);
}
