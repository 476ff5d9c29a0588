#pragma once

#include <pybind11/pybind11.h>

// orlenda.clusters and orlenda.correlation, compiled.
void BindMeasures(pybind11::module_& module);
