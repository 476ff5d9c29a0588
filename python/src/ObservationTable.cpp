#include "ObservationTable.h"

#include <pybind11/numpy.h>

#include <algorithm>
#include <array>
#include <limits>
#include <tuple>

namespace py = pybind11;

namespace {

constexpr std::array<const char*, 4> OwnColumns{"width", "height", "run", "step"};

// The types a value is checked against beyond Python's own int, float and bool, looked up once.
struct NumberTypes {
    py::object Real, Decimal, Array, Bool, Integer;

    static const NumberTypes& Get()
    {
        // Kept for the interpreter's life (never destroyed after it ends).
        static const NumberTypes* types = new NumberTypes{
            py::module_::import("numbers").attr("Real"),
            py::module_::import("decimal").attr("Decimal"),
            py::module_::import("numpy").attr("ndarray"),
            py::module_::import("numpy").attr("bool_"),
            py::module_::import("numpy").attr("integer")};
        return *types;
    }
};

[[noreturn]] void RefuseValue(py::handle key, py::handle value)
{
    throw py::type_error("observe: the observer returned " +
                         std::string(py::str(py::type::handle_of(value).attr("__name__"))) +
                         " for '" + std::string(py::str(key)) +
                         "'; a number (int, float, bool, Fraction, Decimal, a numpy number or "
                         "0-d array), None, or a dict of them is wanted");
}

}  // namespace

ObservationTable::~ObservationTable()
{
    for (Row& row : Rows)
        for (Cell& cell : row.Cells)
            if (cell.Is == Kind::Object)
                Py_DECREF(cell.Object);
}

std::uint32_t ObservationTable::KeyIndex(py::handle key)
{
    if (!PyUnicode_Check(key.ptr()))
        throw py::type_error("observe: the observer returned the key " + std::string(py::repr(key)) +
                             " (" + std::string(py::str(py::type::handle_of(key).attr("__name__"))) +
                             "); keys name the table's columns: texts are wanted");
    std::string name = key.cast<std::string>();
    if (const auto known = KeyIndices.find(name); known != KeyIndices.end())
        return known->second;
    if (std::find(OwnColumns.begin(), OwnColumns.end(), name) != OwnColumns.end())
        throw py::value_error("observe: the observer returned the key '" + name +
                              "', a column the table has of its own (width, height, run, step); "
                              "name it otherwise");
    const auto index = static_cast<std::uint32_t>(Keys.size());
    Keys.push_back(name);
    KeyIndices.emplace(std::move(name), index);
    SeenAtLook.push_back(0);
    return index;
}

void ObservationTable::AddArray(Row& row, py::handle key, const py::array& values)
{
    if (!PyUnicode_Check(key.ptr()))
        KeyIndex(key);  // refused there, as any key that is not text
    const std::string name = key.cast<std::string>();
    const auto length = static_cast<std::size_t>(values.shape(0));
    if (length == 0)
        throw py::value_error("observe: the observer returned an empty array for '" + name +
                              "'; an array of at least one value is wanted");
    const auto [known, first] = ArrayLengths.emplace(name, length);
    if (!first && known->second != length)
        throw py::value_error("observe: the observer returned " + std::to_string(length) +
                              " values for '" + name + "', and " + std::to_string(known->second) +
                              " at an earlier look; an array of one length is wanted");
    for (std::size_t i = 0; i < length; ++i)
        AddCell(row, py::str(name + "_" + std::to_string(i)), values[py::int_(i)]);
}

void ObservationTable::AddCell(Row& row, py::handle key, py::handle value)
{
    if (value.is_none()) {
        Mark(KeyIndex(key));
        return;
    }
    Cell cell{};
    PyObject* object = value.ptr();
    if (PyBool_Check(object)) {
        cell.Is = Kind::Truth;
        cell.Truth = object == Py_True;
    } else if (PyFloat_Check(object)) {
        cell.Is = Kind::Real;
        cell.Real = PyFloat_AS_DOUBLE(object);
    } else if (PyLong_Check(object)) {
        int overflow = 0;
        const long long whole = PyLong_AsLongLongAndOverflow(object, &overflow);
        if (overflow == 0) {
            cell.Is = Kind::Whole;
            cell.Whole = whole;
        } else {
            cell.Is = Kind::Object;
            cell.Object = py::reinterpret_borrow<py::object>(value).release().ptr();
        }
    } else {
        const NumberTypes& types = NumberTypes::Get();
        if (py::isinstance(value, types.Array)) {
            const auto array = py::reinterpret_borrow<py::array>(value);
            if (array.ndim() == 1)
                AddArray(row, key, array);
            else if (array.ndim() == 0)
                AddCell(row, key, value[py::tuple()]);  // its one value
            else
                RefuseValue(key, value);
            return;
        }
        if (py::isinstance(value, types.Bool)) {
            cell.Is = Kind::Truth;
            cell.Truth = value.cast<bool>();
        } else if (py::isinstance(value, types.Integer)) {
            AddCell(row, key, py::int_(py::reinterpret_borrow<py::object>(value)));
            return;
        } else if (py::isinstance(value, types.Real) || py::isinstance(value, types.Decimal)) {
            cell.Is = Kind::Object;
            cell.Object = py::reinterpret_borrow<py::object>(value).release().ptr();
        } else {
            RefuseValue(key, value);
        }
    }
    cell.Key = KeyIndex(key);
    Mark(cell.Key);
    row.Cells.push_back(cell);
}

void ObservationTable::Mark(std::uint32_t key)
{
    if (SeenAtLook[key] == Looks)
        throw py::value_error("observe: the observer returned the column '" + Keys[key] +
                              "' twice at one look (an array 'x' gives the columns x_0, x_1, "
                              "...)");
    SeenAtLook[key] = Looks;
}

void ObservationTable::Add(std::size_t size, std::uint64_t run, std::uint64_t step, py::handle seen)
{
    if (seen.is_none())
        return;  // nothing seen at this look
    ++Looks;
    Row row{size, run, step, {}};
    try {
        if (PyDict_Check(seen.ptr())) {
            row.Cells.reserve(static_cast<std::size_t>(PyDict_Size(seen.ptr())));
            for (const auto& [key, value] : py::reinterpret_borrow<py::dict>(seen))
                AddCell(row, key, value);
        } else {
            AddCell(row, py::str("value"), seen);
        }
    } catch (...) {
        for (Cell& cell : row.Cells)
            if (cell.Is == Kind::Object)
                Py_DECREF(cell.Object);
        throw;
    }
    Rows.push_back(std::move(row));
}

py::object ObservationTable::Column(const std::vector<const Cell*>& cells)
{
    std::array<std::size_t, 4> kinds{};
    std::size_t missing = 0;
    for (const Cell* cell : cells)
        if (cell == nullptr)
            ++missing;
        else
            ++kinds[static_cast<std::size_t>(cell->Is)];
    const auto count = [&](Kind kind) { return kinds[static_cast<std::size_t>(kind)]; };
    const auto size = static_cast<py::ssize_t>(cells.size());
    if (count(Kind::Object) == 0 && count(Kind::Truth) == 0 &&
        (count(Kind::Real) > 0 || missing > 0)) {
        py::array_t<double> reals(size);
        double* out = reals.mutable_data();
        for (const Cell* cell : cells)
            *out++ = cell == nullptr ? std::numeric_limits<double>::quiet_NaN()
                     : cell->Is == Kind::Real ? cell->Real
                                              : static_cast<double>(cell->Whole);
        return reals;
    }
    if (missing == 0 && count(Kind::Whole) == cells.size()) {
        py::array_t<std::int64_t> wholes(size);
        std::int64_t* out = wholes.mutable_data();
        for (const Cell* cell : cells)
            *out++ = cell->Whole;
        return wholes;
    }
    if (missing == 0 && count(Kind::Truth) == cells.size()) {
        py::array_t<bool> truths(size);
        bool* out = truths.mutable_data();
        for (const Cell* cell : cells)
            *out++ = cell->Truth;
        return truths;
    }
    py::list values(cells.size());
    for (std::size_t i = 0; i < cells.size(); ++i) {
        const Cell* cell = cells[i];
        py::object value = cell == nullptr               ? py::none()
                           : cell->Is == Kind::Real    ? py::object(py::float_(cell->Real))
                           : cell->Is == Kind::Whole   ? py::object(py::int_(cell->Whole))
                           : cell->Is == Kind::Truth   ? py::object(py::bool_(cell->Truth))
                                                       : py::reinterpret_borrow<py::object>(cell->Object);
        values[i] = std::move(value);
    }
    return values;
}

py::dict ObservationTable::Columns(const std::vector<LatticeSize>& sizes)
{
    std::vector<const Row*> rows;
    rows.reserve(Rows.size());
    for (const Row& row : Rows)
        rows.push_back(&row);
    std::sort(rows.begin(), rows.end(), [](const Row* a, const Row* b) {
        return std::tie(a->Run, a->Size, a->Step) < std::tie(b->Run, b->Size, b->Step);
    });
    const auto size = static_cast<py::ssize_t>(rows.size());
    py::array_t<std::int64_t> width(size), height(size), run(size), step(size);
    for (std::size_t i = 0; i < rows.size(); ++i) {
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
    // Each key's cells, a row at a time (nothing where the row has none).
    std::vector<std::vector<const Cell*>> cellsOf(Keys.size());
    for (std::vector<const Cell*>& cells : cellsOf)
        cells.assign(rows.size(), nullptr);
    for (std::size_t i = 0; i < rows.size(); ++i)
        for (const Cell& cell : rows[i]->Cells)
            cellsOf[cell.Key][i] = &cell;
    for (std::uint32_t key = 0; key < Keys.size(); ++key) {
        columns[py::str(Keys[key])] = Column(cellsOf[key]);
        cellsOf[key] = {};
    }
    return columns;
}
