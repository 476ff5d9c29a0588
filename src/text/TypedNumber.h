#pragma once

#include <string_view>

// How the threshold box's text is read, without a toolkit: spaces before and after, an optional
// sign, ASCII digits with the given decimal separator (digits on at least one side of it: ",5" and
// "5," are numbers), an optional exponent (E or e, optional sign, digits), and nothing else: no
// thousands separators, no "inf" or "nan", no hex, no other scripts' digits. The value is
// computed in extended precision and then rounded to double; a value too small for a double
// becomes 0 or a subnormal, without a problem.
enum class TypedNumberProblem { None, NotANumber, Overflow };

struct TypedNumber {
    double Value = 0.0;
    TypedNumberProblem Problem = TypedNumberProblem::None;
};

TypedNumber ReadTypedNumber(std::u16string_view text, std::u16string_view decimalSeparator);
