/*
 * Turns typed text into a double in two stages: Normalise checks the whole text and rewrites it,
 * then ExtendedFromText converts the rewritten string and the result is narrowed to double. The
 * one-argument ParseLocaleReal supplies the cached separator. Both overloads signal failure by
 * throwing, with the text itself as the error's key.
 */
#include "text/LocaleReal.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <string>

#include "model/Extended.h"
#include "text/InputErrors.h"
#include "text/LocaleNumbers.h"

namespace {

bool IsAsciiDigit(QChar ch)
{
    return ch >= u'0' && ch <= u'9';
}

// Reads the text into a plain "digitsE<exponent>" string with no decimal point, so that the
// C library's reading does not depend on its own locale.
bool Normalise(QStringView text, QStringView separator, std::string& out)
{
    qsizetype i = 0;
    qsizetype end = text.size();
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
        out += static_cast<char>(text[i].unicode());
        anyDigit = true;
        ++i;
    }
    if (!separator.isEmpty() && text.sliced(i, end - i).startsWith(separator)) {
        i += separator.size();
        while (i < end && IsAsciiDigit(text[i])) {
            out += static_cast<char>(text[i].unicode());
            anyDigit = true;
            ++fractionDigits;
            ++i;
        }
    }
    // Rejects an empty text, a lone sign and a lone separator, while ",5" and "5," each have a
    // digit and pass.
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
            // Below the cap, one more digit gives at most 9,999,999,999, which fits easily;
            // further digits are consumed but no longer counted.
            if (exponent < cap)
                exponent = exponent * 10 + (text[i].unicode() - u'0');
            ++i;
        }
        if (negative)
            exponent = -exponent;
    }
    // Leftover characters, such as an inner space or a second separator, make the whole text
    // invalid.
    if (i != end)
        return false;

    out += 'E';
    // The fraction digits were appended as whole digits, so the exponent drops by their number:
    // "12,50e3" becomes "1250E1", since 3 - 2 = 1.
    out += std::to_string(exponent - fractionDigits);
    return true;
}

}  // namespace

QString NotANumberMessage(const QString& text)
{
    return QStringLiteral("'%1' ist kein gültiger Gleitkommawert").arg(text);
}

double ParseLocaleReal(QStringView text, QStringView decimalSeparator)
{
    std::string normalised;
    if (!Normalise(text, decimalSeparator, normalised))
        throw NotANumberError(NotANumberMessage(text.toString()), text.toString());

    errno = 0;
    const double value = static_cast<double>(ExtendedFromText(normalised.c_str()));
    // Tested after the narrowing, so a value that only double cannot hold is reported too.
    if (std::isinf(value))
        throw NumberOverflowError(QStringLiteral("Gleitkommaüberlauf"), text.toString());
    return value;
}

double ParseLocaleReal(const QString& text)
{
    return ParseLocaleReal(QStringView(text), QStringView(LocaleNumbers::DecimalSeparator()));
}
