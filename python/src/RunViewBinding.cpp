/*
 * Shows Python one run's lattice while an observer looks at it. The lattice is reached through a
 * single gate that refuses once the view is closed, and what passes it is copied into new arrays
 * or values. An array taken during the call therefore outlives the view.
 */
#include "RunViewBinding.h"

#include <pybind11/numpy.h>
#include <pybind11/stl.h>

#include <stdexcept>

#include "CellArrays.h"

namespace py = pybind11;

const LatticeView& RunView::Looked() const
{
    // RunStudy closes the view once the observer has returned or raised, but Python code may still
    // hold the object; the null pointer turns a late read into a RuntimeError instead of a read
    // through a stale address.
    if (Lattice == nullptr)
        throw std::runtime_error("this view of run " + std::to_string(RunNumber) + " at step " +
                                 std::to_string(StepNumber) +
                                 " is over: keep what it shows (its arrays are copies), not the view");
    return *Lattice;
}

namespace {

// A copy of one value a cell of the viewed lattice, rows × columns.
template <typename Value, typename CellValue>
py::array_t<Value> Cells(const RunView& view, CellValue value)
{
    const LatticeView& lattice = view.Looked();
    // Rows come first, so a lattice of 4 columns and 3 rows gives shape (3, 4), although the cell
    // functions take the column first.
    py::array_t<Value> cells({lattice.Rows(), lattice.Columns()});
    FillCells(lattice, cells.mutable_data(), value);
    return cells;
}

}  // namespace

// The run and step numbers lie in the view itself and stay readable after it is closed. Each array
// property is built anew at every access, so an observer that needs one twice does better to keep
// it.
void BindRunView(py::module_& module)
{
    py::class_<RunView>(module, "RunView",
                        "One run of a study at one step, as its observer sees it: run, step, "
                        "columns, rows, thresholds, states (longdouble), states_float64, peaks, "
                        "white(threshold) and white_counts, each a copy. Valid only during the "
                        "observer's call.")
        .def_property_readonly("run", &RunView::Run)
        .def_property_readonly("step", &RunView::Step)
        .def_property_readonly("columns", [](const RunView& v) { return v.Looked().Columns(); })
        .def_property_readonly("rows", [](const RunView& v) { return v.Looked().Rows(); })
        .def_property_readonly("thresholds",
                               [](const RunView& v) { return v.Looked().Thresholds(); })
        .def_property_readonly("states",
                               [](const RunView& v) { return Cells<NumpyReal>(v, &StateOf); })
        .def_property_readonly("states_float64",
                               [](const RunView& v) {
                                   return Cells<double>(v, [](const LatticeView& l, int c, int r) {
                                       return static_cast<double>(l.State(c, r));
                                   });
                               })
        .def_property_readonly("peaks",
                               [](const RunView& v) { return Cells<NumpyReal>(v, &PeakOf); })
        .def("white",
             [](const RunView& v, double threshold) {
                 return Cells<bool>(v, [=](const LatticeView& l, int c, int r) {
                     return l.IsWhite(c, r, threshold);
                 });
             },
             py::arg("threshold"))
        .def_property_readonly("white_counts",
                               [](const RunView& v) { return WhiteCountArray(v.Looked().WhiteCounts()); });
}
