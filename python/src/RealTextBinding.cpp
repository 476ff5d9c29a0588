#include "RealTextBinding.h"

#include <pybind11/numpy.h>
#include <pybind11/stl.h>

#include <string>
#include <vector>

#include "NumpyReals.h"
#include "experiment/study/NumberText.h"

namespace py = pybind11;

namespace {

// Each value as the tables write it: the fewest digits that read back to the same 80-bit value.
std::vector<std::string> RealTexts(const py::array_t<NumpyReal, py::array::c_style | py::array::forcecast>& values)
{
    std::vector<std::string> texts;
    texts.reserve(static_cast<std::size_t>(values.size()));
    const NumpyReal* value = values.data();
    for (py::ssize_t i = 0; i < values.size(); ++i)
        texts.push_back(FormatReal(RoundedFromNumpy(value[i])));
    return texts;
}

// Decimal texts as the 80-bit reals they read back to (as the tables' texts are read), for numpy.
py::array_t<NumpyReal> RealValues(const std::vector<std::string>& texts)
{
    py::array_t<NumpyReal> values(static_cast<py::ssize_t>(texts.size()));
    NumpyReal* out = values.mutable_data();
    for (const std::string& text : texts)
        *out++ = ToNumpy(ExtendedFromText(text.c_str()));
    return values;
}

}  // namespace

void BindRealTexts(py::module_& module)
{
    module.def("real_texts", &RealTexts, py::arg("values"));
    module.def("real_values", &RealValues, py::arg("texts"));
}
