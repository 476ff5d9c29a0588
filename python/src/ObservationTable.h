#pragma once

#include <pybind11/pybind11.h>

#include <cstdint>
#include <vector>

#include "ObservationKeys.h"
#include "ObservedValue.h"
#include "experiment/study/LatticeSize.h"

// What a study's observer returned at each look, kept as it comes (on the runs' threads, with
// the GIL, one look at a time) and handed out as a table's columns at the end.
//
// An observer returns, for one run at one step:
//   - a number: the column `value`;
//   - a dict of numbers, keyed by column names (texts other than the table's own columns,
//     width, height, run and step); a key missing at a look, or None (or pandas.NA) as its
//     value, is missing there;
//   - None: no row for that look.
// A 1-D numpy array (returned alone, or as a dict's value) of one length at every look gives a
// column per value, its key (or `value`) with _0, _1, ... after it.
// A number is a Python or numpy int, float or bool, a Fraction, a Decimal, or a 0-d numpy array
// of one of those; anything else is refused (pybind11::type_error, naming the key).
//
// Destroyed with the GIL held (it keeps Python objects).
class ObservationTable {
public:
    void Add(std::size_t size, std::uint64_t run, std::uint64_t step, pybind11::handle seen);

    // The columns width, height, run and step, then one for each key in the order the keys first
    // hold a value in the rows: a row per look, in order of run, size and step (so that the
    // tables of a study's pieces by first run, concatenated, are the whole study's). A key's
    // column is a numpy array where every row holds a value of one kind (int64, float64 or
    // bool), and otherwise a list of the values, None where missing, for the module's one rule
    // of columns' types.
    pybind11::dict Columns(const std::vector<LatticeSize>& sizes) const;

private:
    struct Cell {
        std::uint32_t Key;
        ObservedValue Value;
    };
    struct Row {
        std::size_t Size;
        std::uint64_t Run, Step;
        std::vector<Cell> Cells;
    };

    void AddItem(Row& row, pybind11::handle key, pybind11::handle value);
    static pybind11::object Column(const std::vector<const Cell*>& cells);

    std::vector<Row> Rows;
    ObservationKeys Keys;
};
