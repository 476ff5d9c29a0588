// Numbers as the threshold box reads them. The first byte picks the decimal separator; what is
// taken is a finite double.
#include <QString>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "text/InputErrors.h"
#include "text/LocaleReal.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    static const QString separators[] = {QStringLiteral("."), QStringLiteral(","),
                                         QStringLiteral("\u066B"), QString()};
    const QString& separator = separators[data[0] % 4];
    const QString text =
        QString::fromUtf8(reinterpret_cast<const char*>(data + 1), static_cast<qsizetype>(size - 1));
    try {
        if (!std::isfinite(ParseLocaleReal(text, separator)))
            std::abort();
    } catch (const InputError&) {
    }
    return 0;
}
