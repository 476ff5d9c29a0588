/*
 * Turns the result of ReadTypedNumber into a plain double or an exception; the overload without a
 * separator fetches the user's and passes both on.
 */
#include "text/LocaleReal.h"

#include "text/InputErrors.h"
#include "text/LocaleNumbers.h"
#include "text/TypedNumber.h"

QString NotANumberMessage(const QString& text)
{
    return QStringLiteral("'%1' ist kein gültiger Gleitkommawert").arg(text);
}

double ParseLocaleReal(QStringView text, QStringView decimalSeparator)
{
    const TypedNumber number =
        ReadTypedNumber(std::u16string_view(text.utf16(), static_cast<std::size_t>(text.size())),
                        std::u16string_view(decimalSeparator.utf16(),
                                            static_cast<std::size_t>(decimalSeparator.size())));
    switch (number.Problem) {
    case TypedNumberProblem::NotANumber:
        // The text goes in twice: inside the message for the user, and as the key by which a
        // report recognises a repeated error.
        throw NotANumberError(NotANumberMessage(text.toString()), text.toString());
    case TypedNumberProblem::Overflow:
        // This message is the same for every text, so only the key tells two overflowing inputs
        // apart.
        throw NumberOverflowError(QStringLiteral("Gleitkommaüberlauf"), text.toString());
    case TypedNumberProblem::None:
        break;
    }
    return number.Value;
}

double ParseLocaleReal(const QString& text)
{
    return ParseLocaleReal(QStringView(text), QStringView(LocaleNumbers::DecimalSeparator()));
}
