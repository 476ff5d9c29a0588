/*
 * Keeps one row per look, each with its cells in the order they came, and turns the rows into
 * columns at the end. Add opens a look in Keys and passes each item to AddItem, which reads the
 * value, numbers the key and stores a cell. Columns sorts pointers to the rows, spreads the cells
 * by key number and lets Column choose between an array and a list.
 */
#include "ObservationTable.h"

#include <pybind11/numpy.h>

#include <algorithm>
#include <limits>
#include <numeric>
#include <string>
#include <tuple>
#include <utility>

namespace py = pybind11;

void ObservationTable::AddItem(Row& row, py::handle key, py::handle value)
{
    ObservedItem item = ReadObserved(key, value);
    if (item.What == ObservedItem::Is::Array) {
        const auto array = py::reinterpret_borrow<py::array>(item.Array);
        const auto length = static_cast<std::size_t>(array.shape(0));
        const std::string name = Keys.TakeArray(key, length);
        // Each element goes through AddItem under its own name: 'x' of length 3 gives x_0, x_1 and
        // x_2, and a missing element leaves its column without a cell.
        for (std::size_t i = 0; i < length; ++i)
            AddItem(row, py::str(name + "_" + std::to_string(i)), array[py::int_(i)]);
        return;
    }
    // Taken even when the value is missing: the key is still checked for repeats and still gets a
    // column, all None if no value ever comes.
    const std::uint32_t number = Keys.Take(key);
    if (item.What == ObservedItem::Is::Number)
        row.Cells.push_back({number, std::move(item.Value)});
}

void ObservationTable::Add(std::size_t size, std::uint64_t run, std::uint64_t step, py::handle seen)
{
    if (seen.is_none())
        return;  // nothing seen at this look
    Keys.NextLook();
    Row row{size, run, step, {}};
    if (PyDict_Check(seen.ptr())) {
        row.Cells.reserve(static_cast<std::size_t>(PyDict_Size(seen.ptr())));
        for (const auto& [key, value] : py::reinterpret_borrow<py::dict>(seen))
            AddItem(row, key, value);
    } else {
        AddItem(row, py::str("value"), seen);
    }
    // Stored only after every item was read, so a refusal leaves no partial row, though keys
    // numbered before it stay known.
    Rows.push_back(std::move(row));
}

py::object ObservationTable::Column(const std::vector<const Cell*>& cells)
{
    // Gives an array if every cell is there and holds exactly this type, otherwise None; nothing
    // is converted, so 1 and 2.5 in one column end up in the list.
    const auto ofOne = [&]<typename Value>() -> py::object {
        for (const Cell* cell : cells)
            if (cell == nullptr || !std::holds_alternative<Value>(cell->Value))
                return py::none();
        py::array_t<Value> made(static_cast<py::ssize_t>(cells.size()));
        Value* out = made.mutable_data();
        for (const Cell* cell : cells)
            *out++ = std::get<Value>(cell->Value);
        return made;
    };
    // With no rows every type would match, so an empty column is left to the list. Otherwise at
    // most one type can match, as a value holds one kind.
    if (!cells.empty()) {
        for (py::object made : {ofOne.operator()<std::int64_t>(), ofOne.operator()<double>(),
                                ofOne.operator()<bool>()})
            if (!made.is_none())
                return made;
    }
    py::list values(cells.size());
    for (std::size_t i = 0; i < cells.size(); ++i)
        values[i] = cells[i] == nullptr ? py::none() : ToPython(cells[i]->Value);
    return values;
}

py::dict ObservationTable::Columns(const std::vector<LatticeSize>& sizes) const
{
    std::vector<const Row*> rows;
    rows.reserve(Rows.size());
    for (const Row& row : Rows)
        rows.push_back(&row);
    // Only pointers are sorted, so Rows stays as it came. Run goes before size: run 0 at the
    // second size precedes run 1 at the first.
    std::sort(rows.begin(), rows.end(), [](const Row* a, const Row* b) {
        return std::tie(a->Run, a->Size, a->Step) < std::tie(b->Run, b->Size, b->Step);
    });
    const auto size = static_cast<py::ssize_t>(rows.size());
    py::array_t<std::int64_t> width(size), height(size), run(size), step(size);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // Size is an index, so `sizes` must be the list that the sizes given to Add were counted
        // in.
        width.mutable_data()[i] = sizes[rows[i]->Size].Columns;
        height.mutable_data()[i] = sizes[rows[i]->Size].Rows;
        run.mutable_data()[i] = static_cast<std::int64_t>(rows[i]->Run);
        step.mutable_data()[i] = static_cast<std::int64_t>(rows[i]->Step);
    }
    py::dict columns;
    columns["width"] = width;
    columns["height"] = height;
    columns["run"] = run;
    columns["step"] = step;
    // Each key's cells, a row at a time (nothing where the row has none), and the first row
    // holding a value of each: the columns' order, whatever order the threads' looks came in.
    std::vector<std::vector<const Cell*>> cellsOf(Keys.Count());
    for (std::vector<const Cell*>& cells : cellsOf)
        cells.assign(rows.size(), nullptr);
    using Place = std::pair<std::size_t, std::size_t>;  // row, and place in the row
    // One past the last row stands for no value yet, which puts keys that never held one after the
    // others.
    std::vector<Place> first(Keys.Count(), Place{rows.size(), 0});
    for (std::size_t i = 0; i < rows.size(); ++i)
        for (std::size_t j = 0; j < rows[i]->Cells.size(); ++j) {
            const Cell& cell = rows[i]->Cells[j];
            cellsOf[cell.Key][i] = &cell;
            // Pairs compare by row first: place 2 of row 0 comes before place 0 of row 1.
            first[cell.Key] = std::min(first[cell.Key], Place{i, j});
        }
    std::vector<std::uint32_t> order(Keys.Count());
    std::iota(order.begin(), order.end(), 0U);
    // Stable, so keys without any value, which all tie, keep the order of their numbers.
    std::stable_sort(order.begin(), order.end(),
                     [&](std::uint32_t a, std::uint32_t b) { return first[a] < first[b]; });
    for (const std::uint32_t key : order) {
        columns[py::str(Keys.Name(key))] = Column(cellsOf[key]);
        // Frees the key's pointers as soon as its column is made.
        cellsOf[key] = {};
    }
    return columns;
}
