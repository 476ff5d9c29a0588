/*
 * Keeps the locale's decimal separator from its first use until Reload reads it again.
 */
#include "FormatSettings.h"

#include <QLocale>

namespace {
QString& Separator()
{
    static QString separator = QLocale().decimalPoint();
    return separator;
}
}  // namespace

const QString& FormatSettings::DecimalSeparator()
{
    return Separator();
}

void FormatSettings::Reload()
{
    Separator() = QLocale().decimalPoint();
}
