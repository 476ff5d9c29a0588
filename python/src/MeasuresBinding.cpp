#include "MeasuresBinding.h"

#include <pybind11/numpy.h>

#include <vector>

#include "experiment/stats/LatticeMeasures.h"

namespace py = pybind11;

namespace {

using BoolCells = py::array_t<bool, py::array::c_style | py::array::forcecast>;
using RealCells = py::array_t<long double, py::array::c_style | py::array::forcecast>;

py::tuple ClustersOf(const BoolCells& mask)
{
    const auto rows = static_cast<std::size_t>(mask.shape(0));
    const auto columns = static_cast<std::size_t>(mask.shape(1));
    const std::vector<std::uint8_t> marked(mask.data(), mask.data() + mask.size());
    Clusters found;
    {
        const py::gil_scoped_release released;
        found = FindClusters(marked, columns, rows);
    }
    py::array_t<std::int64_t> labels({mask.shape(0), mask.shape(1)});
    std::copy(found.Labels.begin(), found.Labels.end(), labels.mutable_data());
    py::array_t<std::int64_t> sizes(static_cast<py::ssize_t>(found.Sizes.size()));
    std::copy(found.Sizes.begin(), found.Sizes.end(), sizes.mutable_data());
    return py::make_tuple(labels, sizes);
}

py::array_t<long double> CorrelationOf(const RealCells& states, std::size_t mostDistance)
{
    const auto rows = static_cast<std::size_t>(states.shape(0));
    const auto columns = static_cast<std::size_t>(states.shape(1));
    const std::vector<long double> cells(states.data(), states.data() + states.size());
    std::vector<long double> correlation;
    {
        const py::gil_scoped_release released;
        correlation = Correlation(cells, columns, rows, mostDistance);
    }
    py::array_t<long double> made(static_cast<py::ssize_t>(correlation.size()));
    std::copy(correlation.begin(), correlation.end(), made.mutable_data());
    return made;
}

}  // namespace

void BindMeasures(py::module_& module)
{
    module.def("clusters", &ClustersOf, py::arg("mask"));
    module.def("correlation", &CorrelationOf, py::arg("states"), py::arg("most_distance"));
}
