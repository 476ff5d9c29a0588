#include "LatticeBinding.h"

#include <pybind11/numpy.h>
#include <pybind11/stl.h>

#include <vector>

#include "PythonSignals.h"
#include "experiment/run/HandLattice.h"

namespace py = pybind11;

namespace {

// An array of rows × columns, one value a cell.
template <typename Value, typename CellValue>
py::array_t<Value> CellArray(const HandLattice& lattice, CellValue value)
{
    py::array_t<Value> cells({lattice.Rows(), lattice.Columns()});
    auto at = cells.template mutable_unchecked<2>();
    for (int row = 0; row < lattice.Rows(); ++row)
        for (int column = 0; column < lattice.Columns(); ++column)
            at(row, column) = value(column, row);
    return cells;
}

// Steps until `count` steps are made or a step's largest magnitude is 0 (the window's timer
// stops there), without the GIL; a Python signal handler that raises ends it between two steps.
py::array_t<long double> Step(HandLattice& lattice, std::uint64_t count)
{
    std::vector<long double> largest;
    bool interrupted = false;
    {
        const py::gil_scoped_release released;
        PythonSignals interrupts;
        for (std::uint64_t i = 0; i < count; ++i) {
            if (interrupts.Raised()) {
                interrupted = true;
                break;
            }
            largest.push_back(lattice.Step());
            if (largest.back() == 0.0L)
                break;
        }
    }
    if (interrupted)
        throw py::error_already_set();
    py::array_t<long double> made(static_cast<py::ssize_t>(largest.size()));
    std::copy(largest.begin(), largest.end(), made.mutable_data());
    return made;
}

}  // namespace

void BindLattice(py::module_& module)
{
    py::class_<HandLattice>(module, "Lattice")
        .def(py::init<int, int, std::uint64_t, const std::vector<double>&>(), py::arg("columns"),
             py::arg("rows"), py::arg("seed"), py::arg("thresholds"))
        .def("setup", &HandLattice::Setup)
        .def("step", &Step, py::arg("count"))
        .def_property_readonly("columns", &HandLattice::Columns)
        .def_property_readonly("rows", &HandLattice::Rows)
        .def_property_readonly("seed", &HandLattice::Seed)
        .def_property_readonly("step_count", &HandLattice::StepCount)
        .def_property_readonly("thresholds", &HandLattice::Thresholds)
        .def_property_readonly("kernel",
                               [](const HandLattice& lattice) { return KernelName(lattice.Kernel()); })
        .def_property_readonly("states",
                               [](const HandLattice& lattice) {
                                   return CellArray<long double>(lattice, [&](int c, int r) {
                                       return lattice.State(c, r);
                                   });
                               })
        .def_property_readonly("peaks",
                               [](const HandLattice& lattice) {
                                   return CellArray<long double>(lattice, [&](int c, int r) {
                                       return lattice.Peak(c, r);
                                   });
                               })
        .def("white",
             [](const HandLattice& lattice, double threshold) {
                 return CellArray<bool>(lattice, [&](int c, int r) {
                     return lattice.IsWhite(c, r, threshold);
                 });
             },
             py::arg("threshold"))
        .def_property_readonly("white_counts", [](const HandLattice& lattice) {
            const std::vector<std::uint64_t>& counts = lattice.WhiteCounts();
            py::array_t<std::uint64_t> array(static_cast<py::ssize_t>(counts.size()));
            std::copy(counts.begin(), counts.end(), array.mutable_data());
            return array;
        });
}
