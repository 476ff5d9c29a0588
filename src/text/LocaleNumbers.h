#pragma once

#include <QString>

// The user's number format, taken from the locale at start-up and again whenever the
// locale changes.
class LocaleNumbers {
public:
    static const QString& DecimalSeparator();
    static void Reload();
};
