#pragma once

#include <pybind11/pybind11.h>

// The compiled part of orlenda.Lattice: one lattice stepped by hand, its states, peaks and
// white cells as numpy arrays.
void BindLattice(pybind11::module_& module);
