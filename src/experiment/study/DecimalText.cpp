#include "experiment/study/DecimalText.h"

#include <mpfr.h>

#include <cstring>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "model/ExtendedMpfr.h"

std::string DecimalText(bool negative, std::string figures, int exponent)
{
    while (figures.size() > 1 && figures.back() == '0') {
        figures.pop_back();
        ++exponent;
    }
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

namespace {

// Up to 21 decimal figures.
__extension__ typedef unsigned __int128 Figures;

Figures FiguresOf(const std::string& digits)
{
    Figures value = 0;
    for (const char digit : digits)
        value = value * 10 + static_cast<unsigned>(digit - '0');
    return value;
}

std::string TextOf(Figures value)
{
    std::string digits;
    do {
        digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(value % 10)));
        value /= 10;
    } while (value != 0);
    return digits;
}

bool SameBits(SoftExtended a, SoftExtended b)
{
    return a.SignificandBits() == b.SignificandBits() &&
           a.SignExponentBits() == b.SignExponentBits();
}

// A number of MPFR's, freed with it.
class ExactValue {
public:
    explicit ExactValue(SoftExtended x)
    {
        mpfr_init2(Value, 64);
        SetMpfr(Value, x);
    }
    ~ExactValue() { mpfr_clear(Value); }
    ExactValue(const ExactValue&) = delete;
    ExactValue& operator=(const ExactValue&) = delete;
    mpfr_srcptr operator*() const { return Value; }

private:
    mpfr_t Value;
};

// A whole number in fixed notation with zeros at its end (beyond the figures that tell it apart)
// as std::to_chars writes it: with all its own figures.
std::string WithWholeFigures(std::string text, mpfr_srcptr exact)
{
    if (text.back() != '0' || text.find_first_of(".e") != std::string::npos)
        return text;
    mpz_t whole;
    mpz_init(whole);
    mpfr_get_z(whole, exact, MPFR_RNDN);  // exact: a whole number
    char* figures = mpz_get_str(nullptr, 10, whole);
    text.resize(text[0] == '-' ? 1 : 0);  // the sign
    text += figures;
    void (*release)(void*, std::size_t) = nullptr;
    mp_get_memory_functions(nullptr, nullptr, &release);
    release(figures, std::strlen(figures) + 1);
    mpz_clear(whole);
    return text;
}

}  // namespace

std::string ShortestText(SoftExtended x)
{
    const bool negative = x.IsNegative();
    if (x.IsNaN())
        return negative ? "-nan" : "nan";
    if (x.IsInfinite())
        return negative ? "-inf" : "inf";
    if (x.IsZero())
        return negative ? "-0" : "0";
    const SoftExtended magnitude = x.Magnitude();
    const ExactValue exact(magnitude);
    // The nearest decimal of each length, from one figure up, and its two neighbours at that
    // length (a power of two's reading interval reaches half as far below it as above): the
    // first that reads back. 21 figures always do.
    for (int figures = 1; figures <= 21; ++figures) {
        char scientific[64];
        mpfr_snprintf(scientific, sizeof scientific, "%.*RNe", figures - 1, *exact);
        std::string mantissa(scientific, std::strchr(scientific, 'e'));
        if (mantissa.size() > 1)
            mantissa.erase(1, 1);  // the point
        const Figures nearest = FiguresOf(mantissa);
        const int exponent = std::atoi(std::strchr(scientific, 'e') + 1) - (figures - 1);
        for (const Figures digits : {nearest, nearest - 1, nearest + 1}) {
            const std::string candidate = TextOf(digits) + "e" + std::to_string(exponent);
            if (digits != 0 && SameBits(SoftExtended::FromText(candidate.c_str()), magnitude))
                return WithWholeFigures(DecimalText(negative, TextOf(digits), exponent), *exact);
        }
    }
    std::abort();  // 21 figures tell every extended real apart
}
