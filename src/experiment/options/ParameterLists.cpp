/*
 * Turns the comma-separated text of an option into a list of values, or into one line saying what
 * is wrong with it. The readers stop at the first problem they find, and an empty Problem is the
 * sign of success, since Values may still hold what was read before a failure. Single numbers go
 * through OneThreshold. Ranges go through ExpandRange, which takes exact decimals from
 * ReadDecimal, steps through them as big integers and hands each result back to OneThreshold as
 * text, so typed and stepped values are rounded alike.
 */
#include "experiment/options/ParameterLists.h"

#include <QRegularExpression>
#include <QStringList>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <gmpxx.h>
#include <limits>
#include <string>

#include "text/InputErrors.h"
#include "text/LocaleReal.h"

namespace {

// Where an item stands, for messages about lists of more than one item.
QString Where(const QStringList& items, qsizetype index, const QString& text)
{
    // A lone item is the whole text, which the message quotes already, so its position would add
    // nothing.
    if (items.size() == 1)
        return QString();
    return QStringLiteral(" (item %1 of '%2')").arg(index + 1).arg(text);
}

// One threshold, as the window reads a typed number; or NaN and infinities by name.
std::optional<double> OneThreshold(const QString& text, QString& problem)
{
    // The names are matched before the number reader is called, in either case. A sign before nan
    // is accepted and dropped, while the sign of an infinity is kept.
    static const QRegularExpression notANumber(QStringLiteral("^[+-]?nan$"),
                                               QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression infinite(QStringLiteral("^([+-]?)inf(inity)?$"),
                                             QRegularExpression::CaseInsensitiveOption);
    if (notANumber.match(text).hasMatch())
        return std::numeric_limits<double>::quiet_NaN();
    const QRegularExpressionMatch infinity = infinite.match(text);
    if (infinity.hasMatch())
        return infinity.captured(1) == QStringLiteral("-") ? -std::numeric_limits<double>::infinity()
                                                           : std::numeric_limits<double>::infinity();
    // Spaces around an item are refused, not skipped: "4, 5" splits into "4" and " 5", and the
    // second fails here.
    if (text.trimmed() != text) {
        problem = QStringLiteral("is not a number such as 4.5");
        return std::nullopt;
    }
    try {
        return ParseLocaleReal(text, u".");
    } catch (const NumberOverflowError&) {
        problem = QStringLiteral("is too large for a double");
    } catch (const InputError&) {
        problem = QStringLiteral("is not a number such as 4.5");
    }
    return std::nullopt;
}

// A plain decimal number as a whole number times a power of ten, the whole number without
// trailing zeros (so "2.50" and "25e-1" are alike, and 0 is on every grid).
struct Decimal {
    // Carries the sign, and is 0 only for zero itself.
    mpz_class Units;
    // Negative for fractions: 0.5 is Units 5 with Exponent -1, and 1200 is Units 12 with Exponent
    // 2.
    long Exponent = 0;
    // Where the leading digit stands: 0 for 1 to 9.99…, -3 for 0.001…; 0 for zero itself.
    long Magnitude = 0;
};

// Works on the digits as text, so nothing is rounded however many are typed. Names such as nan and
// inf do not match, which keeps them out of ranges.
std::optional<Decimal> ReadDecimal(const QString& text)
{
    // The exponent has at most six digits, so its conversion to long cannot overflow. Digits may
    // be missing on one side of the point (".5", "5."), but the test below refuses text with none
    // on either side.
    static const QRegularExpression form(
        QStringLiteral("^([+-]?)([0-9]*)(?:\\.([0-9]*))?(?:[eE]([+-]?[0-9]{1,6}))?$"));
    const QRegularExpressionMatch match = form.match(text);
    if (!match.hasMatch() || (match.captured(2).isEmpty() && match.captured(3).isEmpty()))
        return std::nullopt;
    std::string digits = (match.captured(2) + match.captured(3)).toStdString();
    Decimal value;
    // Joining the digits on both sides of the point multiplies the number by ten for each decimal,
    // which the exponent takes back: "2.50" becomes 250 with exponent -2.
    value.Exponent = match.captured(4).toLong() - static_cast<long>(match.captured(3).size());
    const std::size_t last = digits.find_last_not_of('0');
    // Only zeros, or zero with an exponent such as "0e5": every zero gets the same form, and the
    // trimming below can rely on a nonzero digit.
    if (last == std::string::npos) {
        value.Exponent = 0;
        return value;
    }
    // Each trailing zero dropped raises the exponent by one. For 250 and -2, last is 1, so one
    // zero goes and 25 with exponent -1 remains; its Magnitude is then -1 + 2 - 1 = 0.
    value.Exponent += static_cast<long>(digits.size() - 1 - last);
    digits.erase(last + 1);
    digits.erase(0, digits.find_first_not_of('0'));
    value.Magnitude = value.Exponent + static_cast<long>(digits.size()) - 1;
    value.Units.set_str(digits, 10);
    if (match.captured(1) == QStringLiteral("-"))
        value.Units = -value.Units;
    return value;
}

// Beyond these powers of ten, a decimal is 0 or infinite to every double (whose range is about
// 4.9e-324 to 1.8e308); refusing such range ends keeps every value's text within a few hundred
// digits more than the range's own.
constexpr long FarthestMagnitude = 400;

// units · 10^exponent as a text the number reader takes, exactly.
QString DecimalText(const mpz_class& units, long exponent)
{
    return QString::fromStdString(units.get_str()) + QStringLiteral("e") +
           QString::number(exponent);
}

mpz_class PowerOfTen(unsigned long exponent)
{
    mpz_class power;
    mpz_ui_pow_ui(power.get_mpz_t(), 10, exponent);
    return power;
}

// Appends a range's values, or says what is wrong with it: at most `most` of them, of a list of
// `what`.
bool ExpandRange(const QString& item, std::vector<double>& values, QString& problem,
                 std::size_t most = MostThresholds, const QString& what = QStringLiteral("thresholds"))
{
    // A false return leaves `problem` set, but `values` may already hold the first part of the
    // range.
    const QStringList parts = item.split(u':');
    if (parts.size() != 3) {
        problem = QStringLiteral("is not a range START:STOP:STEP");
        return false;
    }
    std::optional<Decimal> ends[3];
    for (int i = 0; i < 3; ++i) {
        ends[i] = ReadDecimal(parts[i]);
        if (!ends[i]) {
            problem = QStringLiteral("is not a range START:STOP:STEP of decimal numbers such as "
                                     "2:6:0.5");
            return false;
        }
    }
    // This has to come before any power of ten is formed: the pattern admits exponents up to
    // 999999, and bringing such numbers onto one grid would build integers of a million digits or
    // more.
    for (const std::optional<Decimal>& end : ends)
        if (end->Units != 0 && std::abs(end->Magnitude) > FarthestMagnitude) {
            problem = QStringLiteral("has a number beyond the reach of doubles: write each of "
                                     "START, STOP and STEP as 0 or from 1e-%1 to 1e%1 in size")
                          .arg(FarthestMagnitude);
            return false;
        }
    // All three on the grid of the finest of them (zero is on every grid).
    long exponent = std::numeric_limits<long>::max();
    for (const std::optional<Decimal>& end : ends)
        if (end->Units != 0)
            exponent = std::min(exponent, end->Exponent);
    // The exponent is the smallest of the nonzero ends, so the difference is never negative and
    // the cast to unsigned holds. For 2:6:0.5 the exponent is -1 and the three become 20, 60 and
    // 5.
    const auto onGrid = [exponent](const Decimal& end) {
        return end.Units == 0 ? mpz_class(0)
                              : mpz_class(end.Units * PowerOfTen(static_cast<unsigned long>(
                                                          end.Exponent - exponent)));
    };
    mpz_class start = onGrid(*ends[0]);
    mpz_class stop = onGrid(*ends[1]);
    mpz_class step = onGrid(*ends[2]);
    // This also catches three zeros, where no end has set the exponent; it is not used before the
    // return.
    if (step <= 0) {
        problem = QStringLiteral("has a STEP that is not above 0");
        return false;
    }
    if (stop < start) {
        problem = QStringLiteral("runs backwards: STOP must be at least START");
        return false;
    }
    // The division drops the remainder, so a STOP between two steps is not reached: 0:1:0.3 is 0,
    // 10, 3 on its grid and gives 10 / 3 + 1 = 4 values, ending at 0.9. Counting first keeps a
    // tiny STEP from filling memory before the limit is noticed.
    const mpz_class count = (stop - start) / step + 1;
    if (count > static_cast<unsigned long>(most)) {
        problem = QStringLiteral("gives more than %1 %2").arg(most).arg(what);
        return false;
    }
    for (mpz_class value = start; value <= stop; value += step) {
        QString ignored;
        // The reader's own message is dropped, because it would speak of a number the user never
        // typed.
        const std::optional<double> threshold = OneThreshold(DecimalText(value, exponent), ignored);
        if (!threshold) {
            problem = QStringLiteral("reaches a value too large for a double");
            return false;
        }
        values.push_back(*threshold);
    }
    return true;
}

// NaN is not equal to itself, so without the second test "nan,nan" would pass as two thresholds. 0
// and -0 count as the same.
bool SameThreshold(double a, double b)
{
    return a == b || (std::isnan(a) && std::isnan(b));
}

// Seventeen significant digits are enough to tell any two doubles apart, at the price of showing
// 0.1 as 0.10000000000000001.
QString Shown(double value)
{
    return QString::number(value, 'g', 17);
}

}  // namespace

ListReading<double> ReadThresholds(const QString& text)
{
    ListReading<double> reading;
    // Empty text splits into one empty item, so it is refused as an empty item 1 and does not give
    // an empty list.
    const QStringList items = text.split(u',');
    // "1,000.5" is more likely one number with a thousands separator than 1 and 0.5: refused
    // rather than read as two.
    static const QRegularExpression wholePart(QStringLiteral("^[+-]?[0-9]{1,3}$"));
    // Exactly three digits before any point, as a thousands group has: "100,200" is refused too,
    // while "12,3456" and "100.0,200" are read as two thresholds.
    static const QRegularExpression thousands(QStringLiteral("^[0-9]{3}(\\.[0-9]*)?$"));
    for (qsizetype i = 1; i < items.size(); ++i)
        if (wholePart.match(items[i - 1]).hasMatch() && thousands.match(items[i]).hasMatch()) {
            reading.Problem =
                QStringLiteral("'%1,%2' looks like a number with a thousands "
                               "separator, but commas separate thresholds: write %1%2 for one "
                               "threshold, or %1.0,%2 for two")
                    .arg(items[i - 1], items[i]);
            return reading;
        }
    for (qsizetype i = 0; i < items.size(); ++i) {
        const QString& item = items[i];
        if (item.isEmpty()) {
            reading.Problem = QStringLiteral("item %1 of '%2' is empty").arg(i + 1).arg(text);
            return reading;
        }
        QString problem;
        if (item.contains(u':')) {
            if (!ExpandRange(item, reading.Values, problem)) {
                // Passing the three strings in one call fills the places in a single pass, so a
                // percent sign in the item is not taken for a place.
                reading.Problem = QStringLiteral("'%1'%2 %3")
                                      .arg(item, Where(items, i, text), problem);
                return reading;
            }
        } else if (const std::optional<double> value = OneThreshold(item, problem)) {
            reading.Values.push_back(*value);
        } else {
            reading.Problem = QStringLiteral("'%1'%2 %3")
                                  .arg(item, Where(items, i, text), problem);
            return reading;
        }
        // ExpandRange limits one range only; this limits the sum over items. Checking after each
        // item keeps the list below twice the limit, or just at it, whatever the text.
        if (reading.Values.size() > MostThresholds) {
            reading.Problem = QStringLiteral("'%1' gives more than %2 thresholds")
                                  .arg(text)
                                  .arg(MostThresholds);
            return reading;
        }
    }
    // Every pair is compared once the list is complete, so a number that also falls inside a range
    // is found: "2:3:0.5,2.5" gives 2, 2.5, 3, 2.5, and the last repeats the second.
    for (std::size_t a = 0; a < reading.Values.size(); ++a)
        for (std::size_t b = 0; b < a; ++b)
            if (SameThreshold(reading.Values[a], reading.Values[b])) {
                reading.Problem = QStringLiteral("%1 is given more than once in '%2'")
                                      .arg(Shown(reading.Values[a]), text);
                return reading;
            }
    return reading;
}

ListReading<LatticeSize> ReadSizes(const QString& text, int mostSide)
{
    ListReading<LatticeSize> reading;
    static const QRegularExpression shape(QStringLiteral("^([0-9]+)x([0-9]+)$"));
    const QStringList items = text.split(u',');
    for (qsizetype i = 0; i < items.size(); ++i) {
        const QString& item = items[i];
        if (item.isEmpty()) {
            reading.Problem = QStringLiteral("item %1 of '%2' is empty").arg(i + 1).arg(text);
            return reading;
        }
        const QRegularExpressionMatch sides = shape.match(item);
        bool columnsOk = false, rowsOk = false;
        // The flags stay false when the shape does not match and turn false when a side overflows
        // 64 bits, so the one test below covers both cases.
        const qulonglong columns = sides.hasMatch() ? sides.captured(1).toULongLong(&columnsOk) : 0;
        const qulonglong rows = sides.hasMatch() ? sides.captured(2).toULongLong(&rowsOk) : 0;
        const auto within = [&](qulonglong side) {
            return side >= 1 && side <= static_cast<qulonglong>(mostSide);
        };
        if (!columnsOk || !rowsOk || !within(columns) || !within(rows)) {
            reading.Problem = QStringLiteral("'%1'%2 is not COLUMNSxROWS, each a whole "
                                             "number from 1 to %3, such as 135x135")
                                  .arg(item, Where(items, i, text))
                                  .arg(mostSide);
            return reading;
        }
        // The casts cannot lose anything, since both sides are at most mostSide, itself an int.
        const LatticeSize size{static_cast<int>(columns), static_cast<int>(rows)};
        for (const LatticeSize& earlier : reading.Values)
            if (earlier == size) {
                reading.Problem = QStringLiteral("%1 is given more than once in '%2'")
                                      .arg(item, text);
                return reading;
            }
        reading.Values.push_back(size);
    }
    return reading;
}

ListReading<double> ReadPassageFractions(const QString& text)
{
    ListReading<double> reading;
    const QStringList items = text.split(QLatin1Char(','));
    for (qsizetype i = 0; i < items.size(); ++i) {
        QString problem;
        if (items[i].contains(u':')) {
            if (!ExpandRange(items[i], reading.Values, problem, MostPassageFractions,
                             QStringLiteral("fractions"))) {
                // Drops the values of earlier items and any that the range added before it failed.
                reading.Values.clear();
                reading.Problem =
                    QStringLiteral("'%1'%2 %3").arg(items[i], Where(items, i, text), problem);
                return reading;
            }
        } else {
            const std::optional<double> fraction =
                items[i].isEmpty() ? std::nullopt : OneThreshold(items[i], problem);
            if (!fraction) {
                reading.Problem = QStringLiteral("'%1'%2 is not a fraction "
                                                 "such as 0.25 or a range such as 0.5:0.7:0.01")
                                      .arg(items[i], Where(items, i, text));
                return reading;
            }
            reading.Values.push_back(*fraction);
        }
        // Leaves the loop without a message; the overlong list goes to PassageFractionsProblem,
        // which judges the list as a whole.
        if (reading.Values.size() > MostPassageFractions)
            break;
    }
    if (const std::string problem = PassageFractionsProblem(reading.Values); !problem.empty()) {
        reading.Values.clear();
        reading.Problem = QStringLiteral("%1 in '%2'")
                              .arg(QString::fromStdString(problem), text);
    }
    return reading;
}
