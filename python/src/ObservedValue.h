#pragma once

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <cstdint>
#include <variant>

// One value an observer returned for one key at one look, as it is kept until the table is
// made: a float, a whole number that fits in 64 bits, a bool, or any other number as its Python
// object (whole numbers past 64 bits, Fractions, Decimals, numpy's other reals).
using ObservedValue = std::variant<double, std::int64_t, bool, pybind11::object>;

// What an observer handed back for a key, sorted into what the table keeps.
struct ObservedItem {
    enum class Is : std::uint8_t { Missing, Number, Array } What;
    ObservedValue Value;   // a Number's
    pybind11::object Array; // an Array's, a numpy array of one dimension (none otherwise)
};

// A number as the table keeps it, None or pandas.NA as missing, a 1-D numpy array as an array;
// anything else is refused (pybind11::type_error naming `key`).
ObservedItem ReadObserved(pybind11::handle key, pybind11::handle value);

// The value as Python sees it.
pybind11::object ToPython(const ObservedValue& value);
