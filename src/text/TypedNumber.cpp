/*
 * Reads a number in two stages: Normalise checks the whole text and rewrites it without a decimal
 * point, then ReadTypedNumber converts that string in extended precision and narrows it to double.
 * A malformed text never reaches the conversion, so overflow is reported only for well-formed
 * numbers.
 */
#include "text/TypedNumber.h"

#include <cmath>
#include <string>

#include "model/Extended.h"

namespace {

bool IsAsciiDigit(char16_t ch)
{
    return ch >= u'0' && ch <= u'9';
}

// Reads the text into a plain "digitsE<exponent>" string with no decimal point, so that the
// C library's reading does not depend on its own locale.
bool Normalise(std::u16string_view text, std::u16string_view separator, std::string& out)
{
    std::size_t i = 0;
    std::size_t end = text.size();
    while (i < end && text[i] == u' ')
        ++i;
    while (end > i && text[end - 1] == u' ')
        --end;

    if (i < end && (text[i] == u'+' || text[i] == u'-')) {
        if (text[i] == u'-')
            out += '-';
        ++i;
    }

    bool anyDigit = false;
    long long fractionDigits = 0;
    while (i < end && IsAsciiDigit(text[i])) {
        out += static_cast<char>(text[i]);
        anyDigit = true;
        ++i;
    }
    if (!separator.empty() && text.substr(i, end - i).starts_with(separator)) {
        i += separator.size();
        while (i < end && IsAsciiDigit(text[i])) {
            out += static_cast<char>(text[i]);
            anyDigit = true;
            ++fractionDigits;
            ++i;
        }
    }
    // Rejects an empty text, a lone sign or a lone separator; out may already hold the sign, and
    // the caller does not use it then.
    if (!anyDigit)
        return false;

    long long exponent = 0;
    if (i < end && (text[i] == u'e' || text[i] == u'E')) {
        ++i;
        bool negative = false;
        if (i < end && (text[i] == u'+' || text[i] == u'-')) {
            negative = text[i] == u'-';
            ++i;
        }
        if (i >= end || !IsAsciiDigit(text[i]))
            return false;
        // Far beyond any extended real's range; capping keeps the sum below from overflowing.
        constexpr long long cap = 1'000'000'000;
        while (i < end && IsAsciiDigit(text[i])) {
            // Tested before multiplying, so the exponent stays below 10'000'000'000 while the
            // remaining digits are still consumed.
            if (exponent < cap)
                exponent = exponent * 10 + (text[i] - u'0');
            ++i;
        }
        if (negative)
            exponent = -exponent;
    }
    if (i != end)
        return false;

    out += 'E';
    // Fraction digits were appended like whole ones, so each lowers the exponent by one: with ','
    // as separator, "-1,50e2" gives the digits -150 and the exponent 2 - 2, hence "-150E0".
    out += std::to_string(exponent - fractionDigits);
    return true;
}

}  // namespace

TypedNumber ReadTypedNumber(std::u16string_view text, std::u16string_view decimalSeparator)
{
    std::string normalised;
    if (!Normalise(text, decimalSeparator, normalised))
        return {0.0, TypedNumberProblem::NotANumber};
    const double value = static_cast<double>(ExtendedFromText(normalised.c_str()));
    // Tested on the narrowed value, so 1e400 counts as overflow even where the extended format can
    // hold it.
    if (std::isinf(value))
        return {value, TypedNumberProblem::Overflow};
    return {value, TypedNumberProblem::None};
}
