/*
 * Copies named byte strings out of Python, adds them up with the GIL released and hands the totals
 * back, turning a failed merge into a Python exception.
 */
#include "MergeBinding.h"

#include <pybind11/stl.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "experiment/formats/TotalsMerge.h"

namespace py = pybind11;

namespace {

// Totals files' bytes, each named for refusals: (name, bytes) pairs.
StudyTotals MergeBytes(const std::vector<std::pair<std::string, py::bytes>>& named)
{
    std::vector<NamedTotals> pieces;
    for (const auto& [name, bytes] : named) {
        const std::string_view content = bytes;
        // A copy of the bytes, so that merging without the GIL touches no Python object.
        pieces.push_back({name, std::vector<unsigned char>(content.begin(), content.end())});
    }
    const py::gil_scoped_release released;
    return MergeTotals(pieces, ORLENDA_VERSION);
}

}  // namespace

void BindMerge(py::module_& module)
{
    // Any other exception escapes this try, and pybind11 then offers it to the translators
    // registered before.
    py::register_exception_translator([](std::exception_ptr failure) {
        try {
            if (failure)
                std::rethrow_exception(failure);
        } catch (const TotalsMergeError& error) {
            if (error.Unreadable)
                PyErr_SetString(PyExc_OSError, error.what());
            else
                PyErr_SetString(PyExc_ValueError, error.what());
        }
    });
    module.def("merge_bytes", &MergeBytes, py::arg("named"));
}
