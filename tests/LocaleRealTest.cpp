#include <gtest/gtest.h>

#include <cmath>
#include <optional>

#include "text/InputErrors.h"
#include "text/LocaleReal.h"

namespace {

const QString Invalid = QStringLiteral("invalid");
const QString Overflow = QStringLiteral("overflow");

struct Case {
    QString text;
    // The value where the separator is a comma and where it is a point; a null value means
    // the text is refused with the conversion error, an infinite one with the overflow error.
    std::optional<double> comma;
    std::optional<double> point;
};

constexpr double Inf = HUGE_VAL;

void Expect(const QString& text, QStringView separator, std::optional<double> expected)
{
    const QString where = QStringLiteral("'%1' with '%2'").arg(text, separator);
    if (!expected) {
        try {
            ParseLocaleReal(text, separator);
            ADD_FAILURE() << where.toStdString() << " was accepted";
        } catch (const NotANumberError& error) {
            EXPECT_EQ(error.Message, QStringLiteral("'%1' ist kein gültiger Gleitkommawert").arg(text));
            EXPECT_EQ(error.Key, text);
        }
    } else if (std::isinf(*expected)) {
        try {
            ParseLocaleReal(text, separator);
            ADD_FAILURE() << where.toStdString() << " did not overflow";
        } catch (const NumberOverflowError& error) {
            EXPECT_EQ(error.Message, QStringLiteral("Gleitkommaüberlauf"));
        }
    } else {
        double value = -12345.0;
        EXPECT_NO_THROW(value = ParseLocaleReal(text, separator)) << where.toStdString();
        EXPECT_EQ(value, *expected) << where.toStdString();
        EXPECT_EQ(std::signbit(value), std::signbit(*expected)) << where.toStdString();
    }
}

TEST(LocaleRealTest, TextsInBothSeparatorLocales)
{
    const std::optional<double> no;
    const std::vector<Case> cases = {
        {"4,5", 4.5, no},
        {"4.5", no, 4.5},
        {" 4,5 ", 4.5, no},
        {"   12   ", 12.0, 12.0},
        {"+4,5", 4.5, no},
        {"-4,5", -4.5, no},
        {"-0", -0.0, -0.0},
        {",5", 0.5, no},
        {"5,", 5.0, no},
        {".5", no, 0.5},
        {"4,5e1", 45.0, no},
        {"4,5E-1", 0.45, no},
        {"1e+2", 100.0, 100.0},
        {"0,1", 0.1, no},
        {"1e-400", 0.0, 0.0},
        {"1e400", Inf, Inf},
        {"-1e400", Inf, Inf},
        {"1e99999999999999999999", Inf, Inf},
        {"1e-99999999999999999999", 0.0, 0.0},
        {"1,7976931348623157e308", 1.7976931348623157e308, no},
        {"", no, no},
        {" ", no, no},
        {",", no, no},
        {"-", no, no},
        {"+-1", no, no},
        {"4,5e", no, no},
        {"4,5e+", no, no},
        {"e5", no, no},
        {"4 5", no, no},
        {"4,,5", no, no},
        {"1.000,5", no, no},
        {"1,000.5", no, no},
        {"inf", no, no},
        {"nan", no, no},
        {"0x10", no, no},
        {"\t4", no, no},
        {"4\n", no, no},
        {QString::fromUtf8("\u22124,5"), no, no},      // a Unicode minus sign
        {QString::fromUtf8("\u0664"), no, no},         // an Arabic-Indic digit four
        {QString::fromUtf8("\uFF14"), no, no},         // a full-width digit four
    };
    for (const Case& c : cases) {
        Expect(c.text, u",", c.comma);
        Expect(c.text, u".", c.point);
    }
}

TEST(LocaleRealTest, IsComputedInExtendedPrecisionThenRounded)
{
    // 0.1 read in extended and rounded to double is the double nearest to 0.1.
    EXPECT_EQ(ParseLocaleReal(u"0,1", u","), 0.1);
    EXPECT_EQ(ParseLocaleReal(u"123456789012345678901234567890", u","), 123456789012345678901234567890.0);
    // Just above halfway between 1 and the next double: read into extended it rounds to the
    // halfway point itself, which then goes to the even neighbour, 1. A direct read to double
    // would give the next double above 1.
    EXPECT_EQ(ParseLocaleReal(u"1,00000000000000011102230246251565404236316680908203125000847",
                              u","),
              1.0);
    // 1 + 3·2^-53 - 2^-70: within half an extended ulp below the halfway point between
    // 1 + 2^-52 and 1 + 2^-51. Rounded to nearest in extended it is that halfway point, which goes
    // to the even 1 + 2^-51; a direct read, or an extended read that truncates, gives 1 + 2^-52.
    EXPECT_EQ(ParseLocaleReal(
                  u"1.0000000000000003330660603545997078267504321047454141080379486083984375", u"."),
              1.0 + 0x1p-51);
    // The largest double still converts; a little more than half an ulp beyond it does not.
    EXPECT_THROW(ParseLocaleReal(u"1,797693134862316e308", u","), NumberOverflowError);
}

TEST(LocaleRealTest, LongTextIsRefusedOrReadWhole)
{
    QString digits(100000, u'1');
    EXPECT_THROW(ParseLocaleReal(QString(100000, u'x'), u","), NotANumberError);
    EXPECT_THROW(ParseLocaleReal(digits, u","), NumberOverflowError);
    EXPECT_EQ(ParseLocaleReal(QStringLiteral("0,") + digits, u","), 1.0 / 9.0);
}

}  // namespace
