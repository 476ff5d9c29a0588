#include <gtest/gtest.h>

#include <QString>
#include <bit>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "experiment/options/ParameterLists.h"
#include "experiment/study/DecimalText.h"
#include "experiment/study/NumberText.h"
#include "text/LocaleReal.h"

namespace {

// How the command line and the window read a typed threshold.
double Typed(const std::string& text)
{
    return ParseLocaleReal(QString::fromStdString(text), u".");
}

// The significant figures of a number's text.
std::size_t Figures(const std::string& text)
{
    std::string digits;
    for (const char c : text.substr(0, text.find_first_of("eE")))
        if (c >= '0' && c <= '9')
            digits += c;
    const std::size_t first = digits.find_first_not_of('0');
    if (first == std::string::npos)
        return 0;
    return digits.find_last_not_of('0') - first + 1;
}

}  // namespace

// The shortest text the threshold reader maps back, even where the shortest correctly rounded
// text reads, through extended precision, as a neighbour.
TEST(ThresholdTextTest, ReadsBackAsTheSameDouble)
{
    const struct {
        double Value;
        std::string Text;
    } cases[] = {
        {4.5, "4.5"},
        {-0.25, "-0.25"},
        {1e-300, "1e-300"},
        {123456789012.0, "123456789012"},
        {0.0, "0"},
        // Correctly rounded, 6.139387084541577 and 0.002877 would read back as neighbours.
        {6.1393870845415774, "6.1393870845415774"},
        {Typed("0.002877"), "0.002877"},
        {Typed("7.257868702803973e-208"), "7.257868702803973e-208"},
        {std::numeric_limits<double>::denorm_min(), "5e-324"},
        {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ThresholdText(c.Value), c.Text);
        EXPECT_EQ(std::bit_cast<std::uint64_t>(Typed(ThresholdText(c.Value))),
                  std::bit_cast<std::uint64_t>(c.Value))
            << c.Text;
    }
    EXPECT_EQ(Typed("6.139387084541577"), std::nextafter(6.1393870845415774, 0.0));

    // Random doubles of every size, and short decimals as people type them: each reads back,
    // never longer than the typed text nor than the correctly rounded shortest where that
    // reads back too.
    std::mt19937_64 random(7);
    for (int i = 0; i < 20000; ++i) {
        double value = std::bit_cast<double>(random());
        if (!std::isfinite(value))
            continue;
        const std::string text = ThresholdText(value);
        ASSERT_EQ(std::bit_cast<std::uint64_t>(Typed(text)), std::bit_cast<std::uint64_t>(value))
            << text;
        const std::string shortest = FormatReal(value);
        if (Typed(shortest) == value) {
            ASSERT_LE(text.size(), shortest.size()) << text;
        }
        const std::string typed = std::to_string(random() % 10000) + "e" +
                                  std::to_string(static_cast<int>(random() % 13) - 9);
        value = Typed(typed);
        ASSERT_EQ(Typed(ThresholdText(value)), value) << typed;
        ASSERT_LE(Figures(ThresholdText(value)), Figures(typed)) << typed;
    }
}

// A list as the tables' header shows it is a list the command line takes, giving the same
// thresholds.
TEST(ThresholdTextTest, ListsReadBackAsTheSameThresholds)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        std::vector<double> Values;
        std::string Text;
    } cases[] = {
        {{1, 500}, "1.0,500"},
        {{-12, 500.5, 7}, "-12.0,500.5,7"},
        {{1, 5000}, "1,5000"},
        {{1000, 500}, "1000,500"},
        {{1, 0.5}, "1,0.5"},
        {{1, 500e3}, "1,5e+05"},
        {{3, 4.5, nan, -std::numeric_limits<double>::infinity()}, "3,4.5,nan,-inf"},
        {{6.1393870845415774, Typed("0.002877")}, "6.1393870845415774,0.002877"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ThresholdsText(c.Values), c.Text);
        const ListReading<double> reading = ReadThresholds(QString::fromStdString(c.Text));
        EXPECT_EQ(reading.Problem, QString()) << c.Text;
        ASSERT_EQ(reading.Values.size(), c.Values.size()) << c.Text;
        for (std::size_t i = 0; i < c.Values.size(); ++i)
            EXPECT_TRUE(std::bit_cast<std::uint64_t>(reading.Values[i]) ==
                            std::bit_cast<std::uint64_t>(c.Values[i]) ||
                        (std::isnan(reading.Values[i]) && std::isnan(c.Values[i])))
                << c.Text;
    }
}

// Extended reals' texts, as std::to_chars writes them for the x87's long double, on every
// processor: fractions (the fast way's), whole numbers beyond 2^64 (every figure written),
// the ends of the range, subnormals, zeros, infinities and NaN.
TEST(ThresholdTextTest, ExtendedRealsHaveTheirTextsOnEveryProcessor)
{
    const Extended one(1), three(3);
    const Extended nan(std::numeric_limits<double>::quiet_NaN());
    const std::pair<Extended, const char*> cases[] = {
        {one / three, "0.33333333333333333334"},
        {-one / Extended(7) * Scaled(one, -40), "-1.2992781453898974827e-13"},
        {Extended(0.1), "0.10000000000000000555"},
        {Extended(4.5), "4.5"},
        // One figure: in scientific form without a point where that is shorter, in fixed
        // notation where the two tie.
        {one / Extended(10000), "1e-04"},
        {Extended(5) / Extended(1000), "0.005"},
        {Scaled(one, 100), "1.2676506002282294015e+30"},
        {Scaled(one, 100) / three, "4.2255020007607646718e+29"},
        {Scaled(one, 70), "1180591620717411303424"},
        {FromSoftExtended(SoftExtended::FromBits(~std::uint64_t{0}, 0x7FFE)), "1.189731495357231765e+4932"},
        {Scaled(one, -16382), "3.3621031431120935063e-4932"},
        {Scaled(one, -16445), "4e-4951"},
        {Scaled(three, -16440), "3.5e-4949"},
        {Extended(-0.0), "-0"},
        {Extended(HUGE_VAL), "inf"},
        {-Extended(HUGE_VAL), "-inf"},
        {nan, "nan"},
    };
    for (const auto& [value, text] : cases)
        EXPECT_EQ(FormatReal(value), text);
}

#if LDBL_MANT_DIG == 64 && LDBL_MAX_EXP == 16384
// (Where long double is the x87's format, against the C++ library's own texts.)

// Extended reals are written as std::to_chars writes them (the shortest text that reads back,
// the closest of those), though fractions take a faster way: checked on random values over the
// whole range of the fast way and either side of it, on quotients of whole numbers as the
// tables' means are, on powers of two (whose neighbour below is half as far), on neighbours of
// short decimals (below 1 and from 1 on), on whole numbers either side of 10^5 (below it,
// another faster way) and up to 2^28, and with signs.
TEST(ThresholdTextTest, ExtendedRealsAreWrittenAsToCharsWritesThem)
{
    std::mt19937_64 random(11);
    std::vector<long double> values = {0.5L, 0.25L, 0.1L, 0.3L, 1.0L, 0.0L, 0x1p-56L, 0x1p-57L,
                                       std::nextafter(1.0L, 0.0L), std::nextafter(0x1p-56L, 0.0L)};
    // One-figure values d · 10^-e, whose scientific form has no decimal point.
    for (int d = 1; d <= 9; ++d)
        for (int e = 1; e <= 9; ++e)
            values.push_back(static_cast<long double>(d) / std::pow(10.0L, e));
    for (int whole = 0; whole <= 200000; whole += whole < 1000 || whole > 99000 ? 1 : 7)
        for (const long double sign : {1.0L, -1.0L})
            values.push_back(sign * whole);
    for (int i = 0; i < 150000; ++i) {
        // A random 64-bit mantissa at a random power from 2^-60 to 2^29.
        const long double mantissa = std::ldexp(static_cast<long double>(random() | (1ull << 63)), -64);
        values.push_back(std::ldexp(mantissa, static_cast<int>(random() % 90) - 60));
        values.push_back(static_cast<long double>(random() >> (random() % 64)) /
                         static_cast<long double>((random() >> (random() % 64)) | 1));
        values.push_back(std::ldexp(1.0L, -static_cast<int>(random() % 60)));
        const long double decimal = static_cast<long double>(random() % 100000) /
                                    std::pow(10.0L, static_cast<int>(random() % 12));
        values.push_back(std::nextafter(decimal, 0.0L));
        values.push_back(std::nextafter(decimal, 1.0L));
        // Short decimals from 1 on (a mean of counts: 153.25), and whole numbers up to 2^28.
        const long double above = decimal * std::pow(10.0L, static_cast<int>(random() % 10));
        values.push_back(above);
        values.push_back(std::nextafter(above, 0.0L));
        values.push_back(static_cast<long double>(random() >> 36));
        values.push_back(-values.back());
    }
    std::string appended;
    for (const long double value : values) {
        char text[64];
        const std::string expected(text, std::to_chars(text, text + sizeof text, value).ptr);
        ASSERT_EQ(FormatReal(value), expected);
        appended.clear();
        AppendReal(appended, value);
        ASSERT_EQ(appended, expected);
    }
}

// The program's own shortest text, for processors where long double is not the x87's format,
// gives std::to_chars's text too: over the whole range (subnormals, the largest values, powers
// of two, neighbours of short decimals), and for zeros, infinities and NaN.
TEST(ThresholdTextTest, TheProgramsOwnShortestTextIsToCharsText)
{
    std::mt19937_64 random(17);
    std::vector<long double> values = {0.0L, -0.0L, HUGE_VALL, -HUGE_VALL, NAN, -NAN, LDBL_MAX,
                                       LDBL_MIN, LDBL_TRUE_MIN, -LDBL_TRUE_MIN, 1.0L, 4.5L, 1e4000L,
                                       std::nextafter(LDBL_MIN, 0.0L), 0x1p-16440L};
    for (int i = 0; i < 20000; ++i) {
        const long double mantissa = std::ldexp(static_cast<long double>(random() | (1ull << 63)), -64);
        values.push_back(std::ldexp(mantissa, static_cast<int>(random() % 32830) - 16445));
        values.push_back(std::ldexp(1.0L, static_cast<int>(random() % 32830) - 16445));
        const long double decimal = static_cast<long double>(random() % 100000) *
                                    std::pow(10.0L, static_cast<int>(random() % 80) - 40);
        values.push_back(std::nextafter(decimal, 0.0L));
        values.push_back(-std::nextafter(decimal, HUGE_VALL));
        values.push_back(decimal);
    }
    for (const long double value : values) {
        char text[64];
        const std::string expected(text, std::to_chars(text, text + sizeof text, value).ptr);
        ASSERT_EQ(ShortestText(AsSoftExtended(value)), expected);
    }
}
#endif
