#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "model/SoftExtended.h"
#include "model/ExtendedMpfr.h"
#include "model/RandomSource.h"

// The program's own extended real against the x87 unit, where there is one: every operation on
// millions of operands built to meet the edges gives the x87's bits.
#if LDBL_MANT_DIG == 64

namespace {

SoftExtended Own(long double x)
{
    std::uint64_t significand = 0;
    std::uint16_t signExponent = 0;
    std::memcpy(&significand, &x, 8);
    std::memcpy(&signExponent, reinterpret_cast<const char*>(&x) + 8, 2);
    return SoftExtended::FromBits(significand, signExponent);
}

long double X87(SoftExtended x)
{
    long double value = 0.0L;
    const std::uint64_t significand = x.SignificandBits();
    const std::uint16_t signExponent = x.SignExponentBits();
    std::memcpy(&value, &significand, 8);
    std::memcpy(reinterpret_cast<char*>(&value) + 8, &signExponent, 2);
    return value;
}

// Both NaN (whose payloads the x87 keeps and this type does not), or the same bits.
bool Same(SoftExtended own, long double x87)
{
    if (std::isnan(x87))
        return own.IsNaN();
    const SoftExtended expected = Own(x87);
    return own.SignificandBits() == expected.SignificandBits() &&
           own.SignExponentBits() == expected.SignExponentBits();
}

// Operands near the edges: exponents close together and far apart, at the ends of the range,
// subnormals, zeros, infinities and NaN, significands with runs of ones and zeros; and a
// lattice's states (multiples of 2^-64 up to 2^31).
class Operands {
public:
    explicit Operands(std::uint64_t seed) : Engine{seed} {}

    long double Next(long double near)
    {
        const std::uint64_t kind = Engine.Next() % 16;
        const std::uint64_t bits = Significand();
        const bool negative = (Engine.Next() & 1) != 0;
        int exponent = 0;
        switch (kind) {
        case 0: return negative ? -0.0L : 0.0L;
        case 1: return negative ? -HUGE_VALL : (Engine.Next() % 4 == 0 ? NAN : HUGE_VALL);
        case 2: exponent = 0; break;                                        // subnormal
        case 3: exponent = 1 + static_cast<int>(Engine.Next() % 70); break;  // smallest normals
        case 4: exponent = 32766 - static_cast<int>(Engine.Next() % 70); break;
        case 5: {
            // A lattice's state.
            const auto units = static_cast<std::int64_t>(Engine.Next() >> (1 + Engine.Next() % 63));
            return (negative ? -1 : 1) * std::ldexp(static_cast<long double>(units), -64);
        }
        default: {
            // Within 70 binades of `near`.
            int nearExponent = 0;
            std::frexp(near, &nearExponent);
            exponent = std::clamp(nearExponent - 1 + 16383 + static_cast<int>(Engine.Next() % 141) - 70,
                                  1, 32766);
        }
        }
        return X87(SoftExtended::FromBits(exponent == 0 ? bits >> 1 : bits | (std::uint64_t{1} << 63),
                                           static_cast<std::uint16_t>((negative ? 0x8000 : 0) | exponent)));
    }

private:
    std::uint64_t Significand()
    {
        switch (Engine.Next() % 4) {
        case 0: return ~std::uint64_t{0} << (Engine.Next() % 64);  // ones, then zeros
        case 1: return (std::uint64_t{1} << 63) | (Engine.Next() % 4);  // a power of two, or near
        default: return Engine.Next();
        }
    }
    SplitMix64 Engine;
};

}  // namespace

TEST(SoftExtendedTest, EveryOperationGivesTheX87sBits)
{
    Operands make(11);
    std::string report;
    int wrong = 0;
    const auto check = [&](const char* what, long double a, long double b, SoftExtended own,
                           long double x87) {
        if (!Same(own, x87) && ++wrong <= 5)
            report += std::string(what) + " of " + std::to_string(static_cast<double>(a)) + " (" +
                      std::to_string(Own(a).SignificandBits()) + "), " +
                      std::to_string(static_cast<double>(b)) + "\n";
    };
    for (int i = 0; i < 2'000'000; ++i) {
        const long double a = make.Next(1.0L);
        const long double b = make.Next(a);
        check("sum", a, b, Own(a) + Own(b), a + b);
        check("difference", a, b, Own(a) - Own(b), a - b);
        check("product", a, b, Own(a) * Own(b), a * b);
        check("quotient", a, b, Own(a) / Own(b), a / b);
        check("fifth", a, 5.0L, Own(a) / SoftExtended(5.0), a / 5.0L);
        check("nearest whole number", a, 0.0L, Own(a).Nearest(), std::nearbyint(a));
        check("square root", a, 0.0L, Own(a).SquareRoot(), std::sqrt(a));
        check("next up", a, 0.0L, Own(a).Next(true), std::nextafter(a, HUGE_VALL));
        check("next down", a, 0.0L, Own(a).Next(false), std::nextafter(a, -HUGE_VALL));
        int ownExponent = 0, exponent = 0;
        check("fraction", a, 0.0L, Own(a).Fraction(ownExponent), std::frexp(a, &exponent));
        if (std::isfinite(a) && ownExponent != exponent)
            ++wrong;
        if (a > -0x1p63L && a < 0x1p63L &&
            static_cast<std::int64_t>(Own(a)) != static_cast<std::int64_t>(a))
            ++wrong;
        if (a >= 0.0L && a < 0x1p64L &&
            static_cast<std::uint64_t>(Own(a)) != static_cast<std::uint64_t>(a))
            ++wrong;
        if ((Own(a) == Own(b)) != (a == b) || (Own(a) < Own(b)) != (a < b) ||
            (Own(a) > Own(b)) != (a > b))
            ++wrong;
        const double rounded = static_cast<double>(a);
        const double own = static_cast<double>(Own(a));
        if (std::memcmp(&rounded, &own, sizeof own) != 0 && !(std::isnan(rounded) && std::isnan(own)))
            ++wrong;
    }
    EXPECT_EQ(wrong, 0) << report;
}

// Decimals of every length (to past the 21 figures that tell extended reals apart) around
// values at the edges, and texts beyond the range: read as strtold reads them.
TEST(SoftExtendedTest, DecimalsReadAsStrtoldReadsThem)
{
    Operands make(23);
    SplitMix64 engine{29};
    std::vector<std::string> texts = {"1e5000", "-1e-5000", "3.6451995318824746025e-4951",
                                      "1.8225997659412373012e-4951", "inf", "-nan", "0", "-0.0",
                                      "1.18973149535723176502e+4932", "  7.5", "2.5e-1"};
    for (int i = 0; i < 200'000; ++i) {
        const long double x = make.Next(1.0L);
        char text[80];
        std::snprintf(text, sizeof text, "%.*Le", static_cast<int>(engine.Next() % 24), x);
        texts.emplace_back(text);
    }
    int wrong = 0;
    std::string report;
    for (const std::string& text : texts)
        if (!Same(SoftExtended::FromText(text.c_str()), std::strtold(text.c_str(), nullptr)) &&
            ++wrong <= 5)
            report += text + "\n";
    EXPECT_EQ(wrong, 0) << report;
}

// Numbers of many more bits than 64, near the edges, rounded into the format as MPFR rounds
// them into long double.
TEST(SoftExtendedTest, WideNumbersRoundAsIntoLongDouble)
{
    Operands make(31);
    SplitMix64 engine{37};
    mpfr_t wide;
    mpfr_init2(wide, 200);
    int wrong = 0;
    for (int i = 0; i < 200'000; ++i) {
        const long double x = make.Next(1.0L);
        mpfr_set_ld(wide, x, MPFR_RNDN);
        // Bits below the 64th: a half of its last place exactly, or a little off it.
        const long double step = std::nextafter(x, HUGE_VALL) - x;
        if (std::isfinite(x) && std::isfinite(step) && step != 0.0L) {
            mpfr_t part;
            mpfr_init2(part, 200);
            mpfr_set_ld(part, step, MPFR_RNDN);
            mpfr_div_2ui(part, part, 1, MPFR_RNDN);
            const auto nudge = static_cast<long>(engine.Next() % 3) - 1;
            mpfr_add(wide, wide, part, MPFR_RNDN);
            if (nudge != 0) {
                mpfr_set_ld(part, step, MPFR_RNDN);
                mpfr_div_2ui(part, part, 100, MPFR_RNDN);
                if (nudge < 0)
                    mpfr_neg(part, part, MPFR_RNDN);
                mpfr_add(wide, wide, part, MPFR_RNDN);
            }
            mpfr_clear(part);
        }
        if (!Same(SoftExtendedOf(wide), mpfr_get_ld(wide, MPFR_RNDN)))
            ++wrong;
    }
    mpfr_clear(wide);
    EXPECT_EQ(wrong, 0);
}

TEST(SoftExtendedTest, DoublesComeInExactly)
{
    SplitMix64 engine{5};
    const double edges[] = {0.0, -0.0, 1.0, DBL_MIN, DBL_TRUE_MIN, -DBL_TRUE_MIN, DBL_MAX,
                            std::numeric_limits<double>::infinity(), 0x1.fffffffffffffp-1023};
    std::vector<double> values(std::begin(edges), std::end(edges));
    for (int i = 0; i < 100'000; ++i) {
        const std::uint64_t bits = engine.Next();
        double value = 0.0;
        std::memcpy(&value, &bits, sizeof value);
        if (!std::isnan(value))
            values.push_back(value);
    }
    for (const double value : values)
        ASSERT_TRUE(Same(SoftExtended(value), static_cast<long double>(value))) << value;
    EXPECT_TRUE(SoftExtended(std::numeric_limits<double>::quiet_NaN()).IsNaN());
}

#endif

// On every processor, x87 or not (64-bit Arm, WebAssembly): the inline sums and quotients, made
// by the compiler at hand, give MPFR's exactly rounded results of the same operands, on pairs
// built to meet their edges: exponents 0 to 70 apart, significands of runs of ones and zeros,
// powers of two and their neighbours, either sign, results that cancel, divisors of 32 bits and
// fewer (5 among them), and the ends of the range.
TEST(SoftExtendedTest, InlineSumsAndQuotientsAreMpfrs)
{
    SplitMix64 engine{41};
    const auto significand = [&] {
        switch (engine.Next() % 5) {
        case 0: return ~std::uint64_t{0} << (engine.Next() % 64);
        case 1: return (std::uint64_t{1} << 63) | (engine.Next() % 4);
        case 2: return ~std::uint64_t{0} - engine.Next() % 4;
        case 3: return (engine.Next() | (std::uint64_t{1} << 63)) & ~std::uint64_t{0xFFFFFFFF};
        default: return engine.Next() | (std::uint64_t{1} << 63);
        }
    };
    const auto near = [&](int exponent) {
        const int e = std::clamp(exponent + static_cast<int>(engine.Next() % 141) - 70, 1, 32766);
        return SoftExtended::FromBits(
            significand(), static_cast<std::uint16_t>((engine.Next() & 1 ? 0x8000 : 0) | e));
    };
    const auto same = [](SoftExtended x, SoftExtended y) {
        return (x.IsNaN() && y.IsNaN()) || (x.SignificandBits() == y.SignificandBits() &&
                                            x.SignExponentBits() == y.SignExponentBits());
    };
    int wrong = 0;
    std::string report;
    const auto check = [&](const char* what, SoftExtended a, SoftExtended b, SoftExtended own,
                           SoftExtended exact) {
        if (!same(own, exact) && ++wrong <= 5)
            report += std::string(what) + " of " + std::to_string(a.SignificandBits()) + "·" +
                      std::to_string(a.SignExponentBits()) + ", " +
                      std::to_string(b.SignificandBits()) + "·" +
                      std::to_string(b.SignExponentBits()) + "\n";
    };
    const int homes[] = {16383, 16383, 16383, 1, 40, 32766, 32700};
    for (int i = 0; i < 400'000; ++i) {
        const SoftExtended a = near(homes[engine.Next() % std::size(homes)]);
        const SoftExtended b = engine.Next() % 8 == 0 ? -a : near(a.SignExponentBits() & 0x7FFF);
        check("sum", a, b, a + b, ByMpfr(mpfr_add, a, b));
        check("difference", a, b, a - b, ByMpfr(mpfr_sub, a, b));
        check("quotient", a, b, a / b, ByMpfr(mpfr_div, a, b));
        check("fifth", a, 5.0, a / SoftExtended(5.0), ByMpfr(mpfr_div, a, SoftExtended(5.0)));
        mpfr_t x, y;
        mpfr_inits2(64, x, y, static_cast<mpfr_ptr>(nullptr));
        SetMpfr(x, a);
        SetMpfr(y, b);
        if ((a < b) != (mpfr_less_p(x, y) != 0) && ++wrong <= 5)
            report += "comparison\n";
        mpfr_clears(x, y, static_cast<mpfr_ptr>(nullptr));
    }
    EXPECT_EQ(wrong, 0) << report;
}
