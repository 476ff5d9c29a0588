#pragma once

#include <QString>
#include <QStringView>

// Converts a text to a double the way the threshold box is read (ReadTypedNumber in
// text/TypedNumber.h has the rule).
//
// Throws NotANumberError ("'<text>' ist kein gültiger Gleitkommawert") for a text that is not
// such a number, and NumberOverflowError ("Gleitkommaüberlauf") for one too large for a double. A
// value too small for a double becomes 0 or a subnormal, without error.
double ParseLocaleReal(QStringView text, QStringView decimalSeparator);

// The same, with the user's current decimal separator.
double ParseLocaleReal(const QString& text);

// The message of a conversion error for the given text.
QString NotANumberMessage(const QString& text);
