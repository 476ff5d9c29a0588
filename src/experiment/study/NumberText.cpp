#include "experiment/study/NumberText.h"

#include "experiment/study/DecimalText.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <type_traits>
#include <utility>

namespace {

__extension__ typedef unsigned __int128 Whole128;

// 10^n for n from 0 to 28, all below 2^94.
constexpr std::array<Whole128, 29> PowersOfTen = [] {
    std::array<Whole128, 29> powers{};
    powers[0] = 1;
    for (std::size_t n = 1; n < powers.size(); ++n)
        powers[n] = powers[n - 1] * 10;
    return powers;
}();

// x · 10^n / 2^bits for x below 2^67, 10^n below 2^94 and bits from 39 to 93: its whole part,
// and the part below it compared with a half (−1 below, 0 equal, 1 above).
struct Scaled {
    Whole128 Part;
    int AgainstHalf;
};

Scaled ScaleDown(Whole128 x, int n, int bits)
{
    const auto x0 = static_cast<std::uint64_t>(x), x1 = static_cast<std::uint64_t>(x >> 64);
    const Whole128 power = PowersOfTen[static_cast<std::size_t>(n)];
    const auto p0 = static_cast<std::uint64_t>(power), p1 = static_cast<std::uint64_t>(power >> 64);
    // The product in three 64-bit limbs (below 2^161).
    const Whole128 low = Whole128{x0} * p0;
    const Whole128 middle = Whole128{x0} * p1 + Whole128{x1} * p0 + (low >> 64);
    const auto limb0 = static_cast<std::uint64_t>(low);
    const auto limb1 = static_cast<std::uint64_t>(middle);
    const auto limb2 = static_cast<std::uint64_t>((middle >> 64) + Whole128{x1} * p1);
    // Shifted right by bits; the bit worth a half, and whether any bit below it is set.
    if (bits >= 66) {
        // (A fraction's: the shifts stay within limbs.)
        const int shift = bits - 64;  // 2 to 29
        const Whole128 upper = Whole128{limb2} << 64 | limb1;
        const bool half = ((limb1 >> (shift - 1)) & 1) != 0;
        const bool rest = limb0 != 0 || (limb1 & ((std::uint64_t{1} << (shift - 1)) - 1)) != 0;
        return {upper >> shift, half ? (rest ? 1 : 0) : -1};
    }
    // (The whole part below 2^122, the top limb below 2^33.)
    const Whole128 lower = Whole128{limb1} << 64 | limb0;
    const Whole128 part = Whole128{limb2} << (128 - bits) | lower >> bits;
    const bool half = ((lower >> (bits - 1)) & 1) != 0;
    const bool rest = (lower & ((Whole128{1} << (bits - 1)) - 1)) != 0;
    return {part, half ? (rest ? 1 : 0) : -1};
}

// std::to_chars's text for v in ±[2^-28, 2^27) but whole numbers from 1 on (of which no other
// decimal lies between the midpoints either side: they lie less than 2^-36 apart): the shortest
// decimal that reads back as v (reading rounds to nearest, ties to even), the closest to v where
// several are as short, in fixed notation or scientific, whichever is shorter (fixed where they
// tie; from 1 on always fixed). Worked out exactly in whole numbers, at a fraction of
// std::to_chars's cost for extended reals (a sweep's tables write hundreds of thousands of
// them). Appends it and returns true, or returns false for any other v.
bool AppendShortestQuickly(std::string& text, Extended v)
{
    const SoftExtended fields = AsSoftExtended(v);
    const std::uint64_t mantissa = fields.SignificandBits();
    const int biased = fields.SignExponentBits() & 0x7FFF;
    // v = mantissa · 2^(power − 64), mantissa with its top bit set: power from −27 to 27.
    const int power = biased - 16382;
    if (power < -27 || power > 27 || (mantissa >> 63) == 0)
        return false;
    // A whole number from 1 on (no bits below its units) is written without a point, and maybe
    // in scientific notation: not here.
    if (power > 0 && (mantissa << power) == 0)
        return false;
    // In units of 2^-bits: v, and the midpoints between it and its neighbours (the one below is
    // half as far where v is a power of two).
    const int bits = 66 - power;
    const Whole128 value = Whole128{mantissa} << 2;
    const Whole128 high = value + 2;
    const Whole128 low = value - (mantissa == std::uint64_t{1} << 63 ? 1 : 2);
    // The n-figure decimals strictly between the midpoints. A midpoint itself (an odd multiple of
    // 2^-65 or of a smaller power) has 65 or more figures after the point, so it is never one of
    // them, and which way reading rounds it does not matter here.
    const auto between = [&](int n) {
        return std::pair{ScaleDown(low, n, bits).Part + 1, ScaleDown(high, n, bits).Part};
    };
    // From the first n where they lie at least 3 · 10^n / 2^bits > 1 apart (so some decimal lies
    // between) down, while one of fewer figures does (if one of n figures does, so does one of
    // more).
    int n = 1;
    while (3 * PowersOfTen[static_cast<std::size_t>(n)] < (Whole128{1} << bits))
        ++n;
    while (n > 1) {
        const auto [least, most] = between(n - 1);
        if (least > most)
            break;
        --n;
    }
    // The closest of them to v (halfway between two, the even one): v · 10^n rounded, kept
    // between them (where v is a power of two it is not halfway between its midpoints).
    const auto [least, most] = between(n);
    const Scaled scaled = ScaleDown(value, n, bits);
    Whole128 closest = scaled.Part;
    if (scaled.AgainstHalf > 0 || (scaled.AgainstHalf == 0 && closest % 2 == 1))
        ++closest;
    closest = std::clamp(closest, least, most);
    // Its figures (none of them a trailing 0: the decimal would have been found one figure
    // sooner), at most 28 of them.
    char figures[32];
    int count = 0;
    constexpr std::uint64_t nineteen = 10000000000000000000ull;
    auto lower = static_cast<std::uint64_t>(closest % nineteen);
    auto upper = static_cast<std::uint64_t>(closest / nineteen);
    for (; lower != 0 || (upper != 0 && count < 19); lower /= 10)
        figures[sizeof figures - 1 - count++] = static_cast<char>('0' + lower % 10);
    for (; upper != 0; upper /= 10)
        figures[sizeof figures - 1 - count++] = static_cast<char>('0' + upper % 10);
    const char* first = figures + sizeof figures - count;
    if (fields.IsNegative())
        text += '-';
    if (power > 0) {
        // count − n ≥ 1 figures before the point: fixed notation, a figure and "e+0N" shorter
        // than no scientific form.
        text.append(first, static_cast<std::size_t>(count - n));
        text += '.';
        text.append(first + count - n, static_cast<std::size_t>(n));
        return true;
    }
    // The first figure's power of ten is count − n − 1, from −1 to −9: "e-0N".
    const int scientific = count + (count > 1 ? 1 : 0) + 4;
    if (2 + n <= scientific) {
        text += "0.";
        text.append(static_cast<std::size_t>(n - count), '0');
        text.append(first, static_cast<std::size_t>(count));
    } else {
        const int leading = n + 1 - count;
        text += first[0];
        if (count > 1) {
            text += '.';
            text.append(first + 1, static_cast<std::size_t>(count - 1));
        }
        text += "e-";
        text += static_cast<char>('0' + leading / 10);
        text += static_cast<char>('0' + leading % 10);
    }
    return true;
}

// A whole number below 10^5 in magnitude (the tables' zeros, ones and counts), as std::to_chars
// writes it: its figures, which no scientific form undercuts ("1e+05" is as long as 5 figures).
// Appends it and returns true, or returns false for any other value.
bool AppendSmallWhole(std::string& text, Extended v)
{
    const Extended magnitude = AbsoluteValue(v);
    if (!(magnitude < Extended(100000)))
        return false;
    const auto whole = static_cast<std::uint64_t>(magnitude);
    if (Extended(whole) != magnitude)
        return false;
    if (AsSoftExtended(v).IsNegative())
        text += '-';
    char figures[8];
    text.append(figures, std::to_chars(figures, figures + sizeof figures, whole).ptr);
    return true;
}

std::string Shortest(double value)
{
    char text[64];
    const auto result = std::to_chars(text, text + sizeof text, value);
    return std::string(text, result.ptr);
}

// The shortest text of an extended real other than those AppendShortestQuickly and
// AppendSmallWhole write: the C++ library's where long double is the x87's format, else the
// program's own.
std::string ShortestOfAny(Extended value)
{
#if LDBL_MANT_DIG == 64 && LDBL_MAX_EXP == 16384
    char text[64];
    const auto result = std::to_chars(text, text + sizeof text, value);
    return std::string(text, result.ptr);
#else
    return ShortestText(value);
#endif
}

// How a typed threshold is read: into extended precision, then rounded to double. The text is
// given as whole digits and a power of ten, which no locale reads differently.
double ReadAsThreshold(bool negative, std::uint64_t digits, int exponent)
{
    std::string text(negative ? "-" : "");
    text.append(std::to_string(digits)).append("e").append(std::to_string(exponent));
    return static_cast<double>(ExtendedFromText(text.c_str()));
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
                return DecimalText(negative, std::to_string(digits), exponent);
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

std::string FormatReal(Extended value)
{
    std::string text;
    AppendReal(text, value);
    return text;
}

void AppendReal(std::string& text, Extended value)
{
    if (!AppendShortestQuickly(text, value) && !AppendSmallWhole(text, value))
        text += ShortestOfAny(value);
}

std::string FormatReal(double value)
{
    return Shortest(value);
}
