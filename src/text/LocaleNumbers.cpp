/*
 * Caches the locale's decimal separator; references handed out earlier show the new value after
 * Reload.
 */
#include "text/LocaleNumbers.h"

#include <QLocale>

namespace {
QString& Separator()
{
    static QString separator = QLocale().decimalPoint();
    return separator;
}
}  // namespace

const QString& LocaleNumbers::DecimalSeparator()
{
    return Separator();
}

void LocaleNumbers::Reload()
{
    Separator() = QLocale().decimalPoint();
}
