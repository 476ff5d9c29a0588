#include "experiment/stats/ExactArithmetic.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace {

// A positive x as mantissa · 2^exponent, the mantissa a whole 64-bit number.
mpz_class Mantissa(Extended x, int& exponent)
{
    const Extended fraction = Fraction(x, exponent);
    exponent -= 64;
    return mpz_class(static_cast<unsigned long>(static_cast<std::uint64_t>(Scaled(fraction, 64))));
}

}  // namespace

// units · 2^shift as a whole number, rounded half up where the shift cuts bits off.
mpz_class Shifted(mpz_class units, int shift)
{
    if (shift >= 0) {
        units <<= shift;
    } else {
        units += mpz_class(1) << (-shift - 1);
        units >>= -shift;
    }
    return units;
}

// x as a whole number of 2^-fractionBits.
mpz_class OnGrid(Extended x, int fractionBits)
{
    int exponent = 0;
    const mpz_class mantissa = Mantissa(x, exponent);
    return Shifted(mantissa, exponent + fractionBits);
}

// x² as a whole number of 2^-2·fractionBits: the mantissa squared exactly, then placed.
mpz_class SquareOnGrid(Extended x, int fractionBits)
{
    int exponent = 0;
    const mpz_class mantissa = Mantissa(x, exponent);
    return Shifted(mantissa * mantissa, 2 * (exponent + fractionBits));
}

BinomialShare ShareOf(std::uint64_t k, std::uint64_t n, Wide& wide)
{
    // None or all (most steps of most studies): no spread to work out.
    if (k == 0 || k == n)
        return {Extended(k) / Extended(n), Extended(0)};
    const mpz_class cubed = Whole(n) * Whole(n) * Whole(n);
    return {Extended(k) / Extended(n),
            wide.Quotient(Whole(k) * Whole(n - k), cubed, 0).Root().Nearest()};
}

std::uint64_t NearestRank(std::uint64_t runs, std::uint64_t percent)
{
    const mpz_class rank = (Whole(runs) * Whole(percent) + 99) / 100;
    return std::max<std::uint64_t>(rank.get_ui(), 1);
}

// √(Spread / divisor) rounded to the nearest extended real, for a quotient below 2^128 (white
// cells, passage steps): a first guess in extended arithmetic, within a few units of its
// last place, moved a unit at a time until the exact squares of the midpoints either side
// bracket the quotient, compared in whole numbers.
Extended Wide::RootOfQuotient(std::uint64_t divisor)
{
    if (Spread == 0)
        return 0;
    // The spread's top 64 bits, placed: within 2^-63 of it.
    const auto length = static_cast<long>(mpz_sizeinbase(Spread.get_mpz_t(), 2));
    const long dropped = std::max(0L, length - 64);
    mpz_tdiv_q_2exp(Top.get_mpz_t(), Spread.get_mpz_t(), static_cast<unsigned long>(dropped));
    const Extended spread = ::Scaled(Extended(Top.get_ui()), static_cast<int>(dropped));
    Extended root = SquareRoot(spread / Extended(divisor));
    for (;;) {
        // root = R · 2^(e − 64); its midpoints in units of 2^(e − 66): 4R ± 2 (4R − 1 below
        // a power of two).
        int e = 0;
        const auto mantissa =
            static_cast<unsigned long>(static_cast<std::uint64_t>(::Scaled(Fraction(root, e), 64)));
        mpz_mul_2exp(Scaled.get_mpz_t(), Spread.get_mpz_t(), static_cast<unsigned long>(2 * (66 - e)));
        // The sign of m² · D − N · 2^(2 · (66 − e)) for the midpoint m = 4R − down + up.
        const auto against = [&](unsigned long down, unsigned long up) {
            Midpoint = mantissa;
            Midpoint <<= 2;
            Midpoint += up;
            Midpoint -= down;
            Midpoint *= Midpoint;
            Midpoint *= static_cast<unsigned long>(divisor);
            return cmp(Midpoint, Scaled);
        };
        // Never equal: a midpoint has 65 significant bits, its square an odd numerator of
        // 129 or more, which N / D with N below 2^128 cannot have.
        if (against(mantissa == 1ul << 63 ? 1 : 2, 0) > 0) {
            root = NextDown(root);
            continue;
        }
        if (against(0, 2) < 0) {
            root = NextUp(root);
            continue;
        }
        return root;
    }
}

mpq_class BinaryValue(double x)
{
    mpq_class value;
    mpq_set_d(value.get_mpq_t(), x);
    return value;
}

mpq_class DecimalValue(const std::string& text)
{
    const std::size_t e = text.find_first_of("eE");
    const std::string mantissa = text.substr(0, e);
    std::string digits;
    long exponent = 0;
    bool point = false;
    for (std::size_t i = 0; i < mantissa.size(); ++i) {
        const char c = mantissa[i];
        if (c >= '0' && c <= '9') {
            digits += c;
            exponent -= point ? 1 : 0;
        } else if (c == '.' && !point) {
            point = true;
        } else if (!(i == 0 && (c == '-' || c == '+'))) {
            throw std::invalid_argument("not a decimal: " + text);
        }
    }
    if (digits.empty())
        throw std::invalid_argument("not a decimal: " + text);
    if (e != std::string::npos)
        exponent += std::stol(text.substr(e + 1));
    mpq_class value{mpz_class(digits, 10)};
    mpz_class power;
    mpz_ui_pow_ui(power.get_mpz_t(), 10, static_cast<unsigned long>(std::labs(exponent)));
    if (exponent < 0)
        value /= power;
    else
        value *= power;
    if (mantissa.starts_with('-'))
        value = -value;
    return value;
}
