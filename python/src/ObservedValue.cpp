/*
 * Sorts a Python value into missing, number or one-dimensional array, and turns kept numbers back
 * into Python objects. The checks run from Python's own types to numpy's, then to the wider kinds
 * of number, and their order matters where one type derives from another. 0-d arrays and numpy
 * integers are unwrapped and sent through ReadObserved again. All of it needs the GIL.
 */
#include "ObservedValue.h"

#include <pybind11/numpy.h>

#include <string>

namespace py = pybind11;

namespace {

// The types a value is checked against beyond Python's own int, float and bool, looked up once.
struct NumberTypes {
    // Bool and Integer are numpy's; its bool is not one of its integers, so each is asked for
    // separately.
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

// The key is written through str() because it may not be text: the table reads a value before it
// checks the key.
[[noreturn]] void RefuseValue(py::handle key, py::handle value)
{
    throw py::type_error("observe: the observer returned " +
                         std::string(py::str(py::type::handle_of(value).attr("__name__"))) +
                         " for '" + std::string(py::str(key)) +
                         "'; a number (int, float, bool, Fraction, Decimal, a numpy number or "
                         "0-d array), None, or a dict of them is wanted");
}

// pandas' missing value, without importing pandas for it.
bool IsPandasMissing(py::handle value)
{
    // Tells the type by its name and by a module name that begins with "pandas".
    const py::handle type = py::type::handle_of(value);
    return std::string(py::str(type.attr("__name__"))) == "NAType" &&
           std::string(py::str(type.attr("__module__"))).rfind("pandas", 0) == 0;
}

ObservedItem Number(ObservedValue value)
{
    return {ObservedItem::Is::Number, std::move(value), {}};
}

}  // namespace

ObservedItem ReadObserved(py::handle key, py::handle value)
{
    PyObject* object = value.ptr();
    if (value.is_none())
        return {ObservedItem::Is::Missing, {}, {}};
    // Before the whole numbers, because Python's bool derives from int and True would be kept as
    // 1.
    if (PyBool_Check(object))
        return Number(object == Py_True);
    // Takes numpy's float64 too, which derives from Python's float.
    if (PyFloat_Check(object))
        return Number(PyFloat_AS_DOUBLE(object));
    if (PyLong_Check(object)) {
        int overflow = 0;
        const long long whole = PyLong_AsLongLongAndOverflow(object, &overflow);
        // 2**63 - 1 still fits and is kept as 64 bits; 2**63 sets overflow and stays a Python
        // object, with no digit lost.
        if (overflow == 0)
            return Number(static_cast<std::int64_t>(whole));
        return Number(py::reinterpret_borrow<py::object>(value));
    }
    const NumberTypes& types = NumberTypes::Get();
    if (py::isinstance(value, types.Array)) {
        const auto array = py::reinterpret_borrow<py::array>(value);
        // Handed back unread, for the caller to go through its elements; two dimensions or more
        // are refused.
        if (array.ndim() == 1)
            return {ObservedItem::Is::Array, {}, py::reinterpret_borrow<py::object>(value)};
        if (array.ndim() == 0)
            return ReadObserved(key, value[py::tuple()]);  // its one value
        RefuseValue(key, value);
    }
    if (py::isinstance(value, types.Bool))
        return Number(value.cast<bool>());
    // Made a Python int first, so that an unsigned value past the signed 64-bit range meets the
    // overflow check above.
    if (py::isinstance(value, types.Integer))
        return ReadObserved(key, py::int_(py::reinterpret_borrow<py::object>(value)));
    // Decimal is asked for by name because Python does not count it as a Real.
    if (py::isinstance(value, types.Real) || py::isinstance(value, types.Decimal))
        return Number(py::reinterpret_borrow<py::object>(value));
    if (IsPandasMissing(value))
        return {ObservedItem::Is::Missing, {}, {}};
    RefuseValue(key, value);
}

py::object ToPython(const ObservedValue& value)
{
    // The 64-bit kinds and bool become new Python objects; a number kept as an object comes back
    // as that same object.
    return std::visit(
        [](const auto& held) -> py::object {
            using Held = std::decay_t<decltype(held)>;
            if constexpr (std::is_same_v<Held, double>)
                return py::float_(held);
            else if constexpr (std::is_same_v<Held, std::int64_t>)
                return py::int_(held);
            else if constexpr (std::is_same_v<Held, bool>)
                return py::bool_(held);
            else
                return held;
        },
        value);
}
