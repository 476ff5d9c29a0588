/*
 * Hands numpy arrays to the lattice measures as plain memory and gives their results back as numpy
 * arrays. Both functions keep one order: shapes and buffers are taken with the GIL held, the
 * computing runs without it on raw pointers or vectors, and the result is built once the inner
 * scope has ended and the GIL is held again. The array types ask for C order, so cells lie row
 * after row.
 */
#include "MeasuresBinding.h"

#include <pybind11/numpy.h>

#include <algorithm>
#include <vector>

#include "NumpyReals.h"
#include "experiment/stats/LatticeMeasures.h"

namespace py = pybind11;

namespace {

using BoolCells = py::array_t<bool, py::array::c_style | py::array::forcecast>;
using RealCells = py::array_t<NumpyReal, py::array::c_style | py::array::forcecast>;

// Labels straight into the array handed back: no other memory of the mask's size is taken.
py::tuple ClustersOf(const BoolCells& mask)
{
    const auto rows = static_cast<std::size_t>(mask.shape(0));
    const auto columns = static_cast<std::size_t>(mask.shape(1));
    py::array_t<std::int64_t> labels({mask.shape(0), mask.shape(1)});
    std::vector<std::int64_t> found;
    {
        // numpy keeps a bool in one byte, so the mask is read in place. Both pointers are fetched
        // before the GIL is released, as mutable_data may throw.
        const auto* marked = reinterpret_cast<const std::uint8_t*>(mask.data());
        std::int64_t* out = labels.mutable_data();
        const py::gil_scoped_release released;
        found = FindClusters(marked, columns, rows, out);
    }
    py::array_t<std::int64_t> sizes(static_cast<py::ssize_t>(found.size()));
    std::copy(found.begin(), found.end(), sizes.mutable_data());
    return py::make_tuple(labels, sizes);
}

py::array_t<NumpyReal> CorrelationOf(const RealCells& states, std::size_t mostDistance)
{
    const auto rows = static_cast<std::size_t>(states.shape(0));
    const auto columns = static_cast<std::size_t>(states.shape(1));
    std::vector<Extended> cells(static_cast<std::size_t>(states.size()));
    // A second copy in the model's own type, rounded to nearest where numpy's type is wider.
    std::transform(states.data(), states.data() + states.size(), cells.begin(), RoundedFromNumpy);
    std::vector<Extended> correlation;
    {
        const py::gil_scoped_release released;
        correlation = Correlation(cells, columns, rows, mostDistance);
    }
    py::array_t<NumpyReal> made(static_cast<py::ssize_t>(correlation.size()));
    std::transform(correlation.begin(), correlation.end(), made.mutable_data(), ToNumpy);
    return made;
}

}  // namespace

void BindMeasures(py::module_& module)
{
    module.def("clusters", &ClustersOf, py::arg("mask"));
    module.def("correlation", &CorrelationOf, py::arg("states"), py::arg("most_distance"));
}
