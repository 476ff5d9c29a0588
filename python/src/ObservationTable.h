#pragma once

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "experiment/study/LatticeSize.h"

// What a study's observer returned at each look, kept compactly as it comes (on the runs'
// threads, with the GIL, one look at a time) and made into a table's columns at the end.
//
// An observer returns, for one run at one step:
//   - a number: the column `value`;
//   - a dict of numbers, keyed by column names (texts other than the table's own columns,
//     width, height, run and step); a key missing at a look, or None as its value, is missing
//     there (NaN in a column of reals);
//   - None: no row for that look.
// A 1-D numpy array (returned alone, or as a dict's value) of one length at every look gives a
// column per value, its key (or `value`) with _0, _1, ... after it; a longdouble array's
// values stay exact.
// A number is a Python or numpy int, float or bool, a Fraction, a Decimal, or a 0-d numpy array
// of one of those; anything else is refused (pybind11::type_error, naming the key).
class ObservationTable {
public:
    void Add(std::size_t size, std::uint64_t run, std::uint64_t step, pybind11::handle seen);

    // The columns width, height, run and step, then one for each key in the order the keys
    // first came: a row per look, in order of run, size and step (so that the tables of a
    // study's pieces by first run, concatenated, are the whole study's). A column of Python
    // ints is int64, of floats (or ints and floats, or with a value missing) float64, of bools
    // bool; any other a list of the values (None where missing), for numpy to type.
    pybind11::dict Columns(const std::vector<LatticeSize>& sizes);

private:
    enum class Kind : std::uint8_t { Real, Whole, Truth, Object };
    struct Cell {
        std::uint32_t Key;
        Kind Is;
        union {
            double Real;
            std::int64_t Whole;
            bool Truth;
            PyObject* Object;  // owned
        };
    };
    struct Row {
        std::size_t Size;
        std::uint64_t Run, Step;
        std::vector<Cell> Cells;
    };

    void AddCell(Row& row, pybind11::handle key, pybind11::handle value);
    void AddArray(Row& row, pybind11::handle key, const pybind11::array& values);
    // Notes the key as come at this look; refuses it a second time.
    void Mark(std::uint32_t key);
    std::uint32_t KeyIndex(pybind11::handle key);
    static pybind11::object Column(const std::vector<const Cell*>& cells);

    std::vector<Row> Rows;
    std::vector<std::string> Keys;
    std::unordered_map<std::string, std::uint32_t> KeyIndices;
    // The look (counted from 1) at which each key last came, to refuse one twice at a look.
    std::vector<std::uint64_t> SeenAtLook;
    std::uint64_t Looks = 0;
    // The length of each array an observer returned, by its key.
    std::unordered_map<std::string, std::size_t> ArrayLengths;

public:
    ObservationTable() = default;
    ObservationTable(const ObservationTable&) = delete;
    ObservationTable& operator=(const ObservationTable&) = delete;
    ~ObservationTable();  // with the GIL
};
