#pragma once

#include <pybind11/pybind11.h>

// Extended reals to and from the decimal texts the tables write: the fewest digits that read
// back to the same 80-bit value, read back as the program reads them.
void BindRealTexts(pybind11::module_& module);
